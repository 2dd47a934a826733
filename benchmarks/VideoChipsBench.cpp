// Speed of a whole frame of the console video chips, as a game's moving
// picture gives it: a Graphics II frame of the TMS9918 with all 32 sprites
// in use, a scrolled mode 4 frame of the Master System with 64 sprites, and
// a scrolled NES frame with 64 sprites. Between frames the sprites move a
// pixel (and the scrolled frames scroll), so every frame stores new pixels.
#include "chips/video/VID_NES.h"
#include "chips/video/VID_SMS.h"
#include "chips/video/VID_TMS9918.h"

#include "support/VideoChipKit.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

using namespace velmoran;
using namespace velmoran::test;

namespace {

// Busy tables: every byte random, so every tile and colour differs.
tTestVideoMemory RandomMemory() {
    tTestVideoMemory memory;
    std::mt19937 random(1234);
    for (uint8_t& byte : memory.Bytes) byte = static_cast<uint8_t>(random());
    return memory;
}

template <typename Chip>
void SetRegisters(Chip& chip, void (Chip::*control)(uint8_t),
                  std::initializer_list<std::pair<uint8_t, uint8_t>> values) {
    for (const auto& [index, value] : values) {
        (chip.*control)(value);
        (chip.*control)(0x80 | index);
    }
}

void BM_TMS9918Graphics2With32Sprites(benchmark::State& run) {
    tTestVideoMemory memory = RandomMemory();
    tVID_TMS9918 chip;
    chip.SetMemory(memory.Source());
    // Names at 1800h, colours at 2000h, patterns at 0, sprites at 1B00h with
    // patterns at 3800h, 16 x 16.
    SetRegisters(chip, &tVID_TMS9918::SetRegPort,
                 {{0, 0x02}, {1, 0x42}, {2, 0x06}, {3, 0xFF}, {4, 0x03}, {5, 0x36}, {6, 0x07}, {7, 0x04}});
    // 32 sprites spread down the screen, up to four on a line.
    for (uint32_t entry = 0; entry < 32; ++entry)
        memory.Put(0x1B00 + 4 * entry,
                   {uint8_t(entry * 6), uint8_t(entry * 37), uint8_t(entry * 4), uint8_t(1 + entry % 15)});
    const auto palette = TestPalette<16>();
    tTestFrame frame;
    for (auto _ : run) {
        for (uint32_t entry = 0; entry < 32; ++entry) ++memory.Bytes[0x1B00 + 4 * entry + 1];
        benchmark::DoNotOptimize(chip.Render(palette, frame.Rows.data()));
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_TMS9918Graphics2With32Sprites);

void BM_SMSMode4With64Sprites(benchmark::State& run) {
    tTestVideoMemory memory = RandomMemory();
    tVID_SMS chip;
    chip.SetMemory(memory.Source());
    // Mode 4, display on, names at 3800h, sprites at 3F00h with patterns at
    // 2000h, 8 x 16.
    SetRegisters(chip, &tVID_SMS::SetControlPort, {{0, 0x04}, {1, 0x42}, {2, 0xFF}, {5, 0xFF}, {6, 0xFF}});
    // 64 sprites spread down the screen, up to eight on a line.
    for (uint32_t entry = 0; entry < 64; ++entry) {
        memory.Put(0x3F00 + entry, {uint8_t(entry * 3)});
        memory.Put(0x3F80 + 2 * entry, {uint8_t(entry * 41), uint8_t(entry * 2)});
    }
    const auto palette = TestPalette<256>();
    tTestFrame frame;
    uint8_t scroll = 0;
    for (auto _ : run) {
        for (uint32_t entry = 0; entry < 64; ++entry) ++memory.Bytes[0x3F80 + 2 * entry];
        ++scroll;
        SetRegisters(chip, &tVID_SMS::SetControlPort, {{8, scroll}, {9, uint8_t(scroll % 224)}});
        benchmark::DoNotOptimize(chip.Render(palette, frame.Rows.data()));
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_SMSMode4With64Sprites);

void BM_NESScrolledWith64Sprites(benchmark::State& run) {
    tTestNesMemory memory;
    std::mt19937 random(1234);
    for (uint8_t& byte : memory.Bytes) byte = static_cast<uint8_t>(random());
    tVID_NES chip;
    memory.BindTo(chip);
    // Both layers shown, sprite patterns at 1000h; 64 sprites spread down
    // the screen.
    chip.WriteMemory(0, 0x08);
    chip.WriteMemory(1, 0x18);
    for (uint32_t entry = 0; entry < 64; ++entry)
        memory.Put(tTestNesMemory::kOAM + 4 * entry,
                   {uint8_t(entry * 3), uint8_t(entry * 5), uint8_t(entry), uint8_t(entry * 41)});
    const auto palette = TestPalette<tVID_NES::kPaletteEntries>();
    tTestFrame frame(0, tVID_NES::kScreenHeight);
    uint8_t scroll = 0;
    for (auto _ : run) {
        for (uint32_t entry = 0; entry < 64; ++entry) ++memory.Bytes[tTestNesMemory::kOAM + 4 * entry + 3];
        ++scroll;
        chip.WriteMemory(5, scroll);
        chip.WriteMemory(5, uint8_t(scroll % 240));
        benchmark::DoNotOptimize(chip.Render(palette, frame.Rows.data()));
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_NESScrolledWith64Sprites);

} // namespace
