// Script states: name tables, links, literals, outputs, children and the
// file search.
#include "script/core/NoxScriptState.h"

#include "script/core/NoxCompile.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFiles.h"
#include "script/values/NoxScriptObject.h"
#include "script/values/NoxScriptTypes.h"
#include "support/NoxScriptTestState.h"
#include "support/NoxScriptTypeOf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>

using namespace velmoran;
using velmoran::testing::tTestState;
using velmoran::testing::TypeOf;

namespace {

// Switches off case folding and inherits the other rules unchanged. Tests hand its address to a
// state, so the rules object is declared before that state and is destroyed after it.
class tCaseSensitiveRules : public tNoxScriptRules {
public:
    tCaseSensitiveRules() : tNoxScriptRules(1) {}
    bool IsCaseSensitive() const override { return true; }
};

// ---- number literals ----------------------------------------------------------------

struct tNumberCase {
    const char* Text;
    // A reference is enough here, because the objects typeid yields live as long as the program.
    const std::type_info& Class;
    bool Integer;
    // Compared with GetInt64, which drops a fraction, so "1.5" is listed as 1 with Integer false.
    int64_t Value;
};

// Positive numbers climb a ladder that tries the signed class before the unsigned one of the same
// width: 127 is Int8, 128 is Byte, 256 is Int16, 32768 is Word. Past 4294967295 comes the generic
// Mega class. Negative numbers skip the small classes: -1 is already Int32, and -2147483649, one
// below the Int32 range, is Mega. Blanks around the digits are ignored.
TEST(NoxScriptStateLiterals, NumbersTakeTheSmallestFittingClass) {
    tTestState state;
    const tNumberCase cases[] = {
        {"0", typeid(tNoxScriptInt8Number), true, 0},
        {"127", typeid(tNoxScriptInt8Number), true, 127},
        {"128", typeid(tNoxScriptByteNumber), true, 128},
        {"255", typeid(tNoxScriptByteNumber), true, 255},
        {"256", typeid(tNoxScriptInt16Number), true, 256},
        {"32767", typeid(tNoxScriptInt16Number), true, 32767},
        {"32768", typeid(tNoxScriptWordNumber), true, 32768},
        {"65535", typeid(tNoxScriptWordNumber), true, 65535},
        {"65536", typeid(tNoxScriptInt32Number), true, 65536},
        {"2147483647", typeid(tNoxScriptInt32Number), true, 2147483647},
        {"2147483648", typeid(tNoxScriptDwordNumber), true, 2147483648LL},
        {"4294967295", typeid(tNoxScriptDwordNumber), true, 4294967295LL},
        {"4294967296", typeid(tNoxScriptMegaNumber), true, 4294967296LL},
        {"-1", typeid(tNoxScriptInt32Number), true, -1},
        {"-2147483648", typeid(tNoxScriptInt32Number), true, -2147483648LL},
        {"-2147483649", typeid(tNoxScriptMegaNumber), true, -2147483649LL},
        {" 300 ", typeid(tNoxScriptInt16Number), true, 300},
        {"1.5", typeid(tNoxScriptMegaNumber), false, 1},
    };
    for (const tNumberCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const tNoxScriptNumberToken token(c.Text, 5);
        // The empty second argument leaves the token's own text in force, and true asks for a
        // sized class. The last check in the loop shows that the literal also takes the token's
        // position, 5.
        std::unique_ptr<tNoxScriptVariable> literal = state.NewNumberLiteral(&token, {}, true);
        ASSERT_NE(literal, nullptr);
        EXPECT_EQ(TypeOf(*literal), c.Class);
        // The downcast is unchecked and relies on each class in the table deriving from
        // tNoxScriptNumber.
        const auto& number = static_cast<const tNoxScriptNumber&>(*literal);
        EXPECT_EQ(number.IsInteger(), c.Integer);
        EXPECT_EQ(number.GetInt64(), c.Value);
        EXPECT_TRUE(literal->IsConstant());
        EXPECT_TRUE(literal->IsPersistent());
        EXPECT_TRUE(literal->HasStaticType());
        EXPECT_EQ(literal->Position, 5);
    }
}

TEST(NoxScriptStateLiterals, NumberLiteralEdges) {
    tTestState state;
    const tNoxScriptNumberToken five("5", 1);
    // Not sized: the generic number.
    std::unique_ptr<tNoxScriptVariable> generic = state.NewNumberLiteral(&five, {}, false);
    // 5 would fit Int8, but without sizing the value plays no part in the choice of class.
    EXPECT_EQ(TypeOf(*generic), typeid(tNoxScriptMegaNumber));
    EXPECT_TRUE(generic->HasStaticType());
    // Numbers are not pooled.
    auto first = state.NewNumberLiteral(&five, {}, true);
    auto second = state.NewNumberLiteral(&five, {}, true);
    EXPECT_NE(first.get(), second.get());
    // Different pointers alone would not prove separate values, since two references to one pooled
    // constant also differ. Writing 9 through one and still reading 5 through the other does.
    static_cast<tNoxScriptNumber&>(*first).SetInt64(9);
    EXPECT_EQ(static_cast<tNoxScriptNumber&>(*second).GetInt64(), 5);
    // The text wins over the token's; no token at all is fine.
    auto given = state.NewNumberLiteral(&five, "1000", true);
    // 1000 is above 255 and within 32767, hence Int16. The token's own 5 would have given Int8, so
    // the class tells which text was used.
    EXPECT_EQ(TypeOf(*given), typeid(tNoxScriptInt16Number));
    EXPECT_NE(state.NewNumberLiteral(nullptr, "7", true), nullptr);
    // Refused: another token kind, no number, nothing, too long a text.
    const tNoxScriptNameToken name("x5", 1);
    // The token's kind is checked even when a text is given: a valid "5" does not make up for a
    // name token.
    EXPECT_EQ(state.NewNumberLiteral(&name, "5", true), nullptr);
    EXPECT_EQ(state.NewNumberLiteral(nullptr, "12ab", true), nullptr);
    EXPECT_EQ(state.NewNumberLiteral(nullptr, "   ", true), nullptr);
    // The limit is on the length of the text, not on the value: 1025 characters are refused, while
    // the 1024 characters of the next case are accepted although that number is far beyond 64
    // bits.
    EXPECT_EQ(state.NewNumberLiteral(nullptr, std::string(1025, '1'), true), nullptr);
    EXPECT_NE(state.NewNumberLiteral(nullptr, "1" + std::string(1023, '0'), true), nullptr);
}

// ---- pooled literals ---------------------------------------------------------------------

const tNoxScriptString& AsString(const std::unique_ptr<tNoxScriptVariable>& variable) {
    // The caller must know that the variable is a string, as the cast does not check. The result
    // refers into the object the pointer owns, so it must not be kept after that pointer is reset.
    return static_cast<const tNoxScriptString&>(*variable);
}

TEST(NoxScriptStateLiterals, StringsArePooledPerExactText) {
    tTestState state;
    const tNoxScriptStringToken abc("\"abc\"", 3);
    const tNoxScriptStringToken again("\"abc\"", 20);
    const tNoxScriptStringToken upper("\"ABC\"", 30);
    auto one = state.NewStringLiteral(&abc);
    auto two = state.NewStringLiteral(&again);
    auto three = state.NewStringLiteral(&upper);
    // This has to be an ASSERT, because the lines below dereference all three pointers.
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(AsString(one).ViewText(), "abc");
    EXPECT_EQ(AsString(three).ViewText(), "ABC");
    // Two uses share one pooled constant; each use is its own reference,
    // placed where it was written.
    EXPECT_NE(one.get(), two.get());
    // Equal addresses of the characters show one shared constant; comparing the text alone would
    // also succeed for two separate copies.
    EXPECT_EQ(AsString(one).ViewText().data(), AsString(two).ViewText().data());
    EXPECT_NE(AsString(one).ViewText().data(), AsString(three).ViewText().data());
    // Three literals were made from two distinct texts. Case counts here, so "abc" and "ABC" are
    // two entries.
    EXPECT_EQ(state.StringLiteralCount(), 2);
    EXPECT_EQ(two->Position, 20);
    EXPECT_TRUE(one->IsConstant());
    EXPECT_TRUE(one->HasStaticType());

    // The empty string and a lone mark strip to nothing.
    const tNoxScriptStringToken empty("\"\"", 1);
    // The temporary pointer lives until the whole comparison has run, so the view into its string
    // is still valid when it is read.
    EXPECT_EQ(AsString(state.NewStringLiteral(&empty)).ViewText(), "");

    const tNoxScriptNameToken name("abc", 1);
    EXPECT_EQ(state.NewStringLiteral(&name), nullptr);
    EXPECT_EQ(state.NewStringLiteral(nullptr), nullptr);
    // 65533 characters between the quotes, 65535 with them, is the longest token accepted. One
    // character more is refused with null instead of being cut short.
    const tNoxScriptStringToken longest("\"" + std::string(65533, 'x') + "\"", 1);
    EXPECT_NE(state.NewStringLiteral(&longest), nullptr);
    const tNoxScriptStringToken tooLong("\"" + std::string(65534, 'x') + "\"", 1);
    EXPECT_EQ(state.NewStringLiteral(&tooLong), nullptr);
}

// Unlike strings, boolean words are pooled under a key that follows the rules' case handling, so
// by default the three spellings meet in one constant.
TEST(NoxScriptStateLiterals, BooleansArePooledPerTextInTheRulesCase) {
    tTestState state;
    const tNoxScriptNameToken words[] = {{"TRUE", 1}, {"True", 2}, {"true", 3}};
    std::unique_ptr<tNoxScriptVariable> refs[3];
    for (int i = 0; i < 3; ++i) {
        refs[i] = state.NewBooleanLiteral(&words[i]);
        ASSERT_NE(refs[i], nullptr);
        // True reads as -1, not 1, so code that tests the value should compare with 0.
        EXPECT_EQ(static_cast<tNoxScriptBoolean&>(*refs[i]).GetValue(), -1);
        EXPECT_TRUE(refs[i]->IsConstant());
    }
    EXPECT_EQ(state.BooleanLiteralCount(), 1);
    // The count shows that there is a single pool entry; the equal storage addresses show that
    // references made from different spellings lead to it.
    tNoxScriptStorage a, b;
    refs[0]->GetStorage(a);
    refs[2]->GetStorage(b);
    EXPECT_EQ(a.Address, b.Address);

    const tNoxScriptNameToken no("false", 4);
    auto falseRef = state.NewBooleanLiteral(&no);
    ASSERT_NE(falseRef, nullptr);
    EXPECT_EQ(static_cast<tNoxScriptBoolean&>(*falseRef).GetValue(), 0);
    EXPECT_EQ(state.BooleanLiteralCount(), 2);

    const tNoxScriptNameToken other("maybe", 1);
    const tNoxScriptStringToken quoted("TRUE", 1);
    const tNoxScriptNameToken tooLong(std::string(257, 'T'), 1);
    // An unknown word, a quoted TRUE and an overlong name all give null, and the unchanged count
    // afterwards shows that a refused token leaves nothing in the pool.
    EXPECT_EQ(state.NewBooleanLiteral(&other), nullptr);
    EXPECT_EQ(state.NewBooleanLiteral(&quoted), nullptr);
    EXPECT_EQ(state.NewBooleanLiteral(&tooLong), nullptr);
    EXPECT_EQ(state.BooleanLiteralCount(), 2);

    // Case-sensitive rules keep one constant per spelling; both still read true.
    const tCaseSensitiveRules rules;
    tTestState strict(&rules);
    EXPECT_NE(strict.NewBooleanLiteral(&words[0]), nullptr);
    EXPECT_NE(strict.NewBooleanLiteral(&words[2]), nullptr);
    EXPECT_EQ(strict.BooleanLiteralCount(), 2);
}

// For numbers the sign of the size picks signedness: 1 gives Byte and -1 gives Int8. The sizes 8
// and 0 both give the generic Mega class, while -8 gives Int64. A number array needs a size, so
// size 0 with the array flag yields null, whereas string, variant and object arrays are found with
// size 0.
TEST(NoxScriptStateLiterals, TheLiteralFactory) {
    tTestState state;
    struct tCase {
        uint8_t Kind;
        int32_t Size;
        bool Array;
        // The function that creates a value of the class, compared by address; null means that the
        // combination has no class.
        tNoxScriptValueClass Expected;
    };
    const tCase cases[] = {
        {vkNumber, 1, false, &NewNoxScriptValue<tNoxScriptByteNumber>},
        {vkNumber, 2, false, &NewNoxScriptValue<tNoxScriptWordNumber>},
        {vkNumber, 4, false, &NewNoxScriptValue<tNoxScriptDwordNumber>},
        {vkNumber, -1, false, &NewNoxScriptValue<tNoxScriptInt8Number>},
        {vkNumber, -8, false, &NewNoxScriptValue<tNoxScriptInt64Number>},
        {vkNumber, 8, false, &NewNoxScriptValue<tNoxScriptMegaNumber>},
        {vkNumber, 0, false, &NewNoxScriptValue<tNoxScriptMegaNumber>},
        {vkNumber, -2, true, &NewNoxScriptValue<tNoxScriptInt16NumberArray>},
        {vkNumber, 0, true, nullptr},
        {vkString, 0, false, &NewNoxScriptValue<tNoxScriptMegaString>},
        {vkString, 0, true, &NewNoxScriptValue<tNoxScriptMegaStringArray>},
        {vkBoolean, 0, false, &NewNoxScriptValue<tNoxScriptMegaBoolean>},
        {vkVariant, 0, false, &NewNoxScriptValue<tNoxScriptMegaVariant>},
        {vkVariant, 0, true, &NewNoxScriptValue<tNoxScriptMegaVariantArray>},
        {vkObject, 0, false, &NewNoxScriptValue<tNoxScriptMegaObject>},
        {vkObject, 0, true, &NewNoxScriptValue<tNoxScriptMegaObjectArray>},
        {vkNone, 0, false, nullptr},
        {vkExit, 0, false, nullptr},
    };
    for (const tCase& c : cases) {
        // Kind is a uint8_t, which a stream would print as a character; the cast to int makes the
        // trace show its number.
        SCOPED_TRACE(::testing::Message()
                     << "kind " << int(c.Kind) << " size " << c.Size << " array " << c.Array);
        EXPECT_EQ(state.GetValueClass(c.Kind, c.Size, c.Array), c.Expected);
    }
}

// ---- variables ------------------------------------------------------------------------------

TEST(NoxScriptStateNames, VariablesByNameFirstEntryWins) {
    tTestState state;
    tNoxScriptInt32Number first(1), second(2);
    // Names are trimmed and case-folded both when added and when looked up, so " count " and
    // "COUNT" share a key. The second entry does not replace the first but waits behind it.
    state.AddVariable(" count ", first);
    state.AddVariable("COUNT", second);
    EXPECT_EQ(state.FindVariable("count", false, 0), &first);
    EXPECT_EQ(state.FindVariable("\tCount  ", false, 0), &first);
    // Takes away only the first entry of the name, which brings the one behind it to light. The
    // false leaves the variable itself alone; passing true also frees a variable the state owns.
    state.RemoveVariable("count", false);
    EXPECT_EQ(state.FindVariable("count", false, 0), &second);
    state.RemoveVariable("count", false);
    EXPECT_EQ(state.FindVariable("count", false, 0), nullptr);
    state.RemoveVariable("count", false); // nothing left: no effect

    // Names a lookup never finds.
    tNoxScriptInt32Number any;
    const std::string longest(kNoxScriptMaxNameLength, 'n');
    state.AddVariable(longest, any);
    // Adding an overlong name raises no error, yet the name can't be looked up. The limit is
    // inclusive: exactly kNoxScriptMaxNameLength characters still work.
    state.AddVariable(longest + "n", any);
    EXPECT_EQ(state.FindVariable(longest, false, 0), &any);
    EXPECT_EQ(state.FindVariable(longest + "n", false, 0), nullptr);
    EXPECT_EQ(state.FindVariable("", false, 0), nullptr);
    EXPECT_EQ(state.FindVariable("   ", false, 0), nullptr);

    // Case-sensitive rules.
    const tCaseSensitiveRules rules;
    tTestState strict(&rules);
    strict.AddVariable("Count", first);
    EXPECT_EQ(strict.FindVariable("count", false, 0), nullptr);
    EXPECT_EQ(strict.FindVariable("Count", false, 0), &first);
}

TEST(NoxScriptStateNames, VisibilityFiltersVariables) {
    tTestState state;
    tNoxScriptInt32Number hidden;
    hidden.SetAccess(vaPrivate);
    state.AddVariable("hidden", hidden);
    // A visibility of 0 means no filter, so even a private variable is found. Any other value is a
    // mask that must contain the variable's own access bit; further bits such as vsQualified do no
    // harm.
    EXPECT_EQ(state.FindVariable("hidden", false, 0), &hidden);
    EXPECT_EQ(state.FindVariable("hidden", false, vsPrivate | vsQualified), &hidden);
    EXPECT_EQ(state.FindVariable("hidden", false, vsPublic | vsProtected), nullptr);
    const tNoxScriptNameToken use("hidden", 1);
    // Making a node applies the same filter as the lookup, and null is the answer for a hidden
    // name just as for an unknown one.
    EXPECT_EQ(state.NewVariableNode(&use, vsPublic), nullptr);
    EXPECT_NE(state.NewVariableNode(&use, vsPrivate), nullptr);
}

TEST(NoxScriptStateNames, OwnedVariablesCountTheirReferences) {
    tTestState state;
    auto declared = std::make_unique<tNoxScriptInt32Number>(40);
    // Set before ownership moves to the state, so that the last check on this variable can show
    // that making references to it leaves its line alone.
    declared->Line = 4;
    tNoxScriptVariable* total = state.AddVariable("total", std::move(declared));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(state.ReferenceCount(*total), 0);
    // With true as the second argument, an owned variable is passed over while its reference count
    // is 0. The same call succeeds further down, once nodes exist.
    EXPECT_EQ(state.FindVariable("total", true, 0), nullptr); // never referenced

    const tNoxScriptNameToken use("TOTAL", 12);
    std::unique_ptr<tNoxScriptVariable> ref = state.NewVariableNode(&use, 0);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Position, 12);
    // The node is a reference to the declared variable and not a copy: writing 41 through it
    // changes the 40 that the state holds.
    static_cast<tNoxScriptNumber&>(*ref).SetInt64(41);
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(total)->GetInt64(), 41);
    // The result is dropped at once, yet the count still rises to 2. It counts the nodes ever
    // made, not those still alive.
    state.NewVariableNode(&use, 0);
    EXPECT_EQ(state.ReferenceCount(*total), 2);
    EXPECT_EQ(state.FindVariable("total", true, 0), total);
    EXPECT_EQ(total->Line, 4); // errors located at it keep their line

    // A variable the state does not own is found whether referenced or not.
    tNoxScriptInt32Number outside;
    state.AddVariable("outside", outside);
    // -1 marks a variable that the state does not own, as distinct from 0 for one that is owned
    // but unused.
    EXPECT_EQ(state.ReferenceCount(outside), -1);
    EXPECT_EQ(state.FindVariable("outside", true, 0), &outside);

    const tNoxScriptNameToken unknown("nothing", 1);
    EXPECT_EQ(state.NewVariableNode(&unknown, 0), nullptr);
}

TEST(NoxScriptStateNames, FreeingAnOwnedVariableDropsAllItsNames) {
    tTestState state;
    tNoxScriptVariable* owned = state.AddVariable("a", std::make_unique<tNoxScriptInt8Number>());
    // A second name for the same object. Ownership is tracked per object and not per name, so the
    // owned count stays at 1.
    state.AddVariable("b", *owned);
    EXPECT_EQ(state.OwnedVariableCount(), 1);
    state.RemoveVariable("a", true);
    EXPECT_EQ(state.OwnedVariableCount(), 0);
    // "b" must not lead to the freed variable (ASan would catch its use).
    EXPECT_EQ(state.FindVariable("b", false, 0), nullptr);
    // An empty owner is answered with null. The typed empty pointer selects the overload that
    // takes ownership.
    EXPECT_EQ(state.AddVariable("x", std::unique_ptr<tNoxScriptVariable>()), nullptr);
}

// ---- functions and setters ----------------------------------------------------------------

TEST(NoxScriptStateNames, FunctionsAndSettersHaveTheirOwnKeys) {
    tTestState state;
    // Adopting gives the state ownership but no name. Names are added separately, which lets one
    // item carry several, as the reader does below with "Speed" and "Rate".
    tNoxScriptItem* reader = state.AdoptFunction(std::make_unique<tNoxScriptExpressionItem>());
    tNoxScriptItem* writer = state.AdoptFunction(std::make_unique<tNoxScriptExpressionItem>());
    EXPECT_EQ(state.OwnedFunctionCount(), 2);
    state.AddFunction("Speed", *reader, vaPublic, true);
    state.AddSetter("Speed", *writer, vaProtected);
    EXPECT_EQ(state.FindFunction("SPEED", 0), reader);
    EXPECT_EQ(state.FindSetter(" speed ", 0), writer);
    // A setter can also be reached by the function lookup, under its name wrapped in dots. That
    // keeps "Speed" the function and "Speed" the setter apart, so removing the setter leaves the
    // function in place.
    EXPECT_EQ(state.FindFunction(".Speed.", 0), writer); // the setter's own key
    EXPECT_EQ(state.FindSetter("Speed", vsPublic), nullptr);
    EXPECT_EQ(state.FindSetter("Speed", vsProtected), writer);
    EXPECT_EQ(state.FindFunction("", 0), nullptr);

    state.RemoveSetter("Speed");
    EXPECT_EQ(state.FindSetter("Speed", 0), nullptr);
    EXPECT_EQ(state.FindFunction("Speed", 0), reader);
    state.AddFunction("Rate", *reader, vaPublic, true);
    state.FreeFunction(*reader); // frees it and forgets every name of it
    EXPECT_EQ(state.OwnedFunctionCount(), 1);
    EXPECT_EQ(state.FindFunction("Speed", 0), nullptr);
    EXPECT_EQ(state.FindFunction("Rate", 0), nullptr);
    // This item lives on the stack, so the state must never delete it. For an item it does not
    // own, FreeFunction does nothing at all, not even drop the name; RemoveFunction does that.
    tNoxScriptExpressionItem notOwned;
    state.AddFunction("Other", notOwned, vaPublic, true);
    state.FreeFunction(notOwned); // not the state's to free
    EXPECT_EQ(state.FindFunction("Other", 0), &notOwned);
    state.RemoveFunction("Other");
    EXPECT_EQ(state.FindFunction("Other", 0), nullptr);
}

TEST(NoxScriptStateNames, WhatCountsAsDeclared) {
    tTestState state;
    tNoxScriptExpressionItem function, procedure, setter;
    tNoxScriptInt32Number variable;
    tTestState library;
    // The last argument decides how strict the declaration is: "Fn", added with true, counts as
    // declared only in the loose check, while "Proc", added with false, counts in both. A setter
    // is the reverse of "Fn" and counts only in the strict check.
    state.AddFunction("Fn", function, vaPublic, true);
    state.AddFunction("Proc", procedure, vaPublic, false);
    state.AddSetter("Prop", setter, vaPublic);
    state.AddVariable("Var", variable);
    state.AddSubState("Lib", &library, lkFirstHop, lkLibrary);
    // A link without a name must not make the empty name count as declared.
    state.AddSubState("", &library, lkOpen, lkOpen);
    struct tCase {
        const char* Name;
        bool Loose;
        bool Strict;
    };
    const tCase cases[] = {
        {"fn", true, false}, {"proc", true, true},      {"prop", false, true}, {"var", true, true},
        {"lib", true, true}, {"nothing", false, false}, {"", false, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(state.IsDeclared(c.Name, false), c.Loose);
        EXPECT_EQ(state.IsDeclared(c.Name, true), c.Strict);
    }
}

// ---- links ------------------------------------------------------------------------------------

class tCountedState : public tTestState {
public:
    explicit tCountedState(int* freed) : freed_(freed) {}
    // Counts destructions in the test's own variable, which therefore has to outlive the state.
    ~tCountedState() override { ++*freed_; }

private:
    int* freed_;
};

TEST(NoxScriptStateLinks, LinksByNameAndOrder) {
    tTestState state, a, b, c;
    state.AddSubState("Lib", &a, lkFirstHop, lkLibrary);
    state.AddSubState(" lib ", &b, lkOpen, lkOpen);
    state.AddSubState("", &c, lkTransparent, lkOpen);
    ASSERT_EQ(state.SubStateCount(), 3);
    // The index runs from the newest link to the oldest, while a search by name returns the oldest
    // match. Code that walks by index therefore meets the links of one name in the opposite order
    // of precedence.
    EXPECT_EQ(state.GetSubState(0)->State, &c); // the latest first
    EXPECT_EQ(state.GetSubState(2)->State, &a);
    EXPECT_EQ(state.GetSubState(3), nullptr);
    EXPECT_EQ(state.GetSubState(-1), nullptr);
    EXPECT_EQ(state.FindSubState("LIB", 0)->State, &a); // the earliest of the name
    // The second argument is a mask with one bit per link kind, where 0 accepts any kind. Here it
    // passes over the earlier "Lib" and reaches the link added as lkOpen.
    EXPECT_EQ(state.FindSubState(" Lib", 1u << lkOpen)->State, &b);
    EXPECT_EQ(state.FindSubState("lib", 1u << lkObject), nullptr);
    EXPECT_EQ(state.FindSubState("", 0), nullptr);
    EXPECT_EQ(state.FindSubState(std::string(kNoxScriptMaxNameLength + 1, 'l'), 0), nullptr);

    // A link without a state leads nowhere; the scope rule decides the rest.
    const tNoxScriptSubState empty("x", static_cast<tNoxScriptState*>(nullptr), lkOpen, lkOpen);
    EXPECT_FALSE(empty.Enter({}).has_value());
    const tNoxScriptSubState* library = state.FindSubState("lib", 0);
    // A first-hop link can be crossed from the starting view, which it narrows to public names and
    // marks with 1. A view that already carries the 1 is turned away, as the next line shows. The
    // parentheses keep the macro from splitting the braces at the comma.
    EXPECT_EQ(library->Enter({}), (tNoxScriptScopeView{vsPublic, 1}));
    EXPECT_FALSE(library->Enter({kNoxScriptAllVisibilities, 1}).has_value());
}

TEST(NoxScriptStateLinks, AnOwningLinkFreesItsState) {
    int freed = 0;
    {
        tTestState state;
        // This reference is valid only until Clear, which destroys the link, so it is not used
        // after that.
        tNoxScriptSubState& link =
            state.AddSubState("Module", std::make_unique<tCountedState>(&freed), lkPublicBeyond, lkLibrary);
        EXPECT_TRUE(link.OwnsState());
        // Linked by plain pointer and thus not owned: Clear drops the link but leaves this state
        // alive, which is why the count after it is 1 and not 2.
        tCountedState shared(&freed);
        EXPECT_FALSE(state.AddSubState("Other", &shared, lkOpen, lkOpen).OwnsState());
        state.Clear();
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(state.SubStateCount(), 0);
        state.AddSubState("Again", std::make_unique<tCountedState>(&freed), lkOpen, lkOpen);
    }
    // One for "Module", freed by Clear; one for the local state at the end of the block; one for
    // "Again", freed together with the outer state.
    EXPECT_EQ(freed, 3);
}

// ---- constants ------------------------------------------------------------------------------

TEST(NoxScriptStateNames, NamedConstants) {
    tTestState state;
    tNoxScriptVariable* pi = state.DefineNumberConst("Pi", 3.25L, vaPublic);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(state.FindVariable("PI", false, 0), pi);
    EXPECT_TRUE(pi->IsConstant());
    // 3.25 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(static_cast<tNoxScriptNumber*>(pi)->GetFloat(), 3.25L);
    // 0 and not -1, so the state owns the constant even though the caller only received a plain
    // pointer.
    EXPECT_EQ(state.ReferenceCount(*pi), 0); // owned

    tNoxScriptVariable* nl = state.DefineStringConst("NL", "\r\n", vaProtected);
    EXPECT_EQ(nl->GetAccess(), vaProtected);
    EXPECT_EQ(static_cast<tNoxScriptString*>(nl)->ViewText(), "\r\n");
    EXPECT_EQ(state.FindVariable("NL", false, vsPublic), nullptr);

    tNoxScriptVariable* nothing =
        state.DefineObject("Nothing", std::make_unique<tNoxScriptMegaObject>(), vaProtected);
    ASSERT_NE(nothing, nullptr);
    EXPECT_TRUE(nothing->IsConstant());
    EXPECT_EQ(nothing->GetAccess(), vaProtected);
    // The class of the value is checked: a number is refused with null and the name is not
    // entered. That leaves three owned variables: Pi, NL and Nothing.
    EXPECT_EQ(state.DefineObject("NotAnObject", std::make_unique<tNoxScriptInt8Number>(), vaPublic), nullptr);
    EXPECT_EQ(state.FindVariable("NotAnObject", false, 0), nullptr);
    EXPECT_EQ(state.OwnedVariableCount(), 3);
}

// ---- life: ids, children, outputs, arena, hook, clear ----------------------------------------

class tRecordingOutput : public tNoxScriptOutput {
public:
    // Both counters belong to the test and may be shared by several outputs, so they hold totals.
    // The destructor does not flush, which keeps the two counts independent.
    tRecordingOutput(int* flushes, int* freed) : flushes_(flushes), freed_(freed) {}
    ~tRecordingOutput() override { ++*freed_; }
    void Flush() override { ++*flushes_; }

private:
    int* flushes_;
    int* freed_;
};

TEST(NoxScriptStateLife, EveryStateHasItsOwnId) {
    tTestState a, b;
    // Ids grow in order of creation, children included. Only the order is compared, since the
    // exact numbers depend on how many states were made before.
    EXPECT_GT(b.Id, a.Id);
    EXPECT_GT(a.CreateChild(false)->Id, b.Id);
}

TEST(NoxScriptStateLife, AChildCopiesTheContextButNoNames) {
    tTestState parent;
    tNoxCompiler arena;
    tNoxScriptEnvironment environment;
    int counter = 0;
    int flushes = 0, freed = 0;
    parent.SetCompiler(&arena);
    parent.SetEnvironment(&environment);
    parent.Directory = "/scripts/";
    parent.SearchPaths = {"/a/", "/b/"};
    parent.ModuleName = "Init";
    parent.RunCounter = &counter;
    parent.DirectiveFlags = 3;
    parent.SetOutputs(std::make_unique<tRecordingOutput>(&flushes, &freed), nullptr, false);
    tNoxScriptInt32Number variable;
    parent.AddVariable("v", variable);
    // The parent links to itself, so that the child would show a link if links were copied.
    parent.AddSubState("lib", &parent, lkOpen, lkOpen);

    std::unique_ptr<tNoxScriptState> child = parent.CreateChild(false);
    // The child is of the parent's own class and not a plain base state.
    ASSERT_EQ(TypeOf(*child), typeid(tTestState));
    EXPECT_EQ(child->Rules, parent.Rules);
    EXPECT_EQ(child->CodeArena(), &arena);
    EXPECT_FALSE(child->CodeArenaOwned());
    EXPECT_EQ(child->Environment, &environment);
    EXPECT_EQ(child->Directory, "/scripts/");
    EXPECT_EQ(child->SearchPaths, parent.SearchPaths);
    EXPECT_EQ(child->ModuleName, "Init");
    EXPECT_EQ(child->RunCounter, &counter);
    // The parent's 3 is not passed on; directive flags start at 0 in each child.
    EXPECT_EQ(child->DirectiveFlags, 0);
    EXPECT_EQ(child->Output(), parent.Output());
    EXPECT_FALSE(child->OutputOwned());
    EXPECT_EQ(child->FindVariable("v", false, 0), nullptr);
    EXPECT_EQ(child->SubStateCount(), 0);
    // The child goes first while the parent still holds the output, so a child that wrongly took
    // ownership would show up as a freed count of 1.
    child.reset();
    EXPECT_EQ(freed, 0); // the parent's output stays with the parent

    EXPECT_THROW(parent.CreateChild(true), ENoxScriptAbort);
}

TEST(NoxScriptStateLife, OutputsAreFlushedAndFreedWhenReplaced) {
    int flushes = 0, freed = 0;
    tTestState state;
    auto owned = std::make_unique<tRecordingOutput>(&flushes, &freed);
    // Kept because the owning pointer is emptied by the move below, while the test still has to
    // name this output.
    tNoxScriptOutput* first = owned.get();
    tRecordingOutput borrowed(&flushes, &freed);
    state.SetOutputs(std::move(owned), &borrowed, false);
    EXPECT_TRUE(state.OutputOwned());
    EXPECT_FALSE(state.SecondOutputOwned());

    // Moving the owned output to the second place keeps it alive.
    state.SetOutputs(&borrowed, first, true);
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(state.SecondOutput(), first);
    EXPECT_TRUE(state.SecondOutputOwned());
    EXPECT_FALSE(state.OutputOwned());

    // Setting the same outputs again changes nothing.
    state.SetOutputs(&borrowed, first, true);
    EXPECT_EQ(flushes, 2);

    // Both outputs are flushed again, giving 4, but only the owned one is freed. The call also
    // makes the state forget the borrowed output, which is destroyed before the state is.
    state.SetOutputs(nullptr, nullptr, true);
    EXPECT_EQ(flushes, 4);
    EXPECT_EQ(freed, 1);

    state.SetOutputs(std::make_unique<tRecordingOutput>(&flushes, &freed), nullptr, false);
    state.Clear(); // drops without flushing
    EXPECT_EQ(flushes, 4);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(state.Output(), nullptr);
}

TEST(NoxScriptStateLife, OnlyAnOwnedArenaIsReset) {
    const uint8_t nop = 0x90;
    tNoxCompiler shared;
    // A finished block gives the shared arena some capacity, so that finding it still above 0
    // after the reset proves that the arena was left alone.
    ASSERT_TRUE(shared.BeginBlock(16, 0));
    shared.Emit(nop);
    ASSERT_NE(shared.EndBlock(0), nullptr);
    tTestState state;
    // A plain pointer lends the arena, whereas passing a unique_ptr, as below, hands it over. Only
    // in the second case does ResetCompiler act.
    state.SetCompiler(&shared);
    state.ResetCompiler();
    EXPECT_GT(shared.Capacity(), 0u);

    auto own = std::make_unique<tNoxCompiler>();
    tNoxCompiler* arena = own.get();
    state.SetCompiler(std::move(own));
    EXPECT_TRUE(state.CodeArenaOwned());
    // This block is never ended: the reset brings the capacity to 0 even with a block still open.
    ASSERT_TRUE(arena->BeginBlock(16, 0));
    EXPECT_GT(arena->Capacity(), 0u);
    state.ResetCompiler();
    EXPECT_EQ(arena->Capacity(), 0u);
}

class tProbeItem : public tNoxScriptItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tProbeItem)
    int Runs = 0;
    // Returns itself, so that a caller can tell by address that the result came from this item.
    tNoxScriptItem* Evaluate(tNoxScriptState&) override {
        ++Runs;
        return this;
    }
};

TEST(NoxScriptStateLife, TheMainThreadHook) {
    tTestState state;
    tProbeItem item;
    EXPECT_EQ(state.RunOnMainThread(item), &item); // the default: a direct call
    EXPECT_EQ(item.Runs, 1);

    struct tHookLog {
        int Calls = 0;
        tNoxScriptState* State = nullptr;
    } log;
    // The hook is a function paired with an object pointer. The lambda captures nothing, so the
    // log reaches it through that pointer and must stay alive as long as the hook can be called.
    state.MainThreadHook = {[](void* object, tNoxScriptItem& hooked, tNoxScriptState& on) -> tNoxScriptItem* {
                                auto* entry = static_cast<tHookLog*>(object);
                                ++entry->Calls;
                                entry->State = &on;
                                return hooked.Eval(on);
                            },
                            &log};
    // Made after the hook was set, so it inherits it. The hook is then given the child, on which
    // the call was made, and not the parent.
    std::unique_ptr<tNoxScriptState> child = state.CreateChild(false);
    EXPECT_EQ(child->RunOnMainThread(item), &item);
    EXPECT_EQ(log.Calls, 1);
    EXPECT_EQ(log.State, child.get());
    EXPECT_EQ(item.Runs, 2);
}

TEST(NoxScriptStateLife, CheckedItemsTakeTheModuleName) {
    tTestState state;
    state.ModuleName = "EmuLib";
    EXPECT_EQ(NoxScriptStateModuleName(state), "EmuLib");
    tNoxScriptItem item;
    tNoxScriptItem* result = nullptr;
    // Checking an item stamps it with the state's module name.
    item.Check(state, result, false);
    EXPECT_EQ(item.ModuleName, "EmuLib");
}

TEST(NoxScriptStateLife, ClearEmptiesEverything) {
    tTestState state;
    state.AddVariable("v", std::make_unique<tNoxScriptInt32Number>());
    state.AdoptFunction(std::make_unique<tNoxScriptExpressionItem>());
    const tNoxScriptStringToken text("\"s\"", 1);
    const tNoxScriptNameToken yes("true", 1);
    auto stringRef = state.NewStringLiteral(&text);
    auto booleanRef = state.NewBooleanLiteral(&yes);
    // The references lead to pooled constants that Clear destroys, so they are let go first.
    stringRef.reset();
    booleanRef.reset();
    state.SearchPaths.push_back("/x/");
    state.ModuleName = "m";
    state.Clear();
    EXPECT_EQ(state.OwnedVariableCount(), 0);
    EXPECT_EQ(state.OwnedFunctionCount(), 0);
    EXPECT_EQ(state.StringLiteralCount(), 0);
    EXPECT_EQ(state.BooleanLiteralCount(), 0);
    EXPECT_EQ(state.FindVariable("v", false, 0), nullptr);
    EXPECT_TRUE(state.SearchPaths.empty());
    EXPECT_EQ(state.ModuleName, "");
    // Usable again after the clear.
    EXPECT_NE(state.AddVariable("v", std::make_unique<tNoxScriptInt32Number>()), nullptr);
}

// ---- the file search ------------------------------------------------------------------------

class NoxScriptStateFindFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/velmoran-findfile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The base folder is a setting shared by the whole process; it is saved here and put back
        // in TearDown so that other tests are not affected.
        savedBase_ = GetBaseDir();
        for (const char* folder : {"Script", "PathA", "PathB", "Base", "Script/Sub"})
            std::filesystem::create_directories(root_ / folder);
        SetBaseDir(Folder("Base"));
    }
    void TearDown() override {
        SetBaseDir(savedBase_);
        std::filesystem::remove_all(root_);
    }
    // Ends in a slash, so that a file name can be appended directly when the expected path is
    // built.
    std::string Folder(const char* name) const { return (root_ / name).string() + "/"; }
    void Write(const std::string& path, const std::string& text) const {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before a search asks for its size.
        std::ofstream(root_ / path) << text;
    }

    std::filesystem::path root_;
    std::string savedBase_;
};

TEST_F(NoxScriptStateFindFile, OwnFolderThenLaterPathsThenBase) {
    tTestState state;
    state.Directory = Folder("Script");
    state.SearchPaths = {Folder("PathA"), Folder("PathB")};
    for (const char* folder : {"Script", "PathA", "PathB", "Base"}) {
        // Every folder gets a "lib", so the path that is found tells which folder wins. The file
        // holds the folder's name, hence the size of 6 for "Script".
        Write(std::string(folder) + "/lib", folder);
        Write(std::string(folder) + "/only" + folder, "12345");
    }
    Write("PathA/ab", "a");
    Write("PathB/ab", "b");
    std::string found;
    int64_t size = -1;
    ASSERT_TRUE(state.FindFile("lib", found, size));
    EXPECT_EQ(found, Folder("Script") + "lib");
    EXPECT_EQ(size, 6);
    ASSERT_TRUE(state.FindFile("ab", found, size));
    // Search paths are tried from the last to the first, so PathB beats PathA although it was
    // listed after it.
    EXPECT_EQ(found, Folder("PathB") + "ab");
    ASSERT_TRUE(state.FindFile("onlyPathA", found, size));
    EXPECT_EQ(found, Folder("PathA") + "onlyPathA");
    ASSERT_TRUE(state.FindFile("onlyBase", found, size));
    EXPECT_EQ(found, Folder("Base") + "onlyBase");
    EXPECT_EQ(size, 5);

    // A failed search overwrites both results, leaving an empty path and size 0 in place of the
    // values from the search before.
    EXPECT_FALSE(state.FindFile("missing", found, size));
    EXPECT_EQ(found, "");
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(state.FindFile("Sub", found, size)); // a folder is no file
}

TEST_F(NoxScriptStateFindFile, NamesWrittenForWindowsAreFound) {
    tTestState state;
    state.Directory = Folder("Script");
    Write("Script/Sub/MyLib.Bas", "x");
    std::string found;
    int64_t size = 0;
    // Backslashes count as separators and letter case is ignored, but the path returned has the
    // spelling on disk and not the one that was asked for.
    ASSERT_TRUE(state.FindFile("SUB\\mylib.bas", found, size));
    EXPECT_EQ(found, Folder("Script") + "Sub/MyLib.Bas");
    // A Windows-style folder with a trailing backslash works as well.
    state.Directory = root_.string() + "\\SCRIPT\\";
    ASSERT_TRUE(state.FindFile("sub/MYLIB.BAS", found, size));
    EXPECT_EQ(found, Folder("Script") + "Sub/MyLib.Bas");
}

TEST_F(NoxScriptStateFindFile, AScriptInTheBaseFolderSkipsTheSearchPaths) {
    tTestState state;
    state.Directory = Folder("Base");
    state.SearchPaths = {Folder("PathA")};
    Write("PathA/lib", "a");
    std::string found;
    int64_t size = 0;
    // The file does exist in PathA, but with the script's folder equal to the base folder that
    // path is not tried.
    EXPECT_FALSE(state.FindFile("lib", found, size));
    Write("Base/lib", "base");
    ASSERT_TRUE(state.FindFile("lib", found, size));
    EXPECT_EQ(found, Folder("Base") + "lib");

    // A state without a folder, with no base folder set, counts as lying in
    // the base folder too.
    SetBaseDir("");
    // Its folder is empty and so is the base folder, so the two are equal and the search paths are
    // skipped again.
    tTestState bare;
    bare.SearchPaths = {Folder("PathA")};
    EXPECT_FALSE(bare.FindFile("lib", found, size));
    // Once the folder differs from the base folder, the same search path is used and PathA's file
    // is found.
    bare.Directory = Folder("Script");
    EXPECT_TRUE(bare.FindFile("lib", found, size));
}

} // namespace
