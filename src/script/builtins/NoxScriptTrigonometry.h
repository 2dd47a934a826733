// Sine, cosine and tangent of extended-precision arguments. Below 2^32 the
// argument is reduced here by quarter turns, exactly, and sine and cosine
// are summed from their series on the reduced range: the C library reduces
// every argument beyond pi/4 with its multi-word 2/pi and evaluates its own
// kernels, which costs many times as much. Sine and cosine agree with the
// library's to within one unit in the last place of the extended format,
// the tangent (the library's own on the reduced argument) within two.
// Arguments of 2^63 and beyond (and infinities) have no meaningful
// reduction: sine and cosine answer 0 there, the tangent not-a-number.
#pragma once

namespace velmoran {

long double NoxScriptSin(long double x);
long double NoxScriptCos(long double x);
long double NoxScriptTan(long double x);

} // namespace velmoran
