// A real-mode x86 machine with 1 MB of RAM for tests that run code through
// the real loop and translator: code placed at an origin and run to a HLT,
// and nasm-built routines run once translated and again from kept blocks.
#pragma once

#include "cpu/x86/CPU86_Translator.h"
#include "support/X86MemoryFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmoran::test {

// The bytes of a routine image nasm built for the test.
inline std::vector<uint8_t> LoadX86Image(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// While it lives, the core translates through a translator that counts the
// blocks it builds; then the plain translator is back, even after a failure.
class X86CountingTranslator {
public:
    X86CountingTranslator() {
        count_ = 0;
        x86::CPU86_SetTranslator(&Translate);
    }
    ~X86CountingTranslator() { x86::CPU86_SetTranslator(&x86::Xlat86_TranslateBlock); }
    X86CountingTranslator(const X86CountingTranslator&) = delete;
    X86CountingTranslator& operator=(const X86CountingTranslator&) = delete;

    // The blocks translated since the last call.
    int Take() {
        const int n = count_;
        count_ = 0;
        return n;
    }

private:
    static void Translate() {
        ++count_;
        x86::Xlat86_TranslateBlock();
    }
    static inline int count_ = 0;
};

// A model a routine runs on, and whether the core builds blocks of many
// instructions or one each.
struct tX86RoutineModel {
    const char* name;
    x86::tCPU86State* (*factory)();
    bool recompile;
};

// The 8086 and the 386, each with blocks and with one instruction a block.
inline const tX86RoutineModel kX86RoutineModels[] = {
    {"I8086", &x86::CPU86_CreateI8086, true},
    {"I8086_OneInstructionBlocks", &x86::CPU86_CreateI8086, false},
    {"I386", &x86::CPU86_CreateI386, true},
    {"I386_OneInstructionBlocks", &x86::CPU86_CreateI386, false},
};

inline std::string X86RoutineModelName(const ::testing::TestParamInfo<tX86RoutineModel>& info) {
    return info.param.name;
}

class X86RealModeMachine : public X86Memory {
protected:
    static constexpr uint32_t kOrigin = 0x100;
    static constexpr uint32_t kStackTop = 0x8000;
    static constexpr uint32_t kRealModeRam = 1024 * 1024;

    // What a suite may set in its constructor.
    int runSlices = 50; // the slices RunTo may spend by default
    // Place writes behind the core's back, so code translated from the bytes
    // before is dropped; off where a test watches how the core notices.
    bool placeDropsTranslations = false;

    void Boot(x86::tCPU86State* (*factory)(), bool recompile = true) {
        Import(factory, kRealModeRam);
        cpu->RecompileBlocks = recompile ? 1 : 0;
    }
    void Place(const std::vector<uint8_t>& bytes, uint32_t at = kOrigin) {
        std::memcpy(Ram() + at, bytes.data(), bytes.size());
        if (placeDropsTranslations) x86::CPU86_InvalidateCode(-1);
    }
    void StartAt(uint32_t eip = kOrigin, uint32_t esp = kStackTop) {
        cpu->CS.Selector = 0;
        cpu->CS.Base = 0;
        cpu->EIP = eip;
        cpu->ESP = esp;
        x86::cells->CurIndex = x86::kForceLookup;
    }
    // Slices until CS:EIP rests on the HLT at linear Stop, or the slices run out.
    void RunTo(uint32_t stop) { RunTo(stop, runSlices); }
    void RunTo(uint32_t stop, int slices) {
        for (int i = 0; i < slices && !(i > 0 && cpu->CS.Base + cpu->EIP == stop && Ram()[stop] == 0xF4); ++i)
            cpu->Execute(500);
    }
    // Translates, and so runs, the block at CS:EIP without the loop, which
    // would deliver the fault it may leave pending.
    void TranslateOnce() {
        x86::cells->CurPage = nullptr;
        x86::CodeCache_Lookup();
        ASSERT_NE(x86::cells->CurEntry, nullptr);
        x86::CodeCache_SetTranslating(true);
        x86::Xlat86_TranslateBlock();
        x86::CodeCache_SetTranslating(false);
    }
    uint16_t Word(uint32_t at) const { return static_cast<uint16_t>(Ram()[at] | Ram()[at + 1] << 8); }
    uint32_t Dword(uint32_t at) const { return Word(at) | static_cast<uint32_t>(Word(at + 2)) << 16; }

    // Image's bytes from linear From up to To (its end when 0) written again,
    // as it was loaded at the origin.
    void RestoreImage(const std::vector<uint8_t>& image, uint32_t from, uint32_t to = 0) {
        const uint32_t end = to != 0 ? to : kOrigin + static_cast<uint32_t>(image.size());
        std::memcpy(Ram() + from, image.data() + (from - kOrigin), end - from);
    }

    struct tRoutineRuns {
        int firstTranslations;
        int againTranslations;
    };
    // Places Image at the origin and runs it to its HLT at Stop; then
    // ResetData puts its data back, the general registers are cleared and it
    // runs again on the blocks the first run left. Each run must end on that
    // HLT with nothing pending before Check looks at its results.
    template <class Check, class ResetData>
    tRoutineRuns RunRoutineTwice(const std::vector<uint8_t>& image, uint32_t stop, Check check,
                                 ResetData resetData) {
        X86CountingTranslator counting;
        const auto run = [&] {
            StartAt();
            RunTo(stop);
            EXPECT_EQ(cpu->EIP, stop) << "the routine ran to its HLT";
            EXPECT_EQ(Pending(), -1);
            check();
        };
        Place(image);
        run();
        const int first = counting.Take();

        resetData();
        cpu->EAX = cpu->EBX = cpu->ECX = cpu->EDX = cpu->ESI = cpu->EDI = cpu->EBP = 0;
        run();
        return {first, counting.Take()};
    }
};

// Fixture F's suite run once on each of kX86RoutineModels.
template <class F>
class X86OnEachModel : public F, public ::testing::WithParamInterface<tX86RoutineModel> {
protected:
    void BootModel() { this->Boot(this->GetParam().factory, this->GetParam().recompile); }
};

} // namespace velmoran::test
