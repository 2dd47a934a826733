/*
 * Checks the interface texts in English and Russian: fixed wordings, which language is current,
 * and the numbered drive captions. The first test walks a table of samples, each holding a reader
 * that is applied to both language tables and the wording expected from each. The second goes
 * through the selection calls in order, since what CurrentTexts() answers depends on the call
 * before. The last passes its language table in directly.
 */
#include "ui/texts/InterfaceTexts.h"

#include <gtest/gtest.h>

namespace velmoran {
namespace {

// One text of each kind, read from the table of each language.
struct Sample {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything. The
    // language table comes in as the argument, which lets one reader serve both languages.
    std::string_view (*read)(const tInterfaceTexts&);
    std::string_view english;
    // Compared byte for byte, so this source must keep the same character encoding as the texts it
    // is checked against.
    std::string_view russian;
};

// Item indexes count from 0. The README row reads the same in both languages, so it alone would
// still pass if the two tables were swapped.
const Sample kSamples[] = {
    {"launch message", [](const tInterfaceTexts& t) { return t.Messages.Launch; }, "Launch", "Запуск"},
    {"mouse hint", [](const tInterfaceTexts& t) { return t.Messages.MouseReleaseHint; },
     "press middle button or \"Win\" key to release mouse",
     "отключение мыши средней кнопкой или клавишей \"Win\""},
    {"load error", [](const tInterfaceTexts& t) { return t.Messages.LoadError; }, "Error while loading!",
     "Загрузка не удалась!"},
    {"warning caption", [](const tInterfaceTexts& t) { return t.Messages.Warning; }, "Warning", "Внимание"},
    {"question caption", [](const tInterfaceTexts& t) { return t.Messages.Question; }, "Question", "Вопрос"},
    {"paused", [](const tInterfaceTexts& t) { return t.Messages.Paused; }, "Paused", "Пауза"},
    {"hertz", [](const tInterfaceTexts& t) { return t.Messages.Hertz; }, "Hz", "Гц"},
    {"Emulation menu", [](const tInterfaceTexts& t) { return t.Captions.mnuEmulation; }, "Emulation",
     "Эмуляция"},
    {"Auto speed", [](const tInterfaceTexts& t) { return t.Captions.mnuAutoEmu; }, "Auto*", "Авто*"},
    {"2450 Hz item", [](const tInterfaceTexts& t) { return t.Captions.mnuEmuSyncFreqItems[0]; },
     "2450 Hz (fastest emulation)*", "2450 Гц (скоростная эмуляция)*"},
    {"44100 Hz item", [](const tInterfaceTexts& t) { return t.Captions.mnuEmuSyncFreqItems[4]; },
     "44100 Hz (slowest emulation)", "44100 Гц (очень медленная эмуляция)"},
    {"largest cache", [](const tInterfaceTexts& t) { return t.Captions.mnuCacheSizeItems[4]; },
     "1024 Kb = 64 Mb", "1024 Кб = 64 Мб"},
    {"English item", [](const tInterfaceTexts& t) { return t.Captions.mnuEnglish; }, "English",
     "Английский (English)"},
    {"console window", [](const tInterfaceTexts& t) { return t.Captions.ConsoleWindow; },
     "Emulation Console - type \"help\" to see list of current commands",
     "Консоль эмуляции - введите \"help\" для получения списка текущих команд"},
    {"editor Select All", [](const tInterfaceTexts& t) { return t.Captions.EditorPopupItems[3]; },
     "Select All", "Выделить всё"},
    {"second About page", [](const tInterfaceTexts& t) { return t.Captions.AboutPages[1]; },
     "Acknowledgements", "Благодарности"},
    {"README window", [](const tInterfaceTexts& t) { return t.Captions.ReadmeWindow; }, "README", "README"},
};

TEST(InterfaceTexts, EachLanguageHasItsOwnTexts) {
    for (const Sample& sample : kSamples) {
        EXPECT_EQ(sample.read(EnglishTexts()), sample.english) << sample.what;
        EXPECT_EQ(sample.read(RussianTexts()), sample.russian) << sample.what;
    }
}

TEST(InterfaceTexts, TheSelectedLanguageIsCurrentAndNothingBeforeTheFirstChoice) {
    // The selection outlives a single call, so the test clears it first instead of relying on the
    // state it starts in.
    ClearTexts();
    EXPECT_EQ(CurrentTexts().Messages.Start, "");
    EXPECT_EQ(CurrentTexts().Captions.mnuExit, "");
    // False selects Russian and true English.
    SelectTexts(false);
    EXPECT_EQ(CurrentTexts().Messages.Start, "Старт");
    SelectTexts(true);
    EXPECT_EQ(CurrentTexts().Captions.mnuExit, "Exit");
    ClearTexts();
    EXPECT_EQ(CurrentTexts().Messages.Reset, "");
}

// The second argument picks the kind of drive and the third counts drives from 0, so 4 and 3 give
// "CD/DVD 4".
TEST(InterfaceTexts, DriveSubmenusAreNumberedFromOne) {
    EXPECT_EQ(DriveSubmenuCaption(EnglishTexts(), 0, 0), "Floppy Drive 1");
    EXPECT_EQ(DriveSubmenuCaption(EnglishTexts(), 4, 3), "CD/DVD 4");
    EXPECT_EQ(DriveSubmenuCaption(RussianTexts(), 2, 1), "ПЗУ/Картридж 2");
    EXPECT_EQ(DriveSubmenuCaption(RussianTexts(), 5, 0), "Программа 1");
    // Kind 6 has no caption and answers an empty text.
    EXPECT_EQ(DriveSubmenuCaption(EnglishTexts(), 6, 0), "");
}

} // namespace
} // namespace velmoran
