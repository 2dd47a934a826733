// The progress report that picture loading and bitmap streaming give while
// they work, so that a window can show how far a long load has come.
#pragma once

#include "base/EmuMethod.h"
#include "gfx/NoxCommon.h"

#include <cstdint>
#include <string_view>

namespace velmoran {

enum class tNoxProgressStage : uint8_t { psStarting, psRunning, psEnding };

// Sender is the object doing the work (a bitmap or the loader's picture).
// An unset method means nobody listens.
using tNoxProgressEvent = tMethod<void(const void* sender, tNoxProgressStage stage, uint8_t percentDone,
                                       bool redrawNow, const tRect& rect, std::string_view message)>;

inline void ReportProgress(const tNoxProgressEvent& progress, const void* sender, tNoxProgressStage stage,
                           uint8_t percentDone, const tRect& rect = {}) {
    if (progress) progress(sender, stage, percentDone, true, rect, {});
}

} // namespace velmoran
