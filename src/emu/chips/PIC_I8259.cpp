#include "emu/chips/PIC_I8259.h"

namespace velmoran {

namespace {

// The first line of `bits` met scanning upward from `base`, 7 wrapping to 0.
int32_t FirstFrom(uint8_t bits, uint8_t base) {
    for (int32_t step = 0; step < 8; ++step) {
        const int32_t line = (base + step) & 7;
        if (bits & (1u << line)) return line;
    }
    return -1;
}

int32_t Rank(int32_t line, uint8_t base) { return (line - base) & 7; }

} // namespace

bool tPIC_i8259::HasIRQ(uint8_t line) const { return line < 8 && (IRR & (1u << line)) != 0; }

// --- Requests and delivery ------------------------------------------------------------------------

// Requests are counted rather than latched, so a device that raises its line
// several times before the guest gets round to it loses none of them.
bool tPIC_i8259::SetIRQ(int32_t line, bool level) {
    if (line < 0 || line > 7) return false;
    if (!level) return CountDown(line);
    if (RequestCount[line] >= MaxRequests) return false;
    if (RequestCount[line]++ == 0) IRR |= static_cast<uint8_t>(1u << line);
    return true;
}

bool tPIC_i8259::CountDown(int32_t line) {
    if (RequestCount[line] == 0) return false;
    if (--RequestCount[line] == 0) IRR &= static_cast<uint8_t>(~(1u << line));
    return true;
}

int32_t tPIC_i8259::HighestInService() const { return FirstFrom(ISR, PriorityBase); }

int32_t tPIC_i8259::EligibleRequest() const {
    const uint8_t candidates = IRR & ~IMR & ~ISR;
    if (candidates == 0 || InitPending != 0 || (ModeFlags & PollPending)) return -1;
    const int32_t line = FirstFrom(candidates, PriorityBase);
    if (ModeFlags & SpecialMask) return line;
    // Fully nested: a line in service holds back every line of lower priority.
    const int32_t inService = HighestInService();
    if (inService >= 0 && Rank(line, PriorityBase) > Rank(inService, PriorityBase)) return -1;
    return line;
}

int32_t tPIC_i8259::GetIRQ(bool ack, uint32_t& address) {
    const int32_t line = EligibleRequest();
    if (line < 0) return -1;

    int32_t answer;
    if (ICW4 & 0x01) {
        answer = VectorBase + line;
        address = static_cast<uint32_t>(answer) * 4;
    } else {
        // The 8080's CALL: ICW2 is the high byte, the low byte holds the line
        // at an interval of 4 or 8 above the address bits ICW1 carries.
        const uint32_t low = (ICW1 & 0x04) ? (ICW1 & 0xE0u) + line * 4u : (ICW1 & 0xC0u) + line * 8u;
        answer = line;
        address = (static_cast<uint32_t>(ICW2) << 8) | (low & 0xFF);
    }
    if (ack) Acknowledge(line);
    return answer;
}

void tPIC_i8259::Acknowledge(int32_t line) {
    CountDown(line);
    if (!(ModeFlags & AutoEOI))
        ISR |= static_cast<uint8_t>(1u << line);
    else if (ModeFlags & RotateOnEOI)
        SetPriorityBelow(line);
}

// --- Command words --------------------------------------------------------------------------------

void tPIC_i8259::SetPort0(uint8_t value) {
    switch (value & 0x18) {
    case 0x00: WriteOCW2(value); break;
    case 0x08: WriteOCW3(value); break;
    default: WriteICW1(value); break;
    }
}

void tPIC_i8259::WriteICW1(uint8_t value) {
    ICW1 = value;
    ICW2 = ICW3 = ICW4 = 0;
    IRR = ISR = IMR = 0;
    RequestCount.fill(0);
    VectorBase = PriorityBase = 0;
    ModeFlags = 0;
    ReadRegister = ReadIRR;
    InitPending = PendingICW2;
    if (!(value & 0x02)) InitPending |= PendingICW3;
    if (value & 0x01) InitPending |= PendingICW4;
}

void tPIC_i8259::SetPort1(uint8_t value) {
    if (InitPending & PendingICW2) {
        ICW2 = value;
        VectorBase = value & 0xF8;
        InitPending &= ~PendingICW2;
    } else if (InitPending & PendingICW3) {
        // Which lines carry slaves matters only to the AT pair, which knows.
        ICW3 = value;
        InitPending &= ~PendingICW3;
    } else if (InitPending & PendingICW4) {
        ICW4 = value;
        ModeFlags = (value & 0x02) ? (ModeFlags | AutoEOI) : (ModeFlags & ~AutoEOI);
        InitPending &= ~PendingICW4;
    } else {
        IMR = value;
    }
}

void tPIC_i8259::EndOfInterrupt(bool rotate) {
    ModeFlags &= ~PollPending;
    const int32_t line = HighestInService();
    if (line < 0) return;
    ISR &= static_cast<uint8_t>(~(1u << line));
    if (rotate) SetPriorityBelow(line);
}

void tPIC_i8259::WriteOCW2(uint8_t value) {
    const int32_t level = value & 0x07;
    switch (value >> 5) {
    case 0b001: EndOfInterrupt(ModeFlags & RotateOnEOI); break;
    case 0b011:
        ISR &= static_cast<uint8_t>(~(1u << level));
        if (ModeFlags & RotateOnEOI) SetPriorityBelow(level);
        break;
    case 0b101: EndOfInterrupt(true); break;
    case 0b100: ModeFlags |= RotateOnEOI; break;
    case 0b000: ModeFlags &= ~RotateOnEOI; break;
    case 0b111:
        ISR &= static_cast<uint8_t>(~(1u << level));
        SetPriorityBelow(level);
        break;
    case 0b110: SetPriorityBelow(level); break;
    default: break; // 010: no operation
    }
}

void tPIC_i8259::WriteOCW3(uint8_t value) {
    if (value & 0x04)
        ModeFlags |= PollPending;
    else if ((value & 0x03) == 0x02)
        ReadRegister = ReadIRR;
    else if ((value & 0x03) == 0x03)
        ReadRegister = ReadISR;
    if (value & 0x40) ModeFlags = (value & 0x20) ? (ModeFlags | SpecialMask) : (ModeFlags & ~SpecialMask);
}

// A poll read is the data sheet's interrupt acknowledge without the bus
// cycle: the polled request is consumed and put in service, so a guest that
// polls finishes it with an EOI just as it would a delivered interrupt.
uint8_t tPIC_i8259::GetPort0() {
    if (ModeFlags & PollPending) {
        ModeFlags &= ~PollPending;
        const int32_t line = EligibleRequest();
        if (line < 0) return 0;
        Acknowledge(line);
        return static_cast<uint8_t>(0x80 | line);
    }
    if (ReadRegister == ReadIRR) return IRR;
    if (ReadRegister == ReadISR) return ISR;
    return 0;
}

// --- The AT pair ----------------------------------------------------------------------------------

void tPICs_i8259AT::SetPICs(tPIC_i8259* master, tPIC_i8259* slave) {
    MasterPIC = master;
    SlavePIC = slave;
}

bool tPICs_i8259AT::SetIRQ(int32_t line, bool level) {
    if (!Ready() || line > 15) return false;
    if (line >= 8) {
        if (!SlavePIC->SetIRQ(line - 8, level)) return false;
        MasterPIC->SetIRQ(CascadeLine, level);
        return true;
    }
    const bool accepted = MasterPIC->SetIRQ(line, level);
    // The cascade input is taken on the AT; a device wired to line 2 arrives
    // on the slave's line 1 (IRQ 9) instead, through the cascade.
    if (line != CascadeLine) return accepted;
    return SlavePIC->SetIRQ(1, level);
}

int32_t tPICs_i8259AT::GetIRQ(bool ack, uint32_t& address) {
    if (!Ready()) return -1;
    // The master's line, not its answer, decides: its answer is a vector in
    // 8086 mode but the line itself in 8080 mode.
    if (MasterPIC->EligibleRequest() != CascadeLine) return MasterPIC->GetIRQ(ack, address);

    const int32_t answer = SlavePIC->GetIRQ(false, address);
    if (answer < 0 || !ack) return answer;

    uint32_t masterAddress = 0;
    MasterPIC->GetIRQ(true, masterAddress);
    SlavePIC->GetIRQ(true, address);
    // Acknowledging consumed one request of the master's cascade line; keep
    // the slave's remaining requests visible through it.
    if (SlavePIC->HasIRQs() && !MasterPIC->HasIRQ(CascadeLine)) MasterPIC->SetIRQ(CascadeLine, true);
    return answer;
}

} // namespace velmoran
