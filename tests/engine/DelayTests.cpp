// The master delay: tempo-synced time, gliding length, echoes, ping-pong and the idle skip.
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Checks the delay two ways: sample by sample through delayProcessMono and delayProcessPingPong,
// where bare echoes show, and through engineRender, where gliding and idling are read from the
// line's own fields. Each test builds a fresh engine, so no buffer or setting carries over. Echo
// positions rest on the default time of 375 ms, 16537.5 samples at 44100 Hz. The exact echo level
// is built from storedImpulse and the level read by valueOf, which uses the index unchecked and so
// needs a known id.
float valueOf(const DrumEngine& engine, const char* id)
{
    return engine.value[paramIndexOf(id)];
}

// Feeds one unit impulse and then silence into the mono delay; returns its output.
std::vector<float> monoImpulseResponse(DrumEngine& engine, int samples)
{
    // The line is called directly here, so the loop turns denormal flushing on for itself while it
    // runs.
    const dsp::ScopedFlushDenormals flushDenormals;
    std::vector<float> out(static_cast<size_t>(samples));
    for (int n = 0; n < samples; ++n)
        out[static_cast<size_t>(n)] = delayProcessMono(engine.delayLine[0], n == 0 ? 1.0f : 0.0f, 44100.0);
    return out;
}

float energyOf(const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>(sum);
}

// The first value the delay stores for a unit impulse: the high-passed impulse on the 1/2048 grid.
float storedImpulse(const DrumEngine& engine)
{
    // From a cleared filter, the first output for an input of 1 is b0 alone, so this holds only
    // for a line that has processed nothing but silence.
    return dsp::quantiseStored(engine.delayLine[0].hpf.b0);
}
} // namespace

TEST(DelayTime, FollowsTempoAndChoiceUpToTheBufferLength)
{
    struct Case
    {
        int choice;
        float tempo;
        float expectedMs;
    };
    // A beat at 120 lasts 500 ms, so choice 7, three quarters of a beat, gives 375 ms; choice 11
    // at 61 gives two beats, 2 * 983.607 ms. Choice 12 at 60 would reach 2000 ms but stops at
    // 88199 samples. Tempo 10 gives the same time as 120, and choices outside the table still give
    // a time from it.
    const Case cases[] = {{7, 120.0f, 375.0f},    {8, 120.0f, 500.0f},    {12, 60.0f, 88199000.0f / 44100.0f},
                          {13, 120.0f, 20.8333f}, {7, 10.0f, 375.0f},     {-3, 120.0f, 62.5f},
                          {40, 240.0f, 20.8333f}, {11, 61.0f, 1967.2131f}};
    for (const Case& c : cases)
        EXPECT_NEAR(delayTimeMs(c.choice, c.tempo, 44100.0), c.expectedMs, 1e-3f)
            << c.choice << " at " << c.tempo;
    EXPECT_NEAR(delayTimeMs(12, 60.0f, 44100.0), 1999.98f, 0.005f);

    auto engine = makeEngine();
    EXPECT_FLOAT_EQ(engine->delayLine[0].timeMs, 375.0f);
    // 375 ms * 44.1 samples per ms. A new engine starts at its full length instead of gliding up
    // to it.
    EXPECT_FLOAT_EQ(engine->delayLine[0].smoothedLength, 16537.5f);
}

TEST(DelayTime, LengthGlidesAfterATempoChange)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "dly_bpm", "60.000000");
    EXPECT_FLOAT_EQ(engine->delayLine[0].timeMs, 750.0f);
    std::vector<float> left(1250), right(1250);
    engineRender(*engine, left.data(), right.data(), 1);
    // The target is 33075 samples, 16537.5 away. Each frame covers 0.0008 of the remaining
    // distance, so the first moves about 13.2 samples. The time constant is 1 / 0.0008 = 1250
    // frames, which is why 1249 more follow.
    EXPECT_NEAR(engine->delayLine[0].smoothedLength, 16537.5f + 16537.5f * 0.0008f, 0.01f);
    engineRender(*engine, left.data(), right.data(), 1249);
    // One time constant: about 63 % of the way to the new length.
    const float travelled = (engine->delayLine[0].smoothedLength - 16537.5f) / 16537.5f;
    EXPECT_NEAR(travelled, 1.0f - std::exp(-1.0f), 0.01f);
}

TEST(DelayMono, FeedbackZeroGivesExactlyOneEcho)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "dly_fdbk", "0");
    const std::vector<float> out = monoImpulseResponse(*engine, 60000);
    // 16537.5 samples: the echo's first sample falls halfway between two slots.
    EXPECT_EQ(peakOf(out, 0, 16537), 0.0f);
    // Reading halfway between two slots weights the stored impulse by 0.5. Nothing but that weight
    // and the level may touch it, or the exact comparison fails. The zeros before it show that the
    // return holds no dry signal.
    EXPECT_EQ(out[16537], 0.5f * storedImpulse(*engine) * valueOf(*engine, "dly_level"));
    EXPECT_GT(energyOf(out, 16537, 20000), 0.1f);
    // A second echo would start near 33075. Starting at 24000 also demands that the first echo's
    // tail has reached exact zero by then.
    EXPECT_EQ(peakOf(out, 24000), 0.0f);
}

TEST(DelayMono, FeedbackRepeatsDecayAndLevelZeroSilencesTheReturn)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "dly_fdbk", "127");
    const std::vector<float> out = monoImpulseResponse(*engine, 3 * 16538 + 2000);
    const float first = energyOf(out, 16537, 16537 + 1500);
    const float second = energyOf(out, 2 * 16537, 2 * 16537 + 1500);
    EXPECT_GT(second, 0.01f * first);
    // Energy goes with the square of amplitude, so this allows a repeat at most 0.85 of the
    // amplitude before it.
    EXPECT_LT(second, 0.85f * 0.85f * first);

    auto quiet = makeEngine();
    engineSetParam(*quiet, "dly_level", "0");
    const std::vector<float> silent = monoImpulseResponse(*quiet, 20000);
    EXPECT_EQ(peakOf(silent), 0.0f);
    // The level scales only the return: the impulse is still written to the line, beginning at
    // slot 0.
    EXPECT_NE(quiet->delayLine[0].buffer[0], 0.0f);
}

TEST(DelayMono, IdlesAfterABufferOfSilenceWithExactZeros)
{
    auto engine = makeEngine();
    DelayLine& line = engine->delayLine[0];
    std::vector<float> left(88200), right(88200);
    engineRender(*engine, left.data(), right.data(), 88199);
    // The count rises by one for each silent frame and reaches its limit of 88200 one frame later.
    EXPECT_EQ(line.idleCount, 88199);
    engineRender(*engine, left.data(), right.data(), 1);
    EXPECT_EQ(line.idleCount, 88200);

    // After a hit into the delay the line runs until its repeats and a whole buffer of silence have passed.
    engineSetParam(*engine, "bd_dly", "127");
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    engineRender(*engine, left.data(), right.data(), 4000);
    EXPECT_LT(line.idleCount, 88200);
    int rendered = 0;
    // The limit of 20 seconds ends the loop if the repeats never die out.
    while (line.idleCount < 88200 && rendered < 44100 * 20)
    {
        engineRender(*engine, left.data(), right.data(), 1000);
        rendered += 1000;
    }
    EXPECT_EQ(line.idleCount, 88200);
    // Once the line idles, its output is plain zeros, so nothing may be left in the buffer that a
    // later read could bring back.
    for (const float stored : line.buffer)
        ASSERT_EQ(stored, 0.0f);
    const int writePos = line.writePos;
    engineRender(*engine, left.data(), right.data(), 1000);
    EXPECT_EQ(peakOf(left, 0, 1000), 0.0f);
    // The write position keeps moving while the line idles, wrapping at the buffer length.
    EXPECT_EQ(line.writePos, (writePos + 1000) % kDelayBufferLength);
}

TEST(DelayPingPong, EchoesAlternateLeftRightLeft)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "dly_pp", "1");
    engineSetParam(*engine, "dly_fdbk", "100");
    engineSetParam(*engine, "dly_tone", "127");
    const dsp::ScopedFlushDenormals flushDenormals;
    std::vector<float> left, right;
    for (int n = 0; n < 4 * 16538; ++n)
    {
        const StereoSample out =
            delayProcessPingPong(engine->delayLine[0], engine->delayLine[1], n == 0 ? 1.0f : 0.0f, 44100.0);
        left.push_back(out.left);
        right.push_back(out.right);
    }
    EXPECT_EQ(peakOf(left, 0, 16537), 0.0f);
    EXPECT_EQ(peakOf(right, 0, 2 * 16537), 0.0f);
    const size_t window = 2000;
    for (int echo = 1; echo <= 3; ++echo)
    {
        // Echoes fall at multiples of 16537.5, so these starts are at most 1.5 samples early and
        // the window still holds the whole onset.
        const size_t at = static_cast<size_t>(echo) * 16537;
        const bool onLeft = echo % 2 == 1;
        const float hot = energyOf(onLeft ? left : right, at, at + window);
        const float cold = energyOf(onLeft ? right : left, at, at + window);
        EXPECT_GT(hot, 1e-4f) << "echo " << echo;
        EXPECT_LT(cold, 1e-3f * hot) << "echo " << echo;
    }
    EXPECT_EQ(left[16537], 0.5f * storedImpulse(*engine) * valueOf(*engine, "dly_level"));
    EXPECT_LT(energyOf(left, 3 * 16537, 3 * 16537 + window), energyOf(left, 16537, 16537 + window));
}

TEST(DelayPingPong, SwitchingOnStartsTheRightLineEmpty)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "dly_pp", "1");
    // The marks go in after the first switch to ping-pong, because switching on clears the right
    // line. Switching off must leave them, and the second switch must clear the right line only.
    engine->delayLine[1].buffer[123] = 0.5f;
    engine->delayLine[1].toneState = 0.25f;
    engine->delayLine[0].buffer[123] = 0.5f;
    engineSetParam(*engine, "dly_pp", "0");
    EXPECT_EQ(engine->delayLine[1].buffer[123], 0.5f);
    engineSetParam(*engine, "dly_pp", "1");
    EXPECT_EQ(engine->delayLine[1].buffer[123], 0.0f);
    EXPECT_EQ(engine->delayLine[1].toneState, 0.0f);
    EXPECT_EQ(engine->delayLine[0].buffer[123], 0.5f);
}
