// The master reverb: comb returns, stereo spread, level and the idle skip.
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
// Feeds a single 1 followed by zeros straight into one channel. Denormal flushing is switched on
// here because the call bypasses the engine's render functions, and the decaying tail would
// otherwise sink into denormals. The channel keeps its state, so a test can inspect its combs
// afterwards.
std::vector<float> reverbImpulseResponse(ReverbChannel& channel, int samples)
{
    const dsp::ScopedFlushDenormals flushDenormals;
    std::vector<float> out(static_cast<size_t>(samples));
    for (int n = 0; n < samples; ++n)
        out[static_cast<size_t>(n)] = reverbProcess(channel, n == 0 ? 1.0f : 0.0f);
    return out;
}

// Returns the vector's size when everything from the start index on is exactly zero.
size_t firstNonZero(const std::vector<float>& samples, size_t from = 0)
{
    for (size_t i = from; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return i;
    return samples.size();
}
} // namespace

TEST(Reverb, ShortestCombReturnsTheImpulseFirstOnEachSide)
{
    struct Case
    {
        int channel;
        size_t firstReturn, secondReturn;
    };
    // Channel 1's delays are 23 samples longer than channel 0's (1116 + 23 = 1139, 1188 + 23 =
    // 1211), which spreads the two sides.
    for (const Case& c : {Case {0, 1116, 1188}, Case {1, 1139, 1211}})
    {
        auto engine = makeEngine();
        ReverbChannel& channel = engine->reverb[c.channel];
        // The impulse first meets the high-pass, whose first output for a 1 is b0, and is
        // quantised as it is stored in the combs.
        const float stored = dsp::quantiseStored(channel.hpf.b0);
        const std::vector<float> out = reverbImpulseResponse(channel, 3000);
        EXPECT_EQ(firstNonZero(out), c.firstReturn) << "channel " << c.channel;
        // 0.25 from the comb average, -0.5 from each all-pass.
        EXPECT_EQ(out[c.firstReturn], 0.0625f * stored * channel.level) << "channel " << c.channel;
        // The first comb's return is still sounding at this point, so the preceding sample is
        // subtracted to isolate the second comb's step.
        EXPECT_NEAR(out[c.secondReturn] - out[c.secondReturn - 1], 0.0625f * stored * channel.level, 0.02f);
    }
}

TEST(Reverb, LevelZeroSilencesTheReturnButTheNetworkRuns)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "rev_level", "0");
    const std::vector<float> out = reverbImpulseResponse(engine->reverb[0], 3000);
    EXPECT_EQ(peakOf(out), 0.0f);
    // The level acts on the output only, so the longest comb must still hold the circulating
    // signal.
    EXPECT_GT(peakOf(std::vector<float>(std::begin(engine->reverb[0].comb[3]),
                                        std::end(engine->reverb[0].comb[3]))),
              0.05f);
}

TEST(Reverb, DecayAndToneShapeTheTail)
{
    auto tailEnergy = [](const char* decay, const char* tone)
    {
        auto engine = makeEngine();
        engineSetParam(*engine, "rev_decay", decay);
        engineSetParam(*engine, "rev_tone", tone);
        const std::vector<float> out = reverbImpulseResponse(engine->reverb[0], 30000);
        double sum = 0.0;
        // Skips the early returns and sums the squares of the late tail only. A factor of 100 in
        // this energy is 10 in amplitude.
        for (size_t i = 10000; i < out.size(); ++i)
            sum += static_cast<double>(out[i]) * out[i];
        return sum;
    };
    EXPECT_GT(tailEnergy("127", "127"), 100.0 * tailEnergy("0", "127"));
    EXPECT_GT(tailEnergy("127", "127"), 2.0 * tailEnergy("127", "0"));
}

TEST(Reverb, GoesIdleAfterATailAndStaysSilent)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "bd_rev", "127");
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    std::vector<float> left(1000), right(1000);
    engineRender(*engine, left.data(), right.data(), 1000);
    EXPECT_EQ(engine->reverb[0].idleCount, 0);

    int rendered = 0;
    // The targets are the longest comb's length on each side. The cap of 30 * 44100 frames turns a
    // reverb that never idles into a failed check instead of an endless loop.
    while ((engine->reverb[0].idleCount < 1356 || engine->reverb[1].idleCount < 1379)
           && rendered < 44100 * 30)
    {
        engineRender(*engine, left.data(), right.data(), 1000);
        rendered += 1000;
    }
    // Blocks of 1000 would overshoot these numbers, so equality also shows that the count stops
    // there.
    EXPECT_EQ(engine->reverb[0].idleCount, 1356);
    EXPECT_EQ(engine->reverb[1].idleCount, 1379);
    for (const ReverbChannel& channel : engine->reverb)
    {
        // Skipping an idle channel is inaudible only if its combs hold exact zeros, not just small
        // values.
        for (const auto& comb : channel.comb)
            for (const float stored : comb)
                ASSERT_EQ(stored, 0.0f);
        for (const float state : channel.combState)
            EXPECT_EQ(state, 0.0f);
    }
    const int position = engine->reverb[1].combPos[3];
    engineRender(*engine, left.data(), right.data(), 1000);
    EXPECT_EQ(peakOf(left), 0.0f);
    EXPECT_EQ(peakOf(right), 0.0f);
    // The position keeps moving through the idle skip and wraps at the comb's length: from 500 it
    // would reach 1500 % 1379 = 121.
    EXPECT_EQ(engine->reverb[1].combPos[3], (position + 1000) % 1379);
}
