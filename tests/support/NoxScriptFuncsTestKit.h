// Shared helpers of the built-in function tests: a test state with the
// standard library installed, argument makers (literals, variables,
// variants, nested calls), call sites built by name as the expression parser
// builds them, and what a call produced stated the way the tables state it.
#pragma once

#include "script/builtins/NoxScriptFuncs.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptHostUI.h"
#include "script/values/NoxScriptTypes.h"

#include "support/NoxScriptTestState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmoran::testing {

using tArgMaker = std::function<std::unique_ptr<tNoxScriptItem>(tNoxScriptState&)>;

// A number literal as the state makes it: a generic number, integer or
// float by its text.
inline tArgMaker Num(std::string text) {
    return [text](tNoxScriptState& state) -> std::unique_ptr<tNoxScriptItem> {
        auto literal = state.NewNumberLiteral(nullptr, text, false);
        // A null literal is reported with its text through EXPECT, because gtest's ASSERT macros
        // return without a value and this lambda has to return one.
        EXPECT_NE(literal, nullptr) << text;
        return literal;
    };
}
// Sets the value directly, with no text to parse. Like the other makers it builds a new item on
// every run, so one maker can serve several call sites while each site owns its own argument.
inline tArgMaker Int(int64_t value) {
    return [value](tNoxScriptState&) -> std::unique_ptr<tNoxScriptItem> {
        auto number = std::make_unique<tNoxScriptMegaNumber>();
        number->SetInt64(value);
        number->SetConstant(true);
        return number;
    };
}
// Goes through SetFloat even for a whole value, so Flt(2) and Int(2) hand a function the same
// quantity in two different representations.
inline tArgMaker Flt(long double value) {
    return [value](tNoxScriptState&) -> std::unique_ptr<tNoxScriptItem> {
        auto number = std::make_unique<tNoxScriptMegaNumber>();
        number->SetFloat(value);
        number->SetConstant(true);
        return number;
    };
}
inline tArgMaker Str(std::string text) {
    return [text](tNoxScriptState&) -> std::unique_ptr<tNoxScriptItem> {
        auto string = std::make_unique<tNoxScriptMegaString>(text);
        string->SetConstant(true);
        return string;
    };
}
inline tArgMaker Bool(bool value) {
    return [value](tNoxScriptState&) -> std::unique_ptr<tNoxScriptItem> {
        auto boolean = std::make_unique<tNoxScriptMegaBoolean>();
        // True is stored as -1 and false as 0, the same pair IsBool expects in an answer.
        boolean->SetValue(value ? -1 : 0);
        boolean->SetConstant(true);
        return boolean;
    };
}
// A variant holding what Inner makes; no Inner: an empty variant.
inline tArgMaker Var(tArgMaker inner = nullptr) {
    return [inner](tNoxScriptState& state) -> std::unique_ptr<tNoxScriptItem> {
        auto variant = std::make_unique<tNoxScriptMegaVariant>();
        // The inner item only serves as the source of the assignment and is destroyed at the end
        // of this block. The variant is not marked constant, unlike the items of Int, Flt, Str and
        // Bool.
        if (inner) {
            std::unique_ptr<tNoxScriptItem> value = inner(state);
            variant->TryAssign(*value);
        }
        return variant;
    };
}
// A reference to a variable the caller keeps, as compiled code refers to a
// declared variable.
inline tArgMaker Ref(const tNoxScriptVariable& variable) {
    // Captures the variable by reference, so it must outlive every run of the maker, not just this
    // call. The reference item itself is made only when the call site is built.
    return [&variable](tNoxScriptState&) -> std::unique_ptr<tNoxScriptItem> {
        return variable.MakeRef(nullptr);
    };
}

// What a call produced.
struct tExpect {
    // Kind decides which other fields count: Integer and Boolean read IntegerValue, Float reads
    // FloatValue, Text reads TextValue, and Error reads Code and AtCheck. None stands for a null
    // answer from Eval.
    enum tKind { None, Integer, Float, NotANumber, Text, Boolean, Error } Kind = None;
    int64_t IntegerValue = 0;
    long double FloatValue = 0;
    std::string TextValue;
    uint8_t Code = 0;
    // True expects a syntax error, false a run-time error; Expect tells the two apart by the class
    // of the exception.
    bool AtCheck = false;
};
inline tExpect Expected(tExpect::tKind kind) {
    tExpect expected;
    expected.Kind = kind;
    return expected;
}
inline tExpect IsInt(int64_t v) {
    tExpect expected = Expected(tExpect::Integer);
    expected.IntegerValue = v;
    return expected;
}
inline tExpect IsFloat(long double v) {
    tExpect expected = Expected(tExpect::Float);
    expected.FloatValue = v;
    return expected;
}
// Needs a kind of its own because a NaN compares unequal even to itself, so IsFloat could not
// match it.
inline tExpect IsNaN() { return Expected(tExpect::NotANumber); }
inline tExpect IsText(std::string v) {
    tExpect expected = Expected(tExpect::Text);
    expected.TextValue = std::move(v);
    return expected;
}
inline tExpect IsBool(bool v) {
    tExpect expected = Expected(tExpect::Boolean);
    // Compared with the raw stored value, so an answer of 1 would not pass for true.
    expected.IntegerValue = v ? -1 : 0;
    return expected;
}
inline tExpect IsNothingAtAll() { return Expected(tExpect::None); }
inline tExpect RaisesAtCheck(uint8_t code) {
    tExpect expected = Expected(tExpect::Error);
    expected.Code = code;
    expected.AtCheck = true;
    return expected;
}
inline tExpect Raises(uint8_t code) {
    tExpect expected = Expected(tExpect::Error);
    expected.Code = code;
    return expected;
}

// Records the boxes and beeps of the built-ins while it is installed.
class tRecordingUI : public tNoxScriptHostUI {
public:
    struct tBox {
        std::string Text;
        std::string Caption;
        tNoxScriptMessageIcon Icon;
    };
    std::vector<tBox> Boxes;
    int Beeps = 0;

    // Installing hands back the UI that was active before, and the destructor restores it.
    // Recorders may therefore nest, but must end in reverse order, or a later one would reinstall
    // a pointer to one already destroyed.
    tRecordingUI() { previous_ = SetNoxScriptHostUI(this); }
    ~tRecordingUI() override { SetNoxScriptHostUI(previous_); }

    void ShowMessage(std::string_view text, std::string_view caption, tNoxScriptMessageIcon icon) override {
        // The views are copied into strings because the caller's text need not outlive the call.
        Boxes.push_back({std::string(text), std::string(caption), icon});
    }
    void Beep() override { ++Beeps; }

private:
    tNoxScriptHostUI* previous_ = nullptr;
};

class FuncsTestBase : public ::testing::Test {
protected:
    tTestState state_;

    // The library is loaded in the constructor, so a derived fixture can already build calls by
    // name in its own constructor or SetUp.
    FuncsTestBase() { LoadNoxScriptStdLib(state_); }

    // The call site of Name, placed at Position, with the arguments.
    std::unique_ptr<tNoxScriptFunction> Call(const std::string& name, const std::vector<tArgMaker>& args,
                                             int32_t position = 1) {
        tNoxScriptTextToken at(name, position);
        std::unique_ptr<tNoxScriptFunction> node = NewFunctionNode(state_, &at, 0);
        EXPECT_NE(node, nullptr) << name;
        // The failure is already recorded; returning null lets the Expect that takes a name skip
        // the run.
        if (node == nullptr) return nullptr;
        // The makers run in list order, and each new item is moved into the node as its next
        // parameter.
        for (const tArgMaker& arg : args) node->AddParam(arg(state_), true);
        return node;
    }
    // A nested call as an argument.
    tArgMaker Nested(std::string name, std::vector<tArgMaker> args, int32_t position = 1) {
        // Captures the fixture, so the maker must not outlive the test. The inner call is built on
        // state_ when the outer Call runs this maker, and an unknown inner name is reported at
        // that moment.
        return [this, name, args, position](tNoxScriptState&) -> std::unique_ptr<tNoxScriptItem> {
            return Call(name, args, position);
        };
    }

    // Checks the node, runs it twice and compares the second answer; a
    // raised error must be of the stated code and phase.
    void Expect(tNoxScriptFunction& node, const tExpect& expected, const std::string& what) {
        SCOPED_TRACE(what);
        const tNoxScriptItem* answer = nullptr;
        try {
            tNoxScriptItem* resultItem = nullptr;
            node.Check(state_, resultItem, false);
            // An expected syntax error has to come from Check, so the test fails here without
            // evaluating the node.
            if (expected.Kind == tExpect::Error && expected.AtCheck) {
                ADD_FAILURE() << "the check raised nothing";
                return;
            }
            // The first answer is dropped on purpose: comparing the second shows whether a run
            // leaves something in the node that spoils the next. An error in the first run skips
            // the second.
            node.Eval(state_);
            answer = node.Eval(state_);
        } catch (const ENoxScriptSyntaxError& error) {
            EXPECT_TRUE(expected.Kind == tExpect::Error && expected.AtCheck)
                << "syntax error " << int(error.Code);
            EXPECT_EQ(error.Code, expected.Code);
            return;
        } catch (const ENoxScriptRuntimeError& error) {
            EXPECT_TRUE(expected.Kind == tExpect::Error && !expected.AtCheck)
                << "run-time error " << int(error.Code);
            EXPECT_EQ(error.Code, expected.Code);
            return;
        }
        ExpectAnswer(answer, expected);
    }
    void Expect(const std::string& name, const std::vector<tArgMaker>& args, const tExpect& expected) {
        std::unique_ptr<tNoxScriptFunction> node = Call(name, args);
        // The node stays alive until the comparison is over, which matters because the answer is a
        // plain pointer that this code never frees.
        if (node != nullptr) Expect(*node, expected, name);
    }

    static void ExpectAnswer(const tNoxScriptItem* answer, const tExpect& expected) {
        switch (expected.Kind) {
        case tExpect::None: EXPECT_EQ(answer, nullptr); break;
        case tExpect::Integer:
        case tExpect::Float:
        case tExpect::NotANumber: {
            ASSERT_NE(answer, nullptr);
            // Guards the cast below: ASSERT leaves the function on another kind, before the item
            // is read as a number.
            ASSERT_EQ(answer->ValueKind, vkNumber);
            const auto& number = static_cast<const tNoxScriptNumber&>(*answer);
            if (expected.Kind == tExpect::Integer) {
                // The representation must match as well as the value: a float 2 fails IsInt(2),
                // and an integer 2 fails IsFloat(2).
                EXPECT_TRUE(number.IsInteger());
                EXPECT_EQ(number.GetInt64(), expected.IntegerValue);
            } else if (expected.Kind == tExpect::NotANumber) {
                EXPECT_TRUE(std::isnan(number.GetFloat())) << number.GetFloat();
            } else {
                EXPECT_FALSE(number.IsInteger());
                // Within about a hundred units in the last place of an extended float.
                const long double got = number.GetFloat();
                // The tolerance scales with the expected value: 100 allows a difference of 1e-15,
                // while 0 allows none and needs an exact match.
                const long double tolerance = std::fabs(expected.FloatValue) * 1e-17L;
                EXPECT_TRUE(got == expected.FloatValue || std::fabs(got - expected.FloatValue) <= tolerance)
                    << "got " << static_cast<double>(got) << ", expected "
                    << static_cast<double>(expected.FloatValue);
            }
            break;
        }
        case tExpect::Text:
            ASSERT_NE(answer, nullptr);
            ASSERT_EQ(answer->ValueKind, vkString);
            EXPECT_EQ(static_cast<const tNoxScriptString&>(*answer).ViewText(), expected.TextValue);
            break;
        case tExpect::Boolean:
            ASSERT_NE(answer, nullptr);
            ASSERT_EQ(answer->ValueKind, vkBoolean);
            EXPECT_EQ(static_cast<const tNoxScriptBoolean&>(*answer).GetValue(), expected.IntegerValue);
            break;
        // Reached when an error was expected but the check and both runs finished without one.
        case tExpect::Error: ADD_FAILURE() << "no error was raised"; break;
        }
    }
};

// One row of a test table, its fields in the order Expect takes them. It holds makers instead of
// items, so a row can be written before any state exists.
struct tCallCase {
    std::string Name;
    std::vector<tArgMaker> Args;
    tExpect Expected;
};

} // namespace velmoran::testing
