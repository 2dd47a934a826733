// Every value family of the script language in one include: the variable
// base, numbers (typed families and the generic number), strings, booleans,
// variants and objects.
#pragma once

#include "script/core/NoxScriptValueForms.h"
#include "script/core/NoxScriptVariable.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptMegaNumber.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptObject.h"
#include "script/values/NoxScriptString.h"
#include "script/values/NoxScriptTypedNumber.h"
#include "script/values/NoxScriptVariant.h"
