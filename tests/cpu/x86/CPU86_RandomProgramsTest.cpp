// Guest programs generated from fixed seeds (routines with memory-counted
// loops, near and far calls through tables and direct, jumps through
// tables, stores into their own and other routines' code, code running
// from seg:FFFF on into seg:0000, code scattered over linear pages that map
// to shuffled frames and are remapped on the way, code running past its
// CS limit, code waiting for timer ticks behind the interrupt windows real
// code opens: at IF, with a shadow setter right after STI, at the interrupt
// controller's mask, and traced step by step; stores of every kind into
// pages the program marks not present and its page-fault handler maps
// again) run on every model that can run them, with chaining on and off and
// in whole blocks and one instruction a block, through a code cache of four
// 1 KB pages that is refilled all the time. Every way must end where
// the plain way (chaining off, one instruction a block) ends, with the same
// registers and the same memory; a crash or a hang names the program. A
// store that faults runs again once its page is mapped, so the program whose
// pages never go away must end with the same registers and data as well.
#include "cpu/x86/CPU86_Paging.h"
#include "support/X86ChainingSetting.h"
#include "support/X86GuestCode.h"
#include "support/X86ProtectedFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace velmoran::x86 {
namespace {

using test::X86GuestCode;
using namespace test; // the register, operation and condition names

// ---- How much runs -----------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultSeeds = 10;
constexpr unsigned kWatchSeconds = 120;
#else
constexpr int kDefaultSeeds = 50;
constexpr unsigned kWatchSeconds = 20;
#endif

int EnvNumber(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : 0;
}
// VELMORAN_X86_RANDOM_PROGRAMS=n runs seeds 1 to n of each kind instead;
// VELMORAN_X86_RANDOM_SEED=n runs seed n alone (the one a failure named).
int FirstSeed() {
    return EnvNumber("VELMORAN_X86_RANDOM_SEED") > 0 ? EnvNumber("VELMORAN_X86_RANDOM_SEED") : 1;
}
int LastSeed() {
    if (EnvNumber("VELMORAN_X86_RANDOM_SEED") > 0) return FirstSeed();
    return EnvNumber("VELMORAN_X86_RANDOM_PROGRAMS") > 0 ? EnvNumber("VELMORAN_X86_RANDOM_PROGRAMS")
                                                         : kDefaultSeeds;
}

// ---- Guest memory layout -----------------------------------------------------------------------

constexpr uint32_t kRam = 1024 * 1024;
constexpr uint32_t kSums = 0x500; // what the routines add up
constexpr uint32_t kSumCount = 16;
constexpr uint32_t kFaultCount = 0x7F0;                   // #GPs taken at the CS limit
constexpr uint32_t kCounters = 0xC000;                    // loop counters, a dword each
constexpr uint32_t kTables = 0xD000, kTablesEnd = 0xF000; // jump and call tables

// Real mode: routines in segment 0 (near) or in segments of their own (far),
// the main program at 0:F000, the stack at 9000:FFF0.
constexpr uint32_t kRealRoutines = 0x1000, kRealRoutinesEnd = 0xC000;
constexpr uint32_t kRealMain = 0xF000;
constexpr uint32_t kRealGpHandler = 0x700;
// Protected mode: flat 32-bit code at 08h, data at 10h, the main program at
// 10000h, identity-mapped routines above it, paged ones at 400000h in
// 16 linear pages over shuffled frames (and their altered copies).
constexpr uint16_t kFlatCode = 0x08, kFlatData = 0x10, kLimitedCode = 0x18;
constexpr uint32_t kPmMain = 0x10000, kPmRoutines = 0x11000, kPmRoutinesEnd = 0x1E000;
constexpr uint32_t kGpHandler = 0x1F800, kOtherVectors = 0x1FF00;
constexpr uint32_t kPmStack = 0x9F000;
constexpr uint32_t kDirectory = 0x80000, kLowTable = 0x81000, kHighTable = 0x82000;
constexpr uint32_t kPagedBase = 0x400000, kPagedPages = 16;
constexpr uint32_t kFrames = 0x20000, kAltFrames = 0x30000;

// Real mode with a timer: the guest asks for a tick by writing a word at
// kTickRequest; IRQ 0 (vector 8) then comes between two slices, and its
// acknowledgement clears the request, so each request brings one tick. The
// handler counts ticks at kTicks.
constexpr uint32_t kTickRequest = 0x7E0, kTicks = 0x7E2, kTickHandler = 0x900, kDebugHandler = 0x910;
constexpr uint16_t kRealStackSegment = 0x9000, kRealStackTop = 0xFFF0;

// Paged stores: a window of linear pages at kStoreWindow over frames of its
// own (directory entry 2); the #PF handler maps the page of CR2 again and
// counts the faults at kPageFaultCount. The routines, the main program and
// the handler keep to four KBs, as many as the code cache holds, so that
// most stores fault in code kept from before rather than in an instruction
// the translator has just made.
constexpr uint32_t kStoreTable = 0x83000, kStoreWindow = 0x800000, kStorePages = 4, kStoreFrames = 0x40000;
constexpr uint32_t kStoreRoutinesEnd = 0x11C00, kPfHandler = 0x10C00, kPageFaultCount = 0x7F4;

enum tKind { kRealCalls, kRealIpWrap, kPagedScatter, kCsLimit, kRealInterrupts, kPagedStores, kKindCount };
constexpr const char* kKindNames[kKindCount] = {"RealCalls", "RealIpWrap",     "PagedScatter",
                                                "CsLimit",   "RealInterrupts", "PagedStores"};

struct tGuestProgram {
    std::string name;
    tKind kind = kRealCalls;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes; // physical address, bytes
    uint32_t start = 0;                                            // real mode: linear in segment 0
    uint32_t stop = 0;                                             // linear (= physical) of the last HLT
    uint32_t csLimit = 0;
    int expectedFaults = 0;
    bool only8086 = false;        // code that only the 8086 runs as the plain way does
    std::vector<uint32_t> frames; // the frame of each paged linear page
    bool storesFault = false;     // paged stores: the window's pages go away between rounds
};

// ---- The generator -----------------------------------------------------------------------------

// One generated routine: where it lies, its code, the immediates other code
// may rewrite, and the rewrites it makes.
struct tRoutine {
    uint16_t segment = 0; // real mode; its code's offsets are relative to it
    bool far = false;
    X86GuestCode code;
    std::vector<uint32_t> sites;                        // linear addresses of imm8 operands
    std::vector<size_t> rewrites;                       // positions of IncMemByte operands still to aim
    std::vector<std::pair<uint32_t, int>> tableEntries; // data address, label in this code
    std::vector<int> callees;                           // routine indices called, placeholders below
    std::vector<size_t> callSites;                      // where each call's operand lies
    std::vector<char> callForms;                        // 'n' near, 'N' near table, 'f' far, 'F' far table

    tRoutine(uint32_t origin, bool bits32) : code(origin, bits32) {}
    uint32_t Linear() const { return segment * 16u + code.Origin(); }
};

class ProgramWriter {
public:
    // StoresFault: for the paged stores, whether the main program takes the
    // window's pages away between rounds (the same program either way, but
    // for the values it writes into the page table).
    ProgramWriter(tKind kind, uint32_t seed, bool storesFault = true)
        : kind_(kind), storesFault_(storesFault), rng_(seed * 7919u + kind),
          prefixRng_(seed * 104729u + kind) {}

    tGuestProgram Write() {
        program_.kind = kind_;
        program_.name = std::string(kKindNames[kind_]);
        switch (kind_) {
        case kRealCalls:
        case kRealIpWrap:
        case kRealInterrupts: WriteReal(); break;
        case kPagedScatter: WritePaged(); break;
        case kCsLimit: WriteCsLimit(); break;
        case kPagedStores: WritePagedStores(); break;
        default: break;
        }
        return program_;
    }

private:
    tKind kind_;
    bool storesFault_;
    std::mt19937 rng_;
    // Draws the long prefix runs alone, so that the rest of each program is
    // the one its seed gave before they were added.
    std::mt19937 prefixRng_;
    tGuestProgram program_;
    std::vector<tRoutine> routines_;
    std::vector<bool> farRoutines_;
    int routineCount_ = 0;
    uint32_t nextCounter_ = kCounters;
    uint32_t nextTable_ = kTables;
    bool bits32_ = false;
    uint8_t ticksWanted_ = 0;

    uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    bool Chance(uint32_t percent) { return Pick(100) < percent; }
    tX86Reg Scratch() {
        static constexpr tX86Reg regs[] = {rAX, rCX, rDX, rSI, rDI, rBP};
        return regs[Pick(6)];
    }
    uint32_t Sum() { return kSums + Pick(kSumCount) * 4; }
    uint32_t Counter() {
        const uint32_t at = nextCounter_;
        nextCounter_ += 4;
        EXPECT_LE(nextCounter_, kTables) << "counters overflow";
        return at;
    }
    uint32_t Table(uint32_t entries, uint32_t entrySize) {
        const uint32_t at = nextTable_;
        nextTable_ += entries * entrySize;
        EXPECT_LE(nextTable_, kTablesEnd) << "tables overflow";
        return at;
    }
    void Put(uint32_t at, std::vector<uint8_t> bytes) { program_.writes.emplace_back(at, std::move(bytes)); }
    void PutValue(uint32_t at, uint32_t value, uint32_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        Put(at, bytes);
    }

    // One straight-line instruction; an imm8 whose address Sites gets (when
    // given) may be rewritten later.
    void Simple(X86GuestCode& c, std::vector<uint32_t>* sites, uint32_t linearDelta) {
        if (kind_ == kPagedStores && Chance(40)) {
            WindowStore(c);
            return;
        }
        const tX86Reg r = Scratch();
        switch (Pick(9)) {
        case 0: c.Alu(static_cast<tX86Alu>(Pick(8)), r, Scratch()); break;
        case 1: {
            const uint32_t at = c.AluImm8(static_cast<tX86Alu>(Pick(8)), r, static_cast<uint8_t>(rng_()));
            if (sites != nullptr) sites->push_back(at + linearDelta);
            break;
        }
        case 2: c.MovImm(r, rng_()); break;
        case 3: c.RolOne(r); break;
        case 4: c.ShrOne(r); break;
        case 5: Chance(50) ? c.Inc(r) : c.Dec(r); break;
        case 6: c.AddToMem(Sum(), r); break;
        case 7: c.LoadMem(r, Sum()); break;
        default: c.IncMem(Sum()); break;
        }
    }

    // A store into the window, sometimes across the end of one of its pages:
    // the forms that change registers, the stack pointer, flags or the FPU
    // on their way to the store, and REP strings that stop part-way.
    void WindowStore(X86GuestCode& c) {
        const uint32_t page = Pick(kStorePages);
        const bool straddle = page + 1 < kStorePages && Chance(30);
        const uint32_t at = kStoreWindow + page * 0x1000 + (straddle ? 0xFFF - Pick(6) : Pick(0xFF0));
        const tX86Reg r = Scratch();
        switch (Pick(12)) {
        case 0: c.OnMem({0x89}, r, at); break;                                        // mov [at], r
        case 1: c.OnMem({0x01}, r, at); break;                                        // add [at], r
        case 2: c.Push(r), c.OnMem({0x8F}, 0, at); break;                             // push r; pop [at]
        case 3: c.OnMem({0xFF}, 0, at); break;                                        // inc dword [at]
        case 4: c.OnMem({0x87}, r, at); break;                                        // xchg [at], r
        case 5: c.OnMem({0xDB}, 0, Sum()), c.OnMem({0xDB}, 3, at); break;             // fild; fistp dword
        case 6: c.OnMem({0xDB}, 0, Sum()), c.OnMem({0xDD}, 3, at); break;             // fild; fstp qword
        case 7: c.OnMem({0xDB}, 0, Sum()), c.OnMem({0xDB}, 7, at); break;             // fild; fstp tword
        case 8: c.OnMem({0xD1}, 4, at); break;                                        // shl dword [at], 1
        case 9: c.OnMem({0x0F, static_cast<uint8_t>(0x90 + Pick(16))}, 0, at); break; // setcc
        case 10: c.OnMem({0x0F, 0xBA}, 5, at), c.Byte(Pick(32)); break;               // bts dword [at], imm
        default: {                                                                    // rep stosd / movsb
            const bool move = Chance(50);
            c.MovImm(rDI, at);
            c.MovImm(rCX, 1 + Pick(6));
            if (move) c.MovImm(rSI, Sum());
            c.Byte(0xF3), c.Byte(move ? 0xA4 : 0xAB);
            break;
        }
        }
    }

    // Now and then, between the items of a real-mode routine: ADD [sum], reg
    // behind a run of redundant ES:, DS: (both segment 0) and LOCK prefixes in
    // random order. The lengths lie about each model's limit (10 bytes on the
    // 286, 15 from the 386 on: #GP, whose handler steps over the instruction)
    // and about the 255 bytes a run can cover (the 8086 has no limit).
    void MaybeLongPrefixed(X86GuestCode& c) {
        if (bits32_ || prefixRng_() % 100 >= 8) return;
        static constexpr uint32_t kPrefixCounts[] = {5, 6, 7, 10, 11, 12, 20, 250, 251, 252, 256};
        const uint32_t count = kPrefixCounts[prefixRng_() % std::size(kPrefixCounts)];
        static constexpr uint8_t kPrefixes[] = {0x26, 0x3E, 0xF0};
        for (uint32_t i = 0; i < count; ++i) c.Byte(kPrefixes[prefixRng_() % std::size(kPrefixes)]);
        static constexpr tX86Reg kRegs[] = {rAX, rCX, rDX, rSI, rDI};
        c.Byte(0x01), c.Byte(kRegs[prefixRng_() % std::size(kRegs)] << 3 | 6);
        c.Word(kSums + prefixRng_() % kSumCount * 4);
    }

    // A routine's body: straight code, counted loops, branches, jumps
    // through tables, rewrites of code and calls of later routines.
    void Body(tRoutine& r, int index, int items) {
        X86GuestCode& c = r.code;
        const uint32_t delta = r.Linear() - c.Origin();
        for (int i = 0; i < items; ++i) {
            MaybeLongPrefixed(c);
            switch (Pick(10)) {
            case 0: { // a loop counted in memory
                const uint32_t counter = Counter();
                c.StoreMemImm(counter, 2 + Pick(4));
                const int loop = c.NewLabel();
                c.Bind(loop);
                for (uint32_t n = 1 + Pick(3); n > 0; --n) Simple(c, &r.sites, delta);
                c.DecMem(counter);
                c.Jcc(ccNE, loop);
                break;
            }
            case 1: { // a branch over a few instructions
                const int over = c.NewLabel();
                c.Alu(aluCmp, Scratch(), Scratch());
                c.Jcc(static_cast<tX86Cond>(Pick(16)), over);
                for (uint32_t n = 1 + Pick(3); n > 0; --n) Simple(c, &r.sites, delta);
                c.Bind(over);
                break;
            }
            case 2: { // a jump through a table to one of two places ahead
                const uint32_t table = Table(2, c.WordSize());
                const int first = c.NewLabel(), second = c.NewLabel();
                c.MovImm(rBX, Pick(2) * c.WordSize());
                c.JmpTable(table);
                Simple(c, &r.sites, delta);
                c.Bind(first);
                Simple(c, &r.sites, delta);
                c.Bind(second);
                r.tableEntries.push_back({table, first});
                r.tableEntries.push_back({table + c.WordSize(), second});
                break;
            }
            case 3: { // a store into code: this run, a successor, another page
                r.rewrites.push_back(c.bytes.size() + X86GuestCode::kIncMemByteAddressAt);
                c.IncMemByte(0);
                break;
            }
            case 4: // a call of a later routine, at most one a routine
                if (r.callees.empty() && index + 1 < routineCount_ && Chance(50)) {
                    Call(r, index + 1 + static_cast<int>(Pick(routineCount_ - index - 1)));
                    break;
                }
                [[fallthrough]];
            default: Simple(c, &r.sites, delta); break;
            }
        }
        r.far ? c.RetFar() : c.Ret();
    }

    // A call from R (or from the main program) of routine Callee, in a form
    // both can use: a far routine is called far, a near one only from
    // segment 0.
    void Call(tRoutine& r, int callee) {
        const bool far = farRoutines_[callee];
        if (r.far && !far) return;
        X86GuestCode& c = r.code;
        const bool table = Chance(50);
        r.callees.push_back(callee);
        r.callForms.push_back(far ? (table ? 'F' : 'f') : (table ? 'N' : 'n'));
        if (table) c.MovImm(rBX, 0);
        switch (r.callForms.back()) {
        case 'n':
            c.Byte(0xE8);
            r.callSites.push_back(c.bytes.size());
            c.Wide(0);
            break;
        case 'f':
            c.Byte(0x9A);
            r.callSites.push_back(c.bytes.size());
            c.Wide(0), c.Word(0);
            break;
        default:
            c.Byte(0xFF);
            c.Byte(0x80 | (far ? 3 : 2) << 3 | (c.Bits32() ? 3 : 7));
            r.callSites.push_back(c.bytes.size());
            c.Wide(0);
            break;
        }
    }

    // Where the next routine may begin: spread over the region, sometimes
    // a few bytes before a 1 KB or 4 KB boundary, so that runs end at page
    // ends and instructions straddle them.
    uint32_t NextPlace(uint32_t after, uint32_t spread) {
        uint32_t at = after + Pick(spread);
        if (Chance(60)) {
            const uint32_t boundary = Chance(50) ? 0x1000 : 0x400;
            const uint32_t next = (at + boundary) & ~(boundary - 1);
            if (next - at < 2 * spread) at = std::max(at, next - 1 - Pick(24));
        }
        return at;
    }

    // Count routines spread from Begin to End, each written at its place;
    // what they name of each other is aimed afterwards (Resolve).
    void WriteRoutines(int count, uint32_t begin, uint32_t end, bool farAllowed) {
        routines_.clear();
        routines_.reserve(count);
        routineCount_ = count;
        farRoutines_.clear();
        for (int i = 0; i < count; ++i) farRoutines_.push_back(farAllowed && Chance(30));
        uint32_t at = begin;
        for (int i = 0; i < count; ++i) {
            at = NextPlace(at, (end - begin) / count / 3);
            const bool far = farRoutines_[i];
            const auto segment = static_cast<uint16_t>(far ? (at >> 4) - Pick(0x40) : 0);
            routines_.emplace_back(at - segment * 16u, bits32_);
            routines_.back().segment = segment;
            routines_.back().far = far;
            Body(routines_.back(), i, 6 + static_cast<int>(Pick(10)));
            at = routines_.back().Linear() + static_cast<uint32_t>(routines_.back().code.bytes.size());
        }
        EXPECT_LE(at, end) << "the routines overflow their region";
        for (int i = 0; i + 1 < count; ++i)
            EXPECT_LE(routines_[i].Linear() + routines_[i].code.bytes.size(), routines_[i + 1].Linear())
                << "routine " << i << " runs into the next";
    }

    // Every operand that names another routine's place, once all are placed.
    void Resolve() {
        std::vector<uint32_t> allSites;
        for (const tRoutine& r : routines_) allSites.insert(allSites.end(), r.sites.begin(), r.sites.end());
        for (tRoutine& r : routines_) {
            X86GuestCode& c = r.code;
            for (size_t at : r.rewrites) {
                const uint32_t target = allSites.empty() ? Sum() : allSites[Pick(allSites.size())];
                for (uint32_t i = 0; i < c.WordSize(); ++i)
                    c.bytes[at + i] = static_cast<uint8_t>(target >> (8 * i));
            }
            for (const auto& [table, label] : r.tableEntries) PutValue(table, c.At(label), c.WordSize());
            for (size_t k = 0; k < r.callees.size(); ++k)
                AimCall(c, r.callSites[k], r.callForms[k], routines_[r.callees[k]]);
        }
    }

    void AimCall(X86GuestCode& c, size_t at, char form, const tRoutine& target) {
        const uint32_t w = c.WordSize();
        const auto put = [&](size_t pos, uint32_t value, uint32_t size) {
            for (uint32_t i = 0; i < size; ++i) c.bytes[pos + i] = static_cast<uint8_t>(value >> (8 * i));
        };
        switch (form) {
        case 'n': put(at, target.code.Origin() - (c.Origin() + static_cast<uint32_t>(at) + w), w); break;
        case 'f': put(at, target.code.Origin(), 2), put(at + 2, target.segment, 2); break;
        case 'N': {
            const uint32_t table = Table(1, w);
            PutValue(table, target.code.Origin(), w);
            put(at, table, w);
            break;
        }
        default: {
            const uint32_t table = Table(1, 4);
            PutValue(table, target.code.Origin() | uint32_t{target.segment} << 16, 4);
            put(at, table, w);
            break;
        }
        }
    }

    // The main program: Passes rounds of calls of random routines (each
    // call placed and aimed like a routine's), Between run between rounds.
    template <class BetweenRounds>
    void WriteMain(tRoutine& main, int passes, int steps, BetweenRounds between) {
        for (int pass = 0; pass < passes; ++pass) {
            for (int s = 0; s < steps; ++s) Call(main, static_cast<int>(Pick(routines_.size())));
            between(main.code, pass);
        }
        main.code.Hlt();
        program_.stop = main.Linear() + static_cast<uint32_t>(main.code.bytes.size()) - 1;
        for (size_t k = 0; k < main.callees.size(); ++k)
            AimCall(main.code, main.callSites[k], main.callForms[k], routines_[main.callees[k]]);
    }

    void PlaceRoutines() {
        for (const tRoutine& r : routines_) Put(r.Linear(), r.code.bytes);
    }

    // ---- Real mode ---------------------------------------------------------------------------

    // A far routine that runs from seg:FFxx through the IP wrap on into
    // seg:0000 (an instruction may straddle it), and a decoy at the
    // physical address right after seg:FFFF, run first.
    struct tWrap {
        uint16_t segment;
        uint32_t offset;
        uint16_t decoySegment;
    };
    tWrap WriteIpWrap() {
        // Bases that are not all 4 KB aligned.
        static constexpr uint16_t kSegments[] = {0x0080, 0x1000, 0x2345, 0x3F08};
        const uint16_t segment = kSegments[Pick(4)];
        X86GuestCode wrap(0x10000 - 8 - Pick(24), false);
        // From the 286 on an instruction whose bytes run past FFFF is a
        // fault in real mode; only the 8086 wraps inside an instruction.
        const bool straddle = Chance(50);
        while (wrap.Here() >= wrap.Origin()) {
            const size_t before = wrap.bytes.size();
            Simple(wrap, nullptr, 0);
            if (wrap.Here() < wrap.Origin() && wrap.Here() != 0 && !straddle) {
                wrap.bytes.resize(before);
                while (wrap.Here() != 0) wrap.Nop();
            }
        }
        program_.only8086 = wrap.Here() != 0;
        while (wrap.Here() < 8) Simple(wrap, nullptr, 0);
        wrap.RetFar();
        const uint32_t base = segment * 16u;
        for (size_t i = 0; i < wrap.bytes.size(); ++i)
            Put(base + ((wrap.Origin() + static_cast<uint32_t>(i)) & 0xFFFF), {wrap.bytes[i]});
        // Physically after seg:FFFF, entered as its own segment's offset 0.
        X86GuestCode decoy(0, false);
        for (uint32_t n = 4 + Pick(8); n > 0; --n) Simple(decoy, nullptr, 0);
        decoy.RetFar();
        const auto decoySegment = static_cast<uint16_t>(segment + 0x1000);
        Put(decoySegment * 16u, decoy.bytes);
        return {segment, wrap.Origin(), decoySegment};
    }

    // Asks for a tick and waits for it in one of the ways real code opens an
    // interrupt window: STI, one instruction, CLI; STI and HLT; IF set
    // all along while SP, or SS and SP, are written in every pass, or SP is
    // exchanged there and back. What runs in the loop is the same however
    // often it runs (that depends on when the tick comes).
    void WaitForTick(X86GuestCode& m) {
        m.StoreMemImm(kTickRequest, 1);
        ++ticksWanted_;
        const int loop = m.NewLabel();
        const auto until = [&] {
            m.CmpMemImm8(kTicks, ticksWanted_);
            m.Jcc(ccB, loop);
            m.Cli();
        };
        switch (Pick(8)) {
        case 0:
            m.Bind(loop), m.Sti();
            Chance(50) ? m.Nop() : m.MovImm(rBP, 0x1234);
            m.Cli();
            break;
        case 1: m.Bind(loop), m.Sti(), m.Hlt(), m.Cli(); break;
        case 2: m.Sti(), m.Bind(loop), m.MovImm(rSP, kRealStackTop); break;
        case 3:
            m.MovImm(rAX, kRealStackSegment), m.Sti(), m.Bind(loop);
            m.MovSeg(2, rAX), m.MovImm(rSP, kRealStackTop);
            break;
        case 4:
            // AX = SP: a tick between the two exchanges pushes where the
            // others do.
            MovAxSp(m), m.Sti(), m.Bind(loop), m.XchgAcc(rSP), m.XchgAcc(rSP);
            break;
        case 5: SetterAfterSti(m, loop); break;
        case 6:
            // Traced by the #DB handler (an IRET) while the ticks come.
            SetFlags(m, 0x0D, 0x0300); // or ax: TF and IF
            m.Bind(loop);
            m.CmpMemImm8(kTicks, ticksWanted_);
            m.Jcc(ccB, loop);
            SetFlags(m, 0x25, 0xFCFF); // and ax: neither
            m.Cli();
            return;
        default: ControllerWindow(m, loop); return;
        }
        until();
    }

    static void MovAxSp(X86GuestCode& m) { m.Byte(0x89), m.Byte(0xE0); }

    // PUSHF; POP AX; op AX, imm16; PUSH AX; POPF.
    static void SetFlags(X86GuestCode& m, uint8_t op, uint16_t imm) {
        m.Byte(0x9C), m.Pop(rAX), m.Byte(op), m.Word(imm), m.Push(rAX), m.Byte(0x9D);
    }

    // STI, then at once an instruction that sets a shadow of its own (or a
    // stack switch of two), then CLI: the STI's shadow covers the first, which
    // holds nothing back itself, so the tick comes before the CLI.
    void SetterAfterSti(X86GuestCode& m, int loop) {
        const uint32_t setter = Pick(7);
        if (setter == 0 || setter == 6) m.Byte(0x8C), m.Byte(0xD0); // mov ax, ss
        if (setter == 4) MovAxSp(m);
        m.Bind(loop);
        if (setter == 1) m.Byte(0x16); // push ss
        if (setter == 3) m.Push(rSP);
        m.Sti();
        switch (setter) {
        case 0: m.MovSeg(2, rAX); break;
        case 1: m.Byte(0x17); break; // pop ss
        case 2: m.MovImm(rSP, kRealStackTop); break;
        case 3: m.Pop(rSP); break;
        case 4: m.XchgAcc(rSP), m.XchgAcc(rSP); break;
        case 5: m.Sti(); break;
        default: m.MovSeg(2, rAX), m.MovImm(rSP, kRealStackTop); break;
        }
        m.Cli();
    }

    // IF set all along and IRQ 0 masked at the controller but for a window
    // of an OUT that unmasks it, at most a NOT or a NOP and a MOV, and the
    // OUT that masks it again.
    void ControllerWindow(X86GuestCode& m, int loop) {
        const auto mask = [&m](uint8_t value) { m.Byte(0xB0), m.Byte(value), m.Byte(0xE6), m.Byte(0x21); };
        mask(0xFF);
        m.Sti();
        m.Bind(loop);
        mask(0xFE);
        if (Chance(50)) {
            m.Byte(0xF6), m.Byte(0xD0); // not al
        } else {
            if (Chance(50)) m.Nop();
            m.Byte(0xB0), m.Byte(0xFF);
        }
        m.Byte(0xE6), m.Byte(0x21);
        m.CmpMemImm8(kTicks, ticksWanted_);
        m.Jcc(ccB, loop);
        m.Cli();
        mask(0);
    }

    void WriteTickHandler() {
        Put(8 * 4, {kTickHandler & 0xFF, kTickHandler >> 8, 0, 0});
        // cs: inc word [kTicks]; iret
        Put(kTickHandler, {0x2E, 0xFF, 0x06, kTicks & 0xFF, kTicks >> 8, 0xCF});
        // #DB of the traced waits: iret
        Put(1 * 4, {kDebugHandler & 0xFF, kDebugHandler >> 8, 0, 0});
        Put(kDebugHandler, {0xCF});
    }

    void WriteReal() {
        bits32_ = false;
        WriteRoutines(14 + static_cast<int>(Pick(8)), kRealRoutines, kRealRoutinesEnd, true);
        Resolve();
        PlaceRoutines();
        tRoutine main(kRealMain, false);
        X86GuestCode& c = main.code;
        c.MovImm(rAX, kRealStackSegment), c.MovSeg(2, rAX), c.MovImm(rSP, kRealStackTop);
        c.Alu(aluXor, rAX, rAX), c.MovSeg(3, rAX), c.MovSeg(0, rAX);
        const bool wraps = kind_ == kRealIpWrap;
        const bool ticking = kind_ == kRealInterrupts;
        const tWrap wrap = wraps ? WriteIpWrap() : tWrap{};
        if (wraps) c.CallFar(wrap.decoySegment, 0);
        if (ticking) WriteTickHandler();
        WriteMain(main, 3 + static_cast<int>(Pick(3)), 8 + static_cast<int>(Pick(8)),
                  [&](X86GuestCode& m, int) {
                      if (ticking) WaitForTick(m);
                      if (!wraps) return;
                      m.CallFar(wrap.segment, wrap.offset);
                      m.CallFar(wrap.decoySegment, 0);
                  });
        Put(kRealMain, c.bytes);
        program_.start = kRealMain;
        WriteRealGpHandler();
    }

    // Vector 13 of real mode (the length limit's #GP from the 286 on): counts
    // the fault and returns past the instruction, which is prefixes (26h,
    // 3Eh, F0h) and ADD [disp16], reg.
    void WriteRealGpHandler() {
        Put(13 * 4, {kRealGpHandler & 0xFF, kRealGpHandler >> 8, 0, 0});
        std::vector<uint8_t> code;
        const auto add = [&code](std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); };
        add({0x50, 0x56, 0x1E, 0x55});                                 // push ax, si, ds, bp
        add({0x89, 0xE5, 0xFC});                                       // mov bp, sp; cld
        add({0xC5, 0x76, 0x08});                                       // lds si, [bp+8]: the return CS:IP
        add({0xAC});                                                   // lodsb
        add({0x3C, 0x26, 0x74, 0xFB});                                 // cmp al, 26h; je lodsb
        add({0x3C, 0x3E, 0x74, 0xF7});                                 // cmp al, 3Eh; je lodsb
        add({0x3C, 0xF0, 0x74, 0xF3});                                 // cmp al, 0F0h; je lodsb
        add({0x83, 0xC6, 0x03});                                       // add si, 3: past ModRM and disp16
        add({0x89, 0x76, 0x08});                                       // mov [bp+8], si
        add({0x2E, 0xFF, 0x06, kFaultCount & 0xFF, kFaultCount >> 8}); // inc word [cs:kFaultCount]
        add({0x5D, 0x1F, 0x5E, 0x58, 0xCF});                           // pop bp, ds, si, ax; iret
        Put(kRealGpHandler, code);
    }

    // ---- Protected mode ----------------------------------------------------------------------

    // The #GP handler counts the fault and returns to the address the main
    // program pushed before it jumped; any other exception halts elsewhere.
    void WriteHandlers() {
        X86GuestCode gp(kGpHandler, true);
        gp.IncMem(kFaultCount);
        gp.AddEspImm8(16); // error code, EIP, CS, EFLAGS
        gp.Ret();
        Put(kGpHandler, gp.bytes);
        Put(kOtherVectors, {0xF4});
    }

    void WritePaged() {
        bits32_ = true;
        WriteRoutines(18 + static_cast<int>(Pick(8)), kPagedBase, kPagedBase + kPagedPages * 0x1000, false);
        Resolve();
        // Linear page k lies in a shuffled frame, so that the frame after
        // most pages holds another page's code; an altered copy of some
        // pages waits in other frames for the main program to map.
        std::vector<uint32_t> order(kPagedPages), altOrder(kPagedPages);
        for (uint32_t k = 0; k < kPagedPages; ++k) order[k] = altOrder[k] = k;
        std::shuffle(order.begin(), order.end(), rng_);
        std::shuffle(altOrder.begin(), altOrder.end(), rng_);
        std::vector<uint8_t> image(kPagedPages * 0x1000, 0x90);
        for (const tRoutine& r : routines_)
            std::copy(r.code.bytes.begin(), r.code.bytes.end(), image.begin() + (r.Linear() - kPagedBase));
        std::vector<uint8_t> altered = image;
        for (const tRoutine& r : routines_)
            for (uint32_t site : r.sites) altered[site - kPagedBase] ^= 0x5A;
        for (uint32_t k = 0; k < kPagedPages; ++k) {
            program_.frames.push_back(kFrames + order[k] * 0x1000);
            Put(kFrames + order[k] * 0x1000, {image.begin() + k * 0x1000, image.begin() + (k + 1) * 0x1000});
            Put(kAltFrames + altOrder[k] * 0x1000,
                {altered.begin() + k * 0x1000, altered.begin() + (k + 1) * 0x1000});
        }
        WriteHandlers();
        tRoutine main(kPmMain, true);
        WriteMain(main, 3 + static_cast<int>(Pick(3)), 8 + static_cast<int>(Pick(8)),
                  [&](X86GuestCode& m, int pass) {
                      // Some pages swap to (or back from) their altered copies; CR3
                      // written again drops the old mapping.
                      for (uint32_t k = 0; k < kPagedPages; ++k) {
                          if (!Chance(30)) continue;
                          const uint32_t frame =
                              (pass % 2 == 0 ? kAltFrames + altOrder[k] * 0x1000 : program_.frames[k]);
                          m.StoreMemImm(kHighTable + 4 * k, frame | 7);
                      }
                      m.MovEaxCr3();
                      m.MovCr3Eax();
                  });
        Put(kPmMain, main.code.bytes);
        program_.start = kPmMain;
    }

    // Straight code that ends exactly at the limit of CS 18h (base 0), and
    // a routine right after it: the main program first calls both through
    // the flat CS (the straight code falls into the routine, which
    // returns), then jumps into the straight code through CS 18h, whose
    // end must raise #GP.
    void WriteCsLimit() {
        bits32_ = true;
        WriteRoutines(10 + static_cast<int>(Pick(6)), kPmRoutines, kPmRoutinesEnd, false);
        Resolve();
        PlaceRoutines();
        static constexpr uint32_t kEnds[] = {0xFFF, 0x3FF, 0x7FF};
        const uint32_t limit = 0x50000 + Pick(0x20) * 0x1000 + (Chance(75) ? kEnds[Pick(3)] : Pick(0x1000));
        program_.csLimit = limit;
        X86GuestCode beyond(limit + 1, true);
        for (uint32_t n = 2 + Pick(6); n > 0; --n) Simple(beyond, nullptr, 0);
        beyond.Ret();
        Put(limit + 1, beyond.bytes);
        X86GuestCode straight(0, true);
        for (uint32_t n = 1 + Pick(6); n > 0; --n) Simple(straight, nullptr, 0);
        const uint32_t entry = limit + 1 - static_cast<uint32_t>(straight.bytes.size());
        Put(entry, straight.bytes); // only absolute operands: its origin does not matter
        WriteHandlers();
        tRoutine main(kPmMain, true);
        const int passes = 3 + static_cast<int>(Pick(3));
        WriteMain(main, passes, 4 + static_cast<int>(Pick(6)), [&](X86GuestCode& m, int) {
            m.CallTo(entry);
            const int back = m.NewLabel();
            m.PushAddress(back);
            m.JmpFar(kLimitedCode, entry);
            m.Bind(back);
        });
        program_.expectedFaults = passes;
        Put(kPmMain, main.code.bytes);
        program_.start = kPmMain;
    }

    // Routines that store into the window; between rounds the main program
    // takes some of its pages away (or, without StoresFault, writes the same
    // entries present), and the #PF handler maps the page of CR2 again.
    void WritePagedStores() {
        bits32_ = true;
        program_.storesFault = storesFault_;
        WriteRoutines(6 + static_cast<int>(Pick(4)), kPmRoutines, kStoreRoutinesEnd, false);
        Resolve();
        PlaceRoutines();
        WriteHandlers();
        WritePageFaultHandler();
        tRoutine main(kPmMain, true);
        WriteMain(
            main, 3 + static_cast<int>(Pick(3)), 6 + static_cast<int>(Pick(6)), [&](X86GuestCode& m, int) {
                for (uint32_t k = 0; k < kStorePages; ++k) {
                    if (!Chance(50)) continue;
                    m.StoreMemImm(kStoreTable + 4 * k, storesFault_ ? 0 : (kStoreFrames + k * 0x1000) | 7);
                }
                m.MovEaxCr3();
                m.MovCr3Eax();
            });
        EXPECT_LE(kPmMain + main.code.bytes.size(), kPfHandler) << "the main program runs into the handler";
        Put(kPmMain, main.code.bytes);
        program_.start = kPmMain;
    }

    void WritePageFaultHandler() {
        std::vector<uint8_t> code;
        const auto add = [&code](std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); };
        const auto dword = [&code](uint32_t v) {
            for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        add({0x50, 0x53});                           // push eax, ebx
        add({0x0F, 0x20, 0xD0});                     // mov eax, cr2
        add({0xC1, 0xE8, 0x0C});                     // shr eax, 12
        add({0x83, 0xE0, kStorePages - 1});          // and eax, pages - 1: the window's page
        add({0x89, 0xC3});                           // mov ebx, eax
        add({0xC1, 0xE3, 0x0C});                     // shl ebx, 12
        add({0x81, 0xC3}), dword(kStoreFrames | 7);  // add ebx, frames | 7
        add({0x89, 0x1C, 0x85}), dword(kStoreTable); // mov [table + eax*4], ebx
        add({0xFF, 0x05}), dword(kPageFaultCount);   // inc dword [count]
        add({0x5B, 0x58});                           // pop ebx, eax
        add({0x83, 0xC4, 0x04});                     // add esp, 4: the error code
        add({0xCF});                                 // iretd
        Put(kPfHandler, code);
    }
};

// ---- Running a program -------------------------------------------------------------------------

struct tModel {
    const char* name;
    tCPU86State* (*factory)();
    bool protectedMode;
};
constexpr tModel kModels[] = {{"8086", &CPU86_CreateI8086, false},
                              {"286", &CPU86_CreateI286, false},
                              {"386", &CPU86_CreateI386, true},
                              {"486", &CPU86_CreateI486, true},
                              {"P5", &CPU86_CreateP5, true}};

struct tWay {
    bool chained;
    bool wholeBlocks;
};
// The plain way first: the others are compared with it.
constexpr tWay kWays[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string WayName(const tWay& w) {
    return std::string(w.chained ? "chained" : "unchained") +
           (w.wholeBlocks ? " blocks" : " one-instruction");
}

// What a run ends with.
struct tEnd {
    bool stopped = false;
    uint32_t at = 0; // CS base + EIP
    uint32_t regs[8] = {};
    uint32_t eflags = 0;
    uint16_t selectors[6] = {};
    uint64_t ramHash = 0;
    uint64_t dataHash = 0; // RAM but the page tables, the main program, the stack and the fault count
    uint32_t faults = 0;
    uint32_t pageFaults = 0;
    bool operator==(const tEnd&) const = default;
};

void PrintTo(const tEnd& e, std::ostream* out) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s at %05X, EAX %08X EBX %08X ECX %08X EDX %08X ESI %08X EDI %08X ESP %08X EBP %08X, "
                  "flags %08X, RAM hash %016llX, faults %u",
                  e.stopped ? "stopped" : "still running", e.at, e.regs[0], e.regs[1], e.regs[2], e.regs[3],
                  e.regs[4], e.regs[5], e.regs[6], e.regs[7], e.eflags,
                  static_cast<unsigned long long>(e.ramHash), e.faults);
    *out << text;
}

// The program now running, for the message of a crash or a hang, which end
// the test binary before the test can report.
char runningProgram[160] = "";
struct sigaction previousActions[NSIG];

void WriteRunning(const char* what) {
    const char* parts[] = {"\nx86 random program ", runningProgram, what, "\n"};
    for (const char* p : parts) (void)!::write(STDERR_FILENO, p, std::strlen(p));
}

void OnCrash(int signal) {
    WriteRunning(" crashed the host");
    ::sigaction(signal, &previousActions[signal],
                nullptr); // the fault comes again and ends the run as before
}

void OnHang(int) {
    WriteRunning(" hung: its run did not end");
    ::_exit(3);
}

class RunWatch {
public:
    RunWatch() {
        struct sigaction action = {};
        action.sa_handler = &OnCrash;
        for (int signal : {SIGSEGV, SIGILL, SIGBUS, SIGFPE})
            ::sigaction(signal, &action, &previousActions[signal]);
        action.sa_handler = &OnHang;
        ::sigaction(SIGALRM, &action, &previousActions[SIGALRM]);
    }
    ~RunWatch() {
        ::alarm(0);
        for (int signal : {SIGSEGV, SIGILL, SIGBUS, SIGFPE, SIGALRM})
            ::sigaction(signal, &previousActions[signal], nullptr);
    }
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    void Begin(const std::string& name) {
        std::snprintf(runningProgram, sizeof runningProgram, "%s", name.c_str());
        ::alarm(kWatchSeconds);
    }
    void End() { ::alarm(0); }
};

using test::X86ChainingSetting;

// IRQ 0 while the guest asks for a tick (the word at kTickRequest), raised
// between slices; its acknowledgement clears the request. Bit 0 of port 21h
// masks it, as the 8259A's mask register does.
struct tTickSource {
    uint8_t* ram = nullptr;
    bool pending = false;
    bool masked = false;

    int32_t GetIRQ(bool ack, uint32_t& address) {
        address = 0;
        if (!pending || masked) return -1;
        if (ack) {
            pending = false;
            ram[kTickRequest] = ram[kTickRequest + 1] = 0;
        }
        return 8;
    }
    void WritePort(uint32_t port, uint8_t value) {
        if (port == 0x21) masked = (value & 1) != 0;
    }
    // The machine's run loop asks for an interrupt check at every
    // synchronisation point.
    void BetweenSlices() {
        if ((ram[kTickRequest] | ram[kTickRequest + 1]) != 0) pending = true;
        if (pending) cpu->IRQCheck = kCpuTrue;
    }
};

class X86RandomPrograms : public test::X86ProtectedMachine, public ::testing::WithParamInterface<tKind> {
protected:
    static constexpr int32_t kSliceCycles = 2000;
    static constexpr int kMaxSlices = 4000;
    tTickSource ticks_;

    void TearDown() override {
        CodeCache_SetSizePreset(0);
        X86ProtectedMachine::TearDown();
    }

    tEnd Run(const tGuestProgram& p, const tModel& model, const tWay& way) {
        X86ChainingSetting chaining(way.chained);
        CPU86_SetPagingOn(false);
        Import(model.factory, kRam);
        // Four pages of 1 KB with 4 KB of host code each: pages fill and
        // are replaced all the time.
        CodeCache_SetTestGeometry(4, 1, 4096);
        cpu->Init();
        cpu->RecompileBlocks = way.wholeBlocks ? 1 : 0;
        for (const auto& [at, bytes] : p.writes) std::memcpy(Ram() + at, bytes.data(), bytes.size());
        if (p.kind == kPagedScatter || p.kind == kCsLimit || p.kind == kPagedStores)
            EnterFlat(p);
        else
            StartReal(p.start);
        ticks_ = {Ram()};
        cpu->GetIRQ = tMethod<int32_t(bool, uint32_t&)>::bind<&tTickSource::GetIRQ>(&ticks_);
        cpu->WritePort = tMethod<void(uint32_t, uint8_t)>::bind<&tTickSource::WritePort>(&ticks_);
        tEnd end;
        for (int slice = 0; slice < kMaxSlices && !end.stopped; ++slice) {
            ticks_.BetweenSlices();
            cpu->Execute(kSliceCycles);
            end.at = cpu->CS.Base + cpu->EIP;
            end.stopped = cells->PendingVector < 0 && (end.at == p.stop || end.at == kOtherVectors) &&
                          Ram()[end.at] == 0xF4;
        }
        const tCPU86State& c = *cpu;
        const uint32_t regs[8] = {c.EAX, c.EBX, c.ECX, c.EDX, c.ESI, c.EDI, c.ESP, c.EBP};
        std::copy(std::begin(regs), std::end(regs), end.regs);
        end.eflags = c.EFLAGS;
        const tCPU86SegReg* segments[6] = {&c.CS, &c.SS, &c.DS, &c.ES, &c.FS, &c.GS};
        for (int i = 0; i < 6; ++i) end.selectors[i] = segments[i]->Selector;
        // Where a tick interrupted the waiting loop differs from way to way:
        // its stack frame is left out.
        if (p.kind == kRealInterrupts)
            std::memset(Ram() + kRealStackSegment * 16u + kRealStackTop - 16, 0, 16);
        end.ramHash = 1469598103934665603ull; // FNV-1a over all RAM
        for (uint32_t i = 0; i < kRam; ++i) end.ramHash = (end.ramHash ^ Ram()[i]) * 1099511628211ull;
        std::memcpy(&end.faults, Ram() + kFaultCount, 4);
        std::memcpy(&end.pageFaults, Ram() + kPageFaultCount, 4);
        // What a program that never faults writes alike: the handler's
        // count, its frames on the stack and the page tables left out.
        std::memset(Ram() + kPageFaultCount, 0, 4);
        std::memset(Ram() + kPmStack - 0x1000, 0, 0x1000);
        std::memset(Ram() + kDirectory, 0, 0x4000);
        std::memset(Ram() + kPmMain, 0, kPfHandler - kPmMain);
        end.dataHash = 1469598103934665603ull;
        for (uint32_t i = 0; i < kRam; ++i) end.dataHash = (end.dataHash ^ Ram()[i]) * 1099511628211ull;
        CPU86_SetPagingOn(false);
        return end;
    }

    void StartReal(uint32_t eip) {
        cpu->CS.Selector = 0;
        cpu->CS.Base = 0;
        cpu->EIP = eip;
        cells->CurIndex = kForceLookup;
    }

    void EnterFlat(const tGuestProgram& p) {
        std::memset(Ram() + kGdt, 0, 2 * (kTableLimit + 1));
        cpu->GDTR = {kTableLimit, kGdt};
        cpu->IDTR = {kTableLimit, kIdt};
        constexpr uint8_t kFlat = test::kX86Granular | test::kX86Big;
        PutGdt(kFlatCode, test::X86Descriptor(0, 0xFFFFF, 0x9A, kFlat));
        PutGdt(kFlatData, test::X86Descriptor(0, 0xFFFFF, 0x92, kFlat));
        PutGdt(kLimitedCode, test::X86Descriptor(0, p.csLimit, 0x9A, test::kX86Big));
        for (uint8_t vector = 0; vector < 32; ++vector) {
            uint32_t handler = vector == 13 ? kGpHandler : kOtherVectors;
            if (vector == 14 && p.kind == kPagedStores) handler = kPfHandler;
            PutIdt(vector, test::X86Gate(handler, kFlatCode, 0x8E));
        }
        EnterProtected(kFlatCode, kFlatData, kFlatData, p.start, kPmStack);
        if (p.kind != kPagedScatter && p.kind != kPagedStores) return;
        const auto put = [this](uint32_t at, uint32_t value) { std::memcpy(Ram() + at, &value, 4); };
        std::memset(Ram() + kDirectory, 0, 0x3000);
        put(kDirectory, kLowTable | 7);
        put(kDirectory + 4, kHighTable | 7);
        for (uint32_t page = 0; page < kRam >> 12; ++page) put(kLowTable + 4 * page, page << 12 | 7);
        for (uint32_t k = 0; k < p.frames.size(); ++k) put(kHighTable + 4 * k, p.frames[k] | 7);
        put(kDirectory + 8, kStoreTable | 7);
        for (uint32_t k = 0; k < kStorePages; ++k) put(kStoreTable + 4 * k, (kStoreFrames + k * 0x1000) | 7);
        cpu->CR3 = kDirectory;
        cpu->CR0 |= 0x80000000u;
        CPU86_SetPagingOn(true);
    }
};

TEST_P(X86RandomPrograms, EndAlikeWithChainingOnAndOffInBlocksAndSingleInstructions) {
    const tKind kind = GetParam();
    const bool protectedKind = kind == kPagedScatter || kind == kCsLimit || kind == kPagedStores;
    uint32_t pageFaults = 0;
    RunWatch watch;
    for (int seed = FirstSeed(); seed <= LastSeed(); ++seed) {
        const tGuestProgram program = ProgramWriter(kind, static_cast<uint32_t>(seed)).Write();
        const tGuestProgram faultless = kind == kPagedStores
                                            ? ProgramWriter(kind, static_cast<uint32_t>(seed), false).Write()
                                            : tGuestProgram{};
        for (const tModel& model : kModels) {
            if (protectedKind && !model.protectedMode) continue;
            if (program.only8086 && model.factory != &CPU86_CreateI8086) continue;
            const std::string name = program.name + " seed " + std::to_string(seed) + " on the " + model.name;
            SCOPED_TRACE(name);
            tEnd plain;
            for (const tWay& way : kWays) {
                watch.Begin(name + ", " + WayName(way));
                const tEnd end = Run(program, model, way);
                watch.End();
                if (&way == &kWays[0]) {
                    plain = end;
                    ASSERT_TRUE(plain.stopped)
                        << "the plain run reached neither end: " << testing::PrintToString(plain);
                    ASSERT_EQ(plain.at, program.stop) << "the plain run took an exception";
                    if (kind == kCsLimit) {
                        EXPECT_EQ(plain.faults, static_cast<uint32_t>(program.expectedFaults))
                            << "a #GP at the CS limit each time";
                    }
                    if (kind == kPagedStores) {
                        pageFaults += plain.pageFaults;
                        watch.Begin(name + ", its pages never taken away");
                        const tEnd alike = Run(faultless, model, way);
                        watch.End();
                        EXPECT_EQ(alike.pageFaults, 0u);
                        const uint32_t* r = plain.regs;
                        EXPECT_TRUE(std::equal(r, r + 8, alike.regs) && plain.eflags == alike.eflags &&
                                    plain.dataHash == alike.dataHash)
                            << "faulting stores run again end otherwise than stores that never fault:\n  "
                            << testing::PrintToString(plain) << "\n  " << testing::PrintToString(alike);
                    }
                    continue;
                }
                EXPECT_EQ(end, plain) << WayName(way);
                if (kind == kCsLimit) {
                    EXPECT_EQ(end.faults, static_cast<uint32_t>(program.expectedFaults)) << WayName(way);
                }
            }
        }
    }
    if (kind == kPagedStores && LastSeed() - FirstSeed() >= 4) {
        EXPECT_GT(pageFaults, 0u) << "no store faulted";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, X86RandomPrograms,
                         ::testing::Values(kRealCalls, kRealIpWrap, kPagedScatter, kCsLimit, kRealInterrupts,
                                           kPagedStores),
                         [](const ::testing::TestParamInfo<tKind>& kind) { return kKindNames[kind.param]; });

} // namespace
} // namespace velmoran::x86
