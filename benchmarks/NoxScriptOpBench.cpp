// Speed of the operator evaluators: the direct routines that read two plain
// variables in place against the generic routine that the same operation
// takes when its operands are variants, for addition, comparison,
// multiplication and assignment.
#include "script/core/NoxScriptParser.h"
#include "script/core/NoxScriptState.h"
#include "script/ops/NoxScriptOpAdd.h"
#include "script/ops/NoxScriptOpAssign.h"
#include "script/ops/NoxScriptOpCompare.h"
#include "script/ops/NoxScriptOpMul.h"
#include "script/values/NoxScriptTypes.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace velmoran;

namespace {

class tBenchState : public tNoxScriptStdState {
public:
    tBenchState() { Rules = &BenchRules(); }
    std::unique_ptr<tNoxScriptState> NewInstance() const override { return std::make_unique<tBenchState>(); }
    // Nothing is parsed here: the nodes are built directly.
    std::unique_ptr<tNoxScriptParser> NewParser() const override { return nullptr; }
    static const tNoxScriptRules& BenchRules() {
        static const tNoxScriptRules rules(0);
        return rules;
    }
};

std::unique_ptr<tNoxScriptItem> Operand(int32_t value, bool variant) {
    auto number = std::make_unique<tNoxScriptInt32Number>(value);
    if (!variant) return number;
    return std::make_unique<tNoxScriptMegaVariant>(std::move(number));
}

// Both operands plain (direct routine), both variants (generic routine), or
// the right one a nested node (an integer routine that calls it).
enum tShape { kDirect, kGeneric, kNested };

template <typename Op>
void RunOperator(benchmark::State& run, tShape shape) {
    tBenchState state;
    Op op;
    op.AddOperand(Operand(41, shape == kGeneric));
    if (shape == kNested) {
        auto minus = std::make_unique<tNoxScriptOpMINUS>();
        minus->AddOperand(Operand(-1, false));
        op.AddOperand(std::move(minus));
    } else {
        op.AddOperand(Operand(1, shape == kGeneric));
    }
    tNoxScriptItem* result = nullptr;
    op.Check(state, result, false);
    for (auto _ : run) benchmark::DoNotOptimize(op.Eval(state));
}

void BM_AddDirect(benchmark::State& run) { RunOperator<tNoxScriptOpADD>(run, kDirect); }
void BM_AddNested(benchmark::State& run) { RunOperator<tNoxScriptOpADD>(run, kNested); }
void BM_AddGeneric(benchmark::State& run) { RunOperator<tNoxScriptOpADD>(run, kGeneric); }
void BM_LessDirect(benchmark::State& run) { RunOperator<tNoxScriptOpLESS>(run, kDirect); }
void BM_LessNested(benchmark::State& run) { RunOperator<tNoxScriptOpLESS>(run, kNested); }
void BM_LessGeneric(benchmark::State& run) { RunOperator<tNoxScriptOpLESS>(run, kGeneric); }
void BM_EqualDirect(benchmark::State& run) { RunOperator<tNoxScriptOpEQUAL>(run, kDirect); }
void BM_EqualGeneric(benchmark::State& run) { RunOperator<tNoxScriptOpEQUAL>(run, kGeneric); }

void BM_MultiplyDirect(benchmark::State& run) { RunOperator<tNoxScriptOpMULTIPLY>(run, kDirect); }
void BM_MultiplyNested(benchmark::State& run) { RunOperator<tNoxScriptOpMULTIPLY>(run, kNested); }
void BM_MultiplyGeneric(benchmark::State& run) { RunOperator<tNoxScriptOpMULTIPLY>(run, kGeneric); }

// An Int32 variable assigned from another (a direct store that calls
// nothing) or from a variant (the destination's own conversion).
void RunAssignment(benchmark::State& run, bool variantSource) {
    tBenchState state;
    tNoxScriptOpLET let;
    let.AddOperand(std::make_unique<tNoxScriptInt32Number>(0));
    let.AddOperand(Operand(41, variantSource));
    tNoxScriptItem* result = nullptr;
    let.Check(state, result, false);
    for (auto _ : run) {
        let.Eval(state);
        benchmark::ClobberMemory();
    }
}

void BM_AssignDirect(benchmark::State& run) { RunAssignment(run, false); }
void BM_AssignGeneric(benchmark::State& run) { RunAssignment(run, true); }

BENCHMARK(BM_AddDirect);
BENCHMARK(BM_AddNested);
BENCHMARK(BM_AddGeneric);
BENCHMARK(BM_LessDirect);
BENCHMARK(BM_LessNested);
BENCHMARK(BM_LessGeneric);
BENCHMARK(BM_EqualDirect);
BENCHMARK(BM_EqualGeneric);
BENCHMARK(BM_MultiplyDirect);
BENCHMARK(BM_MultiplyNested);
BENCHMARK(BM_MultiplyGeneric);
BENCHMARK(BM_AssignDirect);
BENCHMARK(BM_AssignGeneric);

} // namespace
