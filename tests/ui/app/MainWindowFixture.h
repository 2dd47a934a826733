// The program started on a small machine of its own: a Z80 that only spins,
// whose key handler writes each key into memory (code, then 1 down or 0 up,
// from 8000h on) and, when asked for, a mouse handler that writes each event
// (buttons, DX + 128, DY + 128, from 9000h on) and a title. Tests run the
// machine as a user does, with the Start button and the reset timer, and act
// on it from inside the run, where the loop pumps the window's events.
#pragma once

#include "emu/Emu.h"
#include "emu/EmuScript.h"
#include "machine/EmuMemory.h"
#include "support/ProgramFolderTest.h"
#include "ui/app/FormConsole.h"
#include "ui/app/FormMain.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmoran::test {

struct RecorderOptions {
    bool mouse = false;
    std::string title; // empty: no title handler
    // Script lines added at the end of Init.
    std::string extra;
};

inline std::string RecorderInit(const RecorderOptions& options) {
    std::string init = "USE INTERNAL \"CPU_Z80\"\n"
                       "Frequency = 3500000\n"
                       "mem.Size = 64 * KB\n"
                       "' JR -2\n"
                       "mem.Bytes(0) = Array(0x18, 0xFE)\n"
                       "DIM Keys AS INTEGER\n"
                       "PROCEDURE OnKey(Code AS BYTE, Pressed AS BOOLEAN)\n"
                       "    mem.Byte(0x8000 + Keys * 2) = Code\n"
                       "    IF Pressed THEN\n"
                       "        mem.Byte(0x8001 + Keys * 2) = 1\n"
                       "    END IF\n"
                       "    Keys = Keys + 1\n"
                       "END PROCEDURE\n"
                       "pc.HandleKey = OnKey\n";
    if (options.mouse) {
        init += "DIM Moves AS INTEGER\n"
                "PROCEDURE OnMouse(Buttons AS BYTE, DX AS SINGLE, DY AS SINGLE, EX AS SINGLE, EY AS SINGLE)\n"
                "    mem.Byte(0x9000 + Moves * 3) = Buttons\n"
                "    mem.Byte(0x9001 + Moves * 3) = INT(DX) + 128\n"
                "    mem.Byte(0x9002 + Moves * 3) = INT(DY) + 128\n"
                "    Moves = Moves + 1\n"
                "END PROCEDURE\n"
                "pc.HandleMouse = OnMouse\n";
    }
    if (!options.title.empty()) {
        init += "FUNCTION MachineTitle AS STRING\n"
                "    Result = \"" +
                options.title +
                "\"\n"
                "END FUNCTION\n"
                "pc.GetTitleString = MachineTitle\n";
    }
    return init + options.extra;
}

// A key event as the machine got it.
struct KeySeen {
    int code;
    bool down;
    bool operator==(const KeySeen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const KeySeen& key) {
    return out << key.code << (key.down ? " down" : " up");
}

struct MouseSeen {
    int buttons;
    int dx;
    int dy;
    bool operator==(const MouseSeen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const MouseSeen& mouse) {
    return out << "(" << mouse.buttons << ", " << mouse.dx << ", " << mouse.dy << ")";
}

class MainWindowTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        folder_.Write("Configs/configs",
                      "emu.Configs.Add(\"Tests\", \"recorder\", \"Recorder\", \"Самописец\")\n");
        folder_.Write("Configs/recorder/config", "' nothing to declare\n");
    }

    void TearDown() override {
        if (program_) {
            Computer.Stop();
            program_.reset();
        }
    }

    // Starts the program on the recorder machine, the main window shown
    // and active.
    void Open(const RecorderOptions& options = {}, const std::string& settings = "") {
        folder_.Write("Configs/recorder/Init", RecorderInit(options));
        folder_.Write("velmoran.ini", "[Settings]\nPCConfig=recorder\nPCFamily=Tests\n" + settings);
        program_ = Start();
        program_->Show();
        Main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
    }

    TMainForm& Main() { return program_->MainForm(); }

    // Starts the machine with the Start button and the reset tick, runs
    // Body from inside the run once its first frame has passed, then stops
    // it; returns when the run has ended. A run that never starts fails.
    void RunMachine(const std::function<void()>& body) {
        bool ran = false;
        bool stuck = false;
        QTimer::singleShot(20000, &Main(), [&] {
            stuck = true;
            Computer.Stop();
        });
        std::function<void()> wait;
        wait = [&] {
            if (!Computer.Running()) {
                QTimer::singleShot(5, &Main(), wait);
                return;
            }
            ran = true;
            body();
            Main().btnStopClick();
        };
        QTimer::singleShot(0, &Main(), wait);
        Main().btnStartClick();
        Main().ResetTimerTimer();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(stuck);
        EXPECT_FALSE(Computer.Running());
    }

    // Starts the machine as the Start button and the reset tick do and
    // returns when its run has ended: by itself, or StopAfter ms after the
    // start (0: never).
    void StartAndWait(int stopAfter) {
        if (stopAfter > 0) QTimer::singleShot(stopAfter, &Main(), [this] { Main().btnStopClick(); });
        Main().btnStartClick();
        Main().ResetTimerTimer();
    }

    // Starts the machine with the Start button and the reset tick; once it
    // runs, pauses it, shows the console and types Command there as a user
    // does, and stops it once the command has ended. The run loop goes on
    // between these steps. Returns when the run has ended.
    void RunConsoleCommandWhilePaused(const QString& command) {
        TConsoleForm& console = *program_->Windows().ConsoleForm;
        bool typed = false;
        std::function<void()> step;
        step = [&] {
            if (!typed && Computer.Running()) {
                Main().btnPauseClick();
                Main().mnuConsoleClick();
                QComboBox& input = console.Input();
                EXPECT_TRUE(input.isEnabled());
                input.lineEdit()->setText(command);
                QTest::keyClick(&input, Qt::Key_Return);
                typed = true;
            } else if (typed && console.Commands().Idle()) {
                Main().btnStopClick();
                return;
            }
            QTimer::singleShot(10, &Main(), step);
        };
        QTimer::singleShot(0, &Main(), step);
        StartAndWait(0);
        EXPECT_TRUE(typed);
    }

    // Lets the running machine's loop handle what is pending.
    static void Pump() { QCoreApplication::processEvents(); }

    // What the machine's key handler got, in order.
    static std::vector<KeySeen> KeysSeen() {
        std::vector<KeySeen> keys;
        const uint8_t* ram = PhisMemory.GetRAM();
        for (int i = 0; ram[0x8000 + i * 2] != 0; ++i)
            keys.push_back({ram[0x8000 + i * 2], ram[0x8001 + i * 2] != 0});
        return keys;
    }

    static std::vector<MouseSeen> MouseEventsSeen(int count) {
        std::vector<MouseSeen> events;
        const uint8_t* ram = PhisMemory.GetRAM();
        for (int i = 0; i < count; ++i)
            events.push_back({ram[0x9000 + i * 3], ram[0x9001 + i * 3] - 128, ram[0x9002 + i * 3] - 128});
        return events;
    }

    std::unique_ptr<tProgram> program_;
};

} // namespace velmoran::test
