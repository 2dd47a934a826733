/*
 * Connects the 8254 counters and the three-counter chip to scripts and to the system bus. A
 * counter object builds its counter on the clock current at that moment and wires its requests to
 * the bus's interrupt line. For the chip object, a script creates channel objects first and then
 * passes references to them to SetChannels. The clock pointer is shared state and must be set
 * before the counters that should read it are created.
 */
#include "emu/bindings/ScriptTimer8253.h"

#include "emu/EmuBus.h"
#include "emu/EmuBusMembers.h"
#include "script/core/NoxScriptError.h"

namespace velmoran {

namespace {

// Before the computer is named no time passes and no nominal frequency is
// known, so counters stand still instead of reading a clock that is not there.
class tStoppedClock : public tEmuClock {
public:
    int64_t GetEmuTicks() const override { return 0; }
    int64_t GetNominalFrequency() const override { return 0; }
};

const tStoppedClock StoppedClock;
// Not null at any time: it starts at the stopped clock and SetScriptTimerClock puts that back for
// null, so ScriptTimerClock can dereference it unchecked.
const tEmuClock* TimerClock = &StoppedClock;

std::unique_ptr<tTimer_i8254_Channel> NewChannel() {
    auto channel = std::make_unique<tTimer_i8254_Channel>(ScriptTimerClock());
    // The line is bound to the global bus object, so requests from the counters of different
    // channel objects arrive at the same SetIRQ.
    channel->SetIRQLine(tIRQLine::bind<&tSystemBus::SetIRQ>(&SystemBus));
    return channel;
}

} // namespace

// Keeps the pointer without owning the clock, which must outlive its use. Counters already built
// are not touched, since NewChannel passes the clock at construction.
void SetScriptTimerClock(const tEmuClock* clock) { TimerClock = clock != nullptr ? clock : &StoppedClock; }

const tEmuClock& ScriptTimerClock() { return *TimerClock; }

// ---- tScriptObject_Timer_i8254_Channel ----

tScriptObject_Timer_i8254_Channel::tScriptObject_Timer_i8254_Channel() { SetNative(NewChannel()); }

tScriptObject_Timer_i8254_Channel::tScriptObject_Timer_i8254_Channel(std::string prefix)
    : tScriptObject(std::move(prefix)) {
    SetNative(NewChannel());
}

void tScriptObject_Timer_i8254_Channel::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    // "Mode" reads the chip's GetControl but writes through the object's own SetMode, and the port
    // table below names that same wrapper.
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tTimer_i8254_Channel::GetIRQIndex>("IRQIndex"),
        ScriptSetter<&tTimer_i8254_Channel::SetIRQIndex>("IRQIndex"),
        ScriptGetter<&tTimer_i8254_Channel::GetIRQCount>("IRQCount"),
        ScriptSetter<&tTimer_i8254_Channel::SetIRQCount>("IRQCount"),
        ScriptGetter<&tTimer_i8254_Channel::GetFreq>("Freq"),
        ScriptSetter<&tTimer_i8254_Channel::SetFreq>("Freq"),
        ScriptGetter<&tTimer_i8254_Channel::GetControl>("Mode"),
        ScriptSetter<&tScriptObject_Timer_i8254_Channel::SetMode>("Mode"),
        ScriptGetter<&tTimer_i8254_Channel::ReadData>("Data"),
        ScriptSetter<&tTimer_i8254_Channel::WriteData>("Data"),
        ScriptGetter<&tTimer_i8254_Channel::GetGate>("Input"),
        ScriptSetter<&tTimer_i8254_Channel::SetGate>("Input"),
        ScriptGetter<&tTimer_i8254_Channel::GetOutputEnabled>("Output"),
        ScriptSetter<&tTimer_i8254_Channel::SetOutputEnabled>("Output"),
        ScriptFunction<&tTimer_i8254_Channel::PollIRQCount>("Update"),
        ScriptProcedure<&tTimer_i8254_Channel::UpdateState>("UpdateState"),
    };
    RegisterScriptMembers(state, *this, members);
    // Installed as port handlers, data and mode run as port methods. A data
    // read moves the read state (and may end a latch), so it has no peek.
    static const tBusMemberTraits ports[] = {
        BusPortGetter<&tTimer_i8254_Channel::ReadData>(),
        BusPortSetter<&tTimer_i8254_Channel::WriteData>(),
        BusPortGetter<&tTimer_i8254_Channel::GetControl>(),
        BusPortSetter<&tScriptObject_Timer_i8254_Channel::SetMode>(),
    };
    tSystemBus::DescribeMembers(ports);
}

// Follows one reference to its target, or takes the object itself. A reference without a target,
// or one to another kind of object, fails the cast and gives null rather than an error, so the
// caller decides how to report it.
tTimer_i8254_Channel* TimerChannelFromScriptItem(tNoxScriptItem& item) {
    tNoxScriptItem* target = &item;
    if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(target)) target = reference->Target();
    const auto* object = dynamic_cast<const tScriptObject_Timer_i8254_Channel*>(target);
    return object != nullptr ? object->Channel() : nullptr;
}

// ---- tScriptObject_Timer_i8254 ----

tScriptObject_Timer_i8254::tScriptObject_Timer_i8254() { SetNative(std::make_unique<tChannels_i8254>()); }

tScriptObject_Timer_i8254::tScriptObject_Timer_i8254(std::string prefix) : tScriptObject(std::move(prefix)) {
    SetNative(std::make_unique<tChannels_i8254>());
}

void tScriptObject_Timer_i8254::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptProcedure<&tScriptObject_Timer_i8254::SetChannels>("SetChannels"),
        ScriptSetter<&tChannels_i8254::SetMode>("Mode"),
        ScriptGetter<&tChannels_i8254::GetMode>("Mode"),
        ScriptFunction<&tChannels_i8254::IRQEvent>("IRQEvent"),
    };
    RegisterScriptMembers(state, *this, members);
    // Mode is the one member described as a port; SetChannels and IRQEvent remain script members.
    static const tBusMemberTraits ports[] = {
        BusPortSetter<&tChannels_i8254::SetMode>(),
        BusPortGetter<&tChannels_i8254::GetMode>(),
    };
    tSystemBus::DescribeMembers(ports);
}

void tScriptObject_Timer_i8254::SetChannels(tNoxScriptItem& channel0, tNoxScriptItem& channel1,
                                            tNoxScriptItem& channel2) {
    // All three are resolved before anything is stored. If channel2 names a bitmap, say, the third
    // entry is null, the loop raises there and the chip keeps the counters it had.
    tTimer_i8254_Channel* counters[3] = {TimerChannelFromScriptItem(channel0),
                                         TimerChannelFromScriptItem(channel1),
                                         TimerChannelFromScriptItem(channel2)};
    for (tTimer_i8254_Channel* counter : counters)
        if (counter == nullptr) RaiseCallError(*this, secIncorrectParameter);
    // Plain pointers are passed on: the counters remain owned by the natives of their channel
    // objects.
    Chip()->SetChannels(counters[0], counters[1], counters[2]);
}

// ---- modules ----

std::unique_ptr<tScriptObject> NewTimer8253ChannelModule() {
    return std::make_unique<tScriptObject_Timer_i8254_Channel>();
}

std::unique_ptr<tScriptObject> NewTimer8253Module() { return std::make_unique<tScriptObject_Timer_i8254>(); }

} // namespace velmoran
