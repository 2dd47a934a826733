// The headless driver: compiles and runs a BASIC script file as a top-level
// script, with the standard library from Library/StdLib beside the program.
// What the script prints goes to standard output; a script error goes to
// standard error in the system's own wording and the exit status is 1.
//
//   velmoran-headless [--check] FILE
#include "script/NoxScriptFiles.h"
#include "script/NoxScriptRun.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class tStdoutOutput : public velmoran::tNoxScriptOutput {
public:
    void WriteChar(char c) override { std::fputc(c, stdout); }
    void Flush() override { std::fflush(stdout); }
};

std::string ProgramFolder(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) self = std::filesystem::absolute(argv0, error);
    return self.parent_path().string() + "/";
}

int Usage() {
    std::fputs("usage: velmoran-headless [--check] FILE\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool checkOnly = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            checkOnly = true;
        else if (file == nullptr)
            file = argv[i];
        else
            return Usage();
    }
    if (file == nullptr) return Usage();

    velmoran::SetBaseDir(ProgramFolder(argv[0]) + "Library/StdLib/");
    tStdoutOutput output;
    const velmoran::tNoxScriptRunResult result = velmoran::RunBasicScriptFile(file, &output, checkOnly);
    std::fflush(stdout);
    if (result.Succeeded) return 0;
    if (!result.ErrorText.empty()) {
        std::fputs(result.ErrorText.c_str(), stderr);
        std::fputc('\n', stderr);
    }
    return 1;
}
