/*
 * Colours one editor line at a time. The state left by the line before goes to tokenizeLine as the
 * open range, tokens of three kinds get their formats, and the range the line ends in becomes its
 * own state. Qt goes on to the next line when that state changes, so opening or closing a comment
 * recolours the lines below.
 */
#include "ui/editor/NoxBasicHighlighter.h"

#include "ui/editor/NoxBasicTokens.h"

#include <QTextCharFormat>

#include <string_view>

namespace velmoran {

namespace {

QTextCharFormat Foreground(const QColor& colour) {
    QTextCharFormat format;
    format.setForeground(colour);
    return format;
}

} // namespace

tNoxBasicHighlighter::tNoxBasicHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void tNoxBasicHighlighter::highlightBlock(const QString& text) {
    // The formats are built at the first call and shared by all highlighters.
    static const QTextCharFormat comment = Foreground(kCommentColour);
    static const QTextCharFormat reserved = Foreground(kReservedWordColour);
    static const QTextCharFormat string = Foreground(kStringColour);
    // The first block has no state yet (-1).
    const int before = previousBlockState();
    const auto range = static_cast<tNoxBasicRange>(before < 0 ? 0 : before);
    const tNoxBasicLine line =
        tokenizeLine(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<size_t>(text.size())),
                     range);
    for (const tNoxBasicToken& token : line.Tokens) {
        switch (token.Kind) {
        case tNoxBasicTokenKind::Comment: setFormat(token.Start, token.Length, comment); break;
        case tNoxBasicTokenKind::ReservedWord: setFormat(token.Start, token.Length, reserved); break;
        case tNoxBasicTokenKind::String: setFormat(token.Start, token.Length, string); break;
        default: break;
        }
    }
    setCurrentBlockState(static_cast<int>(line.Range));
}

} // namespace velmoran
