// The script files this thread is compiling through USE or running through
// Exec, outermost first. A file that comes round again would compile or run
// itself without end: the guard raises "Can't use outself" instead, with
// the cycle ("a.bas -> b.bas -> a.bas") as the error's text.
#pragma once

#include "script/core/NoxScriptLocation.h"

#include <string>

namespace velmoran {

class tNoxScriptFileChainGuard {
public:
    enum class tWhen { Compiling, Running };
    // Raises 38 at At when RealPath is already in the chain.
    tNoxScriptFileChainGuard(const std::string& realPath, tNoxScriptLocator at, tWhen when);
    ~tNoxScriptFileChainGuard();
    tNoxScriptFileChainGuard(const tNoxScriptFileChainGuard&) = delete;
    tNoxScriptFileChainGuard& operator=(const tNoxScriptFileChainGuard&) = delete;
};

} // namespace velmoran
