// A program folder as a user unpacks it: the script libraries, and whatever
// settings and machine scripts a test writes beside them; the program starts
// there with its boxes recorded (or shown, when the test says so) and a
// sound system the test sets.
#pragma once

#include "support/FakeDialogService.h"
#include "support/FakeSoundDevices.h"
#include "support/TempFolder.h"
#include "ui/app/Program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmoran::test {

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(std::string(VELMORAN_SOURCE_DIR) + "/runtime/Library", folder_.File("Library"),
                              std::filesystem::copy_options::recursive);
    }

    void CopyShippedMachines() const {
        std::filesystem::copy(std::string(VELMORAN_SOURCE_DIR) + "/runtime/Configs", folder_.File("Configs"),
                              std::filesystem::copy_options::recursive);
    }

    std::unique_ptr<tProgram> Start(std::vector<std::string> soundDevices = {}) {
        return std::make_unique<tProgram>(folder_.File("velmoran"), boxes_ != nullptr ? *boxes_ : dialogs_,
                                          std::make_unique<FakeSoundDevices>(std::move(soundDevices)));
    }
    std::string Settings() const { return ReadFile(folder_.File("velmoran.ini")); }

    TempFolder folder_;
    FakeDialogService dialogs_;
    // Shows the boxes instead of dialogs_ when set; it must outlive the
    // program.
    tDialogService* boxes_ = nullptr;
};

} // namespace velmoran::test
