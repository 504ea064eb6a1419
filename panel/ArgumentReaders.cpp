/*
 * Turns loosely typed values into numbers: the integer readers fall back on readNumber, then
 * handle non-finite and out-of-range results before casting.
 */
#include "panel/ArgumentReaders.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace panel
{
juce::var argument(const juce::Array<juce::var>& arguments, int index)
{
    return index < arguments.size() ? arguments.getReference(index) : juce::var();
}

int readInt(const juce::var& value)
{
    const double number = readNumber(value);
    if (!std::isfinite(number))
        return 0;
    // Fractions are cut towards zero and large values saturate: -2.7 gives -2, 3e9 gives
    // 2147483647.
    return static_cast<int>(std::clamp(std::trunc(number),
                                       static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

int64_t readInt64(const juce::var& value)
{
    // Integers skip the double, which is exact only up to 2^53: a mask of 2^53 + 1 would lose its
    // lowest bit.
    if (value.isInt() || value.isInt64() || value.isBool())
        return static_cast<juce::int64>(value);
    const double number = readNumber(value);
    // Beyond 2^63 a cast is undefined; such masks carry no meaningful low bits anyway.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<int64_t>(std::trunc(number));
}

double readNumber(const juce::var& value)
{
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray())
        return 0.0;
    return static_cast<double>(value);
}

} // namespace panel
