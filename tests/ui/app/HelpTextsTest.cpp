/*
 * Checks the help texts at three stages: FlowParagraphs joining wrapped lines, the readme and
 * what's-new boxes breaking text at their own width, and the readme's words against the shipped
 * machine list. The first test compares plain strings. The second shows the real dialogs and
 * measures the lines Qt laid out, so it needs a running QApplication. The third reads the list
 * from the source tree and looks for each machine's name in both languages.
 */
#include "ui/app/HelpTexts.h"

#include "support/QtTestEnvironment.h"
#include "ui/app/FormReadme.h"
#include "ui/app/FormWhatsNew.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>

namespace velmoran {
namespace {

TEST(HelpTextsTest, WrappedParagraphsAndListItemsFlowWhileBlankLinesIndentedBlocksAndTableRowsStay) {
    const struct {
        const char* what;
        const char* text;
        const char* flowed;
    } cases[] = {
        {"paragraphs", "One two\nthree.\n\nFour\r\nfive.\n", "One two three.\n\nFour five.\n"},
        {"a heading over its paragraph", "FILES\n\nSome\ntext", "FILES\n\nSome text"},
        {"list items", "- one\n  more\n- two\n1. three\n   more\n12. four\n    more",
         "- one more\n- two\n1. three more\n12. four more"},
        {"a paragraph after a list item", "- item\nnext", "- item\nnext"},
        {"an indented block", "Run:\n    a\n    b\nafter", "Run:\n    a\n    b\nafter"},
        {"table rows", "Configs/    machines\nLibrary/    libraries",
         "Configs/    machines\nLibrary/    libraries"},
        {"a row after text", "Files:\nConfigs/    machines", "Files:\nConfigs/    machines"},
        {"blank lines of blanks", "a\n   \nb", "a\n\nb"},
    };
    // The carriage return goes with the line break: "Four\r\nfive." becomes "Four five." A run of
    // blanks inside a line marks a table row, so the break before it stays.
    for (const auto& c : cases) EXPECT_EQ(FlowParagraphs(c.text).toStdString(), c.flowed) << c.what;
}

// Lines as the box shows them: each with its text and width.
struct ShownLine {
    QString text;
    qreal width;
    qreal boxWidth;
};

// Needs a box already laid out: a block without a layout has no lines and adds nothing. A laid-out
// blank block gives one line with empty text, which the caller takes as a paragraph break.
std::vector<ShownLine> ShownLines(QPlainTextEdit& box) {
    std::vector<ShownLine> lines;
    for (QTextBlock block = box.document()->firstBlock(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines.push_back({block.text().mid(line.textStart(), line.textLength()).trimmed(),
                             line.naturalTextWidth(), line.width()});
        }
    }
    return lines;
}

// The box breaks a line only where the next word does not fit: no line of
// a paragraph ends early, as it did while the texts came with breaks of
// their own wider than the box.
TEST(HelpTextsTest, TheReadmeAndWhatsNewBoxesWrapEachParagraphAtTheirWidth) {
    TReadmeForm readme(nullptr);
    TWhatsNewForm whatsNew(nullptr);
    for (tTextPagesDialog* dialog :
         {static_cast<tTextPagesDialog*>(&readme), static_cast<tTextPagesDialog*>(&whatsNew)}) {
        for (const bool english : {true, false}) {
            dialog->ChoosePage(english);
            dialog->show();
            // Showing alone may leave work queued, so events run before the lines are measured.
            QApplication::processEvents();
            QPlainTextEdit& box = english ? dialog->EnglishText() : dialog->RussianText();
            const QFontMetricsF metrics(box.font());
            const std::vector<ShownLine> lines = ShownLines(box);
            // An empty box would give the loop nothing to compare, and the test would pass.
            ASSERT_GT(lines.size(), 5U);
            int early = 0;
            for (size_t i = 0; i + 1 < lines.size(); ++i) {
                const ShownLine& line = lines[i];
                const QString& next = lines[i + 1].text;
                // A break before a blank line, a list item or a table row is
                // the text's own.
                if (line.text.isEmpty() || next.isEmpty() || next.startsWith("- ") || next[0].isDigit() ||
                    line.text.contains("  "))
                    continue;
                const QString word = next.section(' ', 0, 0);
                if (line.width + metrics.horizontalAdvance(' ' + word) <= line.boxWidth) {
                    ADD_FAILURE() << dialog->windowTitle().toStdString() << ": \"" << line.text.toStdString()
                                  << "\" ends before \"" << word.toStdString() << "\"";
                    // The fourth early break ends the check of this page, so a badly wrapped text
                    // does not flood the log.
                    if (++early > 3) break;
                }
            }
            dialog->hide();
        }
    }
}

// The README's words on the Test machines submenu name every machine the
// shipped list puts there, in both languages.
TEST(HelpTextsTest, TheReadmeNamesEveryMachineOfTheTestMachinesSubmenu) {
    const std::map<std::string, std::string> named = {
        {"cpm-z80", "CP/M"},  {"cpm-i8080", "i8080"}, {"m6502", "6502"},    {"pdp11", "PDP-11"},
        {"m68000", "68000"},  {"x86-8086", "8086"},   {"x86-286", "80286"}, {"x86-386", "80386"},
        {"x86-486", "80486"}, {"x86-p5", "Pentium"},
    };
    // A list that cannot be opened yields no lines, and the size check below then fails with 0
    // against 10.
    std::ifstream configs(VELMORAN_SOURCE_DIR "/runtime/Configs/configs");
    const std::regex entry(R"re(^emu\.Configs\.Add\("[^"]*", "([^"]+)")re");
    std::vector<std::string> listed;
    bool inSubmenu = false;
    for (std::string line; std::getline(configs, line);) {
        if (line.find("\"Test machines\"") != std::string::npos) inSubmenu = true;
        if (line.starts_with("emu.Configs.Leave")) inSubmenu = false;
        std::smatch match;
        if (inSubmenu && std::regex_search(line, match, entry)) listed.push_back(match[1]);
    }
    // With the sizes equal and each listed folder looked up in the map below, a machine added to
    // the list or dropped from it fails the test until the map follows.
    ASSERT_EQ(listed.size(), named.size());
    for (const bool english : {true, false}) {
        // The paragraph that names the submenu.
        const QString readme = HelpText("readme", english);
        const qsizetype at = readme.indexOf("Test machines");
        ASSERT_GE(at, 0) << english;
        // With no newline before the submenu's name lastIndexOf gives -1, so start becomes 0.
        const qsizetype start = readme.lastIndexOf('\n', at) + 1;
        const QString paragraph = readme.mid(start, readme.indexOf('\n', at) - start);
        for (const std::string& folder : listed) {
            ASSERT_TRUE(named.contains(folder)) << folder;
            EXPECT_TRUE(paragraph.contains(QString::fromStdString(named.at(folder))))
                << folder << (english ? " (English)" : " (Russian)") << ": " << paragraph.toStdString();
        }
    }
}

} // namespace
} // namespace velmoran
