// Shared helpers of the operator tests: typed operand makers, the three ways
// an operand reaches a node (a plain variable, a nested node that must run,
// a variant holding the value) and reading the value a node produced.
#pragma once

#include "script/ops/NoxScriptOp.h"
#include "script/ops/NoxScriptOpAdd.h"
#include "script/ops/NoxScriptOpCompare.h"
#include "script/values/NoxScriptTypes.h"

#include "support/NoxScriptErrorCodes.h"
#include "support/NoxScriptTestState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmoran::testing {

using tValueMaker = std::function<std::unique_ptr<tNoxScriptVariable>()>;

template <typename T>
tValueMaker Typed(T value) {
    return [value] { return std::make_unique<tNoxScriptTypedNumber<T>>(value); };
}
inline tValueMaker Int8(int8_t v) { return Typed<int8_t>(v); }
inline tValueMaker Int16(int16_t v) { return Typed<int16_t>(v); }
inline tValueMaker Int32(int32_t v) { return Typed<int32_t>(v); }
inline tValueMaker Int64(int64_t v) { return Typed<int64_t>(v); }
inline tValueMaker Byte(uint8_t v) { return Typed<uint8_t>(v); }
inline tValueMaker Word(uint16_t v) { return Typed<uint16_t>(v); }
inline tValueMaker Dword(uint32_t v) { return Typed<uint32_t>(v); }
inline tValueMaker Double(double v) { return Typed<double>(v); }
inline tValueMaker Extended(long double v) { return Typed<long double>(v); }
// A number literal as the state makes it: a generic number, integer or
// float by its text.
inline tValueMaker Literal(std::string text) {
    return [text] {
        static tTestState literals;
        return literals.NewNumberLiteral(nullptr, text, false);
    };
}
inline tValueMaker Literal(int64_t v) { return Literal(std::to_string(v)); }
inline tValueMaker Text(std::string v) {
    return [v] { return std::make_unique<tNoxScriptMegaString>(v); };
}
// Stored as the given byte, as host code may leave it.
inline tValueMaker Truth(uint8_t stored) {
    return [stored] {
        auto value = std::make_unique<tNoxScriptMegaBoolean>();
        *value->Slot() = stored;
        return value;
    };
}
inline tValueMaker Empty() {
    return [] { return std::make_unique<tNoxScriptMegaVariant>(); };
}

enum class tOperandForm { Plain, Nested, Variant };

inline const char* FormName(tOperandForm form) {
    switch (form) {
    case tOperandForm::Plain: return "plain variables";
    case tOperandForm::Nested: return "nested nodes";
    default: return "variants";
    }
}

// The operand in the given form. A nested number is negated twice; a nested
// string has the empty string added; a nested boolean is compared with true.
inline std::unique_ptr<tNoxScriptItem> MakeOperand(const tValueMaker& maker, tOperandForm form) {
    std::unique_ptr<tNoxScriptVariable> value = maker();
    if (form == tOperandForm::Plain || value->ValueKind == vkVariant) return value;
    if (form == tOperandForm::Variant) return std::make_unique<tNoxScriptMegaVariant>(std::move(value));
    switch (value->ValueKind) {
    case vkNumber: {
        auto inner = std::make_unique<tNoxScriptOpMINUS>();
        inner->AddOperand(std::move(value));
        auto outer = std::make_unique<tNoxScriptOpMINUS>();
        outer->AddOperand(std::move(inner));
        return outer;
    }
    case vkString: {
        auto add = std::make_unique<tNoxScriptOpADD>();
        add->AddOperand(std::move(value));
        add->AddOperand(Text("")());
        return add;
    }
    default: {
        auto equal = std::make_unique<tNoxScriptOpEQUAL>();
        equal->AddOperand(std::move(value));
        equal->AddOperand(Truth(1)());
        return equal;
    }
    }
}

template <typename Op>
std::unique_ptr<Op> MakeBinary(const tValueMaker& left, const tValueMaker& right, tOperandForm form) {
    auto op = std::make_unique<Op>();
    op->AddOperand(MakeOperand(left, form));
    op->AddOperand(MakeOperand(right, form));
    return op;
}

// What a node produced, in a form the tables state it.
struct tOutcome {
    enum tKind { Integer, Float, Boolean, String } Kind = Integer;
    int64_t IntegerValue = 0;
    long double FloatValue = 0;
    std::string Text;
};
inline tOutcome IsInt(int64_t v) { return {tOutcome::Integer, v, 0, {}}; }
inline tOutcome IsFloat(long double v) { return {tOutcome::Float, 0, v, {}}; }
inline tOutcome IsTrue(bool v) { return {tOutcome::Boolean, v ? -1 : 0, 0, {}}; }
inline tOutcome IsText(std::string v) { return {tOutcome::String, 0, 0, std::move(v)}; }

inline void ExpectOutcome(const tNoxScriptItem* item, const tOutcome& expected) {
    ASSERT_NE(item, nullptr);
    switch (expected.Kind) {
    case tOutcome::Integer: {
        ASSERT_EQ(item->ValueKind, vkNumber);
        const auto& number = static_cast<const tNoxScriptNumber&>(*item);
        EXPECT_TRUE(number.IsInteger());
        EXPECT_EQ(number.GetInt64(), expected.IntegerValue);
        break;
    }
    case tOutcome::Float: {
        ASSERT_EQ(item->ValueKind, vkNumber);
        const auto& number = static_cast<const tNoxScriptNumber&>(*item);
        EXPECT_FALSE(number.IsInteger());
        EXPECT_EQ(number.GetFloat(), expected.FloatValue);
        break;
    }
    case tOutcome::Boolean:
        ASSERT_EQ(item->ValueKind, vkBoolean);
        EXPECT_EQ(static_cast<const tNoxScriptBoolean&>(*item).GetValue(), expected.IntegerValue);
        break;
    case tOutcome::String:
        ASSERT_EQ(item->ValueKind, vkString);
        EXPECT_EQ(static_cast<const tNoxScriptString&>(*item).ViewText(), expected.Text);
        break;
    }
}

// Checks Op and runs it twice (a second run must not depend on the first).
inline const tNoxScriptItem* CheckAndRun(tNoxScriptOp& op, tNoxScriptState& state) {
    tNoxScriptItem* result = nullptr;
    op.Check(state, result, false);
    op.Eval(state);
    return op.Eval(state);
}

} // namespace velmoran::testing
