#include "cpu/x86/CPU86_Paging.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_IndirectExits.h"

#include <cstring>

namespace velmoran::x86 {

tCPU86TLBs* CPU86_TLB = nullptr;

namespace {

constexpr uint32_t kPageFrame = 0xFFFFF000u;
constexpr uint32_t kPageOffset = 0xFFFu;
constexpr uint32_t kEmptyTag = 0xFFFFFFFFu;

// Page-directory and page-table entry bits.
constexpr uint32_t kPresent = 0x01;
constexpr uint32_t kWritable = 0x02;
constexpr uint32_t kUser = 0x04;
constexpr uint8_t kAccessed = 0x20;
constexpr uint8_t kDirty = 0x40;

constexpr uint32_t kCR0WP = 0x10000;
// WP came with the 486. The 386's CR0 reads bit 16 as set, and its walk
// never looked at it: a supervisor write there ignores R/W.
constexpr int32_t kFirstWriteProtectModel = 0x4000;

// Which rights a walk checks at both levels.
enum class tRights : uint8_t { None, Read, Write, Update };

struct tWalkRules {
    tRights rights;
    bool userChecked;  // the tag carries the CPL, and CPL 3 is a user access
    bool writeFault;   // a not-present fault carries the write bit
    uint8_t tableBits; // set in the table entry by the walk and by every hit
};

// Indexed by tCPU86TLBKind. A read for update marks the page dirty at once:
// its write-back follows and cannot fault.
constexpr tWalkRules kRules[kTLBKinds] = {
    {tRights::Read, true, false, kAccessed},            // read
    {tRights::Write, true, true, kAccessed | kDirty},   // write
    {tRights::Update, true, false, kAccessed | kDirty}, // update
    {tRights::Read, true, false, kAccessed},            // code
    {tRights::None, false, false, kAccessed},           // system read
    {tRights::None, false, true, kAccessed | kDirty},   // system write
    {tRights::None, false, false, kAccessed},           // code check
    {tRights::None, false, false, kAccessed},           // translation (quiet)
};

enum class tDenied : uint8_t { No, AsRead, AsWrite };

// The protection fault one level's entry gives. With CR0.WP a supervisor
// write needs R/W at both levels, whatever U/S says.
tDenied Check(tRights rights, uint32_t entry, bool user) {
    const bool userPage = (entry & kUser) != 0;
    const bool writable = (entry & kWritable) != 0;
    const bool wp = (cpu->CR0 & kCR0WP) != 0 && cpu->CoreID >= kFirstWriteProtectModel;
    switch (rights) {
    case tRights::Read: return user && !userPage ? tDenied::AsRead : tDenied::No;
    case tRights::Write:
        if (user) return !userPage || !writable ? tDenied::AsWrite : tDenied::No;
        return !writable && wp ? tDenied::AsWrite : tDenied::No;
    case tRights::Update:
        if (user) {
            if (!userPage) return tDenied::AsRead;
            return !writable ? tDenied::AsWrite : tDenied::No;
        }
        return !writable && wp ? tDenied::AsWrite : tDenied::No;
    case tRights::None: break;
    }
    return tDenied::No;
}

// A directory or table entry's dword lies wholly below RAMSize.
bool InRam(uint32_t addr) {
    const uint32_t size = cpu->RAMSize;
    return cpu->RAMBase != nullptr && size >= 4 && addr <= size - 4;
}

uint32_t ReadEntry(uint32_t addr) {
    uint32_t value = 0;
    std::memcpy(&value, cpu->RAMBase + addr, 4);
    return value;
}

// A and D live in the entry's low byte. RAM may have shrunk since a TLB
// entry was filled, hence the check.
void SetBits(uint32_t addr, uint8_t bits) {
    if (addr < cpu->RAMSize) cpu->RAMBase[addr] |= bits;
}

// The two-level walk of Linear for Kind's rules. Quiet: no fault and the
// frame kept unmasked (its users mask it with their own mask).
bool Walk(uint32_t& addr, tCPU86TLBEntry& fill, tCPU86TLBKind kind, uint32_t mask, bool quiet) {
    const tWalkRules& rules = kRules[kind];
    const uint32_t linear = addr;
    const bool user = rules.userChecked && cpu->CPL >= 3;
    const auto outside = [&] {
        if (!quiet) CPU86_RaiseGP(0);
        return false;
    };
    const auto notPresent = [&] {
        if (!quiet) rules.writeFault ? CPU86_RaisePFWriteNP(user, linear) : CPU86_RaisePFReadNP(user, linear);
        return false;
    };
    const auto denied = [&](tDenied how) {
        if (!quiet)
            how == tDenied::AsWrite ? CPU86_RaisePFWriteProt(user, linear)
                                    : CPU86_RaisePFReadProt(user, linear);
        return false;
    };

    const uint32_t dirAddr = ((cpu->CR3 & kPageFrame) | ((linear >> 20) & 0xFFC)) & mask;
    if (!InRam(dirAddr)) return outside();
    const uint32_t pde = ReadEntry(dirAddr);
    if ((pde & kPresent) == 0) return notPresent();
    SetBits(dirAddr, kAccessed);
    if (const tDenied how = Check(rules.rights, pde, user); how != tDenied::No) return denied(how);

    const uint32_t tableAddr = ((pde & kPageFrame) | ((linear >> 10) & 0xFFC)) & mask;
    if (!InRam(tableAddr)) return outside();
    const uint32_t pte = ReadEntry(tableAddr);
    if ((pte & kPresent) == 0) return notPresent();
    if (const tDenied how = Check(rules.rights, pte, user); how != tDenied::No) return denied(how);
    SetBits(tableAddr, rules.tableBits);

    const uint32_t physical = ((pte & kPageFrame) | (linear & kPageOffset)) & mask;
    fill.Tag = (linear & kPageFrame) | (rules.userChecked ? cpu->CPL : 0u);
    fill.Frame = quiet ? pte & kPageFrame : physical & kPageFrame;
    fill.DirEntry = dirAddr;
    fill.TableEntry = tableAddr;
    addr = physical;
    return true;
}

bool CommonWalk(uint32_t& addr, tCPU86TLBEntry* entry, tCPU86TLBKind kind) {
    return Walk(addr, *entry, kind, cpu->AddressMask, false);
}

bool SystemWalk(uint32_t& addr, tCPU86TLBEntry* entry, tCPU86TLBKind kind, bool report) {
    // Keep = Report: with reporting on the faults are queued as usual.
    CPU86_FaultsOff(report);
    const bool ok = Walk(addr, *entry, kind, cpu->AddressMask, false);
    CPU86_FaultsOn(report);
    return ok;
}

uint32_t TagOf(tCPU86TLBKind kind, uint32_t linear) {
    return (linear & kPageFrame) | (kRules[kind].userChecked ? cpu->CPL : 0u);
}

// Under paging the code at CS:EIP may lie in another physical page after a
// flush: the loop looks it up again when the running run ends.
void LookUpCodeAgain() {
    CPU86_ForgetIndirectTargets();
    if (CPU86_PagingOn != 0 && cells != nullptr) cells->CurIndex = kForceLookup;
}

void MarkHit(const tCPU86TLBEntry& entry, tCPU86TLBKind kind) {
    SetBits(entry.DirEntry, kAccessed);
    SetBits(entry.TableEntry, kRules[kind].tableBits);
}

} // namespace

// ---- Walks -----------------------------------------------------------------------------------

bool CPU86_PageWalkRead(uint32_t& addr, tCPU86TLBEntry* entry) noexcept {
    return CommonWalk(addr, entry, tlbRead);
}
bool CPU86_PageWalkWrite(uint32_t& addr, tCPU86TLBEntry* entry) noexcept {
    return CommonWalk(addr, entry, tlbWrite);
}
bool CPU86_PageWalkRMW(uint32_t& addr, tCPU86TLBEntry* entry) noexcept {
    return CommonWalk(addr, entry, tlbUpdate);
}
bool CPU86_PageWalkFetch(uint32_t& addr, tCPU86TLBEntry* entry) noexcept {
    return CommonWalk(addr, entry, tlbCode);
}

bool CPU86_PageWalkSysRead(uint32_t& addr, tCPU86TLBEntry* entry, bool report) noexcept {
    return SystemWalk(addr, entry, tlbSysRead, report);
}
bool CPU86_PageWalkSysWrite(uint32_t& addr, tCPU86TLBEntry* entry, bool report) noexcept {
    return SystemWalk(addr, entry, tlbSysWrite, report);
}

bool CPU86_PageTranslateSys(uint32_t& addr, bool report) noexcept {
    tCPU86TLBEntry scratch{};
    return SystemWalk(addr, &scratch, tlbSysRead, report);
}

bool CPU86_PageTranslateQuiet(uint32_t& addr, uint32_t mask, tCPU86TLBEntry* entry) noexcept {
    return Walk(addr, *entry, tlbTranslation, mask, true);
}

bool CPU86_PageCheckCode(uint32_t linear) noexcept {
    if (CPU86_PagingOn == 0) return true;
    tCPU86TLBEntry& entry = CPU86_TLBEntryOf(tlbCodeCheck, linear);
    if (entry.Tag == (linear & kPageFrame)) return true;
    uint32_t addr = linear;
    return CommonWalk(addr, &entry, tlbCodeCheck);
}

// ---- Translations through the TLBs -----------------------------------------------------------

bool CPU86_PageLookup(uint32_t& addr, tCPU86Walk walk) noexcept {
    const auto kind = static_cast<tCPU86TLBKind>(walk);
    tCPU86TLBEntry& entry = CPU86_TLBEntryOf(kind, addr);
    if (entry.Tag == TagOf(kind, addr)) {
        MarkHit(entry, kind);
        addr = entry.Frame | (addr & kPageOffset);
        return true;
    }
    switch (walk) {
    case tCPU86Walk::Read: return CPU86_PageWalkRead(addr, &entry);
    case tCPU86Walk::Write: return CPU86_PageWalkWrite(addr, &entry);
    case tCPU86Walk::Update: return CPU86_PageWalkRMW(addr, &entry);
    case tCPU86Walk::Fetch: return CPU86_PageWalkFetch(addr, &entry);
    case tCPU86Walk::SysRead: return CPU86_PageWalkSysRead(addr, &entry, true);
    case tCPU86Walk::SysWrite: return CPU86_PageWalkSysWrite(addr, &entry, true);
    }
    return false;
}

bool CPU86_TranslateQuiet(uint32_t& addr, uint32_t mask) noexcept {
    tCPU86TLBEntry& entry = CPU86_TLBEntryOf(tlbTranslation, addr);
    if (entry.Tag == (addr & kPageFrame)) {
        MarkHit(entry, tlbTranslation);
        addr = (entry.Frame | (addr & kPageOffset)) & mask;
        return true;
    }
    return CPU86_PageTranslateQuiet(addr, mask, &entry);
}

bool CPU86_TranslateDebug(uint32_t& addr, uint32_t mask, bool dirty) noexcept {
    tCPU86TLBEntry scratch{};
    if (!CPU86_PageTranslateQuiet(addr, mask, &scratch)) return false;
    if (dirty) SetBits(scratch.TableEntry, kDirty);
    return true;
}

// ---- Flushes and the switch --------------------------------------------------------------------

void CPU86_FlushTLB() noexcept {
    if (CPU86_TLB == nullptr) CPU86_TLB = ArenaNew<tCPU86TLBs>();
    if (CPU86_TLB != nullptr) std::memset(CPU86_TLB, 0xFF, sizeof *CPU86_TLB);
    CPU86_ResetFastCaches();
    LookUpCodeAgain();
}

void CPU86_FlushTLBPage(uint32_t linear) noexcept {
    if (CPU86_TLB == nullptr) return CPU86_FlushTLB();
    for (auto& tlb : CPU86_TLB->Kind) {
        tCPU86TLBEntry& entry = tlb[(linear >> 12) & (kTLBEntries - 1)];
        if ((entry.Tag & kPageFrame) == (linear & kPageFrame)) entry.Tag = kEmptyTag;
    }
    CPU86_ResetFastCaches();
    LookUpCodeAgain();
}

void CPU86_SetPagingOn(bool on) noexcept {
    CPU86_InstallPaging();
    const uint8_t value = cpuTruth(on);
    if (CPU86_PagingOn == value) return;
    CPU86_PagingOn = value;
    CPU86_FlushTLB();
    // Switched either way, CS:EIP may lie in another physical page.
    if (cells != nullptr) cells->CurIndex = kForceLookup;
}

void CPU86_InstallPaging() noexcept {
    if (CPU86_TLB == nullptr) CPU86_FlushTLB();
    CPU86_PageTranslate = &CPU86_PageLookup;
}

} // namespace velmoran::x86
