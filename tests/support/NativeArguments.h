// Argument lists for native functions and service commands, written inline in tests: args("save", "Deep").
#pragma once

#include <juce_core/juce_core.h>

#include <utility>

template <typename... Values>
juce::Array<juce::var> args(Values&&... values)
{
    juce::Array<juce::var> arguments;
    (arguments.add(juce::var(std::forward<Values>(values))), ...);
    return arguments;
}
