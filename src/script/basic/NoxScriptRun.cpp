/*
 * Runs one BASIC script and turns a script error or exhausted memory into a result record instead
 * of an exception. The file entry resolves and reads the file, then hands its text and absolute
 * name to the text entry. That one empties the module registry, builds script and state, compiles,
 * runs if asked, and takes everything down in a fixed order.
 */
#include "script/basic/NoxScriptRun.h"

#include "script/basic/NoxScriptBasicScript.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptModules.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

namespace velmoran {

std::string NoxScriptErrorText(const ENoxScriptError& error) {
    std::string message;
    std::string fileName;
    int32_t line = 0;
    int32_t column = 0;
    int32_t tokenLength = 0;
    if (!GetScriptErrorInfo(&error, message, fileName, line, column, tokenLength, true))
        message = NoxScriptErrorMessage(error);
    return "Error in line " + std::to_string(line + 1) + " of script \"" + fileName + "\"\r\n(" + message +
           ")";
}

tNoxScriptRunResult RunBasicScriptText(const std::string& text, const std::string& fileName,
                                       tNoxScriptOutput* output, bool checkOnly) {
    tNoxScriptRunResult result;
    FreeModules();
    auto script = std::make_unique<tNoxBasicScript>();
    script->SetFileName(fileName);
    auto state = std::make_unique<tNoxBasicScriptState>();
    // Folder follows from the file name, so SetFileName has to come before this copy.
    state->Directory = script->Folder;
    state->ModuleName = fileName;
    state->SetOutputs(output, nullptr, false);
    try {
        script->CompileText(*state, text);
        if (!checkOnly) script->Run(*state);
        if (output != nullptr) output->Flush();
    } catch (const ENoxScriptError& error) {
        if (output != nullptr) output->Flush();
        result.Succeeded = false;
        // The caught error ends with this handler, so the result keeps a clone. The module name is
        // filled in on the clone, which is why the text below is built from it.
        result.Error = error.Clone();
        if (result.Error->ModuleName.empty()) result.Error->ModuleName = fileName;
        // A silent stop still leaves Succeeded false and Error set, so an empty ErrorText alone
        // does not mean success.
        if (error.Code != secSilentStop) result.ErrorText = NoxScriptErrorText(*result.Error);
    } catch (const std::bad_alloc&) {
        // Memory ran out below the value cap: the script fails, the host goes on.
        if (output != nullptr) output->Flush();
        result.Succeeded = false;
        result.Error = OutOfMemoryError(fileName);
        result.ErrorText = NoxScriptErrorText(*result.Error);
    }
    // The script's tree refers to the libraries' states: it goes first.
    script.reset();
    state.reset();
    FreeModules();
    return result;
}

tNoxScriptRunResult RunBasicScriptFile(const std::string& path, tNoxScriptOutput* output, bool checkOnly) {
    std::string realPath;
    int64_t size = 0;
    if (!FindReadableScriptFile(path, realPath, size, tScriptFileSearch::FoldersToo)) {
        tNoxScriptRunResult result;
        result.Succeeded = false;
        result.Error = std::make_unique<ENoxScriptError>(secFileNotFound);
        result.Error->FileName = path;
        result.Error->ModuleName = path;
        result.Error->Line = -1;
        result.ErrorText = NoxScriptErrorMessage(*result.Error);
        return result;
    }
    std::string text;
    if (!ReadScriptFileText(realPath, text)) {
        tNoxScriptRunResult result;
        result.Succeeded = false;
        result.Error = std::make_unique<ENoxScriptError>(secFileReadError);
        result.Error->ModuleName = realPath;
        result.Error->Line = -1;
        result.ErrorText = NoxScriptErrorMessage(*result.Error);
        return result;
    }
    // An absolute name gives the script a folder to search for its files.
    std::error_code ignored;
    // With the error code argument a failure gives an empty path instead of throwing, and the next
    // line then falls back to realPath.
    const std::string absolutePath = std::filesystem::absolute(realPath, ignored).string();
    return RunBasicScriptText(text, absolutePath.empty() ? realPath : absolutePath, output, checkOnly);
}

} // namespace velmoran
