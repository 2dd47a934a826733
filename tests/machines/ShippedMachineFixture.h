// A shipped machine chosen as the Computer menu chooses it (its "config"
// script), over the framework started on a program folder with the test's
// host; the settings, folders and host are put back afterwards.
#pragma once

#include "emu/Emu.h"
#include "emu/EmuBus.h"
#include "emu/EmuDrive.h"
#include "emu/EmuScript.h"
#include "machine/EmuHost.h"
#include "script/core/NoxScriptModules.h"
#include "support/StartEmulator.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoran::test {

class ShippedMachineFixture : public ::testing::Test {
protected:
    // Call through ASSERT_NO_FATAL_FAILURE.
    void Choose(tEmuHost& host, const std::string& programFolder, const std::string& machine) {
        SetEmuHost(&host);
        StartEmulator(programFolder);
        EmuSettings.Overclocking = 100;
        EmuSettings.PCConfig = machine;
        EmuFolders.CurrentConfig = EmuFolders.Configs + machine + "/";
        EmuDrives.ResetAll();
        ASSERT_TRUE(RunScriptFile(EmuFolders.CurrentConfig + "config", true, false));
        SetEmuRunningQuery([] { return Computer.Running(); });
    }
    void TearDown() override {
        FreeModules();
        SystemBus.Reset();
        EmuDrives.ResetAll();
        EmuSettings = savedSettings_;
        EmuFolders = savedFolders_;
        SetEmuHost(nullptr);
    }

private:
    tEmuSettings savedSettings_ = EmuSettings;
    tEmuFolders savedFolders_ = EmuFolders;
};

} // namespace velmoran::test
