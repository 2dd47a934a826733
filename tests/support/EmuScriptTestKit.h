// What the emulator-script tests share: a host that records the console and
// message boxes, a main-thread queue for script threads, and a fixture with
// the shipped libraries and the test machines under tests/emu/machines.
#pragma once

#include "emu/EmuBus.h"
#include "emu/EmuScript.h"
#include "emu/EmuStartup.h"
#include "emu/bindings/CPU_Modules.h"
#include "machine/CPU_Common.h"
#include "machine/EmuHost.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxScriptHostUI.h"
#include "script/core/NoxScriptModules.h"
#include "script/core/NoxScriptThread.h"
#include "support/FakeEmuHost.h"
#include "support/StartEmulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velmoran::test {

// The console as text (each ended line closed by "\n") and the boxes shown.
class tRecordingHost : public tEmuHost {
public:
    void ConsoleWriteChar(char c) override {
        const std::lock_guard guard(mutex_);
        console_.push_back(c);
    }
    void ConsoleEndLine() override {
        const std::lock_guard guard(mutex_);
        console_.push_back('\n');
    }
    void ShowMessage(std::string_view text) override {
        const std::lock_guard guard(mutex_);
        messages_.emplace_back(text);
    }
    std::string Console() const {
        const std::lock_guard guard(mutex_);
        return console_;
    }
    std::vector<std::string> Messages() const {
        const std::lock_guard guard(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::string console_;
    std::vector<std::string> messages_;
};

// The recording host, with a screen surface.
class tCanvasHost : public tRecordingHost {
public:
    FakeScreenCanvas Canvas;
    tEmuScreenCanvas* ScreenCanvas() override { return &Canvas; }
};

// Script boxes (ErrorMsg) are closed at once.
class tQuietScriptUI : public tNoxScriptHostUI {
public:
    void ShowMessage(std::string_view, std::string_view, tNoxScriptMessageIcon) override {}
    void Beep() override {}
};

// The main thread's queue: calls wait until the test pumps them.
class tQueueDispatcher : public tNoxScriptDispatcher {
public:
    void Post(std::function<void()> call) override {
        const std::lock_guard guard(mutex_);
        queue_.push_back(std::move(call));
        posted_.notify_all();
    }
    // Runs queued calls on this thread until Done answers true.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                if (!posted_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return false;
                call = std::move(queue_.front());
                queue_.pop_front();
            }
            call();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

inline bool testMachineRunning = false;

class tEmuScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        StartEmulator(VELMORAN_SOURCE_DIR "/runtime/");
        RegisterCPUModules();
        EmuFolders.Configs = VELMORAN_SOURCE_DIR "/tests/emu/machines/Configs/";
        EmuSettings.PCConfig.clear();
        EmuFolders.CurrentConfig.clear();
        previousHost_ = SetEmuHost(&Host);
        previousUI_ = SetNoxScriptHostUI(&quietUI_);
        SetNoxScriptMainDispatcher(&Dispatcher);
        testMachineRunning = false;
        SetEmuRunningQuery([] { return testMachineRunning; });
        NewMachine();
    }

    void TearDown() override {
        NewMachine();
        testMachineRunning = false;
        SetEmuRunningQuery(nullptr);
        SetNoxScriptMainDispatcher(nullptr);
        SetNoxScriptHostUI(previousUI_);
        SetEmuHost(previousHost_);
        EmuSettings.PCConfig.clear();
        EmuFolders.CurrentConfig.clear();
        std::error_code ignored;
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
    }

    // What a machine start empties.
    static void NewMachine() {
        FreeModules();
        SystemBus.Reset();
        PhisMemory.Clear();
        CurrentCPU = nullptr;
    }

    // Chooses a test machine and marks it as being built.
    static void BuildingMachine(const std::string& name) {
        EmuSettings.PCConfig = name;
        EmuFolders.CurrentConfig = EmuFolders.Configs + name + "/";
        testMachineRunning = true;
    }

    // A script file with Text in a scratch folder of this test.
    std::string WriteScript(const std::string& name, const std::string& text) {
        if (scratch_.empty()) {
            scratch_ =
                std::filesystem::temp_directory_path() /
                ("velmoran-emuscript-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::create_directories(scratch_);
        }
        const std::filesystem::path path = scratch_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    tRecordingHost Host;
    tQueueDispatcher Dispatcher;

private:
    tQuietScriptUI quietUI_;
    tEmuHost* previousHost_ = nullptr;
    tNoxScriptHostUI* previousUI_ = nullptr;
    std::filesystem::path scratch_;
};

// A test machine built by its Init script on a host with a screen, and
// console commands run against it.
class tScreenMachineFixture : public tEmuScriptFixture {
protected:
    void TearDown() override {
        SetEmuHost(&Host);
        tEmuScriptFixture::TearDown();
    }

    // Builds the test machine Name; the modules its script imports must be
    // registered first.
    void BuildMachine(const std::string& name) {
        SetEmuHost(&ScreenHost);
        BuildingMachine(name);
        ASSERT_TRUE(RunCommand("exit", true, false)) << ScreenHost.Console();
    }

    // What a console command printed.
    std::string Command(const std::string& text) {
        const size_t before = ScreenHost.Console().size();
        RunConsoleCommand(text, true, false);
        return ScreenHost.Console().substr(before);
    }

    tCanvasHost ScreenHost;
};

} // namespace velmoran::test
