// Stand-ins for what surrounds the computer in the program: a host that
// counts what it is asked and runs a test's hook when the loop pumps
// messages (where the real main window delivers clicks and keys), a screen
// surface that records what it draws, and a clock that moves only when
// told to, so the loops can be run without waiting.
#pragma once

#include "emu/Emu.h"
#include "machine/EmuHost.h"
#include "machine/EmuPerfCounter.h"
#include "machine/EmuScreen.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velmoran::test {

class FakeScreenCanvas : public tEmuScreenCanvas {
public:
    struct Draw {
        const tNoxGDI32Bitmap* bitmap;
        tScreenRect source;
        tScreenRect dest;
        bool hadMatrix;
    };

    uint8_t kind = sckGDI;
    int32_t width = 640;
    int32_t height = 400;
    std::vector<bool> beginKeepStates;
    std::vector<Draw> draws;
    int ends = 0;

    uint8_t Kind() const override { return kind; }
    int32_t Width() const override { return width; }
    int32_t Height() const override { return height; }
    bool BeginDraw(bool keepState) override {
        beginKeepStates.push_back(keepState);
        return true;
    }
    void DrawBitmapRect(const tNoxGDI32Bitmap& bitmap, const tScreenRect& source, const tScreenRect& dest,
                        tNoxMatrix2D* matrix) override {
        draws.push_back({&bitmap, source, dest, matrix != nullptr});
    }
    void EndDraw() override { ++ends; }
};

class FakeEmuHost : public tEmuHost {
public:
    // Runs on the loop's thread each time it processes messages.
    std::function<void()> onPump;
    std::atomic<int> pumps{0};
    std::atomic<int> stateChanges{0};
    std::atomic<int> deviceTreeBuilds{0};
    std::atomic<int> flushes{0};
    std::atomic<int> disasmRefreshes{0};
    std::atomic<bool> active{true};
    FakeScreenCanvas* canvas = nullptr;

    std::vector<std::string> Messages() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_;
    }
    // What was written to the console, lines ended by "\n".
    std::string Console() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return console_;
    }

    void PumpMessages() override {
        ++pumps;
        if (onPump) onPump();
    }
    void ShowMessage(std::string_view text) override {
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.emplace_back(text);
    }
    void ConsoleWriteChar(char c) override {
        std::lock_guard<std::mutex> guard(mutex_);
        console_ += c;
    }
    void ConsoleEndLine() override { ConsoleWriteChar('\n'); }
    void ConsoleFlushOutput() override { ++flushes; }
    void ConsoleShowDisasm() override { ++disasmRefreshes; }
    void ConsoleBuildDeviceTree() override { ++deviceTreeBuilds; }
    void ComputerStateChanged() override { ++stateChanges; }
    bool MainWindowActive() const override { return active; }
    bool PauseButtonDown() const override { return Computer.Paused(); }
    // The main window's pause button: pauses or resumes a running machine.
    void ClickPause() override {
        if (!Computer.Running()) return;
        if (Computer.Paused())
            Computer.Resume();
        else
            Computer.Pause();
    }
    // Host keys 1..255 are their own emulator codes.
    bool MapHostKey(uint16_t virtualKey, uint8_t& code) override {
        if (virtualKey == 0 || virtualKey > 255) return false;
        code = static_cast<uint8_t>(virtualKey);
        return true;
    }
    tEmuScreenCanvas* ScreenCanvas() override { return canvas; }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::string console_;
};

// A counter of 1 MHz that stands still unless a read or a wait moves it.
class FakePerformanceCounter : public tPerformanceCounter {
public:
    std::atomic<int64_t> time{1'000'000};
    int64_t advancePerRead = 0;
    std::atomic<int> waits{0};

    int64_t Frequency() const override { return 1'000'000; }
    int64_t Now() override { return time += advancePerRead; }
    int64_t WaitUntil(int64_t target) override {
        ++waits;
        if (time < target) time = target;
        return time;
    }
};

} // namespace velmoran::test
