/*
 * Keeps the emulated machine's drives and lets machine scripts reach them. tEmuDrives holds a
 * fixed set of drives per kind, built together on first use, and a count per kind; SetCount loads
 * or unloads drives to match it. Each drive owns a script drive that points back through Owner:
 * Load opens the image as the script drive's native stream, and the script members read or change
 * the drive's state through that pointer. RegisterEmuDriveObjects puts the counts and the drive
 * arrays into a script state, so the drives have to outlive that state.
 */
#include "emu/EmuDrive.h"

#include "machine/EmuHost.h"
#include "script/core/NoxScriptError.h"
#include "script/values/NoxScriptObject.h"

#include <algorithm>
#include <sys/stat.h>

namespace velmoran {

// Constant initialization needs no start-up code, so other static initializers may already use the
// object; the drives themselves are made later, in drives().
constinit tEmuDrives EmuDrives;

namespace {

// A drive's image: the file keeps its length unless a script resizes it, so
// a write is cut at the end of the file.
class tImageStream : public tFileStream {
public:
    using tFileStream::tFileStream;

    int64_t Write(const void* buffer, int64_t count) override {
        // With a 1000-byte image and the position at 900, a write of 300 bytes passes on 100.
        return tFileStream::Write(buffer, std::min(count, GetSize() - GetPosition()));
    }
};

bool IsRegularFile(const std::string& path) {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// ---- tEmuDrive ----

void tEmuDrive::Reset() {
    // Unload is virtual, so a file drive closes its image here. The file filters are dropped below
    // as well, which ResetRunState leaves in place.
    Unload();
    Detected = Accessed = DetectedReported = false;
    FilterNames.clear();
    Extensions.clear();
}

void tEmuDrive::ResetRunState() { Detected = Accessed = DetectedReported = false; }

bool tEmuDrive::Load(const std::string& /*fileName*/) { return false; }

bool tEmuDrive::Unload() {
    Ready = Detected = Accessed = false;
    return true;
}

void tEmuDrive::AddFileExt(const std::string& filterName, const std::string& extension) {
    // The two lists grow together, so one index names a pair and GetFileExt can test the size of
    // one list for both.
    FilterNames.push_back(filterName);
    Extensions.push_back(extension);
}

bool tEmuDrive::GetFileExt(int32_t index, std::string& filterName, std::string& extension) const {
    // Cleared before the range test, so a false answer comes with two empty strings and not the
    // caller's old text.
    filterName.clear();
    extension.clear();
    if (index < 0 || static_cast<size_t>(index) >= FilterNames.size()) return false;
    filterName = FilterNames[static_cast<size_t>(index)];
    extension = Extensions[static_cast<size_t>(index)];
    return true;
}

// ---- tEmuFileDrive ----

void tEmuFileDrive::Reset() {
    tEmuDrive::Reset();
    Flags = 0;
}

void tEmuFileDrive::ResetRunState() {
    tEmuDrive::ResetRunState();
    Flags = 0;
}

bool tEmuFileDrive::Load(const std::string& fileName) {
    // An empty name asks for the remembered image again, which is how SetCount reloads drives.
    const std::string name = fileName.empty() ? FileName : fileName;
    // These refusals come before Unload, so a bad path leaves the present image open.
    if (ScriptDrive == nullptr || name.empty() || !IsRegularFile(name)) return false;
    Unload();
    // This call is virtual: a disk drive's geometry is zeroed as well, so values set before the
    // load are lost and have to be set after it.
    ResetRunState();
    const bool opened = ScriptDrive->OpenImage(name);
    // An empty file opens but does not make the drive ready. The name is remembered even then, so
    // a later Load with an empty name tries the same file again.
    Ready = opened && ScriptDrive->GetSize() > 0;
    FileName = name;
    return Ready;
}

bool tEmuFileDrive::Unload() {
    // The image is written straight through to the file, so closing it is
    // all that keeps nothing from being lost.
    if (ScriptDrive != nullptr) ScriptDrive->CloseFile();
    return tEmuDrive::Unload();
}

// ---- tEmuDiskDrive ----

void tEmuDiskDrive::clearGeometry() {
    StartOffset = HeadCount = CylinderCount = SectorCount = SectorSize = 0;
}

void tEmuDiskDrive::Reset() {
    tEmuFileDrive::Reset();
    clearGeometry();
}

void tEmuDiskDrive::ResetRunState() {
    tEmuFileDrive::ResetRunState();
    clearGeometry();
}

// ---- tScriptFileDrive ----

bool tScriptFileDrive::OpenImage(const std::string& path) {
    auto file = std::make_unique<tEmuFile>();
    if (!file->Open(path, false)) return false;
    // Asked before the file moves into the stream, as the pointer is null afterwards. A failed
    // open has already returned and leaves the old stream and flags alone.
    const bool writable = file->Writable();
    SetNative(std::make_unique<tImageStream>(std::move(file)));
    FileName = path;
    CanResize = CanWrite = writable;
    CanGrow = false;
    return true;
}

void tScriptFileDrive::ShareNativeFrom(const tScriptObject& source) {
    tScriptFileStream::ShareNativeFrom(source);
    // The owner is taken along with the stream so that this object's members speak for the same
    // drive. A source that is not a script file drive leaves Owner as it was.
    if (const auto* drive = dynamic_cast<const tScriptFileDrive*>(&source); drive != nullptr && drive != this)
        Owner = drive->Owner;
}

// Without an owner the getters here answer false, 0, -1 or an empty string, and the setters do
// nothing.
bool tScriptFileDrive::GetReady() { return Owner != nullptr && Owner->Ready; }

bool tScriptFileDrive::GetUsable() {
    return Owner != nullptr && Owner->Ready && Owner->Latched && Owner->Detected;
}

int32_t tScriptFileDrive::GetIndex() { return Owner != nullptr ? Owner->Index : -1; }

bool tScriptFileDrive::GetLatched() { return Owner != nullptr && Owner->Latched; }

void tScriptFileDrive::SetLatched(bool latched) {
    if (Owner == nullptr || Owner->Latched == latched) return;
    Owner->Latched = latched;
    EmuHost().RepaintDriveIcons();
}

bool tScriptFileDrive::GetDetected() { return Owner != nullptr && Owner->Detected; }

void tScriptFileDrive::SetDetected(bool detected) {
    if (Owner == nullptr) return;
    // The icons also learn of the first report after a reset, which may
    // confirm the value the reset left.
    const bool repaint = Owner->Detected != detected || !Owner->DetectedReported;
    // The fields change after the comparison, which needs their old values. After a reset the
    // first SetDetected(false) repaints although the value is the same; a second one does not.
    Owner->Detected = detected;
    Owner->DetectedReported = true;
    if (repaint) EmuHost().RepaintDriveIcons();
}

bool tScriptFileDrive::GetAccessed() { return Owner != nullptr && Owner->Accessed; }

void tScriptFileDrive::SetAccessed(bool accessed) {
    if (Owner != nullptr) Owner->Accessed = accessed;
}

uint32_t tScriptFileDrive::GetFlags() { return Owner != nullptr ? Owner->Flags : 0; }

void tScriptFileDrive::SetFlags(uint32_t flags) {
    if (Owner != nullptr) Owner->Flags = flags;
}

std::string tScriptFileDrive::GetPath(std::optional<bool> full) {
    if (Owner == nullptr) return {};
    const std::string& name = Owner->FileName;
    // Leaving the argument out gives the full name. With False, "/disks/a.img" gives "/disks/",
    // slash included, and "a.img" gives an empty string.
    if (full.value_or(true)) return name;
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

void tScriptFileDrive::AddFileExt(
    const std::string& filterName, const std::string& extension, std::optional<std::string> extension2,
    std::optional<std::string> extension3, std::optional<std::string> extension4,
    std::optional<std::string> extension5, std::optional<std::string> extension6,
    std::optional<std::string> extension7, std::optional<std::string> extension8) {
    if (Owner == nullptr) return;
    Owner->AddFileExt(filterName, extension);
    // Each extension present becomes a pair of its own under the same filter name: "Image" with
    // "img" and "ima" adds two pairs. A gap among the optional ones is skipped and later ones are
    // still added.
    for (const std::optional<std::string>* more :
         {&extension2, &extension3, &extension4, &extension5, &extension6, &extension7, &extension8})
        if (more->has_value()) Owner->AddFileExt(filterName, **more);
}

void tScriptFileDrive::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptFileStream::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tScriptFileDrive::GetReady>("Ready"),
        ScriptGetter<&tScriptFileDrive::GetUsable>("Usable"),
        ScriptGetter<&tScriptFileDrive::GetIndex>("Index"),
        ScriptGetter<&tScriptFileDrive::GetLatched>("Latched"),
        ScriptSetter<&tScriptFileDrive::SetLatched>("Latched"),
        ScriptGetter<&tScriptFileDrive::GetDetected>("Detected"),
        ScriptSetter<&tScriptFileDrive::SetDetected>("Detected"),
        ScriptGetter<&tScriptFileDrive::GetAccessed>("Accessed"),
        ScriptSetter<&tScriptFileDrive::SetAccessed>("Accessed"),
        ScriptGetter<&tScriptFileDrive::GetFlags>("Flags"),
        ScriptSetter<&tScriptFileDrive::SetFlags>("Flags"),
        ScriptGetter<&tScriptFileDrive::GetPath>("Path"),
        ScriptProcedure<&tScriptFileDrive::AddFileExt>("AddFileExt"),
    };
    RegisterScriptMembers(state, *this, members);
}

// ---- tScriptDiskDrive ----

tEmuDiskDrive* tScriptDiskDrive::Disk() const { return dynamic_cast<tEmuDiskDrive*>(Owner); }

// The field is a template argument, so one getter serves all five geometry values. An owner that
// is missing or is not a disk drive reads as 0, and the setter below ignores it.
template <uint32_t tEmuDiskDrive::*Field>
uint32_t tScriptDiskDrive::GetGeometry() {
    const tEmuDiskDrive* disk = Disk();
    return disk != nullptr ? disk->*Field : 0;
}

template <uint32_t tEmuDiskDrive::*Field>
void tScriptDiskDrive::SetGeometry(uint32_t value) {
    if (tEmuDiskDrive* disk = Disk()) disk->*Field = value;
}

void tScriptDiskDrive::SetCHS(int64_t cylinders, int64_t heads, int64_t sectors) {
    // Negative values are refused before the unsigned casts, which would turn -1 into 4294967295,
    // and this happens even without a disk drive. SetCHS(80, 2, 18) sets 80 cylinders, 2 heads and
    // 18 sectors and leaves StartOffset and SectorSize alone.
    if (cylinders < 0 || heads < 0 || sectors < 0) RaiseCallError(*this, secIncorrectParameter);
    tEmuDiskDrive* disk = Disk();
    if (disk == nullptr) return;
    disk->CylinderCount = static_cast<uint32_t>(cylinders);
    disk->HeadCount = static_cast<uint32_t>(heads);
    disk->SectorCount = static_cast<uint32_t>(sectors);
}

void tScriptDiskDrive::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptFileDrive::RegisterMembers(state, reserved);
    using D = tScriptDiskDrive;
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&D::GetGeometry<&tEmuDiskDrive::StartOffset>>("StartOffset"),
        ScriptSetter<&D::SetGeometry<&tEmuDiskDrive::StartOffset>>("StartOffset"),
        ScriptGetter<&D::GetGeometry<&tEmuDiskDrive::HeadCount>>("HeadCount"),
        ScriptSetter<&D::SetGeometry<&tEmuDiskDrive::HeadCount>>("HeadCount"),
        ScriptGetter<&D::GetGeometry<&tEmuDiskDrive::CylinderCount>>("CylinderCount"),
        ScriptSetter<&D::SetGeometry<&tEmuDiskDrive::CylinderCount>>("CylinderCount"),
        ScriptGetter<&D::GetGeometry<&tEmuDiskDrive::SectorCount>>("SectorCount"),
        ScriptSetter<&D::SetGeometry<&tEmuDiskDrive::SectorCount>>("SectorCount"),
        ScriptGetter<&D::GetGeometry<&tEmuDiskDrive::SectorSize>>("SectorSize"),
        ScriptSetter<&D::SetGeometry<&tEmuDiskDrive::SectorSize>>("SectorSize"),
        ScriptProcedure<&D::SetCHS>("SetCHS"),
    };
    RegisterScriptMembers(state, *this, members);
}

// ---- tEmuDrives ----

namespace {

template <typename Drive, typename ScriptDrive>
std::unique_ptr<tEmuFileDrive> MakeDrive(int32_t index) {
    auto drive = std::make_unique<Drive>();
    drive->ScriptDrive = std::make_unique<ScriptDrive>();
    // The drive owns its script drive, which points back without owning, so the pair is freed
    // together through the drive.
    drive->ScriptDrive->Owner = drive.get();
    drive->ScriptDrive->Visibility = vaPublic;
    drive->Index = index;
    return drive;
}

std::unique_ptr<tEmuFileDrive> MakeDriveOfKind(int32_t kind, int32_t index) {
    switch (kind) {
    case dkFloppy: return MakeDrive<tFDDDrive, tScriptFDDDrive>(index);
    case dkHardDisk: return MakeDrive<tHDDDrive, tScriptHDDDrive>(index);
    case dkROM: return MakeDrive<tROMDrive, tScriptROMDrive>(index);
    case dkCassette: return MakeDrive<tCASDrive, tScriptCASDrive>(index);
    case dkCD: return MakeDrive<tCDDrive, tScriptCDDrive>(index);
    default: return MakeDrive<tBINDrive, tScriptBINDrive>(index);
    }
}

bool ValidKind(int32_t kind) { return kind >= 0 && kind < kEmuDriveKindCount; }

} // namespace

tEmuDrives::~tEmuDrives() {
    // The array is read directly, since drives() would build the whole set at shutdown just to
    // unload it. When nothing has used the drives, the slots are still null.
    for (auto& drive : drives_)
        if (drive != nullptr) drive->Unload();
}

tEmuDrives::tDriveArray& tEmuDrives::drives() const {
    // Several threads may ask first and still one set is built. Code run inside must not come back
    // to drives(), as entering call_once again on the same flag can deadlock.
    std::call_once(made_, [this] {
        for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind)
            for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
                // Kinds lie one after another: kind 2, index 1 is slot 2 * kEmuDrivesPerKind + 1.
                // GetDrive relies on the same formula.
                auto& drive = drives_[static_cast<size_t>(kind * kEmuDrivesPerKind + index)];
                drive = MakeDriveOfKind(kind, index);
                drive->Reset();
            }
    });
    return drives_;
}

void tEmuDrives::ResetAll() {
    for (auto& drive : drives()) drive->Reset();
    counts_.fill(0);
}

void tEmuDrives::ResetRunState() {
    for (auto& drive : drives()) drive->ResetRunState();
}

int32_t tEmuDrives::GetCount(int32_t kind) const {
    return ValidKind(kind) ? counts_[static_cast<size_t>(kind)] : 0;
}

void tEmuDrives::SetCount(int32_t kind, int32_t count) {
    if (!ValidKind(kind)) return;
    count = std::clamp(count, 0, kEmuDrivesPerKind);
    for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
        tEmuDrive* drive = GetDrive(kind, index);
        // With a count of 2, drives 0 and 1 are loaded and the rest unloaded. Drives below the
        // count are reopened even if they were loaded before, which clears their run state; one
        // with no remembered name stays empty but is still counted.
        if (index < count)
            drive->Load({});
        else
            drive->Unload();
    }
    counts_[static_cast<size_t>(kind)] = static_cast<uint8_t>(count);
}

tEmuDrive* tEmuDrives::GetDrive(int32_t kind, int32_t index) const {
    // The count plays no part here: a drive beyond it is returned as well, though SetCount has
    // unloaded it.
    if (!ValidKind(kind) || index < 0 || index >= kEmuDrivesPerKind) return nullptr;
    return drives()[static_cast<size_t>(kind * kEmuDrivesPerKind + index)].get();
}

tScriptFileDrive* tEmuDrives::GetScriptDrive(int32_t kind, int32_t index) const {
    auto* drive = static_cast<tEmuFileDrive*>(GetDrive(kind, index));
    return drive != nullptr ? drive->ScriptDrive.get() : nullptr;
}

// ---- tScriptEmuDrives ----

tScriptEmuDrives::tScriptEmuDrives(std::string prefix, tEmuDrives& drives)
    : tScriptObject(std::move(prefix)) {
    SetBorrowedNative(&drives);
}

template <int32_t Kind>
int64_t tScriptEmuDrives::GetCount() {
    return Drives() != nullptr ? Drives()->GetCount(Kind) : 0;
}

template <int32_t Kind>
void tScriptEmuDrives::SetCount(int64_t count) {
    tEmuDrives* drives = Drives();
    if (drives == nullptr) return;
    if (count < 0 || count > kEmuDrivesPerKind) RaiseCallError(*this, secIncorrectParameter);
    // Setting the present count again has to stop here, because tEmuDrives::SetCount would reopen
    // the images and drop their run state.
    if (count == drives->GetCount(Kind)) return;
    drives->SetCount(Kind, static_cast<int32_t>(count));
    EmuHost().UpdateDrivePanels(true);
}

void tScriptEmuDrives::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    using S = tScriptEmuDrives;
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&S::GetCount<dkFloppy>>("FDDCount"),
        ScriptSetter<&S::SetCount<dkFloppy>>("FDDCount"),
        ScriptGetter<&S::GetCount<dkHardDisk>>("HDDCount"),
        ScriptSetter<&S::SetCount<dkHardDisk>>("HDDCount"),
        ScriptGetter<&S::GetCount<dkROM>>("ROMCount"),
        ScriptSetter<&S::SetCount<dkROM>>("ROMCount"),
        ScriptGetter<&S::GetCount<dkCassette>>("CASCount"),
        ScriptSetter<&S::SetCount<dkCassette>>("CASCount"),
        ScriptGetter<&S::GetCount<dkCD>>("CDCount"),
        ScriptSetter<&S::SetCount<dkCD>>("CDCount"),
        ScriptGetter<&S::GetCount<dkProgram>>("PROGRAMCount"),
        ScriptSetter<&S::SetCount<dkProgram>>("PROGRAMCount"),
    };
    RegisterScriptMembers(state, *this, members);
}

// ---- the EMULIB import ----

void RegisterEmuDriveObjects(tNoxScriptState& state, tEmuDrives& drives) {
    // Both prefixes lead to the same drives, so a count set through one is read back through the
    // other.
    InstallScriptObject(state, std::make_unique<tScriptEmuDrives>("emuDrives.", drives));
    InstallScriptObject(state, std::make_unique<tScriptEmuDrives>("emu.Drives.", drives));
    static const char* const kArrayNames[kEmuDriveKindCount] = {"FDD", "HDD", "ROM", "CAS", "CD", "PROGRAM"};
    for (int32_t kind = 0; kind < kEmuDriveKindCount; ++kind) {
        auto array = std::make_unique<tNoxScriptMegaObjectArray>();
        array->SetDimensionCount(1);
        array->SetDimension(0, {0, kEmuDrivesPerKind});
        array->SetCount(kEmuDrivesPerKind);
        for (int32_t index = 0; index < kEmuDrivesPerKind; ++index) {
            tScriptFileDrive* drive = drives.GetScriptDrive(kind, index);
            if (drive == nullptr) continue;
            // The element's scope holds the global script drive without
            // owning it, and the drive's members, which the scope owns.
            // They are added when a script first reaches the element: a
            // machine uses few of its drives, and every compile that
            // imports the library builds all of them.
            std::shared_ptr<tNoxScriptState> scope(state.CreateChild(false));
            // The lambda keeps a bare pointer and may run long after this function has returned.
            // The pointer holds for the life of the tEmuDrives, whose slots are filled once and
            // not replaced.
            scope->SetPendingMembers([drive](tNoxScriptState& own) {
                AddFunctions(own, *drive);
                drive->RegisterMembers(own, 0);
            });
            tNoxScriptObjectCell* element = array->ElementAt(index);
            element->State = std::move(scope);
            element->StateOwner = true;
        }
        const std::string name = kArrayNames[kind];
        // The array is moved into the first variable, so the second name is made from the variable
        // that was kept. If none was kept, the second name is left out too.
        tNoxScriptVariable* kept = state.AddVariable("emuDrives." + name, std::move(array));
        if (kept != nullptr) state.AddVariable("emu.Drives." + name, *kept);
    }
}

} // namespace velmoran
