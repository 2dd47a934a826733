/*
 * Connects module names to functions that create script objects, using two separate registries.
 * Objects in the table go to the script dialect through InstallNew, while the memory buffer and
 * parameter list go to the emulator's registry through LoadObjectModule with permanent life.
 */
#include "emu/objects/ScriptModules.h"

#include "emu/EmuModules.h"
#include "emu/ScriptStream.h"
#include "emu/objects/ScriptBitmap.h"
#include "emu/objects/ScriptMemoryBuffer.h"
#include "emu/objects/ScriptParamsList.h"
#include "emu/objects/ScriptPixelDecoder.h"
#include "emu/objects/ScriptQueueStream.h"
#include "emu/objects/ScriptRefList.h"
#include "script/core/NoxScriptInternalModules.h"

#include <memory>

namespace velmoran {

namespace {

// A new T with an empty prefix, public, owned by State, its members registered.
template <typename T>
bool InstallNew(tNoxScriptState& state) {
    // Ownership moves into the call; a null result is reported to the importer as false.
    return InstallScriptObject(state, std::make_unique<T>()) != nullptr;
}

struct tModuleRow {
    const char* Name;
    tNoxInternalModuleInstaller Install;
};

// Each row needs its own InstallNew instantiation, since a plain function pointer carries no type
// to create.
constexpr tModuleRow kModules[] = {
    {"MEMORYSTREAM", &InstallNew<tScriptMemoryStream>}, {"FILESTREAM", &InstallNew<tScriptFileStream>},
    {"QUEUESTREAM", &InstallNew<tScriptQueueStream>},   {"REFLIST", &InstallNew<tScriptRefList>},
    {"PIXELDECODER", &InstallNew<tScriptPixelDecoder>}, {"BITMAP", &InstallNew<tScriptBitmapStream>},
};

} // namespace

void RegisterScriptObjectModules() {
    for (const tModuleRow& row : kModules) NoxBasicRegisterInternalModule(row.Name, row.Install);
    RegisterEmuModule("MEMORYBUFFER", &LoadObjectModule<&NewObject<tScriptMemoryBuffer>>,
                      tEmuModuleLife::Permanent);
    RegisterEmuModule("PARAMLIST", &LoadObjectModule<&NewObject<tParamsList>>, tEmuModuleLife::Permanent);
}

} // namespace velmoran
