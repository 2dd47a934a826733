#include "chips/TIMER_I8253.h"

#include <algorithm>
#include <limits>

namespace velmoran {

namespace {

constexpr uint32_t kDefaultInputFrequency = 2'000'000;

// Four BCD digits to binary; a digit above 9 counts as the digit minus 10,
// which is what the chip's decimal counter makes of it.
uint16_t FromBCD(uint16_t value) {
    uint16_t result = 0;
    for (int shift = 12; shift >= 0; shift -= 4) {
        uint16_t digit = (value >> shift) & 0xF;
        if (digit > 9) digit -= 10;
        result = static_cast<uint16_t>(result * 10 + digit);
    }
    return result;
}

uint16_t ToBCD(uint16_t value) {
    value %= 10000;
    uint16_t result = 0;
    for (int shift = 0; shift < 16; shift += 4) {
        result = static_cast<uint16_t>(result | ((value % 10) << shift));
        value /= 10;
    }
    return result;
}

} // namespace

tTimer_i8254_Channel::tTimer_i8254_Channel(const tEmuClock& clock) : clock_(&clock) { Reset(); }

void tTimer_i8254_Channel::Reset() {
    LastNominalFrequency = 0;
    SetOutput(false);
    CountRegister = Counter = 0;
    LoadedCount = 0;
    Latched = false;
    WriteState = ReadState = 0;
    Control = 0;
    if (InputFrequency == 0) InputFrequency = kDefaultInputFrequency;
    Status = 0;
    RefreshStatus();
    ModeRoutine = &tTimer_i8254_Channel::IdleRoutine;
    AwaitingCount = false;
    PeriodsDone = CountsBase = ReloadAt = 0;
    IRQCount = 0;
    LastUpdate = clock_->GetEmuTicks();
    SyncCounting();
    RestartTimeBase(clock_->GetNominalFrequency());
}

// --- Time -----------------------------------------------------------------------------------------

// The computer fixes its nominal frequency only when a run starts, after the
// machine's scripts have programmed their timers; a changed frequency makes
// every counter load its count again in the new time base.
void tTimer_i8254_Channel::RestartTimeBase(int64_t nominalFrequency) {
    LastNominalFrequency = nominalFrequency;
    TickFrequency = nominalFrequency;
    LoadedCount = 0;
    Status |= NullCount;
    // Modes 2 and 3 load their count afresh with OUT high, as after the
    // control word; dropping it here would make the reload an extra edge.
    if (Mode() == 2 || Mode() == 3)
        Out = true;
    else
        SetOutput(false);
}

void tTimer_i8254_Channel::Update() {
    const int64_t nominal = clock_->GetNominalFrequency();
    if (nominal != LastNominalFrequency) RestartTimeBase(nominal);
    const int64_t now = clock_->GetEmuTicks();
    LastUpdate = now;
    const tModeResult result = (this->*ModeRoutine)(now);
    if (result.pulses > 0) {
        AddRequests(result.pulses);
        Out = true;
    }
    if (result.level != Out) SetOutput(result.level);
}

int64_t tTimer_i8254_Channel::ElapsedCounts(int64_t now) const {
    const int64_t at = Frozen ? FrozenAt : now;
    if (TickFrequency <= 0 || at <= PeriodStart) return std::max<int64_t>(CountsBase, 0);
    // Ticks times a 32-bit frequency overflows 64 bits after a few hours at
    // a high nominal frequency; the product is exact in 128.
    const unsigned __int128 counts = static_cast<unsigned __int128>(static_cast<uint64_t>(at - PeriodStart)) *
                                     LoadedFrequency / static_cast<uint64_t>(TickFrequency);
    constexpr int64_t kLimit = int64_t{1} << 62;
    return std::max<int64_t>(CountsBase + static_cast<int64_t>(std::min<unsigned __int128>(counts, kLimit)),
                             0);
}

uint8_t tTimer_i8254_Channel::Mode() const {
    const uint8_t mode = (Control >> 1) & 7;
    return mode >= 6 ? mode - 4 : mode; // 6 and 7 are 2 and 3 with a don't-care bit
}

// The gate holds the counter in modes 0, 2, 3 and 4, and mode 0 also stops
// between the two bytes of a new count; modes 1 and 5 use the gate only as
// a trigger.
bool tTimer_i8254_Channel::ShouldCount() const {
    switch (Mode()) {
    case 1:
    case 5: return true;
    case 0: return Gate && WriteState != 4;
    default: return Gate;
    }
}

// Called right after an update whenever the gate, the mode or the write
// state changed: stopping notes when time stood still, going on again moves
// the start of the count past the pause, so no input clock is lost.
void tTimer_i8254_Channel::SyncCounting() {
    const bool counting = ShouldCount();
    if (counting == !Frozen) return;
    if (counting) {
        PeriodStart += LastUpdate - FrozenAt;
        Frozen = false;
    } else {
        FrozenAt = LastUpdate;
        Frozen = true;
    }
}

uint32_t tTimer_i8254_Channel::EffectiveCount() const {
    return CountRegister != 0 ? CountRegister : (IsBCD() ? 10000u : 65536u);
}

void tTimer_i8254_Channel::Load(int64_t now) {
    LoadedCount = EffectiveCount();
    LoadedFrequency = InputFrequency;
    PeriodStart = FrozenAt = now;
    CountsBase = 0;
    PeriodsDone = 0;
    Status &= ~NullCount;
}

// Modes 2 and 3 take a count written during a period at the end of that
// period, keeping the time line unbroken.
void tTimer_i8254_Channel::ReloadAtBoundary(int64_t now, int64_t elapsed) {
    if (InputFrequency == LoadedFrequency) {
        LoadedCount = EffectiveCount();
        CountsBase -= ReloadAt;
        PeriodsDone = 0;
        Status &= ~NullCount;
    } else {
        Load(now);
        CountsBase = elapsed - ReloadAt;
    }
}

bool tTimer_i8254_Channel::ConsumeTrigger() {
    if (PrevGate || !Gate) return false;
    PrevGate = true;
    return true;
}

// --- Modes ----------------------------------------------------------------------------------------

tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::IdleRoutine(int64_t) {
    Counter = 0;
    return {false, 0};
}

tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::InterruptOnTerminalCount(int64_t now) {
    if (AwaitingCount) {
        Counter = 0;
        return {false, 0};
    }
    if (Status & NullCount) Load(now);
    return CountToTerminal(now);
}

tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::HardwareOneShot(int64_t now) {
    if (AwaitingCount) {
        Counter = 0;
        return {true, 0};
    }
    if (ConsumeTrigger()) Load(now);
    return CountToTerminal(now);
}

tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::CountToTerminal(int64_t now) {
    if (LoadedCount == 0) {
        Counter = 0;
        return {true, 0};
    }
    const int64_t elapsed = ElapsedCounts(now);
    if (elapsed >= LoadedCount) {
        LoadedCount = 0;
        Counter = 0;
        return {true, 0};
    }
    Counter = static_cast<uint16_t>(LoadedCount - elapsed);
    return {false, 0};
}

tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::SoftwareStrobe(int64_t now) {
    if (AwaitingCount) {
        Counter = 0;
        return {true, 0};
    }
    if (Status & NullCount) Load(now);
    return CountToStrobe(now);
}

tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::HardwareStrobe(int64_t now) {
    if (AwaitingCount) {
        Counter = 0;
        return {true, 0};
    }
    if (ConsumeTrigger()) Load(now);
    return CountToStrobe(now);
}

// The strobe lasts one input clock, far less than the time between updates;
// one that fell between two updates is still reported as a pulse, so that
// its interrupt is not lost.
tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::CountToStrobe(int64_t now) {
    if (LoadedCount == 0) {
        Counter = 0;
        return {true, 0};
    }
    const int64_t elapsed = ElapsedCounts(now);
    if (elapsed > LoadedCount) {
        LoadedCount = 0;
        Counter = 0;
        return {true, Out ? 1u : 0u};
    }
    Counter = static_cast<uint16_t>(LoadedCount - elapsed);
    return {elapsed != LoadedCount, 0};
}

tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::RateGenerator(int64_t now) {
    return CountPeriods(now, false);
}

tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::SquareWave(int64_t now) {
    return CountPeriods(now, true);
}

// Modes 2 and 3 never end: every period ends in one rising edge of OUT, and
// each period that passed since the last update is reported as a pulse.
tTimer_i8254_Channel::tModeResult tTimer_i8254_Channel::CountPeriods(int64_t now, bool square) {
    if (AwaitingCount) {
        Counter = 0;
        return {true, 0};
    }
    if ((Status & NullCount) && LoadedCount == 0) Load(now);
    if (ConsumeTrigger()) Load(now); // a rising gate starts the count afresh

    int64_t elapsed = ElapsedCounts(now);
    uint64_t pulses = 0;
    if ((Status & NullCount) && elapsed >= ReloadAt) {
        pulses += static_cast<uint64_t>(std::max<int64_t>(ReloadAt / LoadedCount - PeriodsDone, 0));
        ReloadAtBoundary(now, elapsed);
        elapsed = ElapsedCounts(now);
    }
    const int64_t periods = elapsed / LoadedCount;
    if (periods > PeriodsDone) pulses += static_cast<uint64_t>(periods - PeriodsDone);
    PeriodsDone = periods;

    const uint32_t phase = static_cast<uint32_t>(elapsed % LoadedCount);
    Counter = static_cast<uint16_t>(LoadedCount - phase);
    if (!Gate) return {true, pulses};
    // Mode 3 keeps OUT high for the larger half of an odd count.
    const bool level = square ? phase < (LoadedCount + 1) / 2 : LoadedCount - phase != 1;
    return {level, pulses};
}

// --- Output and requests --------------------------------------------------------------------------

void tTimer_i8254_Channel::SetOutput(bool level) {
    if (level && !Out) AddRequests(1);
    Out = level;
}

void tTimer_i8254_Channel::AddRequests(uint64_t count) {
    if (!OutputEnabled) return;
    const uint64_t room = std::numeric_limits<uint32_t>::max() - IRQCount;
    IRQCount += static_cast<uint32_t>(std::min(count, room));
}

bool tTimer_i8254_Channel::GetOut() {
    Update();
    return Out;
}

void tTimer_i8254_Channel::SetOutputEnabled(bool level) {
    Update();
    OutputEnabled = level;
}

void tTimer_i8254_Channel::SetGate(bool level) {
    Update();
    if (level == Gate) return;
    PrevGate = Gate;
    Gate = level;
    SyncCounting();
    Update(); // triggers and restarts take effect at the edge, not at the next look
}

uint32_t tTimer_i8254_Channel::GetIRQCount() {
    if (IRQIndex < 0) IRQCount = 0;
    return IRQCount;
}

uint32_t tTimer_i8254_Channel::PollIRQCount() {
    Update();
    return GetIRQCount();
}

void tTimer_i8254_Channel::UpdateState() {
    Update();
    for (uint32_t n = GetIRQCount(); n > 0; --n) {
        bool accepted = false;
        if (!IRQLine || !IRQLine(IRQIndex, true, accepted) || !accepted) {
            // Keep the backlog from growing without bound while the line refuses.
            if (IRQCount > 1) IRQCount >>= 1;
            return;
        }
        --IRQCount;
    }
}

// --- Control and data -----------------------------------------------------------------------------

uint8_t tTimer_i8254_Channel::RefreshStatus() {
    Status = static_cast<uint8_t>((Out ? 0x80 : 0) | (Status & NullCount) | (Control & 0x3F));
    return Status;
}

bool tTimer_i8254_Channel::WriteControl(uint8_t value) {
    Update();
    if ((value & 0xC0) == 0xC0) {
        // Read-back, bits 5 (COUNT) and 4 (STATUS) active low.
        if (Latched) return false;
        if (!(value & 0x20)) {
            OutputLatch = Counter;
            ReadState = ReadWriteBits();
            Latched = true;
        } else {
            ReadState = 0;
        }
        if (!(value & 0x10)) {
            LatchedStatus = RefreshStatus();
            ReadState |= 4;
            Latched = true;
        }
        return false;
    }
    if ((value & 0x30) == 0) {
        if (!Latched) {
            OutputLatch = Counter;
            ReadState = ReadWriteBits();
            Latched = true;
        }
        return false;
    }

    static constexpr tModeRoutine routines[6] = {
        &tTimer_i8254_Channel::InterruptOnTerminalCount,
        &tTimer_i8254_Channel::HardwareOneShot,
        &tTimer_i8254_Channel::RateGenerator,
        &tTimer_i8254_Channel::SquareWave,
        &tTimer_i8254_Channel::SoftwareStrobe,
        &tTimer_i8254_Channel::HardwareStrobe,
    };
    Control = value;
    CountRegister = Counter = 0;
    LoadedCount = 0;
    Latched = false;
    ReadState = WriteState = 0;
    Status |= NullCount;
    PeriodsDone = CountsBase = 0;
    PrevGate = Gate;
    AwaitingCount = true;
    ModeRoutine = routines[Mode()];
    SyncCounting();
    const uint8_t rawMode = (value >> 1) & 7;
    if (rawMode == 0)
        SetOutput(false);
    else if (Mode() == 2 || Mode() == 3)
        Out = true; // the idle level of a periodic mode: its first edge ends the first period
    else
        SetOutput(true);
    return true;
}

uint8_t tTimer_i8254_Channel::GetControl() {
    Update();
    return Control;
}

void tTimer_i8254_Channel::WriteData(uint8_t value) {
    Update();
    if (WriteState == 0) WriteState = ReadWriteBits();
    switch (WriteState) {
    case 1: CountRegister = value; break;
    case 2: CountRegister = static_cast<uint16_t>(value << 8); break;
    case 3:
        PendingLSB = value;
        WriteState = 4;
        SyncCounting();
        return;
    case 4: CountRegister = static_cast<uint16_t>(value << 8 | PendingLSB); break;
    default: WriteState = 0; return;
    }
    WriteState = 0;
    if (IsBCD()) CountRegister = FromBCD(CountRegister);
    Status |= NullCount;
    AwaitingCount = false;
    Counter = CountRegister;
    if (LoadedCount > 0) ReloadAt = (ElapsedCounts(LastUpdate) / LoadedCount + 1) * LoadedCount;
    SyncCounting();
    Update(); // the chip loads a written count at its next input clock
}

uint8_t tTimer_i8254_Channel::CountByte(uint16_t value, bool high) const {
    if (IsBCD()) value = ToBCD(value);
    return static_cast<uint8_t>(high ? value >> 8 : value);
}

uint8_t tTimer_i8254_Channel::ReadData() {
    Update();
    if (Latched) {
        switch (ReadState) {
        case 1:
        case 2: {
            const bool high = ReadState == 2;
            ReadState = 0;
            Latched = false;
            return CountByte(OutputLatch, high);
        }
        case 3: ReadState = 2; return CountByte(OutputLatch, false);
        case 4:
        case 5:
        case 6:
        case 7:
            ReadState &= 3;
            Latched = ReadState != 0;
            return LatchedStatus;
        default:
            ReadState = 0;
            Latched = false;
            return 0;
        }
    }
    if (ReadState == 0) ReadState = ReadWriteBits();
    switch (ReadState) {
    case 1: ReadState = 0; return CountByte(Counter, false);
    case 2: ReadState = 0; return CountByte(Counter, true);
    case 3: ReadState = 2; return CountByte(Counter, false);
    default: ReadState = 0; return 0;
    }
}

// --- The three-counter chip -----------------------------------------------------------------------

void tChannels_i8254::SetChannels(tTimer_i8254_Channel* channel0, tTimer_i8254_Channel* channel1,
                                  tTimer_i8254_Channel* channel2) {
    channel0_ = channel0;
    channel1_ = channel1;
    channel2_ = channel2;
}

void tChannels_i8254::SetMode(uint8_t value) {
    if (!Ready()) return;
    switch (value >> 6) {
    case 0: channel0_->WriteControl(value); break;
    case 1: channel1_->WriteControl(value); break;
    case 2: channel2_->WriteControl(value); break;
    default:
        // Read-back: bits 1-3 pick the counters it latches.
        if (value & 0x02) channel0_->WriteControl(value);
        if (value & 0x04) channel1_->WriteControl(value);
        if (value & 0x08) channel2_->WriteControl(value);
        break;
    }
}

bool tChannels_i8254::IRQEvent(int32_t, uint32_t) {
    if (Ready()) {
        channel0_->UpdateState();
        channel1_->UpdateState();
        channel2_->UpdateState();
    }
    return true;
}

} // namespace velmoran
