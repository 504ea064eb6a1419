// sinf several lanes at a time, bit for bit as the C library computes it, so oscillators can share the
// wide registers and still give exactly the samples the scalar calls gave.
#pragma once

namespace dsp
{
// y[i] = std::sin(x[i]) for i below count, bit for bit. Where the processor has AVX2 and FMA, four values
// at a time in double precision with the fused steps of glibc's build for such processors (the one the
// library itself picks there); anything else, and every value of 120 or more in magnitude, goes to the
// library.
void sineLanes(const float* x, float* y, int count);

// The same without the wide path, for the tests that hold both to the same bytes.
void sineLanesScalar(const float* x, float* y, int count);
} // namespace dsp
