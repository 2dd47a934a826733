// A small shared library for the tests of routines imported with LIB: plain
// C exports of the shapes scripts declare.
#include <cstdint>

extern "C" {

int32_t add3(int32_t a, int32_t b, int32_t c) { return a + b + c; }

void bump(int32_t* value) { *value += 10; }

double half(double value) { return value / 2; }

int64_t wide(int64_t low, uint8_t shift) { return low << shift; }

int32_t calls = 0;
int32_t count_calls() { return ++calls; }
}
