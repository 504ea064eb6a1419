// The vexil tool's commands. Each prints what it wrote on standard output and returns "" on success,
// or a one-line message for standard error.
#pragma once

#include "tools/vexil/CommandLine.h"

juce::String runRender(const CommandLine& line);
juce::String runOneShots(const CommandLine& line);
juce::String runMidi(const CommandLine& line);
juce::String runKits();
