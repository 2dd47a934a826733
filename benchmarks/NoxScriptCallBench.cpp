// Calls per second: a script FUNCTION called from a script loop, and a host
// member bound with MakeHostFunction called from a script expression.
#include "script/basic/NoxScriptBasicScript.h"
#include "script/basic/NoxScriptRun.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptHost.h"
#include "script/core/NoxScriptModules.h"
#include "script/core/NoxScriptNativeCall.h"
#include "script/values/NoxScriptTypedNumber.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace velmoran {
namespace {

// Used both as the FOR bound in the script text and as the item multiplier, so the reported rate
// stays per loop pass when the number changes.
constexpr int kCalls = 100000;

// Declaration is pasted straight in front of the first DIM, so it must be empty or end in a
// newline. Call is pasted as the right side of an assignment to s and may use the loop variable i.
void RunLoop(benchmark::State& bench, const std::string& declaration, const std::string& call) {
    const std::string text = declaration + "DIM i AS INTEGER\nDIM s AS INTEGER\nFOR i = 1 TO " +
                             std::to_string(kCalls) + "\ns = " + call + "\nNEXT\nPRINT s";
    SetBaseDir(std::filesystem::temp_directory_path().string() + "/");
    // Each iteration runs the whole text again and then frees the modules, so the measured time
    // holds the script's preparation and cleanup as well as its calls.
    for (auto _ : bench) {
        tNoxScriptStringOutput output;
        const tNoxScriptRunResult result = RunBasicScriptText(text, "/tmp/bench.bas", &output);
        if (!result.Succeeded) bench.SkipWithError(result.ErrorText.c_str());
        FreeModules();
    }
    bench.SetItemsProcessed(bench.iterations() * kCalls);
}

void ScriptFunctionCall(benchmark::State& bench) {
    RunLoop(bench, "FUNCTION Add(a AS INTEGER, b AS INTEGER) AS INTEGER\nResult = a + b\nEND FUNCTION\n",
            "Add(i, 1)");
}
BENCHMARK(ScriptFunctionCall)->Unit(benchmark::kMillisecond);

struct tHost {
    int32_t Add(int32_t a, int32_t b) { return a + b + Bias; }
    // Makes the result depend on the bound object: Add(2, 3) gives 2 + 3 + 1 = 6.
    int32_t Bias = 1;
};

// A checked call node of a host member, run as a script expression runs it.
void HostMemberCall(benchmark::State& bench) {
    tNoxBasicScriptState state;
    tHost host;
    std::vector<std::unique_ptr<tNoxScriptVariable>> params;
    params.push_back(std::make_unique<tNoxScriptInt32Number>());
    params.push_back(std::make_unique<tNoxScriptInt32Number>());
    AddFunctions(state,
                 MakeHostFunction(state, "add", NoxScriptNativeMethod<&tHost::Add>(), std::move(params), {},
                                  {}, std::make_unique<tNoxScriptInt32Number>(), &host, false, vaPublic));
    tNoxScriptTextToken at("add", 1);
    std::unique_ptr<tNoxScriptFunction> call = NewFunctionNode(state, &at, 0);
    call->AddParam(state.NewNumberLiteral(nullptr, "2", true), false);
    call->AddParam(state.NewNumberLiteral(nullptr, "3", true), false);
    tNoxScriptItem* result = nullptr;
    // Done once before the timed loop, which then measures Eval alone.
    call->Check(state, result, false);
    for (auto _ : bench) benchmark::DoNotOptimize(call->Eval(state));
    // One Eval per iteration, so kCalls plays no part here.
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(HostMemberCall);

// Recursive calls: Gcd passes its parameters to itself, Fib adds two calls.
void RecursiveCall(benchmark::State& bench) {
    // An item here is a loop pass, not a single call: Fib(5) alone makes 15 calls, and Gcd(1, 36)
    // makes 3, through (36, 1) and (1, 0).
    RunLoop(bench,
            "USE INTERNAL \"StdLib\"\nFUNCTION Gcd(a AS INTEGER, b AS INTEGER) AS INTEGER\nIF b = 0 "
            "THEN\nResult = a\nELSE\nResult = Gcd(b, MOD(a, b))\nEND IF\nEND FUNCTION\nFUNCTION Fib(n AS "
            "INTEGER) AS INTEGER\nIF n < 2 "
            "THEN\nResult = n\nELSE\nResult = Fib(n - 1) + Fib(n - 2)\nEND IF\nEND FUNCTION\n",
            "Gcd(i, 36) + Fib(5)");
}
BENCHMARK(RecursiveCall)->Unit(benchmark::kMillisecond);

// The loop alone, to subtract.
void EmptyLoop(benchmark::State& bench) { RunLoop(bench, "", "i"); }
BENCHMARK(EmptyLoop)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmoran
