// One-shots: each voice hit once, starting on the hit and ending when it has died away.
#include "content/OneShotRender.h"
#include "processor/VexilProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(OneShotRender, StartsOnTheHitAndEndsOnItsLastAudibleSample)
{
    for (double sampleRate : {44100.0, 48000.0})
    {
        VexilProcessor processor;
        for (int voice = 0; voice < processor.numVoices(); ++voice)
        {
            SCOPED_TRACE(juce::String(voice) + " at " + juce::String(sampleRate));
            const juce::AudioBuffer<float> shot = renderOneShot(processor, voice, sampleRate);
            const int frames = shot.getNumSamples();
            ASSERT_GT(frames, static_cast<int>(0.02 * sampleRate));
            EXPECT_LT(frames, static_cast<int>(30 * sampleRate));
            EXPECT_GT(shot.getMagnitude(0, std::min(frames, 64)), 1e-4f) << "sounds from its first samples";
            const float last =
                std::max(std::fabs(shot.getSample(0, frames - 1)), std::fabs(shot.getSample(1, frames - 1)));
            EXPECT_GE(last, 1e-6f) << "the last sample is still audible";
        }
    }
}
