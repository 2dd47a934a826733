// The script engine beside Lua 5.4 on the same work. Each row of
// benchmarks/scripts runs as BASIC through the whole pipeline (scan, parse,
// check, run) in this process and, when lua5.4 is installed, as Lua in a
// process of its own, one after the other in every iteration. Both sides are
// timed in CPU time (this process's around the BASIC run, the child's user
// and system time for Lua), so that other work on the host does not count.
// Lua's time includes starting its process, which the BASIC row does not
// pay, so every iteration also times Lua on the empty script, and the ratio
// is BASIC over Lua's time less that start (the counters give both Lua
// figures). The empty script measures a whole run from start to exit: the
// headless driver beside lua5.4.
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptFiles.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

using namespace velmoran;

namespace {

const std::string kScripts = VELMORAN_SOURCE_DIR "/benchmarks/scripts/";
constexpr const char* kLua = "lua5.4";

// This process's CPU time so far, in seconds.
double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// Runs Program with Argument, its output dropped; the CPU seconds it took
// (user and system), or a negative number when it could not start or
// failed.
double TimeProcess(const char* program, const std::string& argument) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

bool LuaInstalled() {
    static const bool installed = TimeProcess(kLua, "-v") >= 0;
    return installed;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Sets the counters from the summed times of both sides; LuaStartSeconds is
// the part of Lua's time spent starting its process, left out of the ratio.
void Report(benchmark::State& state, double luaSeconds, double basicSeconds, double luaStartSeconds = 0) {
    if (luaSeconds <= 0) return;
    const double runs = static_cast<double>(state.iterations());
    state.counters["lua_ms"] = benchmark::Counter(luaSeconds * 1000 / runs);
    if (luaStartSeconds > 0)
        state.counters["lua_start_ms"] = benchmark::Counter(luaStartSeconds * 1000 / runs);
    state.counters["basic_ms"] = benchmark::Counter(basicSeconds * 1000 / runs);
    const double luaWork = luaSeconds - luaStartSeconds;
    if (luaWork > 0) state.counters["ratio"] = benchmark::Counter(basicSeconds / luaWork);
}

// With IntegerType the row's INT64 variables are declared as that type
// instead (the Lua side is the same program).
void BM_Row(benchmark::State& state, const std::string& row, const std::string& integerType = {}) {
    std::string text = ReadText(kScripts + row + ".bas");
    if (!integerType.empty())
        for (size_t at = text.find("INT64"); at != std::string::npos; at = text.find("INT64", at))
            text.replace(at, 5, integerType);
    if (text.empty()) {
        state.SkipWithError(("missing " + row + ".bas").c_str());
        return;
    }
    // The standard library the headless driver gives every script.
    SetBaseDir(VELMORAN_SOURCE_DIR "/runtime/Library/StdLib/");
    double basicSeconds = 0;
    double luaSeconds = 0;
    double luaStartSeconds = 0;
    for (auto _ : state) {
        tNoxScriptStringOutput output;
        const double start = ProcessSeconds();
        const tNoxScriptRunResult result = RunBasicScriptText(text, kScripts + row + ".bas", &output);
        const double seconds = ProcessSeconds() - start;
        if (!result.Succeeded) {
            state.SkipWithError(result.ErrorText.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        basicSeconds += seconds;
        if (LuaInstalled()) {
            luaSeconds += TimeProcess(kLua, kScripts + row + ".lua");
            luaStartSeconds += TimeProcess(kLua, kScripts + "Empty.lua");
        }
    }
    Report(state, luaSeconds, basicSeconds, luaStartSeconds);
}

void BM_EmptyScriptStartToExit(benchmark::State& state) {
    double basicSeconds = 0;
    double luaSeconds = 0;
    for (auto _ : state) {
        const double seconds = TimeProcess(VELMORAN_HEADLESS, kScripts + "Empty.bas");
        if (seconds < 0) {
            state.SkipWithError("the headless driver failed");
            return;
        }
        state.SetIterationTime(seconds);
        basicSeconds += seconds;
        if (LuaInstalled()) luaSeconds += TimeProcess(kLua, kScripts + "Empty.lua");
    }
    Report(state, luaSeconds, basicSeconds);
}

} // namespace

BENCHMARK_CAPTURE(BM_Row, ForSum, std::string("ForSum"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, Fib27, std::string("Fib"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, StringAppend, std::string("StringAppend"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, ArrayFillSum, std::string("ArrayFillSum"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, SqrtSin, std::string("SqrtSin"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, DoWhileIf, std::string("DoWhileIf"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, AppendCalls, std::string("AppendCalls"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, ChrAppend, std::string("ChrAppend"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, WordScan, std::string("WordScan"))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, Fib27Integer, std::string("Fib"), std::string("INTEGER"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Row, Particles, std::string("Particles"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyScriptStartToExit)->UseManualTime()->Unit(benchmark::kMillisecond);
