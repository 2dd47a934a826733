#include "cpu/m68k/CPU_M68K_Core.h"

#include <memory>

namespace velmoran::m68k {

tHandler* execTable = nullptr;
tTraceEntry* traceTable = nullptr;

namespace {

// A word no instruction claims: vector 10 for line A, 11 for line F, else 4.
bool Unassigned(uint16_t opcode) { return RaiseIllegalInstruction(opcode); }

bool TraceUnassigned(uint16_t, tTraceOut&) { return false; }

} // namespace

void Install(uint16_t mask, uint16_t value, tHandler handler, tTraceHalf trace) {
    // Walks the subsets of the free bits: every word that matches, only those.
    const uint32_t free = ~mask & 0xFFFFu;
    uint32_t bits = 0;
    do {
        const uint32_t w = (value & mask) | bits;
        execTable[w] = handler;
        traceTable[w] = {trace, handler};
        bits = (bits - free) & free;
    } while (bits != 0);
}

void BuildDispatchTables() {
    // Allocated once for the program's life; a later factory call refills them.
    static const auto exec = std::make_unique<tHandler[]>(0x10000);
    static const auto trace = std::make_unique<tTraceEntry[]>(0x10000);
    execTable = exec.get();
    traceTable = trace.get();
    for (uint32_t w = 0; w < 0x10000; ++w) {
        execTable[w] = Unassigned;
        traceTable[w] = {TraceUnassigned, Unassigned};
    }
    // Later installs replace earlier ones where patterns overlap.
    InstallArithmetic();
    InstallShifts();
    InstallFlow(); // before the register forms (EXT, SWAP) that share MOVEM's and PEA's words
    InstallMoves();
    InstallSystem();
}

} // namespace velmoran::m68k
