#include "script/builtins/NoxScriptTrigonometry.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmoran {

namespace {

constexpr long double kTwoTo63 = 0x1p63L;
constexpr long double kQuickReductionLimit = 0x1p32L;
// A reduced argument this close to 0 after taking away whole quarter turns
// has lost too many bits to the cancellation for the split pi/2 below: the
// library's full reduction takes over. No integer below 2^32 comes this
// close to a multiple of pi/2.
constexpr long double kLeastReduced = 0x1p-40L;

// pi/2 in four parts: two of at most 30 significant bits, so that k times
// each is exact for any k below 2^33 and x less both is exact, a third of 28
// bits whose product is exact too, and the rest to 64 bits (pi/2 to 155
// bits).
constexpr long double kHalfPi[4] = {0x6487ed5p-26L, 0x22168c23p-59L, 0x9898cc5p-88L,
                                    0xb80dc1cd129024e1p-155L};
constexpr long double kTwoOverPi = 0.636619772367581343075535053490057448L;
// Adding and taking away 1.5 * 2^63 rounds to an integer in the 64-bit mantissa.
constexpr long double kRoundToInteger = 0x3p62L;

// x = k pi/2 + High + Low, |High + Low| <= pi/4 and Low below half a unit
// in the last place of High; Quadrant is k mod 4.
struct tQuarterTurns {
    int32_t Quadrant = 0;
    long double High = 0;
    long double Low = 0;
};

// False when x is beyond the range this reduction is exact for.
[[gnu::always_inline]] inline bool ReduceQuarterTurns(long double x, tQuarterTurns& turns) {
    if (!(std::fabs(x) < kQuickReductionLimit)) return false;
    // The sum holds k in the low bits of its mantissa: the quadrant is read
    // there, without a conversion that would switch the FPU's rounding.
    const long double shifted = x * kTwoOverPi + kRoundToInteger;
    const long double k = shifted - kRoundToInteger;
    if (k == 0) {
        // Nothing to take away.
        turns = {0, x, 0};
        return true;
    }
    // Exact: the two products are exact and so is each difference, whose
    // bits all lie between the argument's last bit and 2^-64 below 1.
    const long double first = (x - k * kHalfPi[0]) - k * kHalfPi[1];
    const long double third = k * kHalfPi[2];
    const long double second = first - third;
    // What the rounding of Second lost (exact, since |First| > |Third| or
    // the difference is exact), less the last part of pi/2.
    const long double rest = ((first - second) - third) - k * kHalfPi[3];
    turns.High = second + rest;
    turns.Low = (second - turns.High) + rest;
    uint64_t mantissa = 0;
    std::memcpy(&mantissa, &shifted, sizeof mantissa);
    turns.Quadrant = static_cast<int32_t>(mantissa & 3);
    return std::fabs(turns.High) >= kLeastReduced;
}

// The Taylor series of sine and cosine, to the terms in r^19 and r^20: on
// |r| <= pi/4 the first term left out is below 2^-70 of the sum. The first
// three terms after the leading ones are summed in extended precision, the
// rest, below 2^-21 of the sum, in double precision beside them: the x87
// stack then holds every value without spilling, and double's rounding
// there stays below 2^-70 of the sum too.
constexpr long double kSine[3] = {-1.0L / 6, 1.0L / 120, -1.0L / 5040};
constexpr double kSineTail[6] = {
    1.0 / 362880,           -1.0 / 39916800,         1.0 / 6227020800.0,
    -1.0 / 1307674368000.0, 1.0 / 355687428096000.0, -1.0 / 121645100408832000.0,
};
constexpr long double kCosine[3] = {1.0L / 24, -1.0L / 720, 1.0L / 40320};
constexpr double kCosineTail[6] = {
    -1.0 / 3628800,         1.0 / 479001600.0,         -1.0 / 87178291200.0,
    1.0 / 20922789888000.0, -1.0 / 6402373705728000.0, 1.0 / 2432902008176640000.0,
};

// The powers of r^2: Z itself, Z^3, and Z in double precision.
struct tSquares {
    long double Z = 0;
    long double Cube = 0;
    double Narrow = 0;
};

// c0 + c1 z + c2 z^2 + (z^3 times the tail), the tail's powers paired
// (Estrin's scheme) so that its products do not wait on each other.
[[gnu::always_inline]] inline long double SeriesOf(const long double (&head)[3], const double (&tail)[6],
                                                   const tSquares& z) {
    const double y = z.Narrow;
    const double y2 = y * y;
    const double rest =
        (tail[0] + tail[1] * y) + y2 * ((tail[2] + tail[3] * y) + y2 * (tail[4] + tail[5] * y));
    return (head[0] + head[1] * z.Z) + z.Z * (head[2] * z.Z) + z.Cube * static_cast<long double>(rest);
}

// sin(High + Low) on the reduced range: the small terms are added before
// the leading r, whose addition is the one rounding that matters.
[[gnu::always_inline]] inline long double SineOfReduced(long double high, long double low,
                                                        const tSquares& z) {
    return high + (high * (z.Z * SeriesOf(kSine, kSineTail, z)) + low * (1.0L - 0.5L * z.Z));
}

// cos(High + Low): 1 - r^2/2 is formed with its rounding error recovered.
[[gnu::always_inline]] inline long double CosineOfReduced(long double high, long double low,
                                                          const tSquares& z) {
    const long double half = 0.5L * z.Z;
    const long double w = 1.0L - half;
    return w + ((((1.0L - w) - half) + z.Z * z.Z * SeriesOf(kCosine, kCosineTail, z)) - high * low);
}

// Quarter turn by quarter turn: sin, cos, -sin, -cos of the reduced
// argument give the sine; the cosine is one quarter turn ahead. Both series
// are summed and one chosen: the quadrant of successive arguments is as good
// as random, and the two sums overlap where a mispredicted branch would
// cost more than either.
[[gnu::always_inline]] inline long double SineOfTurns(const tQuarterTurns& turns, int32_t quadrant) {
    tSquares z;
    z.Z = turns.High * turns.High;
    z.Cube = z.Z * z.Z * z.Z;
    z.Narrow = static_cast<double>(z.Z);
    const long double sine = SineOfReduced(turns.High, turns.Low, z);
    const long double cosine = CosineOfReduced(turns.High, turns.Low, z);
    const long double value = (quadrant & 1) != 0 ? cosine : sine;
    return (quadrant & 2) != 0 ? -value : value;
}

} // namespace

// Sine and tangent of a zero are that zero, of its sign (the sums below
// would turn -0 into +0).
long double NoxScriptSin(long double x) {
    if (x == 0) return x;
    tQuarterTurns turns;
    if (!ReduceQuarterTurns(x, turns)) return std::fabs(x) >= kTwoTo63 ? 0.0L : std::sin(x);
    return SineOfTurns(turns, turns.Quadrant);
}

long double NoxScriptCos(long double x) {
    tQuarterTurns turns;
    if (!ReduceQuarterTurns(x, turns)) return std::fabs(x) >= kTwoTo63 ? 0.0L : std::cos(x);
    return SineOfTurns(turns, turns.Quadrant + 1);
}

// The library's tangent of the reduced argument, Low added through the
// derivative 1 + tan^2; in the odd quadrants the negative cotangent.
long double NoxScriptTan(long double x) {
    if (x == 0) return x;
    tQuarterTurns turns;
    if (!ReduceQuarterTurns(x, turns)) return std::fabs(x) >= kTwoTo63 ? NAN : std::tan(x);
    const long double t = std::tan(turns.High);
    const long double tangent = t + turns.Low * (1.0L + t * t);
    return (turns.Quadrant & 1) != 0 ? -1.0L / tangent : tangent;
}

} // namespace velmoran
