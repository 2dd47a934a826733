// The character sink that PRINT writes to. States carry two of them (the
// standard and a second output); the emulator's console output derives from
// this class.
#pragma once

#include <string_view>

namespace velmoran {

class tNoxScriptOutput {
public:
    tNoxScriptOutput() = default;
    virtual ~tNoxScriptOutput() = default;
    tNoxScriptOutput(const tNoxScriptOutput&) = delete;
    tNoxScriptOutput& operator=(const tNoxScriptOutput&) = delete;

    virtual void WriteChar(char /*c*/) {}
    virtual void Flush() {}
    void WriteText(std::string_view text) {
        for (char c : text) WriteChar(c);
    }
};

} // namespace velmoran
