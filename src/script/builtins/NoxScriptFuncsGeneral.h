// The dialect's general built-in functions: conditional choice ("Iif"),
// number and text conversions, text building, array operations, type tests,
// file queries, running another script file ("Exec"), user errors and
// message boxes. One function set answers the 35 alias slots; its member
// registration adds the published host members ("RGB", "MOD", "INT",
// "Random", ...) to a state. Any script error leaving a slot function is
// relocated to the call, so that it points at the call even when an
// argument raised it.
#pragma once

#include "script/builtins/NoxScriptFuncsBase.h"
#include "script/core/NoxScriptHost.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoran {

class tNoxBasicScriptFunctions : public tNoxBasicScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxBasicScriptFunctions)

    // The base check, then each alias's argument kinds, and its result item.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // The functions that only compute from their arguments.
    bool ChangesNoVariable() const override;

    // Binds every published member as a host function named Prefix + its
    // script name and adds it to State, which owns it.
    void RegisterMembers(tNoxScriptState& state, std::string_view prefix);

protected:
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override;
    std::span<const tNoxScriptEvalRoutine> Routines() const override;

private:
    template <tNoxScriptItem* (tNoxBasicScriptFunctions::*Method)(tNoxScriptState&)>
    static tNoxScriptItem* Relocating(void* data, tNoxScriptState& state);

    void CheckSlot(tNoxScriptState& state);

    tNoxScriptItem* EvalIif(tNoxScriptState& state);
    tNoxScriptItem* EvalNumberToStr(tNoxScriptState& state);
    tNoxScriptItem* EvalErase(tNoxScriptState& state);
    tNoxScriptItem* EvalLength(tNoxScriptState& state);
    tNoxScriptItem* EvalExec(tNoxScriptState& state);
    tNoxScriptItem* EvalArrayFile(tNoxScriptState& state);
    tNoxScriptItem* EvalArray(tNoxScriptState& state);
    tNoxScriptItem* EvalSpace(tNoxScriptState& state);
    tNoxScriptItem* EvalStrReverse(tNoxScriptState& state);
    tNoxScriptItem* EvalAsc(tNoxScriptState& state);
    tNoxScriptItem* EvalChr(tNoxScriptState& state);
    tNoxScriptItem* EvalString(tNoxScriptState& state);
    tNoxScriptItem* EvalMid(tNoxScriptState& state);
    tNoxScriptItem* EvalReplace(tNoxScriptState& state);
    tNoxScriptItem* EvalVal(tNoxScriptState& state);
    tNoxScriptItem* EvalStr(tNoxScriptState& state);
    tNoxScriptItem* EvalHex(tNoxScriptState& state);
    tNoxScriptItem* EvalCBool(tNoxScriptState& state);
    tNoxScriptItem* EvalBeep(tNoxScriptState& state);
    tNoxScriptItem* EvalRandomize(tNoxScriptState& state);
    template <uint8_t Kind>
    tNoxScriptItem* EvalIsKind(tNoxScriptState& state);
    template <bool Upper>
    tNoxScriptItem* EvalBound(tNoxScriptState& state);
    tNoxScriptItem* EvalError(tNoxScriptState& state);
    tNoxScriptItem* EvalIsEmpty(tNoxScriptState& state);
    tNoxScriptItem* EvalIsNothing(tNoxScriptState& state);
    tNoxScriptItem* EvalFileExists(tNoxScriptState& state);
    tNoxScriptItem* EvalFileSize(tNoxScriptState& state);
    template <bool Warning>
    tNoxScriptItem* EvalMessage(tNoxScriptState& state);
    tNoxScriptItem* EvalOct(tNoxScriptState& state);

    // The published members.
    static void func_RGB(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_MOD(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_Int(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_RoundUp(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_Fix(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_GetRValue(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_GetGValue(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_GetBValue(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_Random(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_Sqrt(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_Frac(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void func_InterleaveByteBits(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
    static void proc_Int64ToBytes(void* instance, tNoxScriptHostFunction& call, tNoxScriptState& state);
};

// ---- conversions behind the functions ---------------------------------------------

// "Hex": the low Digits hexadecimal digits of Value's two's-complement
// bits, upper-case and zero-padded. More than 16 digits count as 16; of a
// negative count the low 8 bits are used.
std::string NoxScriptHexText(int64_t value, int32_t digits);
// "Oct": exactly Digits characters (at most 22): the octal digits of Value
// read as unsigned, zero-padded on the left, the digits that do not fit
// dropped from the left. 0 or fewer digits give the empty text.
std::string NoxScriptOctText(int64_t value, int32_t digits);
// "Val": the value of the longest beginning of Text that is a decimal number
// (blanks, a sign, digits with a fraction, an exponent); 0 when there is
// none.
long double NoxScriptValText(std::string_view text);
// "Str" of a float: up to 15 significant digits, fixed notation from
// 0.00001 up to 15 integer digits, otherwise mantissa "E" exponent; always
// "." as the decimal point.
std::string NoxScriptStrText(long double value);

// ---- the random generator of "Randomize", "Random" and "Rnd" ---------------------

// A linear congruential generator over one 32-bit seed shared by every
// script of the process.
void NoxScriptRandomize(uint32_t seed);
// Seeds from the system clock.
void NoxScriptRandomizeFromClock();
// The next number in [0, 1).
double NoxScriptRandom();

} // namespace velmoran
