// The Intel 8253/8254 interval timer: one class per counter and the chip that
// routes control words to its three counters. A counter is never clocked; its
// state is worked out from emulated time whenever it is touched, and rising
// edges of its output pile up as interrupt requests until a periodic bus
// event hands them to an interrupt line.
#pragma once

#include "base/EmuMethod.h"
#include "machine/EmuClock.h"

#include <cstdint>

namespace velmoran {

// Where a counter's requests go: the bus's SetIRQ. The answer says a line
// handler is installed; accepted says the handler took the request.
using tIRQLine = tMethod<bool(int32_t line, bool level, bool& accepted)>;

class tTimer_i8254_Channel {
public:
    explicit tTimer_i8254_Channel(const tEmuClock& clock);

    // Back to the state after power-on: no mode, no count, nothing pending.
    // The line, the input frequency and the gate and output switches stay.
    void Reset();
    // Brings the counter to the clock's present time.
    void Update();

    // A control word as the chip hands it on: a mode setting answers true;
    // the counter latch and the 8254 read-back command answer false.
    bool WriteControl(uint8_t value);
    uint8_t GetControl();
    void WriteData(uint8_t value);
    uint8_t ReadData();

    bool GetGate() const { return Gate; }
    void SetGate(bool level);
    // Whether rising edges of OUT count as interrupt requests.
    bool GetOutputEnabled() const { return OutputEnabled; }
    void SetOutputEnabled(bool level);
    bool GetOut();

    // The counter's clock in Hz; a new value applies from the next count load.
    uint32_t GetFreq() const { return InputFrequency; }
    void SetFreq(uint32_t hz) { InputFrequency = hz; }

    // Only the low byte is kept; a negative line sends requests nowhere.
    int32_t GetIRQIndex() const { return IRQIndex; }
    void SetIRQIndex(int32_t line) { IRQIndex = static_cast<int8_t>(line); }
    uint32_t GetIRQCount();
    void SetIRQCount(uint32_t count) { IRQCount = count; }
    void SetIRQLine(tIRQLine line) { IRQLine = line; }

    // Brings the counter up to date and answers its pending requests.
    uint32_t PollIRQCount();
    // Brings the counter up to date and hands its pending requests to the
    // line, stopping at the first refusal.
    void UpdateState();

private:
    // What a mode routine reports: the OUT level now, and how many whole
    // low-then-high pulses OUT made since the last update.
    struct tModeResult {
        bool level;
        uint64_t pulses;
    };
    using tModeRoutine = tModeResult (tTimer_i8254_Channel::*)(int64_t now);

    enum : uint8_t { NullCount = 0x40 };

    tModeResult IdleRoutine(int64_t now);
    tModeResult InterruptOnTerminalCount(int64_t now);
    tModeResult HardwareOneShot(int64_t now);
    tModeResult RateGenerator(int64_t now);
    tModeResult SquareWave(int64_t now);
    tModeResult SoftwareStrobe(int64_t now);
    tModeResult HardwareStrobe(int64_t now);
    tModeResult CountToTerminal(int64_t now);
    tModeResult CountToStrobe(int64_t now);
    tModeResult CountPeriods(int64_t now, bool square);

    uint8_t Mode() const;
    uint8_t ReadWriteBits() const { return (Control >> 4) & 3; }
    bool IsBCD() const { return Control & 1; }
    bool ShouldCount() const;
    void SyncCounting();
    bool ConsumeTrigger();
    uint32_t EffectiveCount() const;
    void Load(int64_t now);
    void ReloadAtBoundary(int64_t now, int64_t elapsed);
    int64_t ElapsedCounts(int64_t now) const;
    void RestartTimeBase(int64_t nominalFrequency);
    void SetOutput(bool level);
    void AddRequests(uint64_t count);
    uint8_t RefreshStatus();
    uint8_t CountByte(uint16_t value, bool high) const;

    const tEmuClock* clock_;
    tIRQLine IRQLine;

    uint16_t CountRegister = 0; // as written, in binary; 0 stands for 65,536 (10,000 in BCD)
    uint8_t PendingLSB = 0;
    uint16_t Counter = 0;
    uint16_t OutputLatch = 0;
    uint8_t Status = 0; // bit 7 OUT, bit 6 null count, bits 5-0 the control word's
    uint8_t LatchedStatus = 0;
    uint8_t Control = 0;
    bool Latched = false;
    bool Gate = false;
    bool OutputEnabled = false;
    bool Out = false;
    uint8_t WriteState = 0; // 0 idle, 1 LSB, 2 MSB, 3 LSB of a pair, 4 MSB of the pair
    uint8_t ReadState = 0;  // as WriteState's first four, plus 4 while a latched status waits
    uint32_t InputFrequency = 0;
    int64_t TickFrequency = 0;
    tModeRoutine ModeRoutine = &tTimer_i8254_Channel::IdleRoutine;

    // The count in force: LoadedCount input clocks (0: none, or run out)
    // counted at LoadedFrequency from tick PeriodStart on, CountsBase clocks
    // already behind it. While the gate or a half-written count holds the
    // counter, time stands still at FrozenAt.
    uint32_t LoadedCount = 0;
    uint32_t LoadedFrequency = 0;
    int64_t PeriodStart = 0;
    int64_t CountsBase = 0;
    bool Frozen = false;
    int64_t FrozenAt = 0;
    int64_t ReloadAt = 0; // modes 2 and 3: where a count written mid-period takes over
    int64_t PeriodsDone = 0;
    int64_t LastUpdate = 0;

    bool PrevGate = false; // the gate level the counter has already acted on
    bool AwaitingCount = false;
    uint32_t IRQCount = 0;
    int8_t IRQIndex = -1;
    int64_t LastNominalFrequency = 0;
};

// The three-counter chip: its control port and the periodic event that
// delivers every counter's requests. The counters belong to their own
// owners; until all three are named the chip ignores both.
class tChannels_i8254 {
public:
    void SetChannels(tTimer_i8254_Channel* channel0, tTimer_i8254_Channel* channel1,
                     tTimer_i8254_Channel* channel2);

    void SetMode(uint8_t value);
    uint8_t GetMode() const { return 0; } // the control port cannot be read back

    // The shape of a periodic bus event; answering true keeps it installed.
    bool IRQEvent(int32_t frequency, uint32_t parameter);

private:
    bool Ready() const { return channel0_ != nullptr && channel1_ != nullptr && channel2_ != nullptr; }

    tTimer_i8254_Channel* channel0_ = nullptr;
    tTimer_i8254_Channel* channel1_ = nullptr;
    tTimer_i8254_Channel* channel2_ = nullptr;
};

} // namespace velmoran
