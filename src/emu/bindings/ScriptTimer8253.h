// Script objects of the 8253/8254 interval timer: one counter
// ("TIMER8253CHANNEL") and the three-counter chip ("TIMER8253") that routes
// control words to the counters and delivers their interrupt requests from
// a periodic bus event. Counters read emulated time from one clock and raise
// their interrupt line through the system bus.
#pragma once

#include "chips/TIMER_I8253.h"
#include "emu/ScriptObject.h"
#include "machine/EmuClock.h"

#include <memory>
#include <string>

namespace velmoran {

// The clock every counter created from now on reads; null restores the
// stopped clock (no time passes, no nominal frequency) counters use until
// the computer is named.
void SetScriptTimerClock(const tEmuClock* clock);
const tEmuClock& ScriptTimerClock();

class tScriptObject_Timer_i8254_Channel : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_Timer_i8254_Channel)

    // Starts with a counter of its own on ScriptTimerClock whose requests go
    // to the system bus's interrupt line.
    tScriptObject_Timer_i8254_Channel();
    explicit tScriptObject_Timer_i8254_Channel(std::string prefix);

    tTimer_i8254_Channel* Channel() const { return static_cast<tTimer_i8254_Channel*>(Native()); }
    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    // Writing "Mode" is a control word; whether it set a mode is the
    // chip's business.
    void SetMode(uint8_t value) { Channel()->WriteControl(value); }
};

class tScriptObject_Timer_i8254 : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptObject_Timer_i8254)

    // The counter references live in the native, so every call-site copy,
    // sharing it, sees what "SetChannels" named on any of them.
    tScriptObject_Timer_i8254();
    explicit tScriptObject_Timer_i8254(std::string prefix);

    tChannels_i8254* Chip() const { return static_cast<tChannels_i8254*>(Native()); }
    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    // Each argument must be a reference to a "TIMER8253CHANNEL" object (its
    // "Object"); error 12 otherwise, with none stored.
    void SetChannels(tNoxScriptItem& channel0, tNoxScriptItem& channel1, tNoxScriptItem& channel2);
};

// The counter behind a reference to a "TIMER8253CHANNEL" object, or null.
tTimer_i8254_Channel* TimerChannelFromScriptItem(tNoxScriptItem& item);

// What the emulator's module table creates for "TIMER8253CHANNEL" and
// "TIMER8253".
std::unique_ptr<tScriptObject> NewTimer8253ChannelModule();
std::unique_ptr<tScriptObject> NewTimer8253Module();

} // namespace velmoran
