#include "ui/console/X86EventMasks.h"

#include "cpu/x86/CPU86.h"

#include <atomic>

namespace velmoran {

namespace {

// The x86 core's own record: its masks are plain fields the core reads
// while it runs, each written with one 32-bit store.
class tCoreEventMasks final : public tX86EventMasks {
public:
    bool IsCore(const tCPUContext* record) const override { return x86::CPU86_IsCore(record); }
    uint32_t TraceMask() const override { return Mask(x86::cpu->TraceMask).load(); }
    void SetTraceMask(uint32_t mask) override { Mask(x86::cpu->TraceMask).store(mask); }
    uint32_t BreakMask() const override { return Mask(x86::cpu->BreakMask).load(); }
    void SetBreakMask(uint32_t mask) override { Mask(x86::cpu->BreakMask).store(mask); }

private:
    static std::atomic_ref<uint32_t> Mask(uint32_t& field) { return std::atomic_ref<uint32_t>(field); }
};

tCoreEventMasks coreMasks;
std::atomic<tX86EventMasks*> installed{nullptr};

} // namespace

tX86EventMasks* SetX86EventMasks(tX86EventMasks* masks) { return installed.exchange(masks); }

tX86EventMasks* X86EventMasksOf(const tCPUContext* record) {
    if (record == nullptr) return nullptr;
    tX86EventMasks* masks = installed.load();
    if (masks != nullptr && masks->IsCore(record)) return masks;
    return coreMasks.IsCore(record) ? &coreMasks : nullptr;
}

} // namespace velmoran
