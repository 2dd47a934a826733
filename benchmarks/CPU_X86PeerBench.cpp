// Guest MIPS of the x86 core beside QEMU's translator, through the unicorn
// library when the build found it, side by side in one process on the same
// guest images: a register-only 32-bit loop and a sieve over 1 MB
// (benchmarks/x86/peer32.asm), both in flat protected mode on the 386, and
// the mixed section of the speed benchmark's real-mode program
// (benchmarks/x86/mix.asm), on translated blocks and on one-instruction
// blocks. Each row reports guest instructions per second of the thread's
// processor time; the rows run in rounds, and the program ends with each
// row's median and the ratios taken within each round. The guest
// instruction counts come from single steps of the core, once; every run
// must end with the checksum the same guest computed in C++ gives. The
// core's record is one per process: each run of the core builds its
// machine afresh, untimed.
#include "cpu/x86/CPU86.h"
#include "machine/EmuMemory.h"
#include "support/BenchmarkRounds.h"
#include "support/X86MixProgram.h"

#ifdef VELMORAN_UNICORN
#include <unicorn/unicorn.h>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmoran {
namespace {

using test::ThreadNanoseconds;
using test::X86MixProgram;

// peer32.asm's cells and entries.
constexpr uint32_t kPeerOrigin = 0x1000;
constexpr uint32_t kLoopsCell = kPeerOrigin, kRoutineCell = kPeerOrigin + 4, kResultCell = kPeerOrigin + 8,
                   kEntries = kPeerOrigin + 12;
constexpr uint32_t kRealStart = kPeerOrigin + 20;
constexpr uint32_t kStackTop = 0x9000;
constexpr uint32_t kFlatRam = 4 << 20;
constexpr uint32_t kEndPort = 0xE0;

enum tRoutine : uint32_t { kRegisterLoop, kSieve };

// One guest a row runs: a routine of peer32.asm or the mix's mixed section.
struct tGuest {
    const char* name;
    bool mix;
    uint32_t routine; // peer32.asm's entry, for !mix
    uint32_t loops;
};

const tGuest kRegister{"register", false, kRegisterLoop, 2'000'000};
const tGuest kMemory{"memory", false, kSieve, 1};
const tGuest kMixed{"mixed", true, 0, 20'000};

std::vector<uint8_t> ReadImage(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

uint32_t Dword(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

// ---- the x86 core ------------------------------------------------------------------------------

// The 386 with 4 MB of RAM running peer32.asm: the first run enters
// protected mode through real_start; later runs start at the routine's
// entry in the flat segments that left.
class tFlatMachine {
public:
    tFlatMachine() {
        x86::CodeCache_SetSizePreset(0);
        cpu_ = x86::CPU86_CreateI386();
        memory_.Clear();
        memory_.AttachTo(*cpu_);
        cpu_->WritePort = tMethod<void(uint32_t, uint8_t)>::bind<&tFlatMachine::WritePort>(this);
        CurrentCPU = cpu_;
        cpu_->Init();
        memory_.SetSize(kFlatRam);
        const std::vector<uint8_t> image = ReadImage(VELMORAN_X86_PEER_IMAGE);
        loaded_ = !image.empty();
        std::copy(image.begin(), image.end(), memory_.GetRAM() + kPeerOrigin);
    }
    bool Loaded() const { return loaded_; }

    // Runs Routine Loops times; false when it never reaches its port.
    bool Run(uint32_t routine, uint32_t loops) {
        uint8_t* ram = memory_.GetRAM();
        std::memcpy(ram + kLoopsCell, &loops, 4);
        std::memcpy(ram + kRoutineCell, &routine, 4);
        if (cpu_->Mode == x86::cmReal) {
            cpu_->CS.Selector = 0;
            cpu_->CS.Base = 0;
            cpu_->EIP = kRealStart;
        } else {
            cpu_->EIP = Dword(ram + kEntries + 4 * routine);
            cpu_->ESP = kStackTop;
        }
        x86::cells->CurIndex = x86::kForceLookup;
        ended_ = false;
        for (int slice = 0; slice < 1'000'000 && !ended_; ++slice) cpu_->Execute(50'000);
        return ended_;
    }
    // The guest instructions of a run, by single steps on one-instruction
    // blocks (the translations they leave are dropped).
    int64_t Count(uint32_t routine, uint32_t loops) {
        cpu_->RecompileBlocks = 0;
        x86::CPU86_InvalidateCode(-1);
        uint8_t* ram = memory_.GetRAM();
        std::memcpy(ram + kLoopsCell, &loops, 4);
        std::memcpy(ram + kRoutineCell, &routine, 4);
        if (cpu_->Mode != x86::cmReal) {
            cpu_->EIP = Dword(ram + kEntries + 4 * routine);
            cpu_->ESP = kStackTop;
        } else {
            cpu_->EIP = kRealStart;
        }
        x86::cells->CurIndex = x86::kForceLookup;
        ended_ = false;
        int64_t steps = 0;
        // Through real_start once, uncounted: the count is the routine's.
        while (!ended_ && cpu_->Mode == x86::cmReal) cpu_->Execute(1);
        while (!ended_ && cpu_->EIP != Dword(ram + kEntries + 4 * routine)) cpu_->Execute(1);
        for (; !ended_; ++steps) cpu_->Execute(1);
        cpu_->RecompileBlocks = 1;
        x86::CPU86_InvalidateCode(-1);
        return steps;
    }
    uint32_t Result() const { return Dword(memory_.GetRAM() + kResultCell); }

private:
    tPhisMemory memory_;
    x86::tCPU86State* cpu_ = nullptr;
    bool loaded_ = false;
    bool ended_ = false;

    void WritePort(uint32_t port, uint8_t) {
        if (port != kEndPort) return;
        ended_ = true;
        x86::CPU86_StopSlice();
    }
};

// ---- unicorn ------------------------------------------------------------------------------------

#ifdef VELMORAN_UNICORN
// QEMU's translator on the same image: flat 32-bit mode for peer32.asm
// (started at the routine's entry), real mode for the mix; the OUT to the
// end port stops it.
class tUnicorn {
public:
    tUnicorn(uc_mode mode, const char* imagePath, uint32_t origin) : mode_(mode) {
        if (uc_open(UC_ARCH_X86, mode, &uc_) != UC_ERR_OK) return;
        const std::vector<uint8_t> image = ReadImage(imagePath);
        const size_t size = mode == UC_MODE_16 ? 0x10000 : kFlatRam;
        ready_ = !image.empty() && uc_mem_map(uc_, 0, size, UC_PROT_ALL) == UC_ERR_OK &&
                 uc_mem_write(uc_, origin, image.data(), image.size()) == UC_ERR_OK &&
                 uc_hook_add(uc_, &hook_, UC_HOOK_INSN, reinterpret_cast<void*>(&OnOut), this, 1, 0,
                             UC_X86_INS_OUT) == UC_ERR_OK;
    }
    ~tUnicorn() {
        if (uc_ != nullptr) uc_close(uc_);
    }
    tUnicorn(const tUnicorn&) = delete;
    tUnicorn& operator=(const tUnicorn&) = delete;
    bool Ready() const { return ready_; }

    void Write(uint32_t at, const void* bytes, size_t size) { uc_mem_write(uc_, at, bytes, size); }
    uint32_t Read32(uint32_t at) {
        uint32_t value = 0;
        uc_mem_read(uc_, at, &value, 4);
        return value;
    }
    // From Entry (an offset in segment 0 in real mode) to the end port.
    bool Run(uint32_t entry, uint32_t esp) {
        int zero = 0;
        if (mode_ == UC_MODE_16)
            for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
                uc_reg_write(uc_, reg, &zero);
        uc_reg_write(uc_, UC_X86_REG_ESP, &esp);
        ended_ = false;
        const uc_err error = uc_emu_start(uc_, entry, 0xFFFFFFF0u, 0, 0);
        return error == UC_ERR_OK && ended_;
    }

private:
    uc_engine* uc_ = nullptr;
    uc_hook hook_{};
    uc_mode mode_;
    bool ready_ = false;
    bool ended_ = false;

    static void OnOut(uc_engine* uc, uint32_t port, int, uint32_t, void* self) {
        if (port != kEndPort) return;
        static_cast<tUnicorn*>(self)->ended_ = true;
        uc_emu_stop(uc);
    }
};
#endif

// ---- the rows -------------------------------------------------------------------------------------

// The guest's instruction count (single steps of the core) and checksum.
struct tReference {
    int64_t instructions = 0;
    uint32_t checksum = 0;
};

// peer32.asm's register loop in C++: the checksum it must end with.
uint32_t RegisterLoopChecksum(uint32_t loops) {
    uint32_t eax = 0x12345678, ebx = 0, edx = 0, esi = 1;
    for (uint32_t i = 0; i < loops; ++i) {
        eax ^= eax << 13;
        eax ^= eax >> 17;
        eax ^= eax << 5;
        ebx += eax;
        esi *= 0x01000193;
        ebx = ebx >> 7 | ebx << 25;
        if ((eax & 1) != 0) {
            edx += ebx;
        } else {
            edx -= esi;
            edx = edx >> 3 | edx << 29;
        }
    }
    return eax + ebx + edx + esi;
}

// peer32.asm's sieve: the primes below its 1 MB (2^20, not 10^6) of flags.
uint32_t SieveChecksum() {
    constexpr uint32_t kSize = 0x100000;
    std::vector<uint8_t> flags(kSize, 1);
    for (uint32_t n = 2; n < 1024; ++n)
        if (flags[n] != 0)
            for (uint32_t m = n * n; m < kSize; m += n) flags[m] = 0;
    uint32_t primes = 0;
    for (uint32_t n = 2; n < kSize; ++n) primes += flags[n];
    return primes;
}

// mix.asm's mixed section in C++, from the cleared cells its runs start
// with: the checksum word it must end with.
uint16_t MixedChecksum(uint32_t loops) {
    std::array<uint8_t, 0x10000> ram{};
    const auto word = [&ram](uint32_t at) { return static_cast<uint16_t>(ram[at] | ram[at + 1] << 8); };
    const auto putWord = [&ram](uint32_t at, uint32_t v) {
        ram[at] = static_cast<uint8_t>(v), ram[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
    // A 16-bit register (the low word) and its low byte.
    const auto lo = [](uint32_t r) { return static_cast<uint16_t>(r); };
    const auto set = [](uint32_t& r, uint32_t v) { r = (r & 0xFFFF0000u) | (v & 0xFFFF); };
    const auto setLow8 = [](uint32_t& r, uint32_t v) { r = (r & 0xFFFFFF00u) | (v & 0xFF); };
    const auto level1 = [&] {
        set(eax, lo(eax) + 3);
        if ((eax & 1) != 0) set(ebx, lo(ebx) + 1);
        set(ebx, lo(ebx) + lo(eax));
        if (lo(ebx) < 0x8000) set(ecx, lo(ecx) + 1);
        set(ecx, lo(ecx) ^ lo(ebx));
        if ((ecx & 4) == 0) set(edx, lo(edx) + 5);
        set(edx, lo(edx) ^ lo(eax));
        if (!(lo(edx) > lo(ebx))) set(esi, lo(esi) + 1);
    };
    for (uint32_t pass = 0; pass < loops; ++pass) {
        // The ALU rows.
        uint32_t sum = lo(eax) + lo(ebx);
        set(eax, sum);
        set(edx, lo(edx) + lo(ecx) + (sum >> 16));
        sum = lo(eax) + 0x3579;
        set(eax, sum);
        setLow8(eax, (eax & 0xFF) + 7 + (sum >> 16));
        set(ebx, (lo(ebx) - 0x1234) & 0x7FFF);
        set(ecx, lo(ecx) | lo(eax));
        set(edx, lo(edx) ^ lo(ebx));
        if (!(lo(eax) < lo(edx))) set(esi, lo(esi) + 1);
        set(edi, lo(edi) - 1);
        set(ecx, lo(eax) * 13u);
        set(ebx, lo(ebx) + lo(esi) + 5);
        setLow8(eax, eax ^ 0x5A);
        set(eax, lo(eax) - lo(ecx));
        if (!(static_cast<int8_t>(eax) >= 0x40)) set(ecx, lo(ecx) + 1);
        eax += ebx;
        ecx = eax * 7;
        edx ^= ecx;
        esi &= 0x3F;
        level1();
        // The memory rows.
        constexpr uint32_t kData = 0xA000, kFrame = 0xA800, kMoffs = 0xA900;
        set(ebx, kData);
        set(esi, lo(esi) & 0x3E);
        putWord(kData + lo(esi) + 2, eax);
        set(ecx, word(kData + lo(esi) + 6) + lo(eax));
        set(ebp, kFrame);
        putWord(kFrame + 4, ecx);
        set(edx, word(kFrame + 8));
        putWord(kMoffs, edx);
        set(eax, word(kMoffs + 2));
        setLow8(eax, ram[kMoffs + 1]);
        set(ecx, lo(edx)); // push ax, push dx, pop cx, pop di
        set(edi, lo(eax));
        const uint16_t swapped = word(kData + lo(esi) + 10);
        putWord(kData + lo(esi) + 10, eax);
        set(eax, swapped);
        const uint8_t byte = ram[kFrame + 3];
        ram[kFrame + 3] = static_cast<uint8_t>(edx);
        setLow8(edx, byte);
        putWord(kFrame + 8, eax);
        putWord(kMoffs + 2, ecx);
        putWord(kData + 4, edx), putWord(kData + 6, edx >> 16);
        set(esi, lo(esi) + 2);
        set(eax, lo(eax) + 1);
        level1();
    }
    return static_cast<uint16_t>(lo(eax) + lo(ebx) + lo(ecx) + lo(edx) + lo(esi) + lo(edi) + lo(ebp));
}

// The mixed section's cells, cleared before every run on both emulators
// (its loop reads what its earlier passes wrote).
constexpr uint32_t kMixCells = 0xA000, kMixCellsSize = 0xA00;

// Single steps are slow: the register loop's count is taken at one and two
// passes (every pass runs the same instructions), the sieve's once, and the
// mix's in full.
const tReference& Reference(const tGuest& guest) {
    static std::map<const tGuest*, tReference> references;
    auto found = references.find(&guest);
    if (found != references.end()) return found->second;
    tReference reference;
    if (guest.mix) {
        X86MixProgram program(&x86::CPU86_CreateI386, VELMORAN_X86_MIX_IMAGE);
        program.Start(X86MixProgram::kMixed, static_cast<uint16_t>(guest.loops));
        reference.instructions = program.CountInstructions();
        reference.checksum = MixedChecksum(guest.loops);
    } else if (guest.routine == kRegisterLoop) {
        const int64_t one = tFlatMachine().Count(kRegisterLoop, 1);
        const int64_t perPass = tFlatMachine().Count(kRegisterLoop, 2) - one;
        reference.instructions = one + perPass * (guest.loops - 1);
        reference.checksum = RegisterLoopChecksum(guest.loops);
    } else {
        reference.instructions = guest.loops * tFlatMachine().Count(kSieve, 1);
        reference.checksum = SieveChecksum();
    }
    return references[&guest] = reference;
}

void Report(benchmark::State& state, int64_t instructions, int64_t nanoseconds) {
    const double seconds = static_cast<double>(nanoseconds) * 1e-9;
    state.SetIterationTime(seconds);
    state.counters["guest_MIPS"] = static_cast<double>(instructions) / seconds / 1e6;
}

void Velmoran(benchmark::State& state, const tGuest& guest, bool wholeBlocks) {
    const tReference& reference = Reference(guest);
    for (auto _ : state) {
        bool ended = false;
        uint32_t checksum = 0;
        int64_t start = 0;
        if (guest.mix) {
            X86MixProgram program(&x86::CPU86_CreateI386, VELMORAN_X86_MIX_IMAGE);
            program.cpu->RecompileBlocks = wholeBlocks ? 1 : 0;
            program.Start(X86MixProgram::kMixed, static_cast<uint16_t>(guest.loops));
            start = ThreadNanoseconds();
            ended = program.RunSlices(50'000);
            checksum = program.Checksum();
        } else {
            tFlatMachine machine;
            start = ThreadNanoseconds();
            ended = machine.Run(guest.routine, guest.loops);
            checksum = machine.Result();
        }
        const int64_t elapsed = ThreadNanoseconds() - start;
        if (!ended || checksum != reference.checksum || reference.instructions == 0) {
            state.SkipWithError("the guest did not end with the reference checksum");
            return;
        }
        Report(state, reference.instructions, elapsed);
    }
}

#ifdef VELMORAN_UNICORN
void Unicorn(benchmark::State& state, const tGuest& guest) {
    const tReference& reference = Reference(guest);
    static tUnicorn flat(UC_MODE_32, VELMORAN_X86_PEER_IMAGE, kPeerOrigin);
    static tUnicorn real(UC_MODE_16, VELMORAN_X86_MIX_IMAGE, X86MixProgram::kOrigin);
    tUnicorn& peer = guest.mix ? real : flat;
    if (!peer.Ready()) {
        state.SkipWithError("unicorn did not set up");
        return;
    }
    for (auto _ : state) {
        uint32_t entry = 0, checksum = 0;
        if (guest.mix) {
            const auto loops = static_cast<uint16_t>(guest.loops);
            static const std::vector<uint8_t> cleared(kMixCellsSize);
            peer.Write(kMixCells, cleared.data(), cleared.size());
            peer.Write(X86MixProgram::kOrigin, &loops, 2);
            entry = peer.Read32(X86MixProgram::kOrigin + 2 + 2 * X86MixProgram::kMixed) & 0xFFFF;
        } else {
            peer.Write(kLoopsCell, &guest.loops, 4);
            entry = peer.Read32(kEntries + 4 * guest.routine);
        }
        const int64_t start = ThreadNanoseconds();
        const bool ended = peer.Run(entry, kStackTop);
        const int64_t elapsed = ThreadNanoseconds() - start;
        checksum = guest.mix ? peer.Read32(X86MixProgram::kResult) & 0xFFFF : peer.Read32(kResultCell);
        if (!ended || checksum != reference.checksum) {
            state.SkipWithError("unicorn did not end with the reference checksum");
            return;
        }
        Report(state, reference.instructions, elapsed);
    }
}
#endif

} // namespace
} // namespace velmoran

int main(int argc, char** argv) {
    using namespace velmoran;
    test::tRoundRows rows;
    for (const tGuest* guest : {&kRegister, &kMemory, &kMixed}) {
        const std::string name = guest->name;
        rows.emplace_back(name + "/velmoran", [guest](benchmark::State& s) { Velmoran(s, *guest, true); });
        if (guest->mix)
            rows.emplace_back(name + "/velmoran-one-instruction",
                              [guest](benchmark::State& s) { Velmoran(s, *guest, false); });
#ifdef VELMORAN_UNICORN
        rows.emplace_back(name + "/unicorn", [guest](benchmark::State& s) { Unicorn(s, *guest); });
#endif
    }
    test::RegisterRounds(rows, "guest_MIPS", 7);
    // After the table, the ratios, each the median of the ratios taken
    // within a round.
    return test::RunRounds(argc, argv, "guest MIPS", [] {
        for (const tGuest* guest : {&kRegister, &kMemory, &kMixed}) {
            const std::string name = guest->name;
            test::PrintRoundRatio(name + ": velmoran / unicorn", name + "/velmoran", name + "/unicorn");
        }
        test::PrintRoundRatio("mixed: blocks / one-instruction", "mixed/velmoran",
                              "mixed/velmoran-one-instruction");
    });
}
