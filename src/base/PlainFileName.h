// The one check every name read from a settings file or given by a machine
// script passes before the program makes a path of it (a machine's folder
// under Configs/, a family's file under Settings/): such a name may only
// stand for one entry inside the folder it is meant for.
#pragma once

#include <string_view>

namespace velmoran {

// False for a blank name, ".", a name holding "..", a path separator ('/'
// or '\\'), a drive colon or a control character; true for every other name.
bool IsPlainFileName(std::string_view name);

} // namespace velmoran
