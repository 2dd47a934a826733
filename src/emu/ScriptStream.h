// Script streams: the raw-data objects scripts read and write ROM images,
// disk images, video memory and key queues through. tStream is the native
// stream shape; tMemStream the growable memory block the program's own
// streams are built on; tScriptStream the script-visible base with its
// little-endian members, and its two plain forms, the memory stream and the
// file stream ("MEMORYSTREAM", "FILESTREAM").
#pragma once

#include "emu/ScriptObject.h"
#include "machine/EmuFile.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoran {

// A native stream: a size and a position, which may stand beyond the size.
class tStream {
public:
    virtual ~tStream() = default;
    virtual int64_t GetSize() const = 0;
    // False when the size cannot be had.
    virtual bool SetSize(int64_t size) = 0;
    // The bytes transferred at the position, which advances by them.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    int64_t GetPosition() const { return position_; }
    void SetPosition(int64_t position) { position_ = position; }
    // The stream's bytes in place, when it keeps them in memory.
    virtual bool GetMemory(uint8_t*& memory, int64_t& size) {
        memory = nullptr;
        size = 0;
        return false;
    }

protected:
    int64_t position_ = 0;
};

class tMemStream : public tStream {
public:
    // What a 32-bit size field holds: writes and sizes beyond are refused.
    static constexpr int64_t kMaxSize = 0x7FFFFFFF;

    // Set on creation, by every write and size change; cleared by scripts.
    bool Changed = true;

    int64_t GetSize() const override { return size_; }
    // A negative size counts as 0; growing within the capacity only moves
    // the size, any other change makes the capacity exactly Size.
    bool SetSize(int64_t size) override;
    int64_t Read(void* buffer, int64_t count) override;
    // Grows the block by a sixteenth plus 1 KB beyond the end when it must.
    int64_t Write(const void* buffer, int64_t count) override;
    // Reallocates to exactly Capacity bytes (new ones zero); a capacity below
    // the size cuts the size and brings the position into it.
    bool SetCapacity(int64_t capacity);
    int64_t Capacity() const { return static_cast<int64_t>(block_.size()); }
    // The block and the size; false when the stream is empty.
    bool GetMemory(uint8_t*& memory, int64_t& size) override;

private:
    std::vector<uint8_t> block_; // Capacity bytes; those from the size on are zero
    int64_t size_ = 0;
};

// A file opened through tEmuFile.
class tFileStream : public tStream {
public:
    explicit tFileStream(std::unique_ptr<tEmuFile> file) : file_(std::move(file)) {}

    int64_t GetSize() const override { return file_->Size(); }
    bool SetSize(int64_t size) override { return file_->Resize(size); }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    tEmuFile& File() const { return *file_; }

private:
    std::unique_ptr<tEmuFile> file_;
};

class tScriptStream : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptStream)

    // Written since a script last cleared it; set when a stream is attached.
    bool Changed = true;
    bool CanResize = false; // "Size" may be assigned
    bool CanGrow = false;   // "Copy" may write past the end
    bool CanRead = false;
    bool CanWrite = false;
    bool CanSeek = false; // explicit positions allowed

    using tScriptObject::tScriptObject;

    tStream* Stream() const { return static_cast<tStream*>(Native()); }
    // Streams are attached only as tStream, so that Stream() may read them.
    template <typename T>
    requires std::derived_from<T, tStream>
    void SetNative(std::unique_ptr<T> stream) {
        tScriptObject::SetNative(std::unique_ptr<tStream>(std::move(stream)));
    }
    void SetBorrowedNative(tStream* stream) { tScriptObject::SetBorrowedNative(stream); }
    virtual bool GetMemory(uint8_t*& memory, int64_t& size);

    // Takes the six flags over with the native.
    void ShareNativeFrom(const tScriptObject& source) override;
    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    virtual bool GetChanged();
    virtual void SetChanged(bool changed);
    int64_t GetSize();
    virtual void SetSize(int64_t size);
    int64_t GetPos();
    virtual void SetPos(int64_t position);
    template <typename T>
    T GetValue(int64_t index);
    template <typename T>
    void SetValue(int64_t index, T value);
    int64_t ReadVariable(tNoxScriptItem& variable, std::optional<int64_t> position);
    int64_t WriteVariable(tNoxScriptItem& variable, std::optional<int64_t> position);
    int64_t Copy(tNoxScriptItem& source, std::optional<int64_t> count, std::optional<int64_t> sourcePosition);
    // "Text": at most Count bytes from Position as a string of characters,
    // ending before the first Stop character when one is given (a CP/M "$"
    // string); the position ends after the bytes taken and the stop.
    std::string ReadText(int64_t position, int64_t count, std::optional<std::string> stop);
    void SetBytes(int64_t position, tNoxScriptItem& values);

protected:
    // Clears the five capabilities and sets Changed.
    void AttachNative(void* native, tScriptNativeRelease release) override;
    // Places the stream for a fixed-width read or write at Index (negative:
    // the current position), or raises the member's error.
    virtual void PlaceForRead(int64_t index);
    virtual void PlaceForWrite(int64_t index);
    // The native stream, or error 40.
    tStream& NeedStream() const;
    // The storage of a number or Boolean variable that members read into
    // or write from in place; anything else raises "Incorrect parameter".
    void* NeedVariableStorage(tNoxScriptItem& item, int32_t& width) const;
    // The same for a member that stores into its first argument ("Read",
    // "Pop"): only a variable written as such qualifies. A constant or a
    // literal would change for every later use, an expression's value is
    // thrown away, and a variant would take bytes of a type it does not
    // hold; each raises "Incorrect parameter".
    void* NeedTargetVariableStorage(tNoxScriptItem& item, int32_t& width) const;
};

class tScriptMemoryStream : public tScriptStream {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptMemoryStream)

    // Starts over a new tMemStream of its own.
    tScriptMemoryStream();
    explicit tScriptMemoryStream(std::string prefix);

    tMemStream* MemStream() const { return dynamic_cast<tMemStream*>(Stream()); }
    bool GetMemory(uint8_t*& memory, int64_t& size) override;

    bool GetChanged() override;
    void SetChanged(bool changed) override;
    void SetSize(int64_t size) override;
    void SetPos(int64_t position) override;

protected:
    // Every capability.
    void AttachNative(void* native, tScriptNativeRelease release) override;
    void PlaceForRead(int64_t index) override;
    void PlaceForWrite(int64_t index) override;
};

class tScriptFileStream : public tScriptStream {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptFileStream)

    std::string FileName;

    // Starts over an empty memory stream, readable and seekable only.
    tScriptFileStream();
    explicit tScriptFileStream(std::string prefix);

    // For reading and writing with others kept from writing unless
    // ReadOnly, else (or when that is refused) for reading. False, with
    // nothing changed, when the file cannot be opened.
    bool OpenFile(const std::string& name, bool readOnly);
    // An empty memory stream takes the file's place.
    void CloseFile();

    void ShareNativeFrom(const tScriptObject& source) override;
    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members ----
    bool Open(tNoxScriptState& state, const std::string& name);
    void Close() { CloseFile(); }
    std::string GetFileName() { return FileName; }
    bool OpenPath(const std::string& path);

protected:
    // Readable and seekable only.
    void AttachNative(void* native, tScriptNativeRelease release) override;

private:
    bool IsOpenAs(const std::string& path) const;
};

// The dialect's stream modules: a new "MEMORYSTREAM" or "FILESTREAM" object
// (name trimmed, any letter case), installed into State with its members.
// False, with nothing installed, for any other name.
bool LoadStreamModule(tNoxScriptState& state, std::string_view name);
std::unique_ptr<tScriptObject> NewStreamModuleObject(std::string_view name);

} // namespace velmoran
