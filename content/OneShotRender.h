// One voice hit once on a processor with its sequencer stopped, rendered until it has died away: the
// sample of a sample pack.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class VexilProcessor;

inline constexpr double kMaxOneShotSeconds = 30.0;

// Prepares the processor at the rate, auditions the voice and renders until it has rung out: half a
// second of still output with nothing left in the delay and reverb (at most `maxSeconds`). The result
// starts on the hit and ends on its last moving sample.
juce::AudioBuffer<float> renderOneShot(VexilProcessor& processor, int voice, double sampleRate,
                                       double maxSeconds = kMaxOneShotSeconds);

// Every voice's one-shot, rendered side by side on up to `threads` threads, each with a processor of its
// own from makeProcessor (made and destroyed on the calling thread). Each one-shot starts from a freshly
// prepared processor, so the bytes do not depend on the number of threads. `ready` runs on the calling
// thread for each voice in order, as soon as that voice is done; when it returns false no further voice is
// started and the call returns once the voices under way are finished.
void renderOneShots(const std::function<std::unique_ptr<VexilProcessor>()>& makeProcessor, int threads,
                    double sampleRate,
                    const std::function<bool(int voice, const juce::AudioBuffer<float>& shot)>& ready);
