/*
 * Computes the script's elementary number functions (trigonometric, hyperbolic, logarithm, root,
 * rounding, sign, absolute value) through small functors that work in long double. An alias's
 * position ties the code together: the name table, the routine table and the index constants in
 * Check must keep the same order. Check settles the argument and result kinds, installs the
 * generic routine and then asks PlanStoredCall for a shortcut. During evaluation the generic
 * routine fetches its argument through Argument, while the shortcut, RunStored, reads and writes
 * storage located beforehand and kept in stored_.
 */
#include "script/builtins/NoxScriptFuncsNumber.h"

#include "script/builtins/NoxScriptTrigonometry.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace velmoran {

namespace {

constexpr long double kLn2 = 0.693147180559945309417232121458176568L;
// Where (e^x)^2 would leave the extended range.
constexpr long double kTanhLimit = 5678.22249441322L;
// What the inverse hyperbolic tangent answers at and beyond its poles: a
// huge finite value rather than an infinity.
constexpr long double kArcTanhPole = 1.1e4932L;

// Goes by the sign bit, so zero also yields 1 or -1, not 0; the inverse hyperbolic functions
// return early for zero.
long double SignOf(long double x) { return std::signbit(x) ? -1.0L : 1.0L; }

// One functor per function.
struct tSin {
    static long double Apply(long double x) { return NoxScriptSin(x); }
};
struct tCos {
    static long double Apply(long double x) { return NoxScriptCos(x); }
};
struct tTan {
    static long double Apply(long double x) { return NoxScriptTan(x); }
};
struct tArcSin {
    // Using atan2 avoids dividing by the root, which is 0 at the ends: x = 1 gives atan2(1, 0), a
    // quarter turn. Beyond 1 in magnitude the root is of a negative number and the result is NaN.
    static long double Apply(long double x) { return std::atan2(x, std::sqrt(1.0L - x * x)); }
};
struct tArcCos {
    // The root is never negative, so the angle runs from 0 at x = 1 to pi at x = -1.
    static long double Apply(long double x) { return std::atan2(std::sqrt(1.0L - x * x), x); }
};
struct tSqr {
    static long double Apply(long double x) { return std::sqrt(x); }
};
struct tLn {
    static long double Apply(long double x) { return std::log(x); }
};
struct tExp {
    static long double Apply(long double x) { return std::exp(x); }
};
struct tCot {
    static long double Apply(long double x) { return 1.0L / tTan::Apply(x); }
};
struct tArcCot {
    // The result lies between -pi/2 and pi/2, so a negative x gives a negative angle rather than
    // one in the second quadrant.
    static long double Apply(long double x) { return std::atan(1.0L / x); }
};
struct tSinh {
    static long double Apply(long double x) {
        const long double half = std::exp(x) / 2;
        // With half = e^x / 2, the quotient 0.25 / half equals e^-x / 2, which saves a second
        // exponential. For x = 0 this is 0.5 - 0.5 = 0.
        return half - 0.25L / half;
    }
};
struct tCosh {
    static long double Apply(long double x) {
        const long double half = std::exp(x) / 2;
        return half + 0.25L / half;
    }
};
struct tTanh {
    static long double Apply(long double x) {
        // Past the limit f would become infinite and the quotient infinity over infinity, a NaN,
        // so the asymptote is returned directly.
        if (x > kTanhLimit) return 1;
        if (x < -kTanhLimit) return -1;
        long double f = std::exp(x);
        f *= f;
        return (f - 1) / (f + 1);
    }
};
struct tArcSinh {
    static long double Apply(long double x) {
        if (x == 0) return 0;
        const long double a = std::fabs(x);
        // For so large a value the 1 under the root no longer matters and the result is ln(2a).
        // Splitting it into two logarithms also keeps a * a from overflowing.
        if (a > 1e10L) return SignOf(x) * (kLn2 + std::log(a));
        // The fraction equals sqrt(a * a + 1) - 1 without the cancellation that subtraction would
        // suffer for small a. For a = 0.75 it is 0.5625 / 2.25 = 0.25, so the result is log1p(1) =
        // ln 2.
        return SignOf(x) * std::log1p(a + a * a / (1 + std::sqrt(a * a + 1)));
    }
};
struct tArcCosh {
    static long double Apply(long double x) {
        // Arguments below 1, where the function has no real value, answer 0 just as 1 does.
        if (x <= 1) return 0;
        if (x > 1e10L) return kLn2 + std::log(x);
        // The product form keeps digits near 1 that x * x - 1 would lose. For x = 1.25 the root is
        // 0.75 and the result ln 2.
        return std::log(x + std::sqrt((x - 1) * (x + 1)));
    }
};
struct tArcTanh {
    static long double Apply(long double x) {
        if (x == 0) return 0;
        const long double a = std::fabs(x);
        if (a >= 1) return SignOf(x) * kArcTanhPole;
        // This is half the logarithm of (1 + a) / (1 - a), arranged for log1p so that small a
        // keeps its precision. For a = 0.5 the argument is 2, giving 0.5 * ln 3.
        return SignOf(x) * 0.5L * std::log1p(2 * a / (1 - a));
    }
};
struct tCoth {
    static long double Apply(long double x) { return 1.0L / tTanh::Apply(x); }
};
struct tArcCoth {
    // For x between -1 and 1 the reciprocal has a magnitude of at least 1, so the answer is the
    // signed pole value.
    static long double Apply(long double x) { return tArcTanh::Apply(1.0L / x); }
};

// Halves to the even neighbour (the FPU's default rounding); values without
// a 64-bit result give -2^63.
struct tRound {
    // Rounding is finished before the conversion, so truncation has no fraction left to drop: 2.5
    // gives 2, 3.5 gives 4 and -2.5 gives -2.
    static int64_t Apply(long double x) { return TruncateToInt64(std::nearbyint(x)); }
};
// Decided after rounding to double precision, so that a magnitude too small
// for a double counts as zero.
struct tSign {
    // A NaN fails both comparisons and therefore counts as 0.
    static int64_t Apply(long double x) {
        const double d = RoundToFloat<double>(x);
        return d > 0 ? 1 : (d < 0 ? -1 : 0);
    }
};

using tSet = tNoxBasicScriptNumberFunctions;

} // namespace

// The float functions' routines over an argument read where it stands.
template <typename Function, int8_t Stored>
tNoxScriptItem* tNoxBasicScriptNumberFunctions::RunStored(void* data, tNoxScriptState& state) {
    // The data pointer is the stored_ member that Check passed to SetEvaluator. The result is
    // constructed straight into its storage, bypassing SetFloat, which is valid only because
    // PlanStoredCall confirmed a 10-byte float there.
    const tStoredCall& call = *static_cast<const tStoredCall*>(data);
    // An argument that has to be computed must run first, or the read below would pick up its
    // previous value.
    if (call.Argument.Evaluate) call.Argument.Node->Eval(state);
    ::new (call.Result) long double(Function::Apply(call.Argument.ReadFrom<Stored, long double>()));
    return call.ResultItem;
}

// Builds one table per functor with nine instantiations of RunStored, for the storage codes -1 to
// 7. Code s sits at entry s + 1, the offset PlanStoredCall adds when it selects one.
template <typename Function>
const tNoxBasicScriptNumberFunctions::tStoredRoutines& tNoxBasicScriptNumberFunctions::StoredRoutines() {
    static constexpr tStoredRoutines routines =
        []<int8_t... Stored>(std::integer_sequence<int8_t, Stored...>) {
        return tStoredRoutines{&RunStored<Function, static_cast<int8_t>(Stored - 1)>...};
    }
    (std::make_integer_sequence<int8_t, 9>());
    return routines;
}

template <typename Function>
tNoxBasicScriptNumberFunctions::tAliasRoutines tNoxBasicScriptNumberFunctions::FloatRoutines() {
    return {&NoxScriptSetRoutine<tSet, &tSet::EvalFloat<Function>>, &StoredRoutines<Function>()};
}

// New names belong at the end, or the routine table and the constants in Check must shift with
// them. Only "arctan" and "atn" accept a second argument; "ln" and "log" are both the natural
// logarithm.
const std::vector<tNoxScriptFunctionAlias>& tNoxBasicScriptNumberFunctions::Aliases() const {
    static const std::vector<tNoxScriptFunctionAlias> aliases = {
        {"sin", 1, 1, {}},     {"cos", 1, 1, {}},     {"tan", 1, 1, {}},  {"arcsin", 1, 1, {}},
        {"arccos", 1, 1, {}},  {"arctan", 1, 2, {}},  {"atn", 1, 2, {}},  {"", 1, 1, {}},
        {"sqr", 1, 1, {}},     {"ln", 1, 1, {}},      {"log", 1, 1, {}},  {"abs", 1, 1, {}},
        {"exp", 1, 1, {}},     {"round", 1, 1, {}},   {"cot", 1, 1, {}},  {"arccot", 1, 1, {}},
        {"sinh", 1, 1, {}},    {"cosh", 1, 1, {}},    {"tanh", 1, 1, {}}, {"arcsinh", 1, 1, {}},
        {"arccosh", 1, 1, {}}, {"arctanh", 1, 1, {}}, {"coth", 1, 1, {}}, {"arccoth", 1, 1, {}},
        {"sign", 1, 1, {}},    {"sgn", 1, 1, {}},
    };
    return aliases;
}

std::span<const tNoxBasicScriptNumberFunctions::tAliasRoutines>
tNoxBasicScriptNumberFunctions::AliasRoutines() {
    // Runs parallel to Aliases. The default entry at position 7 has no routines but holds its
    // place so that later indexes stay right. A null second member means that alias always takes
    // the generic route.
    static const tAliasRoutines routines[] = {
        FloatRoutines<tSin>(),
        FloatRoutines<tCos>(),
        FloatRoutines<tTan>(),
        FloatRoutines<tArcSin>(),
        FloatRoutines<tArcCos>(),
        tAliasRoutines{&NoxScriptSetRoutine<tSet, &tSet::EvalArcTan>, nullptr},
        tAliasRoutines{&NoxScriptSetRoutine<tSet, &tSet::EvalArcTan>, nullptr},
        tAliasRoutines{},
        FloatRoutines<tSqr>(),
        FloatRoutines<tLn>(),
        FloatRoutines<tLn>(),
        tAliasRoutines{&NoxScriptSetRoutine<tSet, &tSet::EvalAbs>, nullptr},
        FloatRoutines<tExp>(),
        tAliasRoutines{&NoxScriptSetRoutine<tSet, &tSet::EvalInteger<tRound>>, nullptr},
        FloatRoutines<tCot>(),
        FloatRoutines<tArcCot>(),
        FloatRoutines<tSinh>(),
        FloatRoutines<tCosh>(),
        FloatRoutines<tTanh>(),
        FloatRoutines<tArcSinh>(),
        FloatRoutines<tArcCosh>(),
        FloatRoutines<tArcTanh>(),
        FloatRoutines<tCoth>(),
        FloatRoutines<tArcCoth>(),
        tAliasRoutines{&NoxScriptSetRoutine<tSet, &tSet::EvalInteger<tSign>>, nullptr},
        tAliasRoutines{&NoxScriptSetRoutine<tSet, &tSet::EvalInteger<tSign>>, nullptr},
    };
    return routines;
}

std::span<const tNoxScriptEvalRoutine> tNoxBasicScriptNumberFunctions::Routines() const {
    // The returned span refers to this vector, so it is static and is filled just once, in alias
    // order.
    static const std::vector<tNoxScriptEvalRoutine> routines = [] {
        std::vector<tNoxScriptEvalRoutine> generic;
        for (const tAliasRoutines& alias : AliasRoutines()) generic.push_back(alias.Generic);
        return generic;
    }();
    return routines;
}

bool tNoxBasicScriptNumberFunctions::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    // A repeated check reuses the earlier result item and plan; force makes it rebuild both.
    if (Checked && !force) {
        resultItem = ResultItem();
        return false;
    }
    const bool answer = tNoxScriptFunction::Check(state, resultItem, force);
    for (int32_t index = 0; index < ParamCount(); ++index) CheckKind(state, index, vkNumber);
    MakeResult(state, tcMegaNumber);
    // Every alias but "abs" delivers one representation, floats or (round,
    // sign) integers: the result says so from the check on, so that an
    // operator it feeds can choose its number routine over the generic one.
    constexpr int32_t kAbs = 11;
    constexpr int32_t kRound = 13;
    constexpr int32_t kSign = 24;
    constexpr int32_t kSgn = 25;
    // "abs" is left out because its result follows its argument, integer or float, and is known
    // only at evaluation. For the others the zero stored here merely fixes the type.
    if (AliasIndex != kAbs) {
        tNoxScriptNumber& result = NumberResult();
        if (AliasIndex == kRound || AliasIndex == kSign || AliasIndex == kSgn)
            result.SetInt64(0);
        else
            result.SetFloat(0);
        result.SetStaticType(true);
    }
    KeepsResultRepresentation = AliasIndex != kAbs;
    InstallRoutine();
    // Planning must follow the typing of the result above, since it tests for float storage. When
    // it returns null, the generic routine just installed remains in use.
    if (const tNoxScriptEvalRoutine routine = PlanStoredCall(state)) SetEvaluator(routine, &stored_);
    resultItem = ResultItem();
    return answer;
}

// Returns the shortcut routine for this call, or null when a condition fails: exactly one
// argument, a functor with a stored table, a float result of the expected layout, and an argument
// whose number has a fixed place.
tNoxScriptEvalRoutine tNoxBasicScriptNumberFunctions::PlanStoredCall(tNoxScriptState& state) {
    const std::span<const tAliasRoutines> aliases = AliasRoutines();
    if (AliasIndex < 0 || static_cast<size_t>(AliasIndex) >= aliases.size() || ParamCount() != 1)
        return nullptr;
    const tStoredRoutines* routines = aliases[static_cast<size_t>(AliasIndex)].Stored;
    tNoxScriptItem* node = GetParamItem(0);
    if (routines == nullptr || node == nullptr) return nullptr;
    tNoxScriptStorage result;
    if (!NumberResult().GetStorage(result) || result.TypeCode != tcFloat || result.Width != 10 ||
        result.Holder != nullptr)
        return nullptr;
    // Clears what an earlier check left, since a forced check may find a different argument or
    // result address.
    stored_ = {};
    stored_.Argument.Node = node;
    stored_.Argument.Number = NoxScriptFixedNumberResult(state, *node, stored_.Argument.Evaluate);
    if (stored_.Argument.Number == nullptr) return nullptr;
    stored_.Argument.FindStorage();
    stored_.Result = result.Address;
    stored_.ResultItem = ResultItem();
    return (*routines)[static_cast<size_t>(stored_.Argument.Storage + 1)];
}

template <typename Function>
tNoxScriptItem* tNoxBasicScriptNumberFunctions::EvalFloat(tNoxScriptState& state) {
    NumberResult().SetFloat(Function::Apply(Argument(state, 0).GetFloat()));
    return ResultItem();
}

template <typename Function>
tNoxScriptItem* tNoxBasicScriptNumberFunctions::EvalInteger(tNoxScriptState& state) {
    NumberResult().SetInt64(Function::Apply(Argument(state, 0).GetFloat()));
    return ResultItem();
}

// With two arguments the first is y and the second x: the angle of the
// point (x, y), its quadrant decided by both signs.
tNoxScriptItem* tNoxBasicScriptNumberFunctions::EvalArcTan(tNoxScriptState& state) {
    // Taken as a value before the second argument is evaluated. For the arguments 1 and -1 the
    // angle is 3 pi / 4, whereas the single argument -1 gives -pi / 4.
    const long double first = Argument(state, 0).GetFloat();
    const long double angle =
        ParamCount() < 2 ? std::atan(first) : std::atan2(first, Argument(state, 1).GetFloat());
    NumberResult().SetFloat(angle);
    return ResultItem();
}

// An integer stays an integer; the most negative one is its own absolute
// value, as two's complement negation leaves it.
tNoxScriptItem* tNoxBasicScriptNumberFunctions::EvalAbs(tNoxScriptState& state) {
    const tNoxScriptNumber& x = Argument(state, 0);
    if (x.IsInteger()) {
        const int64_t value = x.GetInt64();
        // The negation is done unsigned because negating the most negative value as signed would
        // overflow, which is undefined. For -5 the subtraction wraps around to 5.
        NumberResult().SetInt64(value < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(value)) : value);
    } else {
        NumberResult().SetFloat(std::fabs(x.GetFloat()));
    }
    return ResultItem();
}

} // namespace velmoran
