// Language rules: what a dialect fixes for the generic engine. Its brackets
// and list separator, its expression grammar, its case sensitivity, and the
// type factory through which declarations and operators turn a (type code,
// size) pair into a value class. One rules object serves every script of a
// dialect; states refer to it without owning it.
#pragma once

#include "script/core/NoxScriptExpression.h"
#include "script/core/NoxScriptItem.h"
#include "script/core/NoxScriptVariable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmoran {

// A value class as the type factories answer it: the means to make a value
// of that class placed at At. Null stands for "no such class"; two answers
// name the same class exactly when they are the same pointer.
using tNoxScriptValueClass = std::unique_ptr<tNoxScriptVariable> (*)(tNoxScriptLocator at);

template <typename T>
std::unique_ptr<tNoxScriptVariable> NewNoxScriptValue(tNoxScriptLocator at) {
    return MakeItemAt<T>(at);
}

class tNoxScriptRules {
public:
    int32_t LanguageId;
    std::string CallOpen = "(";
    std::string CallClose = ")";
    std::string IndexOpen = "(";
    std::string IndexClose = ")";
    std::string GroupOpen = "(";
    std::string GroupClose = ")";
    // A call without its brackets, or with an unclosed call bracket, is
    // "Incorrect call".
    bool CallBracketsRequired = false;
    std::string ListSeparator = ",";

    // Parses the index brackets that follow an array's name into an element
    // node over Node (the whole array); element nodes are operators, so the
    // dialect that brings the operators sets it. Null: an array name always
    // stands for the whole array.
    using tArrayElementParser = void (*)(const tNoxScriptToken* arrayToken, tNoxScriptParserTokenIterator& it,
                                         tNoxScriptState& state, std::unique_ptr<tNoxScriptItem>& node);
    tArrayElementParser ParseArrayElement = nullptr;

    explicit tNoxScriptRules(int32_t languageId) : LanguageId(languageId) {}
    virtual ~tNoxScriptRules() = default;
    tNoxScriptRules(const tNoxScriptRules&) = delete;
    tNoxScriptRules& operator=(const tNoxScriptRules&) = delete;

    // The lowest-precedence level of the expression grammar, or null.
    tNoxScriptExpressionRule* ExpressionRoot() const { return expressionRoot_.get(); }
    // Takes the grammar over, freeing a previous one.
    void SetExpressionRoot(std::unique_ptr<tNoxScriptExpressionRule> root) {
        expressionRoot_ = std::move(root);
    }

    // The value class for a storage type code (tcSigned .. tcMegaNumber) and
    // a byte size. A size the table lacks is widened up to MaxSize (0: 10
    // for floats, 8 otherwise), then narrowed down to MinSize (0: 1).
    virtual tNoxScriptValueClass GetValueClass(uint8_t typeCode, int32_t size, int32_t minSize,
                                               int32_t maxSize) const;
    // The same for arrays of those values.
    virtual tNoxScriptValueClass GetArrayClass(uint8_t typeCode, int32_t size, int32_t minSize,
                                               int32_t maxSize) const;
    virtual bool IsCaseSensitive() const { return false; }
    // False: an expression ends at a line end unless the line is continued.
    virtual bool ExpressionsSpanLines() const { return false; }

private:
    std::unique_ptr<tNoxScriptExpressionRule> expressionRoot_;
};

// ---- crossing scope links -----------------------------------------------------
//
// Name lookup walks from one state into linked states carrying a set of the
// visibilities it may still see and the number of links crossed so far.

// Bits of a visibility set: one per access byte value, and two marks.
enum tNoxScriptVisibility : uint8_t {
    vsPublic = 1u << vaPublic,
    vsPrivate = 1u << vaPrivate,
    vsProtected = 1u << vaProtected,
    vsIntoObject = 0x10, // looking into an object's members
    vsQualified = 0x40,  // the link was reached through a dotted name
};
inline constexpr uint8_t kNoxScriptAllVisibilities = vsPublic | vsPrivate | vsProtected;

// Link kinds, which are also the values of a link's access byte.
enum tNoxScriptLinkKind : uint8_t {
    lkOpen = 0,         // everything stays visible
    lkFirstHop = 1,     // visible only from the state that holds the link
    lkPublicBeyond = 2, // beyond the first hop only public names
    lkTransparent = 3,  // a function body's link to its declaring scope: no hop counted
    lkObject = 4,       // an object used with an alias
    lkObjectPlain = 5,  // an object used without an alias
    lkLibrary = 6,      // an included library or a used module
    lkInternal = 7,     // a module of USE INTERNAL: a library whose user also sees its protected names
};

struct tNoxScriptScopeView {
    uint8_t Visibilities = kNoxScriptAllVisibilities;
    int32_t Depth = 0;

    bool operator==(const tNoxScriptScopeView&) const = default;
};

// What a lookup sees after crossing a link with the given access byte and
// kind; nothing when the link is closed to it. The marks are consumed: the
// answer holds only visibility bits, and never an empty set.
std::optional<tNoxScriptScopeView> NoxScriptCrossLink(uint8_t access, uint8_t linkKind,
                                                      tNoxScriptScopeView from);

// True when a variable or function node with this access byte may be seen
// with Visibilities; an empty set sees everything.
inline bool NoxScriptVisible(uint8_t access, uint8_t visibilities) {
    return visibilities == 0 || (access < 8 && (visibilities & (1u << access)) != 0);
}

} // namespace velmoran
