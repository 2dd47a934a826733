// Language rules: the type factory and the rule for crossing scope links.
#include "script/core/NoxScriptRules.h"

#include "script/values/NoxScriptObject.h"
#include "script/values/NoxScriptTypes.h"
#include "script/values/NoxScriptVariant.h"
#include "support/NoxScriptTypeOf.h"

#include <gtest/gtest.h>

#include <limits>
#include <typeinfo>

using namespace velmoran;
using velmoran::testing::TypeOf;

namespace {

// Names the function that makes a T. The factory answers such function pointers, so the tables
// compare addresses without making a value.
template <typename T>
constexpr tNoxScriptValueClass Of = &NewNoxScriptValue<T>;

// One factory query and its answer; a null Expected means that no class fits. MinSize and MaxSize
// limit the sizes the search may fall back to, and 0 sets no limit.
struct tFactoryCase {
    uint8_t TypeCode;
    int32_t Size;
    int32_t MinSize;
    int32_t MaxSize;
    tNoxScriptValueClass Expected;
};

// ---- the type factory ------------------------------------------------------------

TEST(NoxScriptRules, ValueClassesBySizeWithWideningThenNarrowing) {
    const tNoxScriptRules rules(0);
    // An exact size wins, then the next larger one, then the next smaller. Signed size 3 gives the
    // 4-byte class; MaxSize 3 bars that and leaves the 2-byte one; MinSize 3 bars that too, and
    // the answer is null. The size 0 entry is met by asking for 0, not by narrowing: a string of
    // size 1 finds nothing. The row with the largest int as MaxSize checks that such a wide limit
    // still ends at 8 bytes.
    const tFactoryCase cases[] = {
        // the table itself
        {tcSigned, 0, 0, 0, Of<tNoxScriptInt64Number>},
        {tcSigned, 1, 0, 0, Of<tNoxScriptInt8Number>},
        {tcSigned, 2, 0, 0, Of<tNoxScriptInt16Number>},
        {tcSigned, 4, 0, 0, Of<tNoxScriptInt32Number>},
        {tcSigned, 8, 0, 0, Of<tNoxScriptInt64Number>},
        {tcUnsigned, 0, 0, 0, Of<tNoxScriptInt64Number>},
        {tcUnsigned, 1, 0, 0, Of<tNoxScriptByteNumber>},
        {tcUnsigned, 2, 0, 0, Of<tNoxScriptWordNumber>},
        {tcUnsigned, 4, 0, 0, Of<tNoxScriptDwordNumber>},
        {tcFloat, 0, 0, 0, Of<tNoxScriptExtendedNumber>},
        {tcFloat, 4, 0, 0, Of<tNoxScriptSingleNumber>},
        {tcFloat, 8, 0, 0, Of<tNoxScriptDoubleNumber>},
        {tcFloat, 10, 0, 0, Of<tNoxScriptExtendedNumber>},
        {tcBoolean, 0, 0, 0, Of<tNoxScriptMegaBoolean>},
        {tcBoolean, 1, 0, 0, Of<tNoxScriptMegaBoolean>},
        {tcString, 0, 0, 0, Of<tNoxScriptMegaString>},
        {tcVariant, 0, 0, 0, Of<tNoxScriptMegaVariant>},
        {tcObject, 0, 0, 0, Of<tNoxScriptMegaObject>},
        {tcMegaNumber, 0, 0, 0, Of<tNoxScriptMegaNumber>},
        // sizes the table lacks: larger first, then smaller
        {tcUnsigned, 8, 0, 0, Of<tNoxScriptDwordNumber>},
        {tcSigned, 3, 0, 0, Of<tNoxScriptInt32Number>},
        {tcFloat, 6, 0, 0, Of<tNoxScriptDoubleNumber>},
        {tcFloat, 9, 0, 0, Of<tNoxScriptExtendedNumber>},
        {tcBoolean, 2, 0, 0, Of<tNoxScriptMegaBoolean>},
        {tcSigned, 10, 0, 0, Of<tNoxScriptInt64Number>},
        {tcSigned, 3, 0, 3, Of<tNoxScriptInt16Number>}, // MaxSize bars 4
        {tcSigned, 3, 3, 3, nullptr},                   // and MinSize bars 2
        {tcFloat, 2, 0, 0, Of<tNoxScriptSingleNumber>},
        {tcSigned, 5, 0, std::numeric_limits<int32_t>::max(), Of<tNoxScriptInt64Number>},
        // nothing of that kind
        {tcString, 1, 0, 0, nullptr},
        {tcString, 7, 0, 0, nullptr},
        {tcMegaNumber, 4, 0, 0, nullptr},
        {tcNone, 0, 0, 0, nullptr},
        {9, 0, 0, 0, nullptr},
        {255, 4, 0, 0, nullptr},
    };
    for (const tFactoryCase& c : cases) {
        // The byte is cast to int because streaming a uint8_t prints a character instead of a
        // number.
        SCOPED_TRACE(::testing::Message() << "type " << int(c.TypeCode) << " size " << c.Size << " min "
                                          << c.MinSize << " max " << c.MaxSize);
        EXPECT_EQ(rules.GetValueClass(c.TypeCode, c.Size, c.MinSize, c.MaxSize), c.Expected);
    }
}

TEST(NoxScriptRules, ArrayClassesBySize) {
    const tNoxScriptRules rules(0);
    // Arrays widen and narrow as single values do, but numeric arrays have no default: size 0
    // gives null where a single signed value would be 8 bytes wide. Booleans, strings, variants
    // and objects do have an array class for size 0.
    const tFactoryCase cases[] = {
        {tcSigned, 1, 0, 0, Of<tNoxScriptInt8NumberArray>},
        {tcSigned, 8, 0, 0, Of<tNoxScriptInt64NumberArray>},
        {tcUnsigned, 4, 0, 0, Of<tNoxScriptDwordNumberArray>},
        {tcUnsigned, 8, 0, 0, Of<tNoxScriptDwordNumberArray>},
        {tcFloat, 10, 0, 0, Of<tNoxScriptExtendedNumberArray>},
        {tcFloat, 6, 0, 0, Of<tNoxScriptDoubleNumberArray>},
        {tcBoolean, 0, 0, 0, Of<tNoxScriptMegaBooleanArray>},
        {tcString, 0, 0, 0, Of<tNoxScriptMegaStringArray>},
        {tcVariant, 0, 0, 0, Of<tNoxScriptMegaVariantArray>},
        {tcObject, 0, 0, 0, Of<tNoxScriptMegaObjectArray>},
        {tcSigned, 0, 0, 0, nullptr},
        {tcFloat, 0, 0, 0, nullptr},
        {tcMegaNumber, 0, 0, 0, nullptr},
    };
    for (const tFactoryCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.TypeCode) << " size " << c.Size);
        EXPECT_EQ(rules.GetArrayClass(c.TypeCode, c.Size, c.MinSize, c.MaxSize), c.Expected);
    }
}

TEST(NoxScriptRules, AClassMakesItsValuePlacedAtTheLocation) {
    const tNoxScriptRules rules(0);
    const tNoxScriptNameToken at("count", 7);
    // The factory answers a function, which is called at once with the token that gives the new
    // value its text and position.
    std::unique_ptr<tNoxScriptVariable> value = rules.GetValueClass(tcUnsigned, 2, 0, 0)(&at);
    ASSERT_NE(value, nullptr);
    // Compares the exact class, so a value of a derived or base class would fail.
    EXPECT_EQ(TypeOf(*value), typeid(tNoxScriptWordNumber));
    EXPECT_EQ(value->Text, "count");
    EXPECT_EQ(value->Position, 7);
    // A null location is accepted too, for values that belong to no place in the text.
    std::unique_ptr<tNoxScriptVariable> array = rules.GetArrayClass(tcFloat, 4, 0, 0)(nullptr);
    EXPECT_EQ(TypeOf(*array), typeid(tNoxScriptSingleNumberArray));
    EXPECT_TRUE(array->IsArray());
}

TEST(NoxScriptRules, DefaultsOfTheBase) {
    const tNoxScriptRules rules(7);
    EXPECT_EQ(rules.LanguageId, 7);
    // Joined in this order, the six brackets show in one check that calls, indexes and groups all
    // use round brackets by default.
    EXPECT_EQ(rules.CallOpen + rules.CallClose + rules.IndexOpen + rules.IndexClose + rules.GroupOpen +
                  rules.GroupClose,
              "()()()");
    EXPECT_EQ(rules.ListSeparator, ",");
    EXPECT_FALSE(rules.CallBracketsRequired);
    EXPECT_FALSE(rules.IsCaseSensitive());
    EXPECT_FALSE(rules.ExpressionsSpanLines());
    EXPECT_EQ(rules.ExpressionRoot(), nullptr);
}

} // namespace

namespace {

// A grammar level that counts its frees.
class tCountedRule : public tNoxScriptExpressionRule {
public:
    // The counter belongs to the test and is reached by pointer, because the rule is already gone
    // when the count is read.
    explicit tCountedRule(int* freed) : tNoxScriptExpressionRule("", rkOperand, {}, {}, 0), freed_(freed) {}
    ~tCountedRule() override { ++*freed_; }

private:
    int* freed_;
};

} // namespace

namespace {

TEST(NoxScriptRules, TheRulesOwnTheirGrammar) {
    // Declared outside the block so that the count can still be read after the rules and their
    // grammar are destroyed.
    int freed = 0;
    {
        tNoxScriptRules rules(0);
        rules.SetExpressionRoot(std::make_unique<tCountedRule>(&freed));
        ASSERT_NE(rules.ExpressionRoot(), nullptr);
        // Setting a new root frees the old one at once, which gives the first count. The second
        // comes from the destructor of the rules.
        rules.SetExpressionRoot(std::make_unique<tCountedRule>(&freed));
        EXPECT_EQ(freed, 1); // the replaced grammar
    }
    EXPECT_EQ(freed, 2);
}

// ---- crossing scope links -----------------------------------------------------------

constexpr uint8_t kAll = kNoxScriptAllVisibilities;
// A marker for this table, not a set that the function answers. A refusal comes back as an empty
// optional, because an empty visibility set means that everything is seen.
constexpr uint8_t kNone = 0; // the link refuses

// Access and Kind are the two bytes of a link, Visibilities and Depth the state before crossing
// it. The expected fields hold the state after it; ExpectedDepth is not checked when the link
// refuses.
struct tCrossCase {
    uint8_t Access;
    uint8_t Kind;
    uint8_t Visibilities;
    int32_t Depth;
    uint8_t Expected; // kNone: refused
    int32_t ExpectedDepth;
};

TEST(NoxScriptScopeLinks, TheCrossingRuleTable) {
    // Both bytes must let the crossing through, and what remains is what both allow. With access
    // lkFirstHop and kind lkLibrary, depth 0 passes the access byte and the kind cuts the set to
    // public; at depth 1 the access byte refuses. A set with nothing left is a refusal too:
    // private names alone cannot pass a link that shows public ones. vsQualified can also add:
    // public with vsQualified leaves a library link as public and protected. A crossing raises the
    // depth by 1 unless either byte is transparent.
    const tCrossCase cases[] = {
        // open links change nothing but the depth
        {lkOpen, lkOpen, kAll, 0, kAll, 1},
        {lkOpen, lkOpen, kAll, 3, kAll, 4},
        // first-hop links: seen from the linking state only
        {lkFirstHop, lkFirstHop, kAll, 0, kAll, 1},
        {lkFirstHop, lkFirstHop, kAll, 1, kNone, 0},
        // public beyond the first hop
        {lkPublicBeyond, lkPublicBeyond, kAll, 0, kAll, 1},
        {lkPublicBeyond, lkPublicBeyond, kAll, 1, vsPublic, 2},
        {lkPublicBeyond, lkPublicBeyond, vsPrivate, 1, kNone, 0},
        // a function body's link to its declaring scope counts no hop, in
        // either byte
        {lkTransparent, lkOpen, kAll, 0, kAll, 0},
        {lkOpen, lkTransparent, kAll, 2, kAll, 2},
        // an aliased object: public only when looking into an object
        {lkObject, lkObject, kAll, 0, vsPrivate | vsProtected, 1},
        {lkObject, lkObject, kAll | vsIntoObject, 0, kAll, 1},
        {lkObject, lkObject, kAll | vsIntoObject, 1, vsPublic, 2},
        {lkObject, lkObject, kAll, 1, kNone, 0},
        // an object without alias hides its private names beyond the first hop
        {lkObjectPlain, lkObjectPlain, kAll, 0, kAll, 1},
        {lkObjectPlain, lkObjectPlain, kAll, 1, vsPublic | vsProtected, 2},
        // a module: protected names only through the dotted name
        {lkLibrary, lkLibrary, kAll, 1, vsPublic, 2},
        {lkLibrary, lkLibrary, kAll | vsQualified, 1, vsPublic | vsProtected, 2},
        {lkLibrary, lkLibrary, vsPublic | vsQualified, 1, vsPublic | vsProtected, 2},
        {lkLibrary, lkLibrary, vsPrivate | vsQualified, 1, kNone, 0},
        // an included library: access 1, kind 6
        {lkFirstHop, lkLibrary, kAll, 0, vsPublic, 1},
        {lkFirstHop, lkLibrary, kAll | vsQualified, 0, vsPublic | vsProtected, 1},
        {lkFirstHop, lkLibrary, vsPrivate | vsQualified, 0, kNone, 0},
        {lkFirstHop, lkLibrary, kAll | vsQualified, 1, kNone, 0},
        // the kind has no first-hop exception
        {lkOpen, lkFirstHop, kAll, 0, kNone, 0},
        {lkOpen, lkPublicBeyond, kAll, 0, vsPublic, 1},
        {lkOpen, lkObjectPlain, kAll, 0, vsPublic | vsProtected, 1},
        // a module of USE INTERNAL: its user sees the protected names too,
        // an includer of its user only through the dotted name
        {lkFirstHop, lkInternal, kAll, 0, vsPublic | vsProtected, 1},
        {lkFirstHop, lkInternal, kAll, 1, kNone, 0},
        {lkOpen, lkInternal, kAll, 1, vsPublic, 2},
        {lkOpen, lkInternal, kAll | vsQualified, 1, vsPublic | vsProtected, 2},
        // a link byte this system never makes is closed
        {8, 8, kAll, 0, kNone, 0},
    };
    for (const tCrossCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "access " << int(c.Access) << " kind " << int(c.Kind) << " set "
                                          << int(c.Visibilities) << " depth " << c.Depth);
        const auto seen = NoxScriptCrossLink(c.Access, c.Kind, {c.Visibilities, c.Depth});
        // Refused rows stop here, since an empty optional has no state to compare.
        if (c.Expected == kNone) {
            EXPECT_FALSE(seen.has_value());
        } else {
            // ASSERT leaves the test at this row, so the lines below do not read an empty
            // optional.
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(int(seen->Visibilities), int(c.Expected));
            EXPECT_EQ(seen->Depth, c.ExpectedDepth);
        }
    }
}

TEST(NoxScriptScopeLinks, VisibilityOfAnAccessByte) {
    EXPECT_TRUE(NoxScriptVisible(vaPrivate, 0)); // an empty set sees everything
    // vsQualified in the set does not get in the way of the protected bit that matches.
    EXPECT_TRUE(NoxScriptVisible(vaProtected, vsProtected | vsQualified));
    EXPECT_FALSE(NoxScriptVisible(vaPrivate, vsPublic | vsProtected));
    // An access byte outside the known values is not visible, even to a set that holds public.
    EXPECT_FALSE(NoxScriptVisible(200, vsPublic));
}

} // namespace
