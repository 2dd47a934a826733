// Compiling and running a BASIC script as a top-level script, as the
// headless driver and the script-level tests do: the text compiles with the
// standard library included, prints into the given sink, and a script error
// comes back as the system's own error text.
#pragma once

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptOutput.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmoran {

struct tNoxScriptRunResult {
    bool Succeeded = true;
    // The error that ended the run (its inner chain attached), or null.
    std::unique_ptr<ENoxScriptError> Error;
    // "Error in line N of script "F"", a line break and "(message)"; empty
    // on success and for a silent stop.
    std::string ErrorText;
};

// Compiles Text as the script file FileName (its folder is searched for the
// script's files) and, unless CheckOnly, runs it. What the script prints
// goes to Output. The module registry is emptied before the compile, so each
// call loads its libraries afresh.
tNoxScriptRunResult RunBasicScriptText(const std::string& text, const std::string& fileName,
                                       tNoxScriptOutput* output, bool checkOnly = false);
// The same for the text of the file at Path (resolved ignoring letter case);
// a file that cannot be read is error 32.
tNoxScriptRunResult RunBasicScriptFile(const std::string& path, tNoxScriptOutput* output,
                                       bool checkOnly = false);

// The first wording of a script error: the deepest error's line (from 1)
// and file, then its message in brackets on the next line.
std::string NoxScriptErrorText(const ENoxScriptError& error);

// An output that collects the text in a string.
class tNoxScriptStringOutput : public tNoxScriptOutput {
public:
    std::string Text;
    void WriteChar(char c) override { Text.push_back(c); }
};

} // namespace velmoran
