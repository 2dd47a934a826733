// Where in a script text something lies. Errors and items are placed "at" a
// token or at an item (Parts 1.101, 1.103); items no longer derive from tokens,
// so a locator names either one and answers the two questions both can answer:
// the location query and the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmoran {

class tNoxScriptToken;
class tNoxScriptItem;

// The answer of a location query (GetLocation).
struct tNoxScriptLocation {
    int32_t Position = 0; // 1-based index of the first character in the whole text
    int32_t Length = 0;   // length of the located span
    int32_t Column = 0;   // 1-based column in its line
    int32_t Line = 0;     // 0-based line, -1 when unknown
};

// A token, an item, or nothing. Converts implicitly from a pointer to either,
// so raisers and constructors take "At" the way the Parts describe it.
class tNoxScriptLocator {
public:
    tNoxScriptLocator() = default;
    tNoxScriptLocator(std::nullptr_t) {}
    tNoxScriptLocator(const tNoxScriptToken* token) : token_(token) {}
    tNoxScriptLocator(const tNoxScriptItem* item) : item_(item) {}

    bool IsNull() const { return token_ == nullptr && item_ == nullptr; }
    explicit operator bool() const { return !IsNull(); }
    const tNoxScriptToken* Token() const { return token_; }
    const tNoxScriptItem* Item() const { return item_; }

    // The location query of the token or item; false (and a zeroed location)
    // when there is nothing to ask.
    bool GetLocation(tNoxScriptLocation& location) const;
    // A token's GetText, an item's Text; empty for nothing.
    std::string GetText() const;

private:
    const tNoxScriptToken* token_ = nullptr;
    const tNoxScriptItem* item_ = nullptr;
};

} // namespace velmoran
