// The chips machine scripts import by name: the 8253/8254 timer, its single
// channel, the 8259A interrupt controller and the AT pair of them.
#pragma once

namespace velmoran {

// Adds "TIMER8253CHANNEL", "TIMER8253", "PIC8259" and "PICS8259AT" to the
// emulator's module table and sets the timers' clock to the computer's
// emulated time. Calling it again changes nothing.
void RegisterChipModules();

} // namespace velmoran
