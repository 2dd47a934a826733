// The fixed texts of the Help dialogs, kept as the program's resources in
// both languages: the About pages, the README and the version history.
#pragma once

#include <QString>

namespace velmoran {

// Name is the resource's base name ("readme", "whatsnew", "about",
// "acknowledgements", "license"); empty when it is missing.
QString HelpText(const char* name, bool english);

} // namespace velmoran
