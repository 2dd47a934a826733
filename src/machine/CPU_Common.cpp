/*
 * Support code for the CPU record: saved-state fields are copied one after another through a
 * cursor and a byte count that the caller keeps between calls, and a fault's text is stored before
 * the slice is stopped.
 */
#include "machine/CPU_Common.h"

#include <algorithm>
#include <cstring>

namespace velmoran {

tCPUContext* CurrentCPU = nullptr;

void tCPUName::assign(std::string_view name) {
    length = static_cast<uint8_t>(std::min<size_t>(name.size(), sizeof(text)));
    std::memcpy(text, name.data(), length);
}

bool CPUState_WriteField(const void* field, uint32_t size, uint8_t*& cursor, uint32_t& remaining) {
    if (cursor == nullptr) {
        remaining += size;
        return true;
    }
    if (size > remaining) return false;
    remaining -= size;
    std::memcpy(cursor, field, size);
    cursor += size;
    return true;
}

bool CPUState_ReadField(void* field, uint32_t size, const uint8_t*& cursor, uint32_t& remaining) {
    if (cursor == nullptr || size > remaining) return false;
    remaining -= size;
    std::memcpy(field, cursor, size);
    cursor += size;
    return true;
}

void tCPU_Object::SetContext(tCPUContext* context, bool owned) {
    // Passing the record already held changes nothing, not even ownership; going on would delete
    // an owned record and then keep it.
    if (context == context_) return;
    if (owned_) delete context_;
    context_ = context;
    owned_ = owned;
}

void cpuRaiseFault(tCPUContext& cpu, std::string_view text) {
    // At most 79 of the 80 bytes, leaving room for the terminating zero.
    const size_t length = std::min(text.size(), sizeof cpu.FaultText - 1);
    std::memcpy(cpu.FaultText, text.data(), length);
    cpu.FaultText[length] = 0;
    if (cpu.StopSlice != nullptr) cpu.StopSlice();
}

} // namespace velmoran
