/*
 * Keeps a pointer to the language table in use; switching moves the pointer, so a reference taken
 * from CurrentTexts earlier still reads the old table.
 */
#include "ui/texts/InterfaceTexts.h"

namespace velmoran {

namespace {

const tInterfaceTexts kNoTexts = {};
const tInterfaceTexts* current = &kNoTexts;

} // namespace

const tInterfaceTexts& CurrentTexts() { return *current; }

void SelectTexts(bool english) { current = english ? &EnglishTexts() : &RussianTexts(); }

void ClearTexts() { current = &kNoTexts; }

std::string DriveSubmenuCaption(const tInterfaceTexts& texts, int kind, int index) {
    if (kind < 0 || kind >= static_cast<int>(kDriveKindCount)) return {};
    // Index counts from 0, the caption from 1: index 0 ends in "1".
    return std::string(texts.Captions.DriveSubmenus[static_cast<size_t>(kind)]) + std::to_string(index + 1);
}

} // namespace velmoran
