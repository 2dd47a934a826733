// The x86 core's substrate: how fast the emitters write host code, what
// the run loop costs per call of a cached run (a stand-in translator makes
// runs that only step EIP, so the loop's own work is what is measured), and
// what an emitted guest memory access costs through the inline fast path
// against the call of its access routine; and translated guest code,
// string instructions among it.
#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Enter.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_Paging.h"
#include "support/CpuTestBus.h"
#include "support/X86StandInRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

using namespace velmoran;
using namespace velmoran::x86;

namespace {

void BM_EmitTenByteForms(benchmark::State& state) {
    std::string why;
    ArenaReady(why);
    tCodeRegion region;
    region.Map(1 << 20, why);
    const uint32_t cell = LowAddress(ArenaAllocate(8, 8));
    for (auto _ : state) {
        EmitAt(region.Exec(), region.Delta());
        for (int i = 0; i < 1000; ++i) EmitAddMem32Imm32(cell, static_cast<uint32_t>(i));
        benchmark::DoNotOptimize(EmitCursor);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EmitTenByteForms);

void StepRun() {
    tCPU_Cache& page = *cells->CurPage;
    tCPU_CacheEntry& head = *cells->CurEntry;
    uint8_t* start = page.HostBase + page.HostUsed;
    EmitAt(start, CodeCache_WriteDelta());
    EmitAddMem32Imm32(LowAddress(&cpu->EIP), 4);
    EmitRet();
    test::FileStandInRun(page, head, start, 1, 4);
    x86_enter(start);
}

// Runs of 4 guest bytes over 1 KB, round and round: 256 cached runs.
// The loop over 256 cached runs from 1000h, made by Translate, round and
// round. With Chain the loop asks for no interrupt check, so runs may chain.
void LoopOverCachedRuns(benchmark::State& state, void (*translate)(), bool chain) {
    test::CpuTestBus bus;
    tCPU86State* core = CPU86_CreateI386();
    bus.attach(*core);
    CPU86_SetTranslator(translate);
    core->Init();
    core->CS.Base = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        core->EIP = 0x1000;
        core->IRQCheck = chain ? kCpuFalse : kCpuTrue;
        cells->CurIndex = kForceLookup;
        core->Execute(256);
        runs += 256;
    }
    CPU86_SetTranslator(nullptr);
    state.SetItemsProcessed(runs);
}

void BM_LoopCallsCachedRuns(benchmark::State& state) { LoopOverCachedRuns(state, &StepRun, false); }
BENCHMARK(BM_LoopCallsCachedRuns);

// 256 dword loads and 256 dword stores over one KB of DS, emitted as a
// translated block would have them. Arg 1: DS has its fast-cache slot, so
// after the first pass every access takes the inline path; arg 0: DS has no
// slot, so every access calls CPU86_ReadDwordSlow or CPU86_WriteDwordSlow.
void BM_EmittedDwordLoadStore(benchmark::State& state) {
    test::CpuTestBus bus;
    tCPU86State* core = CPU86_CreateI386();
    bus.attach(*core);
    core->Init();
    core->DS.Slot = state.range(0) != 0 ? 3 : 0;
    tCPU_Cache* page = CodeCache_Page(0);
    uint8_t* start = page->HostBase;
    EmitAt(start, CodeCache_WriteDelta());
    const uint32_t offsetCell = LowAddress(&cells->OperandOfs);
    const uint32_t valueCell = LowAddress(cells->OpTemp);
    for (uint32_t i = 0; i < 256; ++i) {
        EmitMovMem32Imm32(offsetCell, 0x1000 + 4 * i);
        Xlat86_EmitReadDword32(&core->DS, offsetCell, valueCell);
        EmitAddMem32Imm32(valueCell, 1);
        Xlat86_EmitWriteDword32(&core->DS, offsetCell, valueCell);
    }
    EmitRet();
    for (auto _ : state) x86_enter(start);
    state.SetItemsProcessed(state.iterations() * 512);
    state.SetLabel(state.range(0) != 0 ? "inline fast path" : "access routine");
    benchmark::DoNotOptimize(bus.ram[0x1000]);
}
BENCHMARK(BM_EmittedDwordLoadStore)->Arg(1)->Arg(0);

// The same runs ending in the epilogue: run once as translated, then given
// their run end.
void StepRunWithEpilogue() {
    tCPU_Cache& page = *cells->CurPage;
    tCPU_CacheEntry& head = *cells->CurEntry;
    uint8_t* start = page.HostBase + page.HostUsed;
    EmitAt(start, CodeCache_WriteDelta());
    Xlat86_BeginRun();
    EmitAddMem32Imm32(LowAddress(&cpu->EIP), 4);
    uint8_t* end = EmitCursor;
    EmitRet();
    x86_enter(start);
    EmitCursor = end;
    Xlat86_PatchExits(Xlat86_EmitBlockEpilogue());
    test::FileStandInRun(page, head, start, 1, 4);
}

// Arg 1: runs chain through their epilogues (no interrupt check asked);
// arg 0: every run returns to the loop.
void BM_RunsWithEpilogue(benchmark::State& state) {
    LoopOverCachedRuns(state, &StepRunWithEpilogue, state.range(0) != 0);
}
BENCHMARK(BM_RunsWithEpilogue)->Arg(0)->Arg(1);

// Translated guest code through the real translator: a loop at 100h run
// round and round, with whole blocks or with one instruction per block.
// Items are guest cycles.
// Prepare, when given, lays out more of RAM and the core before the start.
void RunTranslatedLoop(benchmark::State& state, const std::vector<uint8_t>& code, bool wholeBlocks,
                       const std::function<void(test::CpuTestBus&, tCPU86State&)>& prepare = {}) {
    test::CpuTestBus bus;
    tCPU86State* core = CPU86_CreateI386();
    bus.attach(*core);
    core->Init();
    core->RecompileBlocks = wholeBlocks ? 1 : 0;
    std::copy(code.begin(), code.end(), bus.ram.begin() + 0x100);
    if (prepare) prepare(bus, *core);
    core->CS.Selector = 0;
    core->CS.Base = 0;
    core->EIP = 0x100;
    cells->CurIndex = kForceLookup;
    int64_t cycles = 0;
    for (auto _ : state) {
        core->Execute(100000);
        cycles += core->SliceCycles;
    }
    state.SetItemsProcessed(cycles);
}

// A byte checksum loop: ADD, ADC, INC, LOOP, JMP.
void BM_TranslatedChecksumLoop(benchmark::State& state) {
    // 100h: xor ax, ax; mov si, 800h; mov cx, 100h
    // 108h: add al, [si]; adc ah, bl; inc si; loop 108h; jmp 100h
    RunTranslatedLoop(state,
                      {0x31, 0xC0, 0xBE, 0x00, 0x08, 0xB9, 0x00, 0x01, 0x02, 0x04, 0x12, 0xE3, 0x46, 0xE2,
                       0xF9, 0xEB, 0xEF},
                      state.range(0) != 0);
}
BENCHMARK(BM_TranslatedChecksumLoop)->Arg(1)->Arg(0);

// The groups: 83h /x with imm8, shifts by 1 and by CL, INC and NEG on
// memory.
void BM_TranslatedGroupLoop(benchmark::State& state) {
    // 100h: mov cx, 100h
    // 103h: add ax, 3; sub bx, 1; xor dx, -1 (83h); shl ax, 1; shr bx, 1;
    //       rol dx, cl; sar ax, cl; inc word [800h]; neg word [802h];
    //       inc byte [804h]; loop 103h; jmp 100h
    RunTranslatedLoop(state, {0xB9, 0x00, 0x01, 0x83, 0xC0, 0x03, 0x83, 0xEB, 0x01, 0x83, 0xF2, 0xFF,
                              0xD1, 0xE0, 0xD1, 0xEB, 0xD3, 0xC2, 0xD3, 0xF8, 0xFF, 0x06, 0x00, 0x08,
                              0xF7, 0x1E, 0x02, 0x08, 0xFE, 0x06, 0x04, 0x08, 0xE2, 0xE1, 0xEB, 0xDC},
                      state.range(0) != 0);
}
BENCHMARK(BM_TranslatedGroupLoop)->Arg(1)->Arg(0);

// String instructions through the translator, each program looping at 100h:
// a REP MOVSW of 4 KB, a REP STOSB of 4 KB (batches of whole KBs), and a
// LODSB/SCASB loop of 256 bytes (inline elements). Items are guest cycles.
void BM_TranslatedStrings(benchmark::State& state) {
    struct tProgram {
        const char* label;
        std::vector<uint8_t> code;
    };
    static const tProgram kPrograms[] = {
        // mov si, 1000h; mov di, 3000h; mov cx, 800h; rep movsw; jmp 100h
        {"rep movsw 4 KB", {0xBE, 0x00, 0x10, 0xBF, 0x00, 0x30, 0xB9, 0x00, 0x08, 0xF3, 0xA5, 0xEB, 0xF3}},
        // mov di, 3000h; mov cx, 1000h; mov al, 55h; rep stosb; jmp 100h
        {"rep stosb 4 KB", {0xBF, 0x00, 0x30, 0xB9, 0x00, 0x10, 0xB0, 0x55, 0xF3, 0xAA, 0xEB, 0xF4}},
        // mov si, 1000h; mov di, 2000h; mov cx, 100h; lodsb; scasb; loop; jmp 100h
        {"lodsb/scasb loop",
         {0xBE, 0x00, 0x10, 0xBF, 0x00, 0x20, 0xB9, 0x00, 0x01, 0xAC, 0xAE, 0xE2, 0xFC, 0xEB, 0xF1}},
    };
    const tProgram& program = kPrograms[state.range(0)];
    state.SetLabel(program.label);
    RunTranslatedLoop(state, program.code, true);
}
BENCHMARK(BM_TranslatedStrings)->Arg(0)->Arg(1)->Arg(2);

// A byte copy of 16 KB, round and round, with paging off (arg 0) and on
// (arg 1) over tables that map the 64 KB identically. Byte writes have no
// fast cache, so with paging on each one asks the write TLB, which hits; the
// reads mostly hit the fast read cache either way. Paging is forced on under
// real-mode code: the access path is what is measured. Items are guest
// cycles.
void BM_TranslatedCopyPaging(benchmark::State& state) {
    const bool paging = state.range(0) != 0;
    // 100h: mov si, 1000h; mov di, 5000h; mov cx, 4000h
    // 109h: mov al, [si]; mov [di], al; inc si; inc di; loop 109h; jmp 100h
    RunTranslatedLoop(state,
                      {0xBE, 0x00, 0x10, 0xBF, 0x00, 0x50, 0xB9, 0x00, 0x40, 0x8A, 0x04, 0x88, 0x05, 0x46,
                       0x47, 0xE2, 0xF8, 0xEB, 0xED},
                      true, [paging](test::CpuTestBus& bus, tCPU86State& core) {
                          constexpr uint32_t kDir = 0xE000, kTable = 0xF000;
                          const auto put = [&](uint32_t at, uint32_t value) {
                              std::memcpy(bus.ram.data() + at, &value, 4);
                          };
                          put(kDir, kTable | 7);
                          for (uint32_t page = 0; page < 16; ++page) put(kTable + 4 * page, page << 12 | 7);
                          core.CR3 = kDir;
                          CPU86_SetPagingOn(paging);
                      });
    CPU86_SetPagingOn(false);
    state.SetLabel(paging ? "paging on" : "paging off");
}
BENCHMARK(BM_TranslatedCopyPaging)->Arg(0)->Arg(1);

} // namespace
