// The script objects offered as internal modules: the memory and file
// streams, the queue, the reference list, the pixel decoder and the bitmap to
// every script; the memory buffer and the parameter list to machine scripts. The program registers them once
// at start-up, before any script is compiled; USE INTERNAL then makes a new object per import.
#pragma once

namespace velmoran {

// Adds "MEMORYSTREAM", "FILESTREAM", "QUEUESTREAM", "REFLIST",
// "PIXELDECODER" and "BITMAP" to the dialect's module table, and
// "MEMORYBUFFER" and "PARAMLIST" to the emulator's. Calling it again changes
// nothing.
void RegisterScriptObjectModules();

} // namespace velmoran
