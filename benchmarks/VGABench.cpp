// The VGA's hot paths: CPU writes through the memory window (the
// specialised write routines against the general one) and rendering a
// frame of text, 16-colour planar and 256-colour pictures, each with
// memory that changed since the last frame and with an unchanged screen,
// on the first VGA and on the second (whose colours are recomputed only
// after the palette changed).
#include "support/VGAKit.h"

#include <benchmark/benchmark.h>

#include <type_traits>

using namespace velmoran;
using velmoran::test::tSVGABench;
using velmoran::test::tVGABench;

namespace {

// 64 KB through the mode 0x12 window in write mode Arg(0); Arg(1) 1 takes
// the general routine in place of the specialised one.
void BM_VGAWindowWrite64K(benchmark::State& state) {
    tVGABench vga;
    vga.SetMode12();
    vga.Graphics(5, static_cast<uint8_t>(state.range(0)));
    vga.Graphics(8, 0x3C);
    vga.Graphics(1, 0x05);
    const bool general = state.range(1) != 0;
    uint8_t value = 0;
    for (auto _ : state) {
        for (uint32_t address = 0xA0000; address < 0xB0000; ++address) {
            if (general)
                vga.Chip.WriteMemoryAll(address, value);
            else
                vga.Chip.WriteMemory(address, value);
            ++value;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}
BENCHMARK(BM_VGAWindowWrite64K)
    ->ArgNames({"mode", "general"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2, 0})
    ->Args({2, 1});

enum tPicture { Text = 0, Planar = 1, Colours256 = 2 };

template <typename Bench>
void Prepare(Bench& vga, int64_t picture) {
    if (picture == Text) {
        vga.SetText80();
        vga.Graphics(6, 0x0C);
        for (uint32_t i = 0; i < 80 * 25; ++i) vga.Write(0xB8000 + 2 * i, {static_cast<uint8_t>(i), 0x1E});
    } else if (picture == Planar) {
        vga.SetMode12();
        vga.Graphics(5, 0x02);
        for (uint32_t i = 0; i < 80 * 480; ++i) vga.Write(0xA0000 + i, {static_cast<uint8_t>(i * 7)});
    } else {
        vga.SetMode13();
        // 200 lines on the second VGA too, which double scans from bit 7.
        if constexpr (std::is_same_v<Bench, tSVGABench>) vga.CRTC(9, 0x80);
        for (uint32_t i = 0; i < 320 * 200; ++i) vga.Write(0xA0000 + i, {static_cast<uint8_t>(i * 3)});
    }
}

// A frame of the picture Arg(0); Arg(1) 1 changes one byte at the top of
// the screen before each frame, 0 renders an unchanged screen.
template <typename Bench>
void Render(benchmark::State& state) {
    Bench vga;
    vga.Clock.Frequency = 1'000'000;
    Prepare(vga, state.range(0));
    vga.Render();
    const bool changing = state.range(1) != 0;
    uint8_t counter = 0;
    const uint32_t address = state.range(0) == Text ? 0xB8000 : 0xA0000;
    for (auto _ : state) {
        if (changing) vga.Write(address, {++counter});
        benchmark::DoNotOptimize(vga.Render());
    }
}

void RenderArgs(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"picture", "changed"});
    for (int64_t picture : {Text, Planar, Colours256})
        for (int64_t changed : {0, 1}) bench->Args({picture, changed});
}

void BM_VGARender(benchmark::State& state) { Render<tVGABench>(state); }
BENCHMARK(BM_VGARender)->Apply(RenderArgs);

void BM_SVGARender(benchmark::State& state) { Render<tSVGABench>(state); }
BENCHMARK(BM_SVGARender)->Apply(RenderArgs);

} // namespace
