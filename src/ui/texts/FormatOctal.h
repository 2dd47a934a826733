// The octal formatting lives in base now, beside the other number texts.
#pragma once

#include "base/FormatOctal.h"
