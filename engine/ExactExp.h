// exp of doubles several lanes at a time, bit for bit as the C library computes it, so envelopes written
// as functions of time can be taken for several samples at once and still give exactly the scalar
// samples.
#pragma once

namespace dsp
{
// y[i] = std::exp(x[i]) for i below count, bit for bit. Where the processor has AVX2 and FMA, four values
// at a time with the fused steps of glibc's build for such processors (the one the library itself picks
// there); anything else, and every value of 512 or more in magnitude or not finite, goes to the library.
void expLanes(const double* x, double* y, int count);

// The same without the wide path, for the tests that hold both to the same bytes.
void expLanesScalar(const double* x, double* y, int count);
} // namespace dsp
