// Preset files (the whole sound and pattern) and sound files (one voice's parameters), and the loaders
// that turn their bytes into a change of the processor and a reply for the panel.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
class Kq8;
}

// The preset file text, or "" when the processor gives no state.
juce::String presetFileText(tarnwick::Kq8& controller);
// The sound file text of one voice, or "" for an index outside the voices.
juce::String soundFileText(tarnwick::Kq8& controller, int voice);

// Replies {"msg": "Loaded", "reload": true} or {"msg": error}. Nothing changes on an error.
juce::var loadPresetData(tarnwick::Kq8& controller, const juce::MemoryBlock& bytes);
// Replies {"msg": "Loaded", "voice": index} or {"msg": error}. Every value is checked before any is set.
juce::var loadSoundData(tarnwick::Kq8& controller, const juce::MemoryBlock& bytes);
