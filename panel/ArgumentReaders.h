// Readers of the page's native-function arguments. The page can send anything, so every reader accepts
// any value and a missing or mistyped argument reads as nothing (void, 0).
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace panel
{
juce::var argument(const juce::Array<juce::var>& arguments, int index);
int readInt(const juce::var& value);
int64_t readInt64(const juce::var& value);
double readNumber(const juce::var& value);
} // namespace panel
