// Speed of a port read through the bus: a handler that is a variable (a
// load from its storage), a host member run through the direct-call
// protocol as a script function is, one bound to an object dispatched as a
// native, and a C++ port method with no script in between. The gap between
// them is the cost of running a handler.
#include "emu/EmuBus.h"
#include "script/basic/NoxScriptBasicScript.h"
#include "script/core/NoxScriptHost.h"
#include "script/values/NoxScriptTypedNumber.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace velmoran;

namespace {

struct tPortChip {
    uint8_t Latch = 0x41;
    uint32_t Read(uint32_t port) { return Latch + (port & 0xFF); }
};

// Answers the chip's latch plus the low byte of the port it was given.
void ReadLatch(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& /*state*/) {
    static tPortChip fallback;
    const tPortChip& chip = instance != nullptr ? *static_cast<tPortChip*>(instance) : fallback;
    const int64_t port = static_cast<tNoxScriptNumber&>(call.Param(0)).GetInt64();
    static_cast<tNoxScriptNumber&>(*call.ResultItem()).SetInt64(chip.Latch + (port & 0xFF));
}

std::unique_ptr<tNoxScriptHostFunction> Handler(tNoxScriptState& state, tPortChip* chip) {
    std::vector<std::unique_ptr<tNoxScriptVariable>> params;
    params.push_back(std::make_unique<tNoxScriptWordNumber>());
    return MakeHostFunction(state, "ReadLatch", &ReadLatch, std::move(params), {}, {},
                            std::make_unique<tNoxScriptByteNumber>(), chip, false, 0);
}

void ReadPorts(benchmark::State& run, tNoxScriptItem* handler, tNoxScriptState& state) {
    SystemBus.Reset();
    SystemBus.SetReadPortHandler(0x60, &state, handler);
    uint8_t value = 0;
    for (auto _ : run) {
        SystemBus.ReadPort(0x60, value);
        benchmark::DoNotOptimize(value);
    }
    SystemBus.Reset();
}

void BM_ReadPortVariable(benchmark::State& run) {
    tNoxBasicScriptState state;
    tNoxScriptByteNumber latch(0x41);
    ReadPorts(run, &latch, state);
}
BENCHMARK(BM_ReadPortVariable);

void BM_ReadPortDirectCall(benchmark::State& run) {
    tNoxBasicScriptState state;
    auto handler = Handler(state, nullptr);
    ReadPorts(run, handler.get(), state);
}
BENCHMARK(BM_ReadPortDirectCall);

void BM_ReadPortNative(benchmark::State& run) {
    tNoxBasicScriptState state;
    tPortChip chip;
    auto handler = Handler(state, &chip);
    ReadPorts(run, handler.get(), state);
}
BENCHMARK(BM_ReadPortNative);

void BM_ReadPortMethod(benchmark::State& run) {
    tPortChip chip;
    SystemBus.Reset();
    SystemBus.SetPortReader(tBusHandler::ReadPort, 0x60, tBusPortReader::bind<&tPortChip::Read>(&chip));
    uint8_t value = 0;
    for (auto _ : run) {
        SystemBus.ReadPort(0x60, value);
        benchmark::DoNotOptimize(value);
    }
    SystemBus.Reset();
}
BENCHMARK(BM_ReadPortMethod);

} // namespace
