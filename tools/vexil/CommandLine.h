// The vexil tool's arguments: a command, its one positional argument and its options, checked before
// anything is loaded or rendered.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct CommandLine
{
    juce::String command; // "render", "oneshots", "midi", "kits" or "help"
    juce::String input;   // preset file or kit
    juce::String output;  // "" when not given
    std::optional<int> bars;
    int sampleRate = 44100;
};

struct ParsedCommandLine
{
    CommandLine commandLine;
    juce::String error; // "" when the arguments are usable
};

ParsedCommandLine parseCommandLine(const juce::StringArray& arguments);

// Whole numbers only: no sign, no fraction, no exponent, no trailing text.
std::optional<int> parseWholeNumber(const juce::String& text, int minimum, int maximum);

// Outside text in a one-line message: control characters become '?' and long texts are shortened.
juce::String printable(const juce::String& text);

juce::String usageText();
