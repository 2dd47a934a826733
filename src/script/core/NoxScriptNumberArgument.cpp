#include "script/core/NoxScriptNumberArgument.h"

#include "script/core/NoxScriptFunction.h"

namespace velmoran {

namespace {

// The storage code for Number, with its cells.
int8_t StorageOf(const tNoxScriptNumber& number, void*& data, void* const*& holder) {
    tNoxScriptStorage storage;
    if (!IsPlainVariable(number) || !number.GetStorage(storage))
        return tNoxScriptNumberArgument::kAccessorStorage;
    if (storage.Address == nullptr && storage.Holder == nullptr)
        return tNoxScriptNumberArgument::kAccessorStorage;
    const auto code =
        static_cast<int8_t>(storage.TypeCode == tcFloat && storage.Width == 8
                                ? tNoxScriptNumberArgument::kDoubleStorage
                                : NoxScriptIntegerStorageIndex(storage.TypeCode, storage.Width));
    if (code == tNoxScriptNumberArgument::kAccessorStorage) return code;
    data = storage.Address;
    if (storage.Holder != nullptr) holder = storage.Holder;
    return code;
}

} // namespace

void tNoxScriptNumberArgument::FindStorage() {
    Holder = &Data;
    Storage = StorageOf(*Number, Data, Holder);
}

// A variable answers itself; a call its result item; any other node what
// its check answers again (a checked node only reports its result when
// asked a second time).
const tNoxScriptNumber* NoxScriptFixedNumberResult(tNoxScriptState& state, tNoxScriptItem& argument,
                                                   bool& evaluate) {
    evaluate = true;
    tNoxScriptItem* result = nullptr;
    if (const tNoxScriptVariable* variable = AsVariable(argument);
        variable != nullptr && !argument.NeedsEvaluation() && argument.HasDefaultEvaluator()) {
        evaluate = false;
        result = &argument;
    } else if (const tNoxScriptFunction* call = AsFunction(&argument)) {
        result = call->ResultItem();
    } else {
        argument.Check(state, result, false);
    }
    if (result == nullptr || result->ValueKind != vkNumber) return nullptr;
    const tNoxScriptVariable* value = AsVariable(*result);
    if (value == nullptr || !value->HasStaticType() || value->IsArray()) return nullptr;
    return static_cast<const tNoxScriptNumber*>(value);
}

} // namespace velmoran
