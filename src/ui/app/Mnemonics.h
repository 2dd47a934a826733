// Alt-letter keys for a menu's captions: each caption gets the first letter
// that no caption marked before it has taken. The menu bar and the drive
// submenus mark their captions with it.
#pragma once

#include "ui/app/QtText.h"

#include <QString>
#include <string_view>

namespace velmoran {

class tMnemonics {
public:
    QString Mark(std::string_view caption) {
        QString text = FromUtf8(caption);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar letter = text[i].toLower();
            if (!letter.isLetter() || used_.contains(letter)) continue;
            used_ += letter;
            return text.insert(i, '&');
        }
        return text;
    }

private:
    QString used_;
};

} // namespace velmoran
