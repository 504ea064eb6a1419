// The 95 plugin parameters in the order hosts see them.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>

struct SoundParameter
{
    const char* id;
    const char* name;
    // Choice texts; empty for an integer parameter 0..127.
    std::span<const char* const> options;
};

// Positions 1 to 85: every parameter the engine receives by name, "note_map" included.
std::span<const SoundParameter> soundParameters();

// The eight mutes, "fill" and "fill_every": read by the processor itself, never sent to the engine, and
// kept outside kits.
bool isProcessorOnlyParameter(const juce::String& id);

// Defaults are read from a freshly initialised engine, so the engine's tables stay the one source.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
