// Object values: shared member scopes, native instances, assignment rules,
// references and object arrays.
#include "script/values/NoxScriptTypes.h"

#include "support/NoxScriptTestState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velmoran;

namespace {

// A standard state that counts the code-arena resets asked of it.
class tCountingState : public velmoran::testing::tTestState {
public:
    // Starts at zero in each new instance, so a child scope counts its own resets apart from those
    // of its parent.
    int Resets = 0;
    // Keeps the counting class when a scope is derived from this one. AChildScopeMadeForTheObject
    // casts the child to tCountingState to read its counter, and that cast would give null for a
    // plain tTestState.
    std::unique_ptr<tNoxScriptState> NewInstance() const override {
        return std::make_unique<tCountingState>();
    }
    // Counts first and then forwards to the base, so the scope still resets as a standard one does
    // and the count is the only difference.
    void ResetCompiler() override {
        ++Resets;
        tTestState::ResetCompiler();
    }
};

// A scope holding one number member "n".
std::shared_ptr<tCountingState> ScopeWithMember(int64_t value) {
    auto state = std::make_shared<tCountingState>();
    // The value is narrowed to 32 bits, so only numbers in that range come back unchanged from
    // MemberOf.
    state->AddVariable("n", std::make_unique<tNoxScriptInt32Number>(static_cast<int32_t>(value)));
    return state;
}

// The member "n" as reached through Object.
int64_t MemberOf(const tNoxScriptObject& object) {
    // The answer -1 covers three cases: no scope, no member "n", and a member that is not a
    // number. A dynamic_cast of a null pointer gives null, so a failed lookup needs no check of
    // its own. Tests must therefore store values other than -1 to tell a real member from a
    // missing one.
    const tNoxScriptState* state = object.GetState();
    if (state == nullptr) return -1;
    const auto* member = dynamic_cast<const tNoxScriptNumber*>(state->FindVariable("n", false, 0));
    return member != nullptr ? member->GetInt64() : -1;
}

// Unlike MemberOf this checks nothing. The object must have a scope and the scope must have "n",
// since both pointers are dereferenced, and a member that is not a number makes the reference cast
// throw std::bad_cast.
void SetMember(const tNoxScriptObject& object, int64_t value) {
    dynamic_cast<tNoxScriptNumber&>(*object.GetState()->FindVariable("n", false, 0)).SetInt64(value);
}

// Counts the live instances of a native object.
struct tHostInstance {
    // One counter for the whole process. It goes back to zero only when every instance is gone, so
    // a test that left one alive would shift the exact counts expected elsewhere.
    static inline int Live = 0;
    tHostInstance() { ++Live; }
    ~tHostInstance() { --Live; }
};

// Takes the values by value so that unique_ptr arguments can be moved into the elements. The count
// is set before filling because SetValueAt refuses an index outside it. The comma fold runs left
// to right, so two arguments go to elements 0 and 1 in the order written.
template <typename... Values>
std::unique_ptr<tNoxScriptMegaVariantArray> VariantArrayOf(Values... values) {
    auto array = std::make_unique<tNoxScriptMegaVariantArray>();
    array->SetCount(static_cast<int32_t>(sizeof...(values)));
    int32_t index = 0;
    (array->SetValueAt(index++, std::move(values)), ...);
    return array;
}

// The caller decides who else holds the scope: a named pointer is copied and keeps its own share,
// while a temporary or moved pointer leaves the object as the holder.
std::unique_ptr<tNoxScriptMegaObject> ObjectOn(std::shared_ptr<tNoxScriptState> state) {
    return std::make_unique<tNoxScriptMegaObject>(std::move(state));
}

// ---- scalars ----------------------------------------------------------------------------

TEST(ObjectValues, ANewObjectIsNothingAndAnswersItsName) {
    tNoxScriptMegaObject object;
    // The text of an object is its name and does not depend on a scope, so it is readable while
    // the object is still Nothing.
    object.Text = "dev";
    EXPECT_EQ(object.ValueKind, vkObject);
    EXPECT_TRUE(object.IsNothing());
    EXPECT_EQ(object.GetHost(), nullptr);
    EXPECT_EQ(object.GetText(), "dev");
    EXPECT_FALSE(object.IsArray());
    tNoxScriptStorage storage;
    EXPECT_FALSE(object.GetStorage(storage));
    EXPECT_EQ(object.GetElement(0), nullptr);
    // A default-constructed reference has no target to ask, and answers the placeholder text
    // instead of failing.
    EXPECT_EQ(tNoxScriptMegaObjectRef().GetText(), "???");
    EXPECT_EQ(tNoxScriptMegaObjectArrayRef().GetText(), "???");
}

TEST(ObjectValues, AssignmentSharesTheScopeThatOutlivesTheSource) {
    auto a = ObjectOn(ScopeWithMember(7));
    tNoxScriptMegaObject b;
    ASSERT_TRUE(b.TryAssign(*a));
    // Equal pointers show that assignment copies the share and not the scope. This is why the 8
    // written through b replaces the 7 seen through a.
    EXPECT_EQ(b.GetState(), a->GetState());
    EXPECT_TRUE(SameObject(*a, b));
    SetMember(b, 8);
    EXPECT_EQ(MemberOf(*a), 8);

    tNoxScriptMegaObject nothing;
    // Assigning Nothing gives up only the share of the left side. The scope and its member stay as
    // they were for b.
    ASSERT_TRUE(a->TryAssign(nothing)); // A = Nothing
    EXPECT_TRUE(a->IsNothing());
    EXPECT_EQ(MemberOf(b), 8);
    a.reset();
    SetMember(b, 9); // still alive: B holds it
    EXPECT_EQ(MemberOf(b), 9);

    ASSERT_TRUE(b.TryAssign(nothing));
    EXPECT_TRUE(b.IsNothing());
    // Two objects without a scope count as the same object, so comparing with Nothing works like
    // any other comparison.
    EXPECT_TRUE(SameObject(b, nothing));
}

TEST(ObjectValues, ReleasingTheSharerKeepsTheOriginal) {
    auto scope = ScopeWithMember(1);
    // A weak pointer observes the scope without prolonging its life, which the check at the end
    // depends on.
    std::weak_ptr<tCountingState> watch = scope;
    tNoxScriptMegaObject a;
    // Moving the pointer in leaves a as the only holder. If the local variable kept its share, the
    // scope could not expire when a frees its content.
    a.SetState(std::move(scope), true);
    {
        tNoxScriptMegaObject b;
        ASSERT_TRUE(b.TryAssign(a));
        // The content is freed before b leaves the block, so its destructor then runs on an empty
        // object and must not take anything more from a.
        b.FreeContent();
        EXPECT_TRUE(b.IsNothing());
    }
    EXPECT_EQ(MemberOf(a), 1);
    a.FreeContent();
    EXPECT_TRUE(watch.expired()); // the last holder let go
}

TEST(ObjectValues, AssignmentTakesOnlyObjects) {
    auto scope = ScopeWithMember(3);
    auto source = ObjectOn(scope);
    tNoxScriptMegaObject target;
    // The target starts on a scope with 4 while the source scope has 3, so reading 4 after each
    // refusal proves that the target was left alone.
    target.SetState(ScopeWithMember(4));

    tNoxScriptInt32Number number(1);
    tNoxScriptMegaString text("x");
    tNoxScriptMegaVariant empty;
    tNoxScriptMegaVariant holdsNumber(std::make_unique<tNoxScriptInt32Number>(2));
    tNoxScriptMegaObjectArray objects;
    // One element is enough to show that the shape decides: an array of a single object is refused
    // where a scalar object would be taken. The variant array below repeats this with a real
    // object inside.
    objects.SetCount(1);
    auto variantArray = VariantArrayOf(ObjectOn(scope));
    tNoxScriptItemRef toNothing;
    tNoxScriptExpressionItem node;
    // The second argument false leaves the node with this test, which holds it on the stack. The
    // reference is valid but leads to something that is not a value, unlike toNothing, which leads
    // nowhere.
    tNoxScriptItemRef toNode(&node, false);
    const tNoxScriptItem* refused[] = {&number,    &text,  &empty, &holdsNumber, &objects, variantArray.get(),
                                       &toNothing, &toNode};
    for (const tNoxScriptItem* item : refused) {
        EXPECT_FALSE(target.TryAssign(*item));
        EXPECT_EQ(MemberOf(target), 4);
    }

    tNoxScriptMegaVariant holdsObject(ObjectOn(scope));
    ASSERT_TRUE(target.TryAssign(holdsObject));
    EXPECT_EQ(target.GetState(), scope.get());
    // The step before already put this scope into the target. Clearing it first makes sure that
    // the next check can only pass through the item reference.
    target.SetState(nullptr);
    // The reference becomes the owner of the object, as the argument true says, so source is null
    // from here on and must not be used.
    tNoxScriptItemRef toObject(source.release(), true); // how host code hands objects over
    ASSERT_TRUE(target.Assign(toObject));
    EXPECT_EQ(target.GetState(), scope.get());
}

TEST(ObjectValues, HostInstancesAreOwnedOrBorrowed) {
    {
        tNoxScriptMegaObject a;
        // The object takes over the raw pointer. The instance is deleted once the last object
        // sharing it lets go, which the live counter follows here.
        a.SetHost(new tHostInstance, true);
        EXPECT_TRUE(a.IsHostOwned());
        tNoxScriptMegaObject b;
        ASSERT_TRUE(b.TryAssign(a));
        EXPECT_EQ(b.GetHost(), a.GetHost());
        a.FreeContent();
        EXPECT_EQ(tHostInstance::Live, 1); // B still carries it
        EXPECT_TRUE(b.IsHostOwned());
        // Handing B the instance it holds changes nothing, its ownership
        // included: no second owner is made.
        b.SetHost(static_cast<tHostInstance*>(b.GetHost()), true);
        b.SetHost(static_cast<tHostInstance*>(b.GetHost()), false);
        EXPECT_TRUE(b.IsHostOwned());
        EXPECT_EQ(tHostInstance::Live, 1);
    }
    // Leaving the block destroyed b, the last carrier, and with it the instance.
    EXPECT_EQ(tHostInstance::Live, 0);

    tHostInstance kept;
    {
        tNoxScriptMegaObject a;
        a.SetHost(&kept, false);
        EXPECT_EQ(a.GetHost(), &kept);
        EXPECT_FALSE(a.IsHostOwned());
        // A copy of a borrowing object borrows as well. Both objects end with the block while the
        // instance on the stack goes on living.
        auto copy = a.MakeValue(-1);
        EXPECT_EQ(dynamic_cast<tNoxScriptObject&>(*copy).GetHost(), &kept);
    }
    EXPECT_EQ(tHostInstance::Live, 1); // a borrowed instance is never deleted

    tNoxScriptMegaObject untyped;
    // The handle is built from an untyped pointer. Its address comes back unchanged from GetHost,
    // and the object does not become an owner.
    untyped.SetHostHandle(NoxScriptBorrowedHost(static_cast<void*>(&kept)));
    EXPECT_EQ(untyped.GetHost(), &kept);
    EXPECT_FALSE(untyped.IsHostOwned());
    untyped.SetHost(nullptr);
    EXPECT_EQ(untyped.GetHost(), nullptr);
}

TEST(ObjectValues, OnlyTheOwnerResetsTheScopesCodeArena) {
    auto scope = std::make_shared<tCountingState>();
    tNoxScriptMegaObject owner;
    owner.SetState(scope, true);
    tNoxScriptMegaObject sharer;
    // Assignment shares the scope but not the owner mark that SetState received. The sharer can
    // thus clear its value without resetting code that the owner still uses.
    ASSERT_TRUE(sharer.TryAssign(owner));
    sharer.ClearValue();
    EXPECT_EQ(scope->Resets, 0);
    owner.ClearValue();
    EXPECT_EQ(scope->Resets, 1);
    EXPECT_EQ(owner.GetState(), scope.get()); // clearing keeps the scope

    tNoxScriptMegaObjectArray array;
    array.SetCount(2);
    array.GetHome()->Elements[0].State = scope;
    // Ownership is marked per element. Both elements hold the same scope, but only element 0 owns
    // it, so clearing the array raises the count from 1 to 2 and not to 3.
    array.GetHome()->Elements[0].StateOwner = true;
    array.GetHome()->Elements[1].State = scope;
    array.ClearValue();
    EXPECT_EQ(scope->Resets, 2);
}

TEST(ObjectValues, AChildScopeMadeForTheObject) {
    tCountingState parent;
    parent.ModuleName = "parent module";
    auto object = tNoxScriptObject::CreateWithChildState(parent);
    ASSERT_NE(object->GetState(), nullptr);
    EXPECT_NE(object->GetState(), &parent);
    EXPECT_EQ(object->GetState()->ModuleName, "parent module");
    EXPECT_NE(dynamic_cast<tCountingState*>(object->GetState()), nullptr);
    // The object owns the scope that was made for it, so clearing the object resets the child
    // exactly once.
    object->ClearValue();
    EXPECT_EQ(dynamic_cast<tCountingState*>(object->GetState())->Resets, 1);
}

TEST(ObjectValues, RefsActOnTheTargetAndCopiesShare) {
    auto scope = ScopeWithMember(5);
    tNoxScriptMegaObject target;
    target.SetAccess(vaProtected);
    target.SetTag(42);
    auto ref = target.MakeRef(nullptr);
    auto& object = dynamic_cast<tNoxScriptMegaObjectRef&>(*ref);
    // The assigned object is a temporary that dies with this statement. The target has its own
    // share by then, so nothing depends on the temporary.
    ASSERT_TRUE(object.TryAssign(*ObjectOn(scope)));
    EXPECT_EQ(target.GetState(), scope.get());
    EXPECT_EQ(object.GetAccess(), vaProtected);
    EXPECT_EQ(object.GetTag(), 42u);

    // A reference made from a reference reaches the same target: emptying it through the second
    // one makes the target Nothing. The scope is then put back for the checks that follow.
    auto second = ref->MakeRef(nullptr);
    dynamic_cast<tNoxScriptObject&>(*second).SetState(nullptr);
    EXPECT_TRUE(target.IsNothing());
    target.SetState(scope);

    ref->FreeContent(); // a reference releases nothing
    EXPECT_EQ(target.GetState(), scope.get());

    auto clone = ref->Clone(); // a clone of a Ref points at the same target
    dynamic_cast<tNoxScriptObject&>(*clone).SetTag(7);
    EXPECT_EQ(target.GetTag(), 7u);

    auto value = target.Clone(); // a clone of a value shares the scope and keeps the tag
    auto& copy = dynamic_cast<tNoxScriptMegaObject&>(*value);
    EXPECT_EQ(copy.GetState(), scope.get());
    EXPECT_EQ(copy.GetTag(), 7u);
    EXPECT_EQ(copy.GetAccess(), vaProtected);
    copy.FreeContent();
    EXPECT_EQ(target.GetState(), scope.get());

    tNoxScriptMegaObject plain;
    ASSERT_TRUE(plain.TryAssign(target));
    EXPECT_EQ(plain.GetTag(), 0u); // assignment shares the scope, not the tag

    // Making an array from a scalar gives an empty array of the same family. The object itself
    // does not become an element.
    auto array = target.MakeArray(nullptr);
    EXPECT_NE(dynamic_cast<tNoxScriptMegaObjectArray*>(array.get()), nullptr);
    EXPECT_EQ(array->GetCount(), 0);
}

TEST(ObjectValues, TakingAMemberOfTheOnlyScopeHeld) {
    auto outer = std::make_shared<tCountingState>();
    auto inner = ScopeWithMember(11);
    // AddVariable returns a plain pointer to a variable that the scope owns, so member is valid
    // only as long as the scope lives.
    auto* member = outer->AddVariable("inner", ObjectOn(inner));
    tNoxScriptMegaObject a;
    a.SetState(std::move(outer));
    // Now the member alone holds the inner scope. The assignment has to take its share of that
    // scope before it lets go of the outer one, or 11 would be lost along with the member.
    inner.reset();
    // A is the scope's only holder: replacing it frees the member being read.
    ASSERT_TRUE(a.TryAssign(*member));
    EXPECT_EQ(MemberOf(a), 11);
}

// ---- arrays -----------------------------------------------------------------------------

std::vector<tNoxScriptState*> StatesOf(const tNoxScriptObject& array) {
    // Plain pointers are collected so that listing an array adds no holders. Shared pointers here
    // could keep a scope alive and spoil the expiry checks.
    std::vector<tNoxScriptState*> states;
    for (int32_t i = 0; i < array.GetCount(); ++i) states.push_back(array.GetElement(i)->State.get());
    return states;
}

TEST(ObjectArrays, ResizingKeepsTheObjectsThatStay) {
    auto first = ScopeWithMember(1);
    auto second = ScopeWithMember(2);
    std::weak_ptr<tCountingState> watch = second;
    tNoxScriptMegaObjectArray array;
    array.SetCount(2);
    EXPECT_EQ(StatesOf(array), (std::vector<tNoxScriptState*>{nullptr, nullptr}));
    ASSERT_TRUE(array.TryAssign(*VariantArrayOf(ObjectOn(first), ObjectOn(second))));
    // From here the array is the only holder of the second scope, so shrinking to one element must
    // release it.
    second.reset();

    array.SetCount(3);
    EXPECT_EQ(StatesOf(array), (std::vector<tNoxScriptState*>{first.get(), watch.lock().get(), nullptr}));
    array.SetCount(3);
    EXPECT_EQ(array.GetCount(), 3);
    array.SetCount(1);
    EXPECT_EQ(StatesOf(array), (std::vector<tNoxScriptState*>{first.get()}));
    EXPECT_TRUE(watch.expired()); // dropped with its element
    // A negative count is treated as zero and empties the array.
    array.SetCount(-4);
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetElement(-1), nullptr);
    EXPECT_EQ(array.GetElement(0), nullptr);
}

TEST(ObjectArrays, AssignmentSharesElementByElement) {
    auto scopeA = ScopeWithMember(1);
    auto scopeB = ScopeWithMember(2);
    tNoxScriptMegaObjectArray source;
    ASSERT_TRUE(source.TryAssign(*VariantArrayOf(ObjectOn(scopeA), ObjectOn(scopeB))));
    source.SetDimensionCount(1);
    // The pair is the lower bound and the count: the dimension starts at 1 and has 2 elements.
    source.SetDimension(0, {1, 2});

    tNoxScriptMegaObjectArray target;
    ASSERT_TRUE(target.TryAssign(*source.MakeRef(nullptr)));
    EXPECT_EQ(StatesOf(target), (std::vector<tNoxScriptState*>{scopeA.get(), scopeB.get()}));
    EXPECT_EQ(target.GetDimensionCount(), 0); // assignment leaves the dimensions

    auto clone = source.Clone(); // a copy takes the dimensions too
    EXPECT_EQ(StatesOf(dynamic_cast<tNoxScriptObject&>(*clone)),
              (std::vector<tNoxScriptState*>{scopeA.get(), scopeB.get()}));
    EXPECT_EQ(dynamic_cast<tNoxScriptVariable&>(*clone).GetDimension(0).Low, 1);
    // The clone has its own shares, so emptying the source does not reach its elements.
    source.FreeContent();
    EXPECT_EQ(dynamic_cast<tNoxScriptObject&>(*clone).GetElement(0)->State, scopeA);

    tNoxScriptMegaObjectArray mixedTarget;
    auto mixed = VariantArrayOf(ObjectOn(scopeB), std::make_unique<tNoxScriptInt32Number>(1));
    // Elements are assigned in order and the first refusal ends the work without undoing it. The
    // target already has two elements, the first sharing scopeB and the second still Nothing.
    EXPECT_FALSE(mixedTarget.TryAssign(*mixed));
    EXPECT_EQ(StatesOf(mixedTarget),
              (std::vector<tNoxScriptState*>{scopeB.get(), nullptr})); // element 0 stays
    // An empty variant element is not taken as Nothing. It is refused like any other content that
    // is not an object.
    EXPECT_FALSE(mixedTarget.TryAssign(*VariantArrayOf(std::unique_ptr<tNoxScriptVariable>())));

    tNoxScriptMegaObject scalar;
    tNoxScriptInt32NumberArray numbers;
    EXPECT_FALSE(target.TryAssign(scalar));
    // The number array has no elements, yet it is refused: the kind of the array decides, even
    // when there is nothing to copy. An empty object array is accepted and empties the target.
    EXPECT_FALSE(target.TryAssign(numbers));
    tNoxScriptMegaObjectArray empty;
    ASSERT_TRUE(target.TryAssign(empty));
    EXPECT_EQ(target.GetCount(), 0);
}

TEST(ObjectArrays, AssignmentFromAnArrayInsideAScopeItReplaces) {
    auto other = ScopeWithMember(12);
    auto scope = std::make_shared<tCountingState>();
    auto* inner = scope->AddVariable("list", std::make_unique<tNoxScriptMegaObjectArray>());
    ASSERT_TRUE(inner->TryAssign(*VariantArrayOf(ObjectOn(other))));
    tNoxScriptMegaObjectArray target;
    // The target has two elements and the source one, so the assignment must shrink it. The scope
    // sits in element 1, the one that goes, so what the source holds must be secured before
    // resizing.
    target.SetCount(2);
    target.GetHome()->Elements[1].State = std::move(scope); // the scope's only holder
    // Shrinking the target drops that scope and with it the source.
    ASSERT_TRUE(target.TryAssign(*inner));
    EXPECT_EQ(StatesOf(target), (std::vector<tNoxScriptState*>{other.get()}));
}

TEST(ObjectArrays, ElementReferencesAndValues) {
    auto scope = ScopeWithMember(6);
    tNoxScriptMegaObjectArray array;
    array.SetCount(3);
    array.SetAccess(vaPrivate);
    auto item = array.MakeItemRef(nullptr);
    auto& element = dynamic_cast<tNoxScriptMegaObjectItemRef&>(*item);
    EXPECT_FALSE(element.IsArray());
    ASSERT_TRUE(array.PointItemRef(element, 2));
    ASSERT_TRUE(element.TryAssign(*ObjectOn(scope)));
    EXPECT_EQ(StatesOf(array), (std::vector<tNoxScriptState*>{nullptr, nullptr, scope.get()}));
    EXPECT_EQ(element.GetAccess(), vaPrivate);
    // With three elements the valid indexes are 0 to 2, so the count itself is already out of
    // range.
    EXPECT_FALSE(array.PointItemRef(element, 3));
    EXPECT_FALSE(array.PointItemRef(element, -1));
    EXPECT_EQ(element.GetState(), scope.get()); // a refused index changes nothing

    auto value = array.MakeValue(2);
    auto& object = dynamic_cast<tNoxScriptMegaObject&>(*value);
    EXPECT_EQ(MemberOf(object), 6);
    EXPECT_EQ(object.GetAccess(), vaPrivate);
    // An index out of range still yields an object, one that is Nothing, so callers get no null
    // pointer to check for.
    EXPECT_TRUE(dynamic_cast<tNoxScriptObject&>(*array.MakeValue(9)).IsNothing());

    auto arrayRef = array.MakeRef(nullptr);
    // Resizing through the reference changes the array itself, in contrast to FreeContent below.
    arrayRef->SetCount(4);
    EXPECT_EQ(array.GetCount(), 4);
    arrayRef->FreeContent(); // a reference releases nothing
    EXPECT_EQ(array.GetCount(), 4);
    array.FreeContent();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(MemberOf(object), 6); // the value made from the element still holds the scope
}

} // namespace
