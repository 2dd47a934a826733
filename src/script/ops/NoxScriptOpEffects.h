// What running an expression can change: the check asks it where a value
// read early may be read late instead, or a text passed without a copy.
#pragma once

namespace velmoran {

class tNoxScriptItem;

// True when running Item can change no script variable: a value read where
// it stands, or operators and computing built-ins over such values. Calls
// of routines, host members and anything unknown answer false, as do
// expressions nested too deep to look through.
bool NoxScriptChangesNoVariable(const tNoxScriptItem& item);

} // namespace velmoran
