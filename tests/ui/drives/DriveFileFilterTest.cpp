/*
 * Checks the file type captions built from the extensions registered on a drive. FilterTexts
 * registers name and extension pairs on a fresh drive, builds the filters and returns their
 * captions in order. The order of the pairs matters, because only neighbouring pairs with the same
 * name share an entry. The expected lists run from the combined entry through the named ones to
 * the all-files entry.
 */
#include "ui/drives/DriveFileFilter.h"

#include "ui/texts/InterfaceTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmoran {
namespace {

std::vector<std::string> FilterTexts(const std::vector<std::pair<std::string, std::string>>& types,
                                     const tMessageTexts& texts = EnglishTexts().Messages) {
    tEmuDrive drive;
    for (const auto& [name, extension] : types) drive.AddFileExt(name, extension);
    std::vector<std::string> result;
    for (const tDriveFileFilter& filter : BuildDriveFileFilters(drive, texts))
        result.push_back(filter.Text());
    return result;
}

TEST(DriveFileFilterTest, TypesAreOfferedTogetherThenByNameThenAllFiles) {
    // The two neighbouring A pairs share one entry, while the combined entry lists the three
    // extensions in the order they were added.
    EXPECT_EQ(FilterTexts({{"A", "img"}, {"A", "ima"}, {"B", "tap"}}),
              (std::vector<std::string>{"All Supported Files (*.img *.ima *.tap)", "A (*.img *.ima)",
                                        "B (*.tap)", "All Files (*.*)"}));
}

TEST(DriveFileFilterTest, AFirstTypeWithoutExtensionNamesTheAllTypesEntry) {
    // The empty extension gives no pattern and no entry of its own. Its name C only replaces the
    // usual caption of the combined entry.
    EXPECT_EQ(FilterTexts({{"C", ""}, {"A", "img"}}),
              (std::vector<std::string>{"C (*.img)", "A (*.img)", "All Files (*.*)"}));
    // Only the first pair names it.
    EXPECT_EQ(FilterTexts({{"A", "img"}, {"C", ""}}),
              (std::vector<std::string>{"All Supported Files (*.img)", "A (*.img)", "All Files (*.*)"}));
}

TEST(DriveFileFilterTest, ADriveWithoutExtensionsOffersAllFilesOnce) {
    EXPECT_EQ(FilterTexts({}), std::vector<std::string>{"All Files (*.*)"});
    EXPECT_EQ(FilterTexts({{"C", ""}}), std::vector<std::string>{"All Files (*.*)"});
}

TEST(DriveFileFilterTest, NamesAndExtensionsAreTrimmedAndAChangeOfNameClosesAnEntry) {
    // B stands between the two A pairs, so A gets two entries. The pair without a name adds *.bin
    // to the combined entry only.
    EXPECT_EQ(FilterTexts({{" A ", " img"}, {"B", "tap"}, {"A", "ima "}, {"", "bin"}}),
              (std::vector<std::string>{"All Supported Files (*.img *.tap *.ima *.bin)", "A (*.img)",
                                        "B (*.tap)", "A (*.ima)", "All Files (*.*)"}));
}

TEST(DriveFileFilterTest, MoreThanAHundredTypesAreCutAtAHundred) {
    std::vector<std::pair<std::string, std::string>> types;
    for (int i = 0; i < 101; ++i) types.emplace_back("T", "e" + std::to_string(i));
    // The 101 pairs share one name, which leaves three captions. Counting from e0, e99 is the
    // hundredth extension, and the closing bracket in the search shows that the list ends there.
    const std::vector<std::string> texts = FilterTexts(types);
    ASSERT_EQ(texts.size(), 3U);
    EXPECT_NE(texts[1].find("*.e99)"), std::string::npos);
    EXPECT_EQ(texts[1].find("*.e100"), std::string::npos);
}

TEST(DriveFileFilterTest, TheCaptionsSpeakTheInterfacesLanguage) {
    EXPECT_EQ(FilterTexts({{"A", "img"}}, RussianTexts().Messages),
              (std::vector<std::string>{"Все поддерживаемые файлы (*.img)", "A (*.img)", "Все файлы (*.*)"}));
}

} // namespace
} // namespace velmoran
