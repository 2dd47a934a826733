// Stand-ins for the variant family in the value tests: a scalar variant that
// holds one value or nothing, and a variant array whose elements do. They
// answer only what assignment asks a variant source; replace them with the
// real variant classes once those exist.
#pragma once

#include "script/NoxScriptVariable.h"

#include <memory>
#include <utility>
#include <vector>

namespace velmoran::testing {

class tTestVariant : public tNoxScriptVariable {
public:
    NOX_SCRIPT_ITEM_CLASS(tTestVariant)

    std::unique_ptr<tNoxScriptVariable> Held;

    tTestVariant() { ValueKind = vkVariant; }
    explicit tTestVariant(std::unique_ptr<tNoxScriptVariable> held) : tTestVariant() {
        Held = std::move(held);
    }

    tNoxScriptAttributes* Attributes() const override { return &attributes_; }
    bool IsArray() const override { return false; }
    const tNoxScriptVariable* HeldVariable() const override { return Held.get(); }

private:
    mutable tNoxScriptAttributes attributes_;
};

class tTestVariantArray : public tNoxScriptVariable {
public:
    NOX_SCRIPT_ITEM_CLASS(tTestVariantArray)

    std::vector<std::unique_ptr<tNoxScriptVariable>> Elements;

    tTestVariantArray() { ValueKind = vkVariant; }
    template <typename... Values>
    static std::unique_ptr<tTestVariantArray> Of(Values... values) {
        auto array = std::make_unique<tTestVariantArray>();
        (array->Elements.push_back(std::move(values)), ...);
        return array;
    }

    tNoxScriptAttributes* Attributes() const override { return &attributes_; }
    int32_t GetCount() const override { return static_cast<int32_t>(Elements.size()); }
    const tNoxScriptVariable* HeldVariableAt(int32_t index) const override {
        return index >= 0 && index < GetCount() ? Elements[static_cast<size_t>(index)].get() : nullptr;
    }

private:
    mutable tNoxScriptAttributes attributes_;
};

} // namespace velmoran::testing
