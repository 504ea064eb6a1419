// One-shots: each voice hit once, starting on the hit and ending when it has died away.
#include "content/KitLibrary.h"
#include "content/OneShotRender.h"
#include "processor/VexilProcessor.h"
#include "processor/Voices.h"
#include "tests/support/ParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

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

namespace
{
// Every voice's one-shot rendered on `threads` threads, with reverb and delay sends on the bass drum, so
// anything the effects carried from one voice's render to the next would show.
std::vector<juce::AudioBuffer<float>> oneShotsOn(int threads)
{
    auto makeProcessor = []
    {
        auto processor = std::make_unique<VexilProcessor>();
        setPlainValue(*processor, "bd_rev", 100.0f);
        setPlainValue(*processor, "bd_dly", 60.0f);
        return processor;
    };
    std::vector<juce::AudioBuffer<float>> shots;
    renderOneShots(makeProcessor, threads, 48000.0,
                   [&shots](int voice, const juce::AudioBuffer<float>& shot)
                   {
                       EXPECT_EQ(voice, static_cast<int>(shots.size())) << "voices come in order";
                       shots.push_back(shot);
                       return true;
                   });
    return shots;
}

bool sameBytes(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                        sizeof(float) * static_cast<size_t>(a.getNumSamples()))
            != 0)
            return false;
    return true;
}
} // namespace

TEST(OneShotRender, EveryThreadCountGivesTheSameBytes)
{
    // One thread renders every voice on one processor in turn; eight give each voice a processor of its own.
    const std::vector<juce::AudioBuffer<float>> single = oneShotsOn(1);
    ASSERT_EQ(single.size(), static_cast<size_t>(kVoiceCount));
    for (int threads : {2, 8})
    {
        const std::vector<juce::AudioBuffer<float>> shots = oneShotsOn(threads);
        ASSERT_EQ(shots.size(), single.size());
        for (size_t voice = 0; voice < shots.size(); ++voice)
            EXPECT_TRUE(sameBytes(single[voice], shots[voice])) << "voice " << voice << " on " << threads;
    }
}

TEST(OneShotRender, ARefusedVoiceStopsTheRest)
{
    // A failed write of the third file: nothing after it is handed over, and the call comes back.
    auto makeProcessor = []
    {
        return std::make_unique<VexilProcessor>();
    };
    std::vector<int> handed;
    renderOneShots(makeProcessor, 2, 44100.0,
                   [&handed](int voice, const juce::AudioBuffer<float>&)
                   {
                       handed.push_back(voice);
                       return voice < 2;
                   });
    EXPECT_EQ(handed, (std::vector<int> {0, 1, 2}));
}
