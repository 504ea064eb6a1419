// One-shots: each voice hit once, starting on the hit and ending when it has died away.
#include "content/KitLibrary.h"
#include "content/OneShotRender.h"
#include "processor/VexilProcessor.h"
#include "tests/support/ParameterValues.h"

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

TEST(OneShotRender, EchoesAfterAQuietStretchAreKept)
{
    // A bass drum sent into a delay of three beats at 120 BPM: its repeats come 1.5 s apart, with
    // silence between them.
    VexilProcessor processor;
    setPlainValue(processor, "bd_dly", 127.0f);
    setPlainValue(processor, "dly_time", 12.0f);
    const juce::AudioBuffer<float> shot = renderOneShot(processor, 0, 44100.0);
    ASSERT_GT(shot.getNumSamples(), static_cast<int>(3.1 * 44100));
    const float hit = shot.getMagnitude(0, 2000);
    EXPECT_GT(shot.getMagnitude(static_cast<int>(1.5 * 44100), 2000), 0.05f * hit);
    EXPECT_GT(shot.getMagnitude(static_cast<int>(3.0 * 44100), 2000), 0.005f * hit);
}

TEST(OneShotRender, EveryFactoryKitsOneShotsEndWhenTheirSoundDoes)
{
    // A constant offset of a few millionths (a distortion curve's, on voices never hit) is not sound:
    // no one-shot runs on to the thirty-second limit, and a closed hat stays short.
    VexilProcessor processor;
    for (int kit = 0; kit < processor.numFactoryKits(); ++kit)
    {
        processor.kitLibrary->applyValues(processor.factoryKitOverrides(kit));
        for (int voice = 0; voice < processor.numVoices(); ++voice)
        {
            SCOPED_TRACE(processor.factoryKitName(kit) + " " + processor.voiceName(voice));
            const juce::AudioBuffer<float> shot = renderOneShot(processor, voice, 44100.0);
            EXPECT_LT(shot.getNumSamples(), 10 * 44100);
            if (voice == 4)
            {
                EXPECT_LT(shot.getNumSamples(), 44100);
            }
        }
    }
}
