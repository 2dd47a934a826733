// Feeds arbitrary text to the BASIC lexer, parser and checker, compiling it
// without running it; any crash, hang or read out of bounds is a finding, a
// script error is an ordinary answer. Built only with clang (libFuzzer):
//   ninja fuzz_script_Parse && ./fuzz_script_Parse -max_len=65536 corpus/
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptFiles.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace velmoran;

namespace {

// An empty folder of its own: no standard library, and nothing a USE of a
// relative name could find.
std::string EmptyFolder() {
    char pattern[] = "/tmp/velmoran-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made != nullptr ? std::string(made) + "/" : std::string("/nonexistent/");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = EmptyFolder();
    SetBaseDir(folder);
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)RunBasicScriptText(text, folder + "fuzz.bas", nullptr, true);
    return 0;
}
