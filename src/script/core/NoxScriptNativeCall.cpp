#include "script/core/NoxScriptNativeCall.h"

#include "base/RegularFile.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptHost.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <ffi.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace velmoran {

namespace {

struct tDirectStorage {
    void* Address = nullptr;
    int32_t Width = 0;
    uint8_t TypeCode = tcNone;
};

bool QueryStorage(const tNoxScriptItem* item, tDirectStorage& storage) {
    const tNoxScriptVariable* variable = item != nullptr ? AsVariable(*item) : nullptr;
    return variable != nullptr &&
           GetVariableStorage(*variable, storage.Address, storage.Width, storage.TypeCode) &&
           storage.TypeCode >= tcSigned && storage.TypeCode <= tcBoolean;
}

int32_t RoundToSlot(int32_t width) { return (width + 3) & ~3; }

bool PassesAddress(tNoxScriptParamMode mode) { return mode == pmByRef || mode == pmByAddress; }

ffi_type* ValueType(const tDirectStorage& storage) {
    if (storage.TypeCode == tcFloat) {
        switch (storage.Width) {
        case 4: return &ffi_type_float;
        case 8: return &ffi_type_double;
        default: return &ffi_type_longdouble;
        }
    }
    const bool isSigned = storage.TypeCode == tcSigned;
    switch (storage.Width) {
    case 1: return isSigned ? &ffi_type_sint8 : &ffi_type_uint8;
    case 2: return isSigned ? &ffi_type_sint16 : &ffi_type_uint16;
    case 4: return isSigned ? &ffi_type_sint32 : &ffi_type_uint32;
    default: return isSigned ? &ffi_type_sint64 : &ffi_type_uint64;
    }
}

ffi_type* ResultType(tNoxScriptResultCode code) {
    switch (code) {
    case rcInt8: return &ffi_type_uint8;
    case rcInt16: return &ffi_type_uint16;
    case rcInt32: return &ffi_type_uint32;
    case rcInt64: return &ffi_type_uint64;
    case rcSingle: return &ffi_type_float;
    case rcDouble: return &ffi_type_double;
    default: return &ffi_type_void;
    }
}

} // namespace

int32_t NoxScriptFrameSlot(const tNoxScriptVariable& variable, tNoxScriptParamMode mode) {
    tDirectStorage storage;
    if (!QueryStorage(&variable, storage)) return 0;
    return PassesAddress(mode) ? 4 : RoundToSlot(storage.Width);
}

tNoxScriptResultCode NoxScriptResultCodeOf(const tNoxScriptItem* resultItem, tNoxScriptLocator at) {
    if (resultItem == nullptr) return rcNone;
    tDirectStorage storage;
    if (!QueryStorage(resultItem, storage) || storage.Width > 8) RaiseSyntaxError(secIllegalParameter, at);
    if (storage.TypeCode == tcFloat) {
        if (storage.Width == 4) return rcSingle;
        if (storage.Width == 8) return rcDouble;
        RaiseSyntaxError(secIllegalParameter, at);
    }
    return static_cast<tNoxScriptResultCode>(4 * storage.Width);
}

void* NoxScriptResultStore(const tNoxScriptItem* resultItem) {
    tDirectStorage storage;
    return QueryStorage(resultItem, storage) ? storage.Address : nullptr;
}

// ---- the prepared call ----

struct tNoxScriptNativeSignature::tImpl {
    ffi_cif Cif{};
    std::vector<ffi_type*> Types;
    // Per argument: where libffi reads it. By value that is the variable's
    // storage; by address it is the cell in Addresses holding that storage.
    std::vector<void*> Values;
    std::vector<void*> Addresses;
};

tNoxScriptNativeSignature::tNoxScriptNativeSignature(const std::vector<tParam>& params,
                                                     const tNoxScriptItem* resultItem, tNoxScriptLocator at)
    : impl_(std::make_unique<tImpl>()) {
    const size_t count = params.size();
    impl_->Types.resize(count);
    impl_->Values.resize(count);
    impl_->Addresses.resize(count);
    for (size_t index = 0; index < count; ++index) {
        const tParam& param = params[index];
        tDirectStorage storage;
        if (!QueryStorage(param.Variable, storage)) RaiseSyntaxError(secIllegalParameter, param.Variable, at);
        const bool byAddress = PassesAddress(param.Mode);
        frameSize_ += byAddress ? 4 : RoundToSlot(storage.Width);
        if (frameSize_ > kNoxScriptMaxFrameSize) RaiseSyntaxError(secTooManyParameters, param.Variable, at);
        if (byAddress) {
            impl_->Types[index] = &ffi_type_pointer;
            impl_->Addresses[index] = storage.Address;
            impl_->Values[index] = &impl_->Addresses[index];
        } else {
            impl_->Types[index] = ValueType(storage);
            impl_->Values[index] = storage.Address;
        }
    }
    resultCode_ = NoxScriptResultCodeOf(resultItem, at);
    if (ffi_prep_cif(&impl_->Cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), ResultType(resultCode_),
                     impl_->Types.data()) != FFI_OK)
        RaiseSyntaxError(secIllegalParameter, at);
}

tNoxScriptNativeSignature::~tNoxScriptNativeSignature() = default;

void tNoxScriptNativeSignature::Call(void* code, void* resultStore) noexcept {
    // libffi widens integer results to a full register.
    alignas(16) unsigned char returned[16] = {};
    ffi_call(&impl_->Cif, reinterpret_cast<void (*)()>(code), returned, impl_->Values.data());
    if (resultStore == nullptr) return;
    switch (resultCode_) {
    case rcInt8:
        *static_cast<uint8_t*>(resultStore) = static_cast<uint8_t>(*reinterpret_cast<ffi_arg*>(returned));
        break;
    case rcInt16:
        *static_cast<uint16_t*>(resultStore) = static_cast<uint16_t>(*reinterpret_cast<ffi_arg*>(returned));
        break;
    case rcInt32:
        *static_cast<uint32_t*>(resultStore) = static_cast<uint32_t>(*reinterpret_cast<ffi_arg*>(returned));
        break;
    case rcInt64: std::memcpy(resultStore, returned, 8); break;
    case rcSingle: std::memcpy(resultStore, returned, 4); break;
    case rcDouble: std::memcpy(resultStore, returned, 8); break;
    default: break;
    }
}

// ---- shared libraries ----

namespace {

struct tDllCache {
    std::mutex Lock;
    std::unordered_map<std::string, void*> Handles; // by ScriptPathKey
    ~tDllCache() {
        // Loaded code stays mapped to the end: routines declared from it may
        // still be referenced by objects destroyed after this cache.
        Handles.clear();
    }
};

tDllCache& DllCache() {
    static tDllCache cache;
    return cache;
}

} // namespace

void* LoadScriptDll(const std::string& path) {
    if (path.empty()) return nullptr;
    tDllCache& cache = DllCache();
    const std::lock_guard<std::mutex> guard(cache.Lock);
    const std::string key = ScriptPathKey(path);
    if (const auto found = cache.Handles.find(key); found != cache.Handles.end()) return found->second;
    // A name with a folder is looked up ignoring letter case; a bare name
    // goes to the system's library search.
    const bool inFolder = path.find_first_of("\\/") != std::string::npos;
    std::string real = inFolder ? ResolveScriptPath(path) : path;
    if (real.empty()) return nullptr;
    // A script's library must be a regular file: a pipe in its place would
    // hold the loader's open until a writer came. (The system's own search
    // for a bare name is the system's business.)
    std::string reason;
    if (inFolder && !OpenRegularFile(real, O_RDONLY, reason).IsOpen()) return nullptr;
    void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) cache.Handles.emplace(key, handle);
    return handle;
}

void FreeScriptDlls() {
    tDllCache& cache = DllCache();
    const std::lock_guard<std::mutex> guard(cache.Lock);
    for (const auto& [key, handle] : cache.Handles)
        if (handle != nullptr) dlclose(handle);
    cache.Handles.clear();
}

int32_t ScriptDllCount() {
    tDllCache& cache = DllCache();
    const std::lock_guard<std::mutex> guard(cache.Lock);
    return static_cast<int32_t>(cache.Handles.size());
}

void* FindScriptDllExport(void* handle, const std::string& name) {
    if (handle == nullptr || name.empty()) return nullptr;
    return dlsym(handle, name.c_str());
}

// ---- host members ----

void CheckHostNativeFrame(const tNoxScriptHostFunction& node) {
    const tNoxScriptHostSignature& signature = node.Signature();
    int32_t frame = 0;
    for (size_t index = 0; index < signature.Params.size(); ++index) {
        const tNoxScriptHostParam& param = signature.Params[index];
        // Values the host reads as items (strings, variants, objects) travel
        // as an address.
        const int32_t slot = param.Variable != nullptr ? NoxScriptFrameSlot(*param.Variable, param.Mode) : 0;
        frame += slot != 0 ? slot : 4;
        if (frame > kNoxScriptMaxFrameSize) {
            const tNoxScriptItem* argument = node.GetParamItem(static_cast<int32_t>(index));
            RaiseSyntaxError(secTooManyParameters, argument != nullptr ? argument : &node, &node);
        }
    }
    // Results the host writes as items are fine; a directly stored one must
    // fit a native return value.
    // (A generic number changes its storage with its representation; the
    // host writes it through the number protocol.)
    const tNoxScriptVariable* result =
        node.ResultItem() != nullptr ? AsVariable(*node.ResultItem()) : nullptr;
    tDirectStorage storage;
    if (result != nullptr && result->HasStaticType() && QueryStorage(result, storage))
        NoxScriptResultCodeOf(result, &node);
}

} // namespace velmoran
