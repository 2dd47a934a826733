/*
 * Checks how a script object exposes the methods of a plain C++ object, and its own, as script
 * members under a name prefix. A test installs the object in a script state, then looks members up
 * by name, adds parameters, checks the call and evaluates it, much as a compiled script would.
 * Call nodes are copies of the registered object that share its native without owning it. A static
 * count of live chips shows when a native is released, and it has to return to zero once the state
 * is gone.
 */
#include "emu/ScriptObject.h"

#include "script/core/NoxScriptError.h"
#include "script/values/NoxScriptTypes.h"
#include "support/NoxScriptTestState.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::testing::tTestState;

namespace {

// A plain chip with no knowledge of scripts.
struct tCounterChip {
    // Constructions minus destructions over the whole process, so a leak in one test would also
    // show in later ones.
    static inline int Live = 0;
    int64_t Count = 0;
    tCounterChip() { ++Live; }
    ~tCounterChip() { --Live; }
    int64_t GetCount() const { return Count; }
    void SetCount(int64_t value) { Count = value; }
    // The sum is cut to one byte: 0x102 with offset 5 gives 0x107, which reads as 0x07.
    uint8_t Peek(uint16_t address, int64_t offset) const { return static_cast<uint8_t>(address + offset); }
};

// Its script object: members on the chip, on the object itself, one left
// without a method.
class tScriptCounter : public tScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tScriptCounter)

    std::string Label = "none";
    bool Armed = false;
    int32_t Resets = 0;

    using tScriptObject::tScriptObject;

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override {
        tScriptObject::RegisterMembers(state, reserved);
        // Built once and shared by every instance, so entries name methods and hold no object; the
        // object is passed separately to RegisterScriptMembers. A getter and a setter may share a
        // name, as Count does, because reads and assignments are looked up separately. The {5} is
        // the default for Peek's last parameter.
        static const std::vector<tScriptMember> members = {
            ScriptGetter<&tCounterChip::GetCount>("Count"),
            ScriptSetter<&tCounterChip::SetCount>("Count"),
            ScriptGetter<&tCounterChip::Peek>("Peek", {5}),
            ScriptFunction<&tScriptCounter::Describe>("Describe"),
            ScriptSetter<&tScriptCounter::SetArmed>("Armed"),
            ScriptProcedure<&tScriptCounter::Reset>("Reset"),
            ScriptGetter<&tScriptCounter::Fail>("Fail"),
            ScriptInertMember("Spare", tScriptMemberKind::Getter),
            ScriptInertMember("Spare", tScriptMemberKind::Setter),
        };
        RegisterScriptMembers(state, *this, members);
    }

    // An omitted second argument shows up as "none" in the result, which sets it apart from a
    // passed 0.
    std::string Describe(const std::string& text, std::optional<int64_t> times) {
        Label = text;
        return text + ":" + (times ? std::to_string(*times) : "none");
    }
    void SetArmed(bool armed) { Armed = armed; }
    // The tests read Resets and Armed through the reference from Install, so these methods must
    // act on the registered object and not on the copy made for a call.
    void Reset() { ++Resets; }
    // Raised on the object without any line. The line the script sees has to come from the call
    // being evaluated.
    int32_t Fail() { RaiseCallError(*this, secIncorrectValue); }
};

class ScriptObjectTest : public ::testing::Test {
protected:
    tTestState State;
    // Declared after State, so the calls are destroyed before the state they were made from.
    std::vector<std::unique_ptr<tNoxScriptFunction>> Calls; // results live as long as their calls

    // The state takes ownership of the object, and the object of its chip. The returned reference
    // is valid as long as State lives.
    tScriptCounter& Install(const char* prefix) {
        auto object = std::make_unique<tScriptCounter>(prefix);
        object->SetNative(std::make_unique<tCounterChip>());
        return static_cast<tScriptCounter&>(*InstallScriptObject(State, std::move(object)));
    }
    // Setters and getters come from separate lookups, so the caller has to say which one it means.
    // The line is stored on the node for error reports.
    std::unique_ptr<tNoxScriptFunction> NewCall(const char* name, bool setter, int32_t line) {
        tNoxScriptTextToken at(name, 1);
        auto call = setter ? NewSetterNode(State, &at, 0) : NewFunctionNode(State, &at, 0);
        if (call == nullptr) ADD_FAILURE() << "no member " << name;
        call->Line = line;
        return call;
    }
    static std::unique_ptr<tNoxScriptItem> Number(int64_t value) {
        return std::make_unique<tNoxScriptInt64Number>(value);
    }
    // Follows the order of a compiled call: parameters, Check, then Eval. The returned item
    // belongs to the call node, so the node is kept in Calls; otherwise the pointer would dangle
    // on return.
    tNoxScriptItem* Read(const char* name, std::vector<std::unique_ptr<tNoxScriptItem>> args = {},
                         int32_t line = 0) {
        auto call = NewCall(name, false, line);
        for (auto& arg : args) call->AddParam(std::move(arg), false);
        tNoxScriptItem* result = nullptr;
        call->Check(State, result, false);
        result = call->Eval(State);
        Calls.push_back(std::move(call));
        return result;
    }
    void Write(const char* name, std::unique_ptr<tNoxScriptItem> value,
               std::vector<std::unique_ptr<tNoxScriptItem>> args = {}) {
        auto call = NewCall(name, true, 0);
        for (auto& arg : args) call->AddParam(std::move(arg), false);
        // The assigned value travels apart from the index parameters, and both are in place before
        // Check. No result is handed out, so the node may die with this function.
        call->SetAssignedValue(std::move(value));
        tNoxScriptItem* result = nullptr;
        call->Check(State, result, false);
        call->Eval(State);
    }
    static int64_t Int(const tNoxScriptItem* item) {
        // The cast is to a reference, so an item that is not a number throws and fails the test.
        return dynamic_cast<const tNoxScriptNumber&>(*item).GetInt64();
    }
};

// Built with push_back because a braced list would have to copy its move-only elements. A null
// second argument is left out, so the call really has one parameter.
std::vector<std::unique_ptr<tNoxScriptItem>> Args(std::unique_ptr<tNoxScriptItem> a,
                                                  std::unique_ptr<tNoxScriptItem> b = nullptr) {
    std::vector<std::unique_ptr<tNoxScriptItem>> args;
    args.push_back(std::move(a));
    if (b != nullptr) args.push_back(std::move(b));
    return args;
}

TEST_F(ScriptObjectTest, MembersReachTheChipAndTheObjectUnderThePrefix) {
    tScriptCounter& counter = Install("dev.");
    Write("dev.Count", Number(41));
    EXPECT_EQ(static_cast<tCounterChip*>(counter.Native())->Count, 41);
    EXPECT_EQ(Int(Read("dev.Count")), 41);
    EXPECT_EQ(State.FindFunction("Count", 0), nullptr); // only under the prefix

    // Index parameters take their right-aligned defaults.
    EXPECT_EQ(Int(Read("dev.Peek", Args(Number(0x102)))), 0x07);
    // 0x102 + 1 is 0x103, cut to 0x03. The call above leaves the offset out and gets the default
    // 5, hence 0x07.
    EXPECT_EQ(Int(Read("dev.Peek", Args(Number(0x102), Number(1)))), 0x03);

    // An optional parameter arrives empty when the script leaves it out.
    auto text = State.GetValueClass(vkString, 0, false)(nullptr);
    static_cast<tNoxScriptString&>(*text).SetText("ab");
    // The first call takes ownership of the text, so the second one needs its own copy made
    // beforehand.
    auto again = text->Clone();
    EXPECT_EQ(Read("dev.Describe", Args(std::move(text)))->GetText(), "ab:none");
    EXPECT_EQ(Read("dev.Describe", Args(std::move(again), Number(3)))->GetText(), "ab:3");
    EXPECT_TRUE(State.FindFunction("dev.Describe", 0) != nullptr &&
                AsFunction(State.FindFunction("dev.Describe", 0))->CanCall(0));

    auto truth = State.GetValueClass(vkBoolean, 0, false)(nullptr);
    // -1 is the script's true value; the setter receives it as a C++ bool.
    static_cast<tNoxScriptBoolean&>(*truth).SetValue(-1);
    Write("dev.Armed", std::move(truth));
    EXPECT_TRUE(counter.Armed);
    Read("dev.Reset");
    EXPECT_EQ(counter.Resets, 1);
}

TEST_F(ScriptObjectTest, AMemberActsOnTheNativeAttachedNow) {
    tScriptCounter& counter = Install("");
    auto replacement = std::make_unique<tCounterChip>();
    replacement->Count = 9;
    // Two chips exist just before this call. Taking the replacement destroys the one attached by
    // Install, which leaves one.
    counter.SetNative(std::move(replacement));
    EXPECT_EQ(tCounterChip::Live, 1); // the first one went with the switch
    EXPECT_EQ(Int(Read("Count")), 9);
    // Without a native its members are inert.
    counter.SetNative(std::unique_ptr<tCounterChip>());
    // With no chip attached, the number getter answers 0 and the assignment after it has no
    // effect. That assignment only has to return without an error.
    EXPECT_EQ(Int(Read("Count")), 0);
    Write("Count", Number(5));
}

TEST_F(ScriptObjectTest, AnInertMemberReadsEmptyAndIgnoresAssignments) {
    Install("");
    const tNoxScriptItem* value = Read("Spare");
    ASSERT_NE(value, nullptr);
    // The read still yields an item, but an empty one, so callers needn't test for a null pointer.
    // The assignment of 3 must leave it that way.
    EXPECT_TRUE(value->IsEmpty());
    Write("Spare", Number(3));
    EXPECT_TRUE(Read("Spare")->IsEmpty());
}

TEST_F(ScriptObjectTest, MemberErrorsPointAtTheScriptsCall) {
    Install("dev.");
    try {
        Read("dev.Fail", {}, 6);
        ADD_FAILURE() << "no error";
    } catch (const ENoxScriptRuntimeError& error) {
        EXPECT_EQ(error.Code, secIncorrectValue);
        EXPECT_EQ(error.Line, 6);
    }
}

TEST_F(ScriptObjectTest, TheObjectAliasIsAnItemReferenceToTheRegisteredObject) {
    tScriptCounter& counter = Install("mem.");
    // The alias exists only with the prefix, so several objects can each offer one without a
    // clash.
    EXPECT_EQ(State.FindFunction("Object", 0), nullptr);
    const tNoxScriptItem* value = Read("mem.Object");
    const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(value);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->Target(), &counter);
    EXPECT_FALSE(reference->Owned());
    // A call-site copy shares the registered object's native and master.
    const auto& copy = dynamic_cast<const tScriptCounter&>(*Calls.back());
    // Calls.back() is the node that Read just evaluated, and it is itself a tScriptCounter.
    EXPECT_EQ(copy.Native(), counter.Native());
    EXPECT_EQ(copy.Master(), &counter);
    EXPECT_FALSE(copy.Owned());
    EXPECT_EQ(copy.GetName(0), "mem.Object");
}

TEST(ScriptObjectNative, OnlyTheRegisteredObjectReleasesItsNativeOnce) {
    // The count is shared by all tests, so the numbers below hold only if nothing is left over
    // from before.
    ASSERT_EQ(tCounterChip::Live, 0);
    {
        tTestState state;
        auto object = std::make_unique<tScriptCounter>("dev.");
        object->SetNative(std::make_unique<tCounterChip>());
        tScriptObject* registered = InstallScriptObject(state, std::move(object));
        ASSERT_NE(registered, nullptr);
        // The copy made for a call and its further clone both die in each round. If either owned
        // the chip, the count would drop below 1.
        for (int i = 0; i < 3; ++i) {
            auto copy = registered->CloneForCall(false, nullptr);
            auto clone = copy->Clone();
        }
        EXPECT_EQ(tCounterChip::Live, 1);
        // Attaching the native already held changes nothing.
        registered->SetBorrowedNative(static_cast<tCounterChip*>(registered->Native()));
        EXPECT_TRUE(registered->Owned());

        // Sharing another object's native releases this one's own first.
        tScriptCounter other;
        other.SetNative(std::make_unique<tCounterChip>());
        EXPECT_EQ(tCounterChip::Live, 2);
        // The count goes from 2 to 1 because the chip of "other" is deleted. From here it only
        // points at the registered object's chip, which is why clearing it leaves the count at 1.
        other.ShareNativeFrom(*registered);
        EXPECT_EQ(tCounterChip::Live, 1);
        EXPECT_EQ(other.Master(), registered);
        other.Clear(); // a copy's clear releases nothing
        EXPECT_EQ(tCounterChip::Live, 1);
    }
    // The state and its registered object went with the block above, and the chip must have gone
    // with them.
    EXPECT_EQ(tCounterChip::Live, 0);
}

} // namespace
