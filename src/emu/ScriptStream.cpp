/*
 * Implements byte streams over memory and files, and the script objects that wrap them. tMemStream
 * and tFileStream move the bytes and keep the position; tScriptStream adds the script members, the
 * permission flags and the errors. A member typically fetches the stream with NeedStream, tests
 * the permissions, checks its arguments, and only then moves the position or transfers data.
 * Attaching a stream clears the permissions, and the subclass grants its own afterwards. File
 * objects hold an empty memory stream while no file is open, so there is a stream to ask in that
 * state too. The functions at the end create and install these objects by module name.
 */
#include "emu/ScriptStream.h"

#include "script/core/NoxScriptError.h"
#include "script/ops/NoxScriptOpElement.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptVariant.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace velmoran {

static_assert(std::endian::native == std::endian::little,
              "stream values are stored little-endian as they are");

// ---- tMemStream ----

bool tMemStream::SetCapacity(int64_t capacity) {
    capacity = std::clamp<int64_t>(capacity, 0, kMaxSize);
    try {
        const bool shrinking = capacity < Capacity();
        block_.resize(static_cast<size_t>(capacity));
        // Resizing a vector downwards keeps its allocation, so the memory is given back by a
        // separate request.
        if (shrinking) block_.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (capacity < size_) {
        size_ = capacity;
        position_ = std::clamp<int64_t>(position_, 0, size_);
    }
    return true;
}

// A negative size counts as 0. Growth within the capacity just moves the end; other changes resize
// the block. As shrinking cuts the block too, growing again later brings in zeros and not the old
// bytes.
bool tMemStream::SetSize(int64_t size) {
    size = std::max<int64_t>(size, 0);
    if (size > kMaxSize) return false;
    if (size > size_ && size <= Capacity()) {
        size_ = size;
    } else if (size != size_) {
        if (!SetCapacity(size)) return false;
        size_ = size;
    }
    Changed = true;
    return true;
}

int64_t tMemStream::Read(void* buffer, int64_t count) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With size 10, position 8 and count 5 this gives 2; a position past the end gives
    // 0.
    const int64_t available = std::clamp<int64_t>(size_ - position_, 0, std::max<int64_t>(count, 0));
    if (available == 0) return 0;
    std::memcpy(buffer, block_.data() + position_, static_cast<size_t>(available));
    position_ += available;
    return available;
}

int64_t tMemStream::Write(const void* buffer, int64_t count) {
    if (count <= 0 || position_ < 0) return 0;
    const int64_t end = position_ + count;
    // Past what the size holds nothing is written, rather than a part.
    if (end > kMaxSize) return 0;
    if (end > size_) {
        // Some room is added beyond the need so that a run of small appends does not reallocate
        // each time: an end of 1600 asks for 1600 + 100 + 1024 = 2724 bytes. If that fails,
        // nothing has changed yet.
        if (end > Capacity() && !SetCapacity(std::min(end + end / 16 + 1024, kMaxSize))) return 0;
        size_ = end;
    }
    std::memcpy(block_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    Changed = true;
    return count;
}

// Hands out the block itself, not a copy. The pointer holds only until the block is next resized,
// which a write past the capacity can do.
bool tMemStream::GetMemory(uint8_t*& memory, int64_t& size) {
    memory = size_ > 0 ? block_.data() : nullptr;
    size = size_;
    return size_ > 0;
}

// ---- tFileStream ----

int64_t tFileStream::Read(void* buffer, int64_t count) {
    const int64_t done = file_->ReadAt(position_, buffer, count);
    position_ += done;
    return done;
}

int64_t tFileStream::Write(const void* buffer, int64_t count) {
    const int64_t done = file_->WriteAt(position_, buffer, count);
    position_ += done;
    return done;
}

// ---- tScriptStream ----

void tScriptStream::AttachNative(void* native, tScriptNativeRelease release) {
    tScriptObject::AttachNative(native, release);
    CanResize = CanGrow = CanRead = CanWrite = CanSeek = false;
    Changed = true;
}

// The permissions are kept in the script object and not in the stream, so whoever takes over a
// stream has to copy them as well. Sharing with itself leaves the flags alone.
void tScriptStream::ShareNativeFrom(const tScriptObject& source) {
    tScriptObject::ShareNativeFrom(source);
    if (const auto* stream = dynamic_cast<const tScriptStream*>(&source);
        stream != nullptr && stream != this) {
        Changed = stream->Changed;
        CanResize = stream->CanResize;
        CanGrow = stream->CanGrow;
        CanRead = stream->CanRead;
        CanWrite = stream->CanWrite;
        CanSeek = stream->CanSeek;
    }
}

// The answer for streams without directly reachable memory. Both outputs are cleared so that a
// caller does not go on with stale values.
bool tScriptStream::GetMemory(uint8_t*& memory, int64_t& size) {
    memory = nullptr;
    size = 0;
    return false;
}

// The members that cannot do without a stream come through here, and the reference is valid only
// because RaiseCallError does not return. GetSize and GetPos answer 0 instead.
tStream& tScriptStream::NeedStream() const {
    tStream* stream = Stream();
    if (stream == nullptr) RaiseCallError(*this, secForbiddenOperation);
    return *stream;
}

bool tScriptStream::GetChanged() { return Changed; }
void tScriptStream::SetChanged(bool changed) { Changed = changed; }

int64_t tScriptStream::GetSize() { return Stream() != nullptr ? Stream()->GetSize() : 0; }

void tScriptStream::SetSize(int64_t size) {
    tStream& stream = NeedStream();
    // An unchanged size is accepted even without CanResize, and it leaves the position where it
    // is.
    if (size == stream.GetSize()) return;
    if (!CanResize) RaiseCallError(*this, secForbiddenOperation);
    if (size < 0) RaiseCallError(*this, secIncorrectParameter);
    // Set before the attempt, so a resize that fails still marks the object as changed.
    Changed = true;
    if (!stream.SetSize(size)) RaiseCallError(*this, secIncorrectParameter);
    stream.SetPosition(0);
}

int64_t tScriptStream::GetPos() { return Stream() != nullptr ? Stream()->GetPosition() : 0; }

void tScriptStream::SetPos(int64_t position) {
    tStream& stream = NeedStream();
    if (!CanSeek) RaiseCallError(*this, secForbiddenOperation);
    // The size itself is a valid position: it is the end, where a write can append.
    if (position < 0 || position > stream.GetSize()) RaiseCallError(*this, secIncorrectParameter);
    stream.SetPosition(position);
}

// A negative index means the current position, which needs no CanSeek, so streams that cannot seek
// can still be read in order. Only the first byte is checked against the size; GetValue catches a
// value that runs past the end.
void tScriptStream::PlaceForRead(int64_t index) {
    tStream& stream = NeedStream();
    if (!CanRead) RaiseCallError(*this, secForbiddenOperation);
    if (index < 0) return;
    if (!CanSeek) RaiseCallError(*this, secForbiddenOperation);
    if (index >= stream.GetSize()) RaiseCallError(*this, secIncorrectIndex);
    stream.SetPosition(index);
}

void tScriptStream::PlaceForWrite(int64_t index) {
    tStream& stream = NeedStream();
    if (!CanWrite) RaiseCallError(*this, secForbiddenOperation);
    if (index < 0) return;
    if (!CanSeek) RaiseCallError(*this, secForbiddenOperation);
    if (index >= stream.GetSize()) RaiseCallError(*this, secIncorrectIndex);
    stream.SetPosition(index);
}

// With size 10, a Dword at index 8 passes PlaceForRead, but only 2 of its 4 bytes can be read, so
// secIncorrectIndex is raised instead of returning half a value. PlaceForRead has already made
// sure that the stream exists.
template <typename T>
T tScriptStream::GetValue(int64_t index) {
    PlaceForRead(index);
    T value{};
    if (Stream()->Read(&value, sizeof(T)) != static_cast<int64_t>(sizeof(T)))
        RaiseCallError(*this, secIncorrectIndex);
    return value;
}

// The value goes out in memory order, so the Word 0x1234 is stored as 0x34, 0x12.
template <typename T>
void tScriptStream::SetValue(int64_t index, T value) {
    PlaceForWrite(index);
    Changed = true;
    if (Stream()->Write(&value, sizeof(T)) != static_cast<int64_t>(sizeof(T)))
        RaiseCallError(*this, secIncorrectIndex);
}

// Returns where the variable's raw value lies and sets width to its bytes. The type test relies on
// the codes from tcSigned to tcBoolean being contiguous, and it must follow GetVariableStorage,
// which fills in typeCode and width. Arrays are refused.
void* tScriptStream::NeedVariableStorage(tNoxScriptItem& item, int32_t& width) const {
    auto* variable = dynamic_cast<tNoxScriptVariable*>(&item);
    void* address = nullptr;
    uint8_t typeCode = tcNone;
    if (variable == nullptr || variable->IsArray() ||
        !GetVariableStorage(*variable, address, width, typeCode) || typeCode < tcSigned ||
        typeCode > tcBoolean || width <= 0)
        RaiseCallError(*this, secIncorrectParameter);
    return address;
}

// Stricter than NeedVariableStorage because Read stores into the item: x or a[3] will do, but with
// x + 1 the bytes would land in a temporary and be lost. Write only takes the value, so it uses
// the looser test.
void* tScriptStream::NeedTargetVariableStorage(tNoxScriptItem& item, int32_t& width) const {
    // The call's own argument tells a variable or an array element from an
    // expression: all arrive as a variable once evaluated.
    const tNoxScriptFunction* call = CallSlotRef != nullptr ? *CallSlotRef : nullptr;
    const tNoxScriptItem* written = call != nullptr ? call->GetParamItem(0) : nullptr;
    const auto* variable = dynamic_cast<const tNoxScriptVariable*>(written);
    const bool namesStorage = (variable != nullptr && !variable->IsConstant()) ||
                              dynamic_cast<const tNoxScriptOpArrayITEM*>(written) != nullptr;
    const auto* passed = dynamic_cast<const tNoxScriptVariable*>(&item);
    if (!namesStorage || passed == nullptr || passed->IsConstant() || passed->ValueKind == vkVariant)
        RaiseCallError(*this, secIncorrectParameter);
    return NeedVariableStorage(item, width);
}

// Returns the number of bytes read. A position outside the stream gives 0 rather than an error,
// and the variable is checked before the position moves. Near the end fewer bytes than the
// variable's width may arrive.
int64_t tScriptStream::ReadVariable(tNoxScriptItem& variable, std::optional<int64_t> position) {
    tStream& stream = NeedStream();
    if (!CanRead) RaiseCallError(*this, secForbiddenOperation);
    int32_t width = 0;
    void* storage = NeedTargetVariableStorage(variable, width);
    if (position) {
        if (!CanSeek) RaiseCallError(*this, secForbiddenOperation);
        if (*position < 0 || *position >= stream.GetSize()) return 0;
        stream.SetPosition(*position);
    }
    return stream.Read(storage, width);
}

int64_t tScriptStream::WriteVariable(tNoxScriptItem& variable, std::optional<int64_t> position) {
    tStream& stream = NeedStream();
    if (!CanWrite) RaiseCallError(*this, secForbiddenOperation);
    int32_t width = 0;
    void* storage = NeedVariableStorage(variable, width);
    if (position) {
        if (!CanSeek) RaiseCallError(*this, secForbiddenOperation);
        // The end itself is allowed here, unlike in ReadVariable, so that a write can append.
        if (*position < 0 || *position > stream.GetSize()) return 0;
        stream.SetPosition(*position);
    }
    Changed = true;
    return stream.Write(storage, width);
}

// Reads up to count bytes, ending early at the stop character or at the end of the stream. The
// stop character must be exactly one byte and is not part of the result.
std::string tScriptStream::ReadText(int64_t position, int64_t count, std::optional<std::string> stop) {
    tStream& stream = NeedStream();
    if (!CanRead || !CanSeek) RaiseCallError(*this, secForbiddenOperation);
    if (position < 0 || count < 0 || (stop && stop->size() != 1))
        RaiseCallError(*this, secIncorrectParameter);
    std::string text;
    if (position >= stream.GetSize()) return text;
    stream.SetPosition(position);
    // In chunks: a short string far from the end reads little.
    char chunk[256];
    while (count > 0) {
        const int64_t asked = std::min<int64_t>(count, sizeof chunk);
        const int64_t got = stream.Read(chunk, asked);
        if (got <= 0) break;
        const void* found = stop ? std::memchr(chunk, (*stop)[0], static_cast<size_t>(got)) : nullptr;
        if (found != nullptr) {
            text.append(chunk, static_cast<size_t>(static_cast<const char*>(found) - chunk));
            // The chunk has usually been read beyond the stop character, so the position is put
            // back to just after it. Reading "AB;CD" from position 10 with ";" as stop gives "AB"
            // and leaves the position at 10 + 2 + 1 = 13.
            stream.SetPosition(position + static_cast<int64_t>(text.size()) + 1);
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
        count -= got;
        if (got < asked) break;
    }
    return text;
}

// Copies from another stream object, or from this one, to the current position and returns the
// bytes copied. Without a count it runs to the end of the source; without a source position, or
// with a negative one, it starts at the source's current position.
int64_t tScriptStream::Copy(tNoxScriptItem& source, std::optional<int64_t> count,
                            std::optional<int64_t> sourcePosition) {
    if (!CanWrite) RaiseCallError(*this, secForbiddenOperation);
    tStream& target = NeedStream();
    tNoxScriptItem* item = &source;
    if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(item)) item = reference->Target();
    const auto* from = dynamic_cast<const tScriptStream*>(item);
    if (from == nullptr || !from->CanRead || from->Stream() == nullptr)
        RaiseCallError(*this, secIncorrectParameter);
    tStream& origin = *from->Stream();
    const int64_t originSize = origin.GetSize();
    if (originSize <= 0) return 0;

    // Read before the source is positioned below, because both may be the same stream and share
    // one position.
    const int64_t destination = target.GetPosition();
    int64_t start = origin.GetPosition();
    // A position past the end is moved to the last byte, which exists because an empty source has
    // returned above.
    if (sourcePosition && *sourcePosition >= 0) start = std::min(*sourcePosition, originSize - 1);
    int64_t length = count ? *count : originSize - start;
    origin.SetPosition(start);
    // With a target of 100 bytes, a destination of 90 and a length of 20, only 10 bytes are
    // copied.
    if (!CanGrow) length = std::min(length, target.GetSize() - destination);
    // What the source lacks would come short anyway; knowing the true span
    // first lets an overlapping copy pick its direction.
    length = std::min(length, originSize - start);
    if (length <= 0) return 0;
    Changed = true;

    // Within one stream the bytes behave as memmove moves them: when the
    // source lies before an overlapping destination the chunks go from
    // the end backwards.
    const bool backward = &origin == &target && start < destination && destination < start + length;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(length, 65536)));
    int64_t copied = 0;
    for (int64_t done = 0; done < length;) {
        const int64_t chunk = std::min<int64_t>(static_cast<int64_t>(buffer.size()), length - done);
        const int64_t offset = backward ? length - done - chunk : done;
        // Both positions are set anew for each chunk: within one stream the read and the write
        // move the same position.
        origin.SetPosition(start + offset);
        const int64_t got = origin.Read(buffer.data(), chunk);
        target.SetPosition(destination + offset);
        const int64_t put = target.Write(buffer.data(), got);
        copied += put;
        done += chunk;
        // A short read or write ends the copy, and the bytes moved so far are still counted.
        if (put < chunk) break;
    }
    // Only a complete copy leaves both positions at the ends of their spans. Within one stream the
    // second call decides, so the position ends up after the destination.
    if (copied == length) {
        origin.SetPosition(start + length);
        target.SetPosition(destination + length);
    }
    return copied;
}

// Writes a one-dimensional array of numbers, or of variants holding single numbers, as bytes. All
// elements are converted before the position moves, so one of the wrong type leaves the stream
// untouched.
void tScriptStream::SetBytes(int64_t position, tNoxScriptItem& values) {
    tStream& stream = NeedStream();
    if (!CanWrite) RaiseCallError(*this, secForbiddenOperation);
    if (position >= 0) {
        if (!CanSeek) RaiseCallError(*this, secForbiddenOperation);
        if (position >= stream.GetSize()) RaiseCallError(*this, secIncorrectIndex);
    }
    std::vector<uint8_t> bytes;
    const auto* variable = dynamic_cast<const tNoxScriptVariable*>(&values);
    if (variable == nullptr || !variable->IsArray() || variable->GetDimensionCount() > 1)
        RaiseCallError(*this, secIncompatibleTypes);
    const int32_t count = variable->GetCount();
    if (const auto* numbers = dynamic_cast<const tNoxScriptNumber*>(variable)) {
        // Only the low 8 bits are kept: 300 becomes 44 and -1 becomes 255.
        for (int32_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(numbers->GetInt64At(i)));
    } else if (const auto* variants = dynamic_cast<const tNoxScriptVariant*>(variable)) {
        for (int32_t i = 0; i < count; ++i) {
            const auto* number = dynamic_cast<const tNoxScriptNumber*>(variants->GetValueAt(i));
            if (number == nullptr || number->IsArray()) RaiseCallError(*this, secIncompatibleTypes);
            bytes.push_back(static_cast<uint8_t>(number->GetInt64()));
        }
    } else {
        RaiseCallError(*this, secIncompatibleTypes);
    }
    if (position >= 0) stream.SetPosition(position);
    Changed = true;
    const auto size = static_cast<int64_t>(bytes.size());
    // An empty array writes nothing, though the position has been set and the object marked as
    // changed.
    if (size > 0 && stream.Write(bytes.data(), size) != size) RaiseCallError(*this, secIncorrectIndex);
}

void tScriptStream::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    // The -1 given with the indexed members is the value that PlaceForRead, PlaceForWrite and
    // SetBytes take as the current position. SetSize and GetChanged are virtual, so overrides are
    // reached through these entries.
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tScriptStream::GetChanged>("Changed"),
        ScriptSetter<&tScriptStream::SetChanged>("Changed"),
        ScriptGetter<&tScriptStream::GetSize>("Size"),
        ScriptSetter<&tScriptStream::SetSize>("Size"),
        ScriptGetter<&tScriptStream::GetPos>("Pos"),
        ScriptSetter<&tScriptStream::SetPos>("Pos"),
        ScriptGetter<&tScriptStream::GetValue<uint8_t>>("Byte", {-1}),
        ScriptSetter<&tScriptStream::SetValue<uint8_t>>("Byte", {-1}),
        ScriptGetter<&tScriptStream::GetValue<uint16_t>>("Word", {-1}),
        ScriptSetter<&tScriptStream::SetValue<uint16_t>>("Word", {-1}),
        ScriptGetter<&tScriptStream::GetValue<uint32_t>>("Dword", {-1}),
        ScriptSetter<&tScriptStream::SetValue<uint32_t>>("Dword", {-1}),
        ScriptGetter<&tScriptStream::GetValue<int64_t>>("Int64", {-1}),
        ScriptSetter<&tScriptStream::SetValue<int64_t>>("Int64", {-1}),
        ScriptFunction<&tScriptStream::ReadVariable>("Read"),
        ScriptFunction<&tScriptStream::WriteVariable>("Write"),
        ScriptFunction<&tScriptStream::Copy>("Copy"),
        ScriptFunction<&tScriptStream::ReadText>("Text"),
        ScriptSetter<&tScriptStream::SetBytes>("Bytes", {-1}),
    };
    RegisterScriptMembers(state, *this, members);
}

// ---- tScriptMemoryStream ----

tScriptMemoryStream::tScriptMemoryStream() { SetNative(std::make_unique<tMemStream>()); }

tScriptMemoryStream::tScriptMemoryStream(std::string prefix) : tScriptStream(std::move(prefix)) {
    SetNative(std::make_unique<tMemStream>());
}

// Grants everything once the base has cleared the flags. SetPos, PlaceForRead and PlaceForWrite
// below rely on this and test no permissions.
void tScriptMemoryStream::AttachNative(void* native, tScriptNativeRelease release) {
    tScriptStream::AttachNative(native, release);
    CanResize = CanGrow = CanRead = CanWrite = CanSeek = true;
}

bool tScriptMemoryStream::GetMemory(uint8_t*& memory, int64_t& size) {
    if (Stream() == nullptr) return tScriptStream::GetMemory(memory, size);
    return Stream()->GetMemory(memory, size);
}

// Two flags count: this object's own, and the one tMemStream sets when it is written or resized
// without going through the script members.
bool tScriptMemoryStream::GetChanged() {
    const tMemStream* stream = MemStream();
    return Changed || (stream != nullptr && stream->Changed);
}

// Both flags must be set together; clearing only one could leave GetChanged answering true.
void tScriptMemoryStream::SetChanged(bool changed) {
    Changed = changed;
    if (tMemStream* stream = MemStream()) stream->Changed = changed;
}

// Unlike the base version this does not rewind: tMemStream keeps the position and pulls it back
// only if the data shrinks below it. The change is recorded in the stream's own flag.
void tScriptMemoryStream::SetSize(int64_t size) {
    tStream& stream = NeedStream();
    if (!CanResize) RaiseCallError(*this, secForbiddenOperation);
    if (size < 0 || !stream.SetSize(size)) RaiseCallError(*this, secIncorrectParameter);
}

void tScriptMemoryStream::SetPos(int64_t position) {
    tStream& stream = NeedStream();
    if (position < 0 || position > stream.GetSize()) RaiseCallError(*this, secIncorrectParameter);
    stream.SetPosition(position);
}

void tScriptMemoryStream::PlaceForRead(int64_t index) {
    tStream& stream = NeedStream();
    if (index < 0) return;
    if (index >= stream.GetSize()) RaiseCallError(*this, secIncorrectIndex);
    stream.SetPosition(index);
}

void tScriptMemoryStream::PlaceForWrite(int64_t index) {
    tStream& stream = NeedStream();
    if (index < 0) return;
    // Writing at the end appends.
    if (index > stream.GetSize()) RaiseCallError(*this, secIncorrectIndex);
    stream.SetPosition(index);
}

// ---- tScriptFileStream ----

tScriptFileStream::tScriptFileStream() { SetNative(std::make_unique<tMemStream>()); }

tScriptFileStream::tScriptFileStream(std::string prefix) : tScriptStream(std::move(prefix)) {
    SetNative(std::make_unique<tMemStream>());
}

// Reading and seeking are all that is granted here; OpenFile adds the rest for a writable file.
// With no file open, writes are therefore refused and the size is 0.
void tScriptFileStream::AttachNative(void* native, tScriptNativeRelease release) {
    tScriptStream::AttachNative(native, release);
    CanRead = CanSeek = true;
}

void tScriptFileStream::ShareNativeFrom(const tScriptObject& source) {
    tScriptStream::ShareNativeFrom(source);
    if (const auto* file = dynamic_cast<const tScriptFileStream*>(&source); file != nullptr && file != this)
        FileName = file->FileName;
}

// The new file is opened before the old stream is replaced, so a failure leaves the present file
// attached.
bool tScriptFileStream::OpenFile(const std::string& name, bool readOnly) {
    auto file = std::make_unique<tEmuFile>();
    if (!file->Open(name, readOnly)) return false;
    // Asked now because the file is moved into the stream on the next line.
    const bool writable = file->Writable();
    SetNative(std::make_unique<tFileStream>(std::move(file)));
    FileName = name;
    // Has to follow SetNative, since attaching a stream resets the permissions.
    CanResize = CanGrow = CanWrite = writable;
    return true;
}

// An empty memory stream takes the file's place, so later calls still find a stream. Clearing the
// name keeps IsOpenAs from matching a file that is no longer open.
void tScriptFileStream::CloseFile() {
    SetNative(std::make_unique<tMemStream>());
    FileName.clear();
}

// Compares without regard to case, so "Disk.IMG" matches "DISK.img". An empty or blank FileName
// matches nothing. The lengths must agree first, as std::equal walks path without knowing its end.
bool tScriptFileStream::IsOpenAs(const std::string& path) const {
    if (FileName.find_first_not_of(' ') == std::string::npos || FileName.size() != path.size()) return false;
    return std::equal(FileName.begin(), FileName.end(), path.begin(), [](char a, char b) {
        // toupper is undefined for negative values, which a plain char above 127 can have.
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

// Looks the name up through the state and asks for write access. A name that is not found raises
// an error, while a file that cannot be opened gives false. If the file is already open, its
// stream and position are kept.
bool tScriptFileStream::Open(tNoxScriptState& state, const std::string& name) {
    std::string path;
    int64_t size = 0;
    if (!state.FindFile(name, path, size)) RaiseCallFileNotFound(name);
    if (IsOpenAs(path)) return true;
    return OpenFile(path, false);
}

// Takes the path as it stands and asks for reading only. A missing path or one that is not a
// regular file gives false, with no error raised.
bool tScriptFileStream::OpenPath(const std::string& path) {
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (IsOpenAs(path)) return true;
    return OpenFile(path, true);
}

void tScriptFileStream::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptStream::RegisterMembers(state, reserved);
    static const std::vector<tScriptMember> members = {
        ScriptFunction<&tScriptFileStream::Open>("Open"),
        ScriptProcedure<&tScriptFileStream::Close>("Close"),
        ScriptGetter<&tScriptFileStream::GetFileName>("FileName"),
        ScriptFunction<&tScriptFileStream::OpenPath>("OpenPath"),
    };
    RegisterScriptMembers(state, *this, members);
}

// ---- modules ----

std::unique_ptr<tScriptObject> NewStreamModuleObject(std::string_view name) {
    // Spaces around the name are trimmed and case is ignored. An unknown name gives null, which
    // LoadStreamModule reports as false.
    std::string key(NoxScriptTrimName(name));
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key == "MEMORYSTREAM") return std::make_unique<tScriptMemoryStream>();
    if (key == "FILESTREAM") return std::make_unique<tScriptFileStream>();
    return nullptr;
}

// Ownership of the new object passes to InstallScriptObject; the result is true only if it was
// both created and installed.
bool LoadStreamModule(tNoxScriptState& state, std::string_view name) {
    std::unique_ptr<tScriptObject> object = NewStreamModuleObject(name);
    return object != nullptr && InstallScriptObject(state, std::move(object)) != nullptr;
}

} // namespace velmoran
