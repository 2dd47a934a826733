// The BASIC dialect's reserved words: names that a declaration of a new
// variable, constant, type or routine refuses. A reserved word may still be
// written wherever the grammar expects a keyword or an existing name.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velmoran {

// Hashing and comparison of names that ignore the case of the ASCII letters
// and compare every other byte exactly, so that the answer never depends on
// the host's locale. Transparent: lookups take a string_view as it is.
struct tNoxNameNoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
};

struct tNoxNameNoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

using tNoxBasicReservedWordList = std::unordered_set<std::string, tNoxNameNoCaseHash, tNoxNameNoCaseEqual>;

constexpr size_t kBasicReservedWordCount = 112;

// The reserved words in the dialect's own order and spelling.
extern const std::array<std::string_view, kBasicReservedWordCount> kBasicReservedWords;

// Adds every reserved word to List.
void FillBasicReservedWords(tNoxBasicReservedWordList& list);

// The dialect's shared list, made and filled when first asked for; it is
// only read afterwards, so compiles on several threads may share it.
const tNoxBasicReservedWordList& BasicReservedWords();

// True when Name is a reserved word in any letter case. Name is taken as it
// is: surrounding blanks make it a different name.
bool IsBasicReservedWord(std::string_view name);

} // namespace velmoran
