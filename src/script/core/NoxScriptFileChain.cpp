/*
 * Keeps a per-thread stack of open script paths: each guard pushes its file when built and pops
 * the last entry when destroyed, so guards must end in reverse order on their own thread.
 */
#include "script/core/NoxScriptFileChain.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFiles.h"

#include <vector>

namespace velmoran {

namespace {

thread_local std::vector<std::string> chain;

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

tNoxScriptFileChainGuard::tNoxScriptFileChainGuard(const std::string& realPath, tNoxScriptLocator at,
                                                   tWhen when) {
    const std::string key = ScriptPathKey(realPath);
    for (size_t index = 0; index < chain.size(); ++index) {
        if (ScriptPathKey(chain[index]) != key) continue;
        std::string cycle;
        // With main, a and b in the chain, a second a matches at index 1, giving a -> b -> a
        // without main.
        for (size_t step = index; step < chain.size(); ++step) cycle += NameOf(chain[step]) + " -> ";
        cycle += NameOf(realPath);
        if (when == tWhen::Compiling) RaiseSyntaxErrorText(secCantUseOurself, at, cycle);
        RaiseRuntimeError(secCantUseOurself, at.Item(), cycle);
    }
    chain.push_back(realPath);
}

tNoxScriptFileChainGuard::~tNoxScriptFileChainGuard() { chain.pop_back(); }

} // namespace velmoran
