// Block chaining: a run's epilogue holds two exit slots, each a compare of
// the next position with a known one and a direct jump into the run found
// there, so that a run whose successor is translated enters it without the
// loop's lookup. A slot is linked at run time the first time its exit finds
// its successor translated, and unlinked when the cache page holding that
// successor is rebound or freed. A slot also checks its successor's code
// pointer before it jumps, so a successor dropped in any other way (a write
// to its bytes, an abort, a stub entry into its middle) is never entered
// through it: the slot is linked anew to whatever replaces it.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

struct tCPU_Cache;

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

// Every slot that jumps into Page goes back to unlinked (the page is about
// to be rebound or freed); the slots of Page's own runs are forgotten.
void CodeCache_UnlinkPage(const tCPU_Cache& page);
// Forgets every link (the cache is set up anew or freed).
void CodeCache_ForgetLinks();
// Changes whenever Page's runs are dropped (it is rebound or freed, or the
// cache set up anew): a record of a run made under another value is stale.
uint32_t CodeCache_PageGeneration(const tCPU_Cache& page);

// What a test or a benchmark may ask of a run's epilogue: the successors
// its slots are linked to (nullptr for an unlinked slot).
constexpr int kExitSlots = 2;
const void* CPU86_SlotTarget(const uint8_t* epilogue, int slot);

} // namespace velmoran::x86
