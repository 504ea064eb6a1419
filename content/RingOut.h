// When an offline render's ring-out is over. The output must stay still for half a second: within a
// millionth of full scale of where it settled, and settled near zero (a distortion curve can leave a
// constant offset of a few millionths that nobody hears and that never decays). And the delay and the
// reverb must hold nothing above that millionth, since an echo can be on its way through a quiet output.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

inline constexpr float kSilencePeak = 0.000001f;

class RingOutWatch final
{
public:
    explicit RingOutWatch(double sampleRate);

    // Takes the next n rendered samples; true once the output has been still for long enough.
    bool addBlock(const juce::AudioBuffer<float>& block, int n);

    // Counts the stillness again from the next block: the effects still held sound.
    void restart();

private:
    int64_t stillNeeded;
    int64_t still = 0;
    float settled[2] {};
};

// The last frame whose sample differs from the buffer's final, settled value by at least kSilencePeak
// on either channel; -1 when none does.
int lastMovingFrame(const juce::AudioBuffer<float>& buffer, int frames);
