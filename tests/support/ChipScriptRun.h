// The device tests' names for the shared test-script kit: a script whose
// USE INTERNAL also answers the modules a test names.
#pragma once

#include "support/ScriptModuleRun.h"

namespace velmoran::testing {

using tChipScript = test::tModuleTestScript;

} // namespace velmoran::testing
