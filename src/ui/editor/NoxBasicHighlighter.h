// Paints the script language in the editor: comments green, reserved words
// blue, strings maroon, the rest in the editor's text colour. The tokens
// come from tokenizeLine; a block's state is the range its line ends in, so
// an open brace or block comment colours the lines after it.
#pragma once

#include <QColor>
#include <QSyntaxHighlighter>

namespace velmoran {

class tNoxBasicHighlighter final : public QSyntaxHighlighter {
public:
    static inline const QColor kCommentColour{0, 128, 0};
    static inline const QColor kReservedWordColour{0, 0, 255};
    static inline const QColor kStringColour{128, 0, 0};

    explicit tNoxBasicHighlighter(QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;
};

} // namespace velmoran
