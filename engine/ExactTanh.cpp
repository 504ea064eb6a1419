/*
 * Replaces an array by its tanh in blocks of eight, then four, then single values; each width
 * gives the same bits, so the split affects only speed.
 */
#include "engine/ExactTanh.h"

#include <cstring>

namespace
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VEXIL_PORTABLE_LANES)
__attribute__((target("avx2"))) void tanhEight(float* values)
{
    // Copying with memcpy lets values have any float alignment.
    dsp::Float8 lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    lanes = dsp::exact_tanh::tanhLanes(lanes);
    std::memcpy(values, &lanes, sizeof lanes);
}
#else
void tanhEight(float* values)
{
    dsp::store4(values, dsp::tanh4(dsp::load4(values)));
    dsp::store4(values + 4, dsp::tanh4(dsp::load4(values + 4)));
}
#endif

const bool eightLanes = dsp::processorHasAvx2();
} // namespace

namespace dsp
{
void tanhInPlace(float* values, int count)
{
    int done = 0;
    // With eight lanes, a count of 15 splits into 8, 4 and 3 singles.
    if (eightLanes)
        for (; done + 8 <= count; done += 8)
            tanhEight(values + done);
    for (; done + 4 <= count; done += 4)
        store4(values + done, tanh4(load4(values + done)));
    for (; done < count; ++done)
        values[done] = std::tanh(values[done]);
}
} // namespace dsp
