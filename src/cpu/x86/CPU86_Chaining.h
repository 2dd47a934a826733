// Block chaining: a run's epilogue holds two exit slots, each a compare of
// the next position with a known one and a direct jump into the run found
// there, so that a run whose successor is translated enters it without the
// loop's lookup. A slot is linked at run time the first time its exit finds
// its successor translated, and only to a run of its own cache page: a
// position in the page is the next offset in the same 4 KB frame, so the
// successor found there is the code the guest's next CS:EIP reaches (a
// position past the page's end is looked up through CS:EIP instead). A
// page's links go with its runs when it is rebound; a slot also checks its
// successor's code pointer before it jumps, so a successor dropped in any
// other way (a write to its bytes, an abort, a stub entry into its middle)
// is never entered through it, and the successor's entry check tests what
// else its code assumes (CPU86_RunEntry.h).
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Chaining on (the default) or off; the environment variable
// VELMORAN_X86_CHAIN=0 starts the program with it off. Only runs translated
// afterwards follow a change.
bool CPU86_ChainingOn();
void CPU86_SetChaining(bool on);

// The run end with exit slots: the checks of the plain epilogue, the slots,
// the link call and the plain step into the next entry of the page as the
// unlinked form. Answers its first byte.
uint8_t* Xlat86_EmitChainedEpilogue();

// Called by an epilogue whose slots missed: Key is the next position
// (relative to the current page), Epilogue the epilogue's first byte.
extern "C" void CPU86_LinkExit(uint32_t key, uint32_t epilogue) noexcept;

// What a test or a benchmark may ask of a run's epilogue: the successors
// its slots are linked to (nullptr for an unlinked slot).
constexpr int kExitSlots = 2;
const void* CPU86_SlotTarget(const uint8_t* epilogue, int slot);

} // namespace velmoran::x86
