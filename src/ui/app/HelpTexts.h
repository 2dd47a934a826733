// The fixed texts of the Help dialogs, kept as the program's resources in
// both languages: the About pages, the README and the version history.
#pragma once

#include <QString>

namespace velmoran {

// Name is the resource's base name ("readme", "whatsnew", "about",
// "acknowledgements", "license"); empty when it is missing. The text comes
// with its paragraphs flowed (see FlowParagraphs), ready for a box that
// wraps at its own width.
QString HelpText(const char* name, bool english);

// The texts are kept wrapped at about 78 columns, to read well as files;
// a box narrower than that would break each of those lines again into a
// long piece and a stub. Here each paragraph becomes one line: a line joins
// the one before when both hold text and it starts where that paragraph's
// text does (at the left edge, or under the text of a list item "- ",
// "* " or "1. "). Blank lines, list items, indented blocks and table rows
// (text holding a run of two blanks) keep their own lines.
QString FlowParagraphs(const QString& text);

} // namespace velmoran
