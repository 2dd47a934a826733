// The BASIC dialect's reserved words: names that a declaration of a new
// variable, constant, type or routine refuses. A reserved word may still be
// written wherever the grammar expects a keyword or an existing name.
#pragma once

#include "base/NoxNameNoCase.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velmoran {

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
