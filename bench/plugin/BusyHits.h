// The same busy playing for every way of driving the processor: two voices hit in every 512-sample
// block (about 94 hits a second at 48 kHz), all eight voices in turn, with General MIDI drum notes.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

inline void writeBusyHits(juce::MidiBuffer& midi, int64_t block)
{
    constexpr int kDrumNotes[8] = {36, 38, 41, 45, 42, 46, 49, 39};
    midi.clear();
    for (const int voice : {static_cast<int>(block % 8), static_cast<int>((block + 3) % 8)})
        midi.addEvent(juce::MidiMessage::noteOn(10, kDrumNotes[voice], static_cast<juce::uint8>(100)),
                      voice * 32);
}
