#include "ui/console/X86EventMasks.h"

#include <atomic>

namespace velmoran {

namespace {
std::atomic<tX86EventMasks*> installed{nullptr};
} // namespace

tX86EventMasks* SetX86EventMasks(tX86EventMasks* masks) { return installed.exchange(masks); }

tX86EventMasks* X86EventMasksOf(const tCPUContext* record) {
    tX86EventMasks* masks = installed.load();
    return masks != nullptr && record != nullptr && masks->IsCore(record) ? masks : nullptr;
}

} // namespace velmoran
