// Every value family of the script language in one include: the variable
// base, numbers (typed families and the generic number), strings, booleans,
// variants and objects.
#pragma once

#include "script/NoxScriptBoolean.h"
#include "script/NoxScriptMegaNumber.h"
#include "script/NoxScriptNumber.h"
#include "script/NoxScriptObject.h"
#include "script/NoxScriptString.h"
#include "script/NoxScriptTypedNumber.h"
#include "script/NoxScriptValueForms.h"
#include "script/NoxScriptVariable.h"
#include "script/NoxScriptVariant.h"
