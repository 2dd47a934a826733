#include "chips/PIC_I8259.h"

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

bool tPIC_i8259::HasIRQ(uint8_t line) const { return line < 8 && (irr_ & (1u << line)) != 0; }

// --- Requests and delivery ------------------------------------------------------------------------

// Requests are counted rather than latched, so a device that raises its line
// several times before the guest gets round to it loses none of them.
bool tPIC_i8259::SetIRQ(int32_t line, bool level) {
    if (line < 0 || line > 7) return false;
    if (!level) return CountDown(line);
    if (requestCount_[line] >= MaxRequests) return false;
    if (requestCount_[line]++ == 0) irr_ |= static_cast<uint8_t>(1u << line);
    return true;
}

bool tPIC_i8259::CountDown(int32_t line) {
    if (requestCount_[line] == 0) return false;
    if (--requestCount_[line] == 0) irr_ &= static_cast<uint8_t>(~(1u << line));
    return true;
}

int32_t tPIC_i8259::HighestInService() const { return FirstFrom(isr_, priorityBase_); }

int32_t tPIC_i8259::EligibleRequest() const {
    const uint8_t candidates = irr_ & ~imr_ & ~isr_;
    if (candidates == 0 || initPending_ != 0 || (modeFlags_ & PollPending)) return -1;
    const int32_t line = FirstFrom(candidates, priorityBase_);
    if (modeFlags_ & SpecialMask) return line;
    // Fully nested: a line in service holds back every line of lower priority.
    const int32_t inService = HighestInService();
    if (inService >= 0 && Rank(line, priorityBase_) > Rank(inService, priorityBase_)) return -1;
    return line;
}

int32_t tPIC_i8259::GetIRQ(bool ack, uint32_t& address) {
    const int32_t line = EligibleRequest();
    if (line < 0) return -1;

    int32_t answer;
    if (icw4_ & 0x01) {
        answer = vectorBase_ + line;
        address = static_cast<uint32_t>(answer) * 4;
    } else {
        // The 8080's CALL: ICW2 is the high byte, the low byte holds the line
        // at an interval of 4 or 8 above the address bits ICW1 carries.
        const uint32_t low = (icw1_ & 0x04) ? (icw1_ & 0xE0u) + line * 4u : (icw1_ & 0xC0u) + line * 8u;
        answer = line;
        address = (static_cast<uint32_t>(icw2_) << 8) | (low & 0xFF);
    }
    if (ack) Acknowledge(line);
    return answer;
}

void tPIC_i8259::Acknowledge(int32_t line) {
    CountDown(line);
    if (!(modeFlags_ & AutoEOI))
        isr_ |= static_cast<uint8_t>(1u << line);
    else if (modeFlags_ & RotateOnEOI)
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
    icw1_ = value;
    icw2_ = icw3_ = icw4_ = 0;
    irr_ = isr_ = imr_ = 0;
    requestCount_.fill(0);
    vectorBase_ = priorityBase_ = 0;
    modeFlags_ = 0;
    readRegister_ = ReadIRR;
    initPending_ = PendingICW2;
    if (!(value & 0x02)) initPending_ |= PendingICW3;
    if (value & 0x01) initPending_ |= PendingICW4;
}

void tPIC_i8259::SetPort1(uint8_t value) {
    if (initPending_ & PendingICW2) {
        icw2_ = value;
        vectorBase_ = value & 0xF8;
        initPending_ &= ~PendingICW2;
    } else if (initPending_ & PendingICW3) {
        // Which lines carry slaves matters only to the AT pair, which knows.
        icw3_ = value;
        initPending_ &= ~PendingICW3;
    } else if (initPending_ & PendingICW4) {
        icw4_ = value;
        modeFlags_ = (value & 0x02) ? (modeFlags_ | AutoEOI) : (modeFlags_ & ~AutoEOI);
        initPending_ &= ~PendingICW4;
    } else {
        imr_ = value;
    }
}

void tPIC_i8259::EndOfInterrupt(bool rotate) {
    modeFlags_ &= ~PollPending;
    const int32_t line = HighestInService();
    if (line < 0) return;
    isr_ &= static_cast<uint8_t>(~(1u << line));
    if (rotate) SetPriorityBelow(line);
}

void tPIC_i8259::WriteOCW2(uint8_t value) {
    const int32_t level = value & 0x07;
    switch (value >> 5) {
    case 0b001: EndOfInterrupt(modeFlags_ & RotateOnEOI); break;
    case 0b011:
        isr_ &= static_cast<uint8_t>(~(1u << level));
        if (modeFlags_ & RotateOnEOI) SetPriorityBelow(level);
        break;
    case 0b101: EndOfInterrupt(true); break;
    case 0b100: modeFlags_ |= RotateOnEOI; break;
    case 0b000: modeFlags_ &= ~RotateOnEOI; break;
    case 0b111:
        isr_ &= static_cast<uint8_t>(~(1u << level));
        SetPriorityBelow(level);
        break;
    case 0b110: SetPriorityBelow(level); break;
    default: break; // 010: no operation
    }
}

void tPIC_i8259::WriteOCW3(uint8_t value) {
    if (value & 0x04)
        modeFlags_ |= PollPending;
    else if ((value & 0x03) == 0x02)
        readRegister_ = ReadIRR;
    else if ((value & 0x03) == 0x03)
        readRegister_ = ReadISR;
    if (value & 0x40) modeFlags_ = (value & 0x20) ? (modeFlags_ | SpecialMask) : (modeFlags_ & ~SpecialMask);
}

// A poll read is the data sheet's interrupt acknowledge without the bus
// cycle: the polled request is consumed and put in service, so a guest that
// polls finishes it with an EOI just as it would a delivered interrupt.
uint8_t tPIC_i8259::GetPort0() {
    if (modeFlags_ & PollPending) {
        modeFlags_ &= ~PollPending;
        const int32_t line = EligibleRequest();
        if (line < 0) return 0;
        Acknowledge(line);
        return static_cast<uint8_t>(0x80 | line);
    }
    if (readRegister_ == ReadIRR) return irr_;
    if (readRegister_ == ReadISR) return isr_;
    return 0;
}

// --- The AT pair ----------------------------------------------------------------------------------

void tPICs_i8259AT::SetPICs(tPIC_i8259* master, tPIC_i8259* slave) {
    master_ = master;
    slave_ = slave;
}

bool tPICs_i8259AT::SetIRQ(int32_t line, bool level) {
    if (!Ready() || line > 15) return false;
    if (line >= 8) {
        if (!slave_->SetIRQ(line - 8, level)) return false;
        master_->SetIRQ(CascadeLine, level);
        return true;
    }
    const bool accepted = master_->SetIRQ(line, level);
    // The cascade input is taken on the AT; a device wired to line 2 arrives
    // on the slave's line 1 (IRQ 9) instead, through the cascade.
    if (line != CascadeLine) return accepted;
    return slave_->SetIRQ(1, level);
}

int32_t tPICs_i8259AT::GetIRQ(bool ack, uint32_t& address) {
    if (!Ready()) return -1;
    // The master's line, not its answer, decides: its answer is a vector in
    // 8086 mode but the line itself in 8080 mode.
    if (master_->EligibleRequest() != CascadeLine) return master_->GetIRQ(ack, address);

    const int32_t answer = slave_->GetIRQ(false, address);
    if (answer < 0 || !ack) return answer;

    uint32_t masterAddress = 0;
    master_->GetIRQ(true, masterAddress);
    slave_->GetIRQ(true, address);
    // Acknowledging consumed one request of the master's cascade line; keep
    // the slave's remaining requests visible through it.
    if (slave_->HasIRQs() && !master_->HasIRQ(CascadeLine)) master_->SetIRQ(CascadeLine, true);
    return answer;
}

} // namespace velmoran
