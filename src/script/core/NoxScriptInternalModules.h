// Internal modules that other parts of the program add to the dialect's
// table: the dialect names only its standard library itself, and the
// emulator registers its script objects (streams, lists, bitmaps) here at
// start-up, so that the script engine never has to know their classes.
#pragma once

#include <string_view>

namespace velmoran {

class tNoxScriptState;

// Installs a new instance of the module into State; false when it could not.
using tNoxInternalModuleInstaller = bool (*)(tNoxScriptState& state);

// Adds or replaces the module under Name (trimmed, any letter case), so
// that registering the same table twice changes nothing.
void NoxBasicRegisterInternalModule(std::string_view name, tNoxInternalModuleInstaller install);

// Installs the registered module Name (trimmed, any letter case) into
// State; false for a name nobody registered.
bool NoxBasicLoadRegisteredModule(tNoxScriptState& state, std::string_view name);

} // namespace velmoran
