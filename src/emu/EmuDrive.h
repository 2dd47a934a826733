// Drives: the 24 slots (six kinds of up to four) into which the user loads
// image files and through which machine scripts read and write them. The
// image formats are the scripts' business: a drive opens the file, keeps it
// open, offers its bytes as a file stream with a few state flags, the file
// dialog's filters and, for disks, a geometry scripts fill. One global set,
// EmuDrives, lives for the whole program; a machine's config script decides
// how many drives of each kind it uses.
#pragma once

#include "emu/ScriptStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmoran {

enum tEmuDriveKind : int32_t {
    dkFloppy = 0,
    dkHardDisk = 1,
    dkROM = 2,
    dkCassette = 3,
    dkCD = 4,
    dkProgram = 5,
};

inline constexpr int32_t kEmuDriveKindCount = 6;
inline constexpr int32_t kEmuDrivesPerKind = 4;

class tScriptFileDrive;

class tEmuDrive {
public:
    bool Ready = false;    // an image is open and not empty
    bool Detected = false; // the emulated machine has noticed the medium
    int32_t Index = -1;    // 0-3 within its kind once the drive set places it
    // The image last loaded; kept through Unload and Reset so that it can
    // be reloaded.
    std::string FileName;
    bool Latched = false;                 // the door latch, kept by the user interface
    bool Accessed = false;                // the activity lamp
    std::vector<std::string> FilterNames; // file dialog filters, one per pair
    std::vector<std::string> Extensions;  // parallel to FilterNames
    bool DetectedReported = false;        // the script has assigned Detected since the last reset

    tEmuDrive() = default;
    virtual ~tEmuDrive() = default;
    tEmuDrive(const tEmuDrive&) = delete;
    tEmuDrive& operator=(const tEmuDrive&) = delete;

    virtual std::string GetFileName() const { return FileName; }
    // Unloads and forgets what the machine declared: flags, filters.
    virtual void Reset();
    // Clears what one run of the machine set; the image stays open.
    virtual void ResetRunState();
    // Loads an image (an empty name reloads the remembered one); true when
    // the drive is ready afterwards. A plain drive holds no image.
    virtual bool Load(const std::string& fileName);
    virtual bool Unload();

    void AddFileExt(const std::string& filterName, const std::string& extension);
    // The Index-th pair; false, with both emptied, outside the pairs.
    bool GetFileExt(int32_t index, std::string& filterName, std::string& extension) const;
};

class tEmuFileDrive : public tEmuDrive {
public:
    std::unique_ptr<tScriptFileDrive> ScriptDrive; // linked back through its Owner
    uint32_t Flags = 0;                            // stored freely by scripts

    void Reset() override;
    void ResetRunState() override;
    // Opens the image for reading and writing with others kept from
    // writing, or for reading when that is refused. A missing file changes
    // nothing; one that opens but is empty leaves the drive not ready.
    bool Load(const std::string& fileName) override;
    // Closes the image: every byte written is in the file by then.
    bool Unload() override;
};

// A disk's geometry: five values scripts set and read; the drive never
// computes with them.
class tEmuDiskDrive : public tEmuFileDrive {
public:
    uint32_t StartOffset = 0;
    uint32_t HeadCount = 0;
    uint32_t CylinderCount = 0;
    uint32_t SectorCount = 0;
    uint32_t SectorSize = 0;

    void Reset() override;
    void ResetRunState() override;

private:
    void clearGeometry();
};

class tFDDDrive final : public tEmuDiskDrive {};
class tHDDDrive final : public tEmuDiskDrive {};
class tCDDrive final : public tEmuDiskDrive {};
class tROMDrive final : public tEmuFileDrive {};
class tCASDrive final : public tEmuFileDrive {};
class tBINDrive final : public tEmuFileDrive {};

// The script face of a file drive: a file stream over the drive's image
// plus the drive's flags, path and dialog filters.
class tScriptFileDrive : public tScriptFileStream {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptFileDrive)

    // The drive this script drive belongs to; call-site copies share it.
    tEmuFileDrive* Owner = nullptr;

    using tScriptFileStream::tScriptFileStream;

    // Opens an image the way a drive holds it: reading and writing allowed
    // where the file and other holders allow, never growth by writing past
    // the end. False, with nothing changed, when the file cannot be opened.
    bool OpenImage(const std::string& path);

    void ShareNativeFrom(const tScriptObject& source) override;
    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    bool GetReady();
    bool GetUsable();
    int32_t GetIndex();
    bool GetLatched();
    void SetLatched(bool latched);
    bool GetDetected();
    void SetDetected(bool detected);
    bool GetAccessed();
    void SetAccessed(bool accessed);
    uint32_t GetFlags();
    void SetFlags(uint32_t flags);
    // With Full false only the folder, up to and including the last '/'.
    std::string GetPath(std::optional<bool> full);
    // One pair (FilterName, Extension) per extension given, in order.
    void AddFileExt(const std::string& filterName, const std::string& extension,
                    std::optional<std::string> extension2, std::optional<std::string> extension3,
                    std::optional<std::string> extension4, std::optional<std::string> extension5,
                    std::optional<std::string> extension6, std::optional<std::string> extension7,
                    std::optional<std::string> extension8);
};

class tScriptDiskDrive : public tScriptFileDrive {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptDiskDrive)
    using tScriptFileDrive::tScriptFileDrive;

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    template <uint32_t tEmuDiskDrive::*Field>
    uint32_t GetGeometry();
    template <uint32_t tEmuDiskDrive::*Field>
    void SetGeometry(uint32_t value);
    // Refused (error 12) when any value is negative; nothing is stored then.
    void SetCHS(int64_t cylinders, int64_t heads, int64_t sectors);

private:
    tEmuDiskDrive* Disk() const;
};

class tScriptFDDDrive final : public tScriptDiskDrive {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptFDDDrive)
    using tScriptDiskDrive::tScriptDiskDrive;
};
class tScriptHDDDrive final : public tScriptDiskDrive {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptHDDDrive)
    using tScriptDiskDrive::tScriptDiskDrive;
};
class tScriptCDDrive final : public tScriptDiskDrive {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptCDDrive)
    using tScriptDiskDrive::tScriptDiskDrive;
};
class tScriptROMDrive final : public tScriptFileDrive {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptROMDrive)
    using tScriptFileDrive::tScriptFileDrive;
};
class tScriptCASDrive final : public tScriptFileDrive {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptCASDrive)
    using tScriptFileDrive::tScriptFileDrive;
};
class tScriptBINDrive final : public tScriptFileDrive {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptBINDrive)
    using tScriptFileDrive::tScriptFileDrive;
};

// The drive set. Kind arguments are tEmuDriveKind values; others find
// nothing.
class tEmuDrives {
public:
    // The 24 drives with their script drives are made, all reset, when the
    // set is first used: a program that builds no machine never makes them.
    constexpr tEmuDrives() = default;
    // Unloads every drive, so each image is closed with all its bytes.
    ~tEmuDrives();
    tEmuDrives(const tEmuDrives&) = delete;
    tEmuDrives& operator=(const tEmuDrives&) = delete;

    // Every drive reset and every count 0: a new machine is being chosen.
    void ResetAll();
    // Clears the per-run flags of every drive; called when a run is
    // prepared and when it stops.
    void ResetRunState();
    int32_t GetCount(int32_t kind) const;
    // Count is capped at 4; the first Count drives of the kind reload their
    // remembered images, the others are unloaded.
    void SetCount(int32_t kind, int32_t count);
    // Null outside the kinds and indexes 0-3.
    tEmuDrive* GetDrive(int32_t kind, int32_t index) const;
    tScriptFileDrive* GetScriptDrive(int32_t kind, int32_t index) const;

private:
    using tDriveArray = std::array<std::unique_ptr<tEmuFileDrive>, kEmuDriveKindCount * kEmuDrivesPerKind>;
    // The drives, made on first use by whichever thread asks first.
    tDriveArray& drives() const;

    mutable tDriveArray drives_{};
    mutable std::once_flag made_;
    std::array<uint8_t, kEmuDriveKindCount> counts_ = {};
};

// The program's one drive set.
extern tEmuDrives EmuDrives;

// The script face of the drive set: a count member per kind ("FDDCount" ...
// "PROGRAMCount"); assigning one outside 0-4 is error 12, and a change
// reloads the drives and rebuilds the main window's drive panels.
class tScriptEmuDrives : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptEmuDrives)

    tScriptEmuDrives() = default;
    // Over Drives, which the caller keeps alive.
    tScriptEmuDrives(std::string prefix, tEmuDrives& drives);

    tEmuDrives* Drives() const { return static_cast<tEmuDrives*>(Native()); }
    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    template <int32_t Kind>
    int64_t GetCount();
    template <int32_t Kind>
    void SetCount(int64_t count);
};

// What the "EMULIB" import adds of the drives to State: the drive-set object
// under the prefixes "emuDrives." and "emu.Drives.", and per kind a four-element
// object array ("emuDrives.FDD" ... "emuDrives.PROGRAM", the same arrays again
// as "emu.Drives.FDD" ...) whose element I carries drive I's members.
void RegisterEmuDriveObjects(tNoxScriptState& state, tEmuDrives& drives = EmuDrives);

} // namespace velmoran
