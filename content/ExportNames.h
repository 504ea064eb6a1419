// The default names of exported MIDI and WAV files, built from the pattern's tempo and the loop's bars.
#pragma once

#include <juce_core/juce_core.h>

// The tempo as a whole number when it is within 0.05 of one, else with one decimal place.
juce::String tempoText(double bpm);

// "Vexil pattern 120 BPM.mid"
juce::String patternFileName(double bpm);

// "Vexil loop 1 bar 120 BPM.wav", "Vexil loop 4 bars 122.5 BPM.wav"
juce::String loopFileName(int bars, double bpm);
