/*
 * Ties each module name to a function that builds a new script object for the state it is given;
 * one call walks the table and registers every pair.
 */
#include "emu/ScriptModules.h"

#include "emu/ScriptBitmap.h"
#include "emu/ScriptPixelDecoder.h"
#include "emu/ScriptQueueStream.h"
#include "emu/ScriptRefList.h"
#include "emu/ScriptStream.h"
#include "script/NoxScriptInternalModules.h"

#include <memory>

namespace velmoran {

namespace {

// A new T with an empty prefix, public, owned by State, its members registered.
template <typename T>
bool InstallNew(tNoxScriptState& state) {
    // The state keeps the object, so only success or failure is answered.
    return InstallScriptObject(state, std::make_unique<T>()) != nullptr;
}

struct tModuleRow {
    const char* Name;
    tNoxInternalModuleInstaller Install;
};

// A new module needs one row here and a class derived from tScriptObject that can be made without
// arguments.
constexpr tModuleRow kModules[] = {
    {"MEMORYSTREAM", &InstallNew<tScriptMemoryStream>}, {"FILESTREAM", &InstallNew<tScriptFileStream>},
    {"QUEUESTREAM", &InstallNew<tScriptQueueStream>},   {"REFLIST", &InstallNew<tScriptRefList>},
    {"PIXELDECODER", &InstallNew<tScriptPixelDecoder>}, {"BITMAP", &InstallNew<tScriptBitmapStream>},
};

} // namespace

void RegisterScriptObjectModules() {
    for (const tModuleRow& row : kModules) NoxBasicRegisterInternalModule(row.Name, row.Install);
}

} // namespace velmoran
