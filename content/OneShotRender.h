// One voice hit once on a processor with its sequencer stopped, rendered until it has died away: the
// sample of a sample pack.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VexilProcessor;

inline constexpr double kMaxOneShotSeconds = 30.0;

// Prepares the processor at the rate, auditions the voice and renders until it has rung out: half a
// second of still output with nothing left in the delay and reverb (at most `maxSeconds`). The result
// starts on the hit and ends on its last moving sample.
juce::AudioBuffer<float> renderOneShot(VexilProcessor& processor, int voice, double sampleRate,
                                       double maxSeconds = kMaxOneShotSeconds);
