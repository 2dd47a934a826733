// Script devices as machine scripts meet them: device objects are script
// files used with USE OBJECT, registered through the "pc." object or an
// EMUDEVICES list, and started and stopped by the bus as the run loop does.
#include "emu/EmuDevice.h"
#include "emu/EmuBus.h"
#include "machine/EmuHost.h"

#include "support/ChipScriptRun.h"
#include "support/EmuScriptTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace velmoran {
namespace {

namespace fs = std::filesystem;
using testing::tChipScript;

// A device: DEV_INIT sets the frequency to Hz and answers Answer; Body runs
// first in DEV_INIT, Done in DEV_DONE.
std::string DeviceText(const std::string& hz, const std::string& answer = "TRUE",
                       const std::string& body = "", const std::string& done = "") {
    return "PUBLIC FUNCTION DEV_INIT(S AS OBJECT, BYREF Hz AS INTEGER) AS BOOLEAN\n" + body + "Hz = " + hz +
           "\nResult = " + answer +
           "\nEND FUNCTION\n"
           "PROTECTED PROCEDURE DEV_DONE(S AS OBJECT)\n" +
           done +
           "END PROCEDURE\n"
           "PUBLIC FUNCTION DEV_LOAD(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n"
           "PUBLIC FUNCTION DEV_SAVE(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n";
}

// Compiles and runs a machine script whose folder holds the device files;
// the script stays alive until the test ends, as a machine's scripts live
// until the next start, so the bus can still call its devices.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        folder_ = fs::temp_directory_path() /
                  ("velmoran_devices_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
        fs::create_directories(folder_);
        previousHost_ = SetEmuHost(&host_);
        FreeModules();
        SystemBus.Reset();
        SystemBus.OnDeviceError = {[](void* stops) { ++*static_cast<int*>(stops); }, &stops_};
        tChipScript::Modules = [](const std::string& key) -> std::unique_ptr<tScriptObject> {
            if (key == "EMUDEVICES") return NewEmuDevicesModule();
            if (key == "PCDEVICES") return NewVelmoranDevices();
            return nullptr;
        };
    }
    void TearDown() override {
        // The bus's devices refer into the scripts: they go first.
        SystemBus.Reset();
        SystemBus.OnDeviceError = {};
        script_.reset();
        state_.reset();
        FreeModules();
        tChipScript::Modules = nullptr;
        SetEmuHost(previousHost_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void WriteFile(const std::string& name, const std::string& text) const {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }

    // What the script printed, then "error N" when it stopped with one.
    std::string Run(const std::string& text) {
        script_ = std::make_unique<tChipScript>();
        script_->SetFileName((folder_ / "machine.bas").string());
        state_ = std::make_unique<tNoxBasicScriptState>();
        state_->Directory = script_->Folder;
        state_->ModuleName = "machine.bas";
        state_->SetOutputs(&output_, nullptr, false);
        output_.Text.clear();
        try {
            script_->CompileText(*state_, text);
            script_->Run(*state_);
        } catch (const ENoxScriptError& error) {
            lastError_ = error;
            output_.Flush();
            return output_.Text + "error " + std::to_string(error.Code);
        }
        output_.Flush();
        return output_.Text;
    }

    // Registers the device files, in order, through "pc.".
    std::string RegisterDevices(const std::vector<std::string>& names) {
        std::string text = "USE INTERNAL \"PCDEVICES\"\n";
        for (const std::string& name : names)
            text += "USE OBJECT \"" + name + ".bas\" AS " + name + "\nPRINT pc.AddDevice(" + name + ")\n";
        return Run(text);
    }

    // What the scripts printed since the last Run started, device routines
    // included.
    std::string Printed() {
        output_.Flush();
        return output_.Text;
    }

    test::tRecordingHost host_;
    int stops_ = 0;
    ENoxScriptError lastError_;

private:
    fs::path folder_;
    std::unique_ptr<tChipScript> script_;
    std::unique_ptr<tNoxBasicScriptState> state_;
    tNoxScriptStringOutput output_;
    tEmuHost* previousHost_ = nullptr;
};

TEST_F(DeviceTest, TheFrequencyEndsAtTheLargestADeviceAsked) {
    WriteFile("High.bas", DeviceText("44100"));
    WriteFile("Off.bas", DeviceText("0"));
    WriteFile("Mid.bas", DeviceText("22050"));
    ASSERT_EQ(RegisterDevices({"High", "Off", "Mid"}), "0\n1\n2\n");
    ASSERT_EQ(SystemBus.Devices().Count(), 3);
    EXPECT_EQ(SystemBus.Devices().GetDevice(0)->Name, "High");

    int32_t syncHz = 2450;
    EXPECT_TRUE(SystemBus.InitDevices(syncHz));
    EXPECT_EQ(syncHz, 44100);
    // A device cannot lower it.
    syncHz = 48000;
    EXPECT_TRUE(SystemBus.InitDevices(syncHz));
    EXPECT_EQ(syncHz, 48000);
    // The run loop's rounding turns the asked frequency into 882 slices.
    syncHz = 2450;
    SystemBus.InitDevices(syncHz);
    EXPECT_EQ(SystemBus.SetSyncFrequency(static_cast<uint32_t>(syncHz)), 882u);
}

TEST_F(DeviceTest, ADeviceAnsweringFalseStillRaisesTheFrequency) {
    WriteFile("Lazy.bas", DeviceText("14700", "FALSE"));
    WriteFile("Fine.bas", DeviceText("7350"));
    ASSERT_EQ(RegisterDevices({"Lazy", "Fine"}), "0\n1\n");
    int32_t syncHz = 2450;
    EXPECT_FALSE(SystemBus.InitDevices(syncHz));
    EXPECT_EQ(syncHz, 14700);
}

TEST_F(DeviceTest, TheDevicesShareOneStreamWhileStartingAndStopping) {
    // Each device appends a byte and prints the stream's size: the second
    // sees the first's byte. Stopping starts from an empty stream.
    const std::string step = "S.Pos = S.Size\nS.Byte(-1) = 7\nPRINT S.Size\n";
    WriteFile("A.bas", DeviceText("0", "TRUE", step, step));
    // B keeps the starting stream and reads it again when it stops, after
    // the bus has let go of it.
    WriteFile("B.bas", "DIM Kept AS OBJECT\n" +
                           DeviceText("0", "TRUE", step + "Kept = S\n", step + "PRINT Kept.Size\n"));
    ASSERT_EQ(RegisterDevices({"A", "B"}), "0\n1\n");
    int32_t syncHz = 2450;
    EXPECT_TRUE(SystemBus.InitDevices(syncHz));
    SystemBus.DoneDevices();
    EXPECT_EQ(Printed(), "0\n1\n1\n2\n1\n2\n2\n");
}

struct tRefusalCase {
    const char* Name;
    std::string Device;
    int Code;
};

TEST_F(DeviceTest, RoutinesOfTheWrongShapeRefuseTheDevice) {
    const std::string done = "PUBLIC PROCEDURE DEV_DONE(S AS OBJECT)\nEND PROCEDURE\n";
    const std::string loadSave = "PUBLIC FUNCTION DEV_LOAD(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n"
                                 "PUBLIC FUNCTION DEV_SAVE(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n";
    const std::string init =
        "PUBLIC FUNCTION DEV_INIT(S AS OBJECT, BYREF Hz AS INTEGER) AS BOOLEAN\nEND FUNCTION\n";
    const tRefusalCase cases[] = {
        {"two by-value parameters",
         "PUBLIC FUNCTION DEV_INIT(S AS OBJECT, Hz AS INTEGER) AS BOOLEAN\nEND FUNCTION\n" + done + loadSave,
         16},
        {"one parameter",
         "PUBLIC FUNCTION DEV_INIT(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n" + done + loadSave, 10},
        {"a private DEV_DONE", init + "PRIVATE PROCEDURE DEV_DONE(S AS OBJECT)\nEND PROCEDURE\n" + loadSave,
         16},
        {"an integer DEV_INIT",
         "PUBLIC FUNCTION DEV_INIT(S AS OBJECT, BYREF Hz AS INTEGER) AS INTEGER\nEND FUNCTION\n" + done +
             loadSave,
         16},
        {"no DEV_SAVE", init + done + "PUBLIC FUNCTION DEV_LOAD(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n", 16},
        {"a variable DEV_LOAD",
         init + done +
             "DIM DEV_LOAD AS BOOLEAN\nPUBLIC FUNCTION DEV_SAVE(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n",
         16},
        {"a by-reference DEV_DONE",
         init + "PUBLIC PROCEDURE DEV_DONE(BYREF S AS OBJECT)\nEND PROCEDURE\n" + loadSave, 16},
    };
    for (const tRefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.Name);
        WriteFile("Bad.bas", refusal.Device);
        WriteFile("Good.bas", DeviceText("0"));
        // The error stops the script at the registering call; a good device
        // registered before it keeps index 0 and nothing else was added.
        EXPECT_EQ(Run("USE INTERNAL \"PCDEVICES\"\nUSE OBJECT \"Good.bas\" AS Good\n"
                      "USE OBJECT \"Bad.bas\" AS Bad\nPRINT pc.AddDevice(Good)\nPRINT pc.DEVS_ADD(Bad)"),
                  "0\nerror " + std::to_string(refusal.Code));
        EXPECT_EQ(SystemBus.Devices().Count(), 1);
        SystemBus.Reset();
    }
}

TEST_F(DeviceTest, ARefusedRegistrationIsReportedAtItsCall) {
    WriteFile("Bad.bas", "PUBLIC FUNCTION DEV_INIT(S AS OBJECT) AS BOOLEAN\nEND FUNCTION\n");
    EXPECT_EQ(Run("USE INTERNAL \"PCDEVICES\"\nUSE OBJECT \"Bad.bas\" AS Bad\n\nPRINT 1 + pc.AddDevice(Bad)"),
              "error 10");
    EXPECT_EQ(lastError_.Line, 3);
    EXPECT_EQ(SystemBus.Devices().Count(), 0);
}

TEST_F(DeviceTest, TheListHoldsAtMost256Devices) {
    WriteFile("Dev.bas", DeviceText("0"));
    EXPECT_EQ(Run("USE INTERNAL \"EMUDEVICES\"\nUSE OBJECT \"Dev.bas\" AS Dev\nDIM i AS INTEGER\n"
                  "DIM last AS INTEGER\n"
                  "FOR i = 1 TO 256\nlast = DEVS_ADD(Dev)\nNEXT\nPRINT last\nPRINT DEVS_COUNT\n"
                  "PRINT DEVS_ADD(Dev)"),
              "255\n256\nerror 16");
    EXPECT_EQ(Run("USE INTERNAL \"EMUDEVICES\"\nDIM n AS OBJECT\nPRINT DEVS_ADD(n)"), "error 16");
    // A list of its own: the bus's stays empty.
    EXPECT_EQ(SystemBus.Devices().Count(), 0);
}

TEST_F(DeviceTest, IndexesOutsideTheListRaise12) {
    WriteFile("Dev.bas", DeviceText("0"));
    const std::string setup = "USE INTERNAL \"EMUDEVICES\"\nUSE OBJECT \"Dev.bas\" AS Dev\n"
                              "DEVS_ADD(Dev)\nDEVS_ADD(Dev)\nDIM d AS OBJECT\n";
    EXPECT_EQ(Run(setup + "d = DEVS_GET(DEVS_COUNT)"), "error 12");
    EXPECT_EQ(Run(setup + "d = DEVS_GET(-1)"), "error 12");
    EXPECT_EQ(Run(setup + "DEVS_REMOVE(2)"), "error 12");
    EXPECT_EQ(Run(setup + "DEVS_REMOVE(-1)"), "error 12");
    // DEVS_GET answers the device's own scope.
    EXPECT_EQ(Run(setup + "d = DEVS_GET(1)\nPRINT d.DEV_LOAD(d)"), "FALSE\n");
}

TEST_F(DeviceTest, RemovingADeviceKeepsTheOthersInOrder) {
    WriteFile("A.bas", DeviceText("0"));
    WriteFile("B.bas", DeviceText("0"));
    WriteFile("C.bas", DeviceText("0"));
    ASSERT_EQ(RegisterDevices({"A", "B", "C"}), "0\n1\n2\n");
    EXPECT_EQ(
        Run("USE INTERNAL \"PCDEVICES\"\npc.RemoveDevice(0)\nPRINT pc.DeviceCount\nPRINT pc.DEVS_COUNT"),
        "2\n2\n");
    const tDevices& list = SystemBus.Devices();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetDevice(0)->Name, "B");
    EXPECT_EQ(list.GetDevice(1)->Name, "C");
    EXPECT_EQ(list.GetDevice(2), nullptr);
    EXPECT_EQ(Run("USE INTERNAL \"PCDEVICES\"\npc.RemoveAll\nPRINT pc.DeviceCount"), "0\n");
}

TEST_F(DeviceTest, AScriptErrorInADeviceIsShownStopsTheMachineAndTheOthersStillRun) {
    WriteFile("A.bas", DeviceText("22050"));
    WriteFile("Broken.bas", DeviceText("44100", "TRUE", "DIM z AS INTEGER\nz = 1 / z\n"));
    WriteFile("C.bas", DeviceText("7350"));
    ASSERT_EQ(RegisterDevices({"A", "Broken", "C"}), "0\n1\n2\n");
    int32_t syncHz = 2450;
    EXPECT_FALSE(SystemBus.InitDevices(syncHz));
    // The broken device's frequency never arrived; the others' did.
    EXPECT_EQ(syncHz, 22050);
    EXPECT_EQ(stops_, 1);
    const std::vector<std::string> shown = host_.Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Broken.bas"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("(Division by zero)"), std::string::npos) << shown[0];
}

} // namespace
} // namespace velmoran
