// Reads of a page of physical memory served by a memory buffer: its reader
// installed straight as the page reader, the same reads through a script
// routine wrapped around the buffer, and plain RAM for scale. The machine
// is built from its scripts as the program's start builds it.
#include "emu/EmuBus.h"
#include "emu/EmuScript.h"
#include "machine/CPU_Common.h"
#include "machine/EmuHost.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxScriptModules.h"
#include "support/StartEmulator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

using namespace velmoran;

namespace {

// A script error of the machine goes to standard error.
class tErrorHost : public tEmuHost {
public:
    void ShowMessage(std::string_view text) override {
        std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    }
};

// Builds the "pages" machine once; false when its scripts failed.
bool BuildPagesMachine() {
    static tErrorHost host;
    static const bool built = [] {
        SetEmuHost(&host);
        StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
        EmuFolders.Configs = VELMORAN_SOURCE_DIR "/benchmarks/machines/Configs/";
        EmuSettings.PCConfig = "pages";
        EmuFolders.CurrentConfig = EmuFolders.Configs + "pages/";
        FreeModules();
        SystemBus.Reset();
        PhisMemory.Clear();
        CurrentCPU = nullptr;
        SetEmuRunningQuery([] { return true; });
        return RunCommand("exit", false, false);
    }();
    return built;
}

void ReadPage(benchmark::State& run, uint32_t page) {
    if (!BuildPagesMachine()) {
        run.SkipWithError("the pages machine did not build");
        return;
    }
    const uint32_t base = page * 1024;
    uint32_t offset = 0;
    for (auto _ : run) {
        benchmark::DoNotOptimize(PhisMemory.ReadByte(base + offset));
        offset = (offset + 1) & 0x3FF;
    }
    run.SetItemsProcessed(run.iterations());
}

void BM_PageBufferReader(benchmark::State& run) { ReadPage(run, 1); }
BENCHMARK(BM_PageBufferReader);

void BM_PageScriptRoutine(benchmark::State& run) { ReadPage(run, 2); }
BENCHMARK(BM_PageScriptRoutine);

void BM_PageRAM(benchmark::State& run) { ReadPage(run, 3); }
BENCHMARK(BM_PageRAM);

} // namespace
