// The master bus: distortion, compressor, volume, the output guard and the split outputs.
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Reads the converted value the engine works with, not the raw text given to engineSetParam: raw
// volume 76 is held as about 0.598.
float valueOf(const DrumEngine& engine, const char* id)
{
    return engine.value[paramIndexOf(id)];
}

struct StereoOut
{
    float left, right;
};

// Sends one stereo sample through the bus. masterBus overwrites the by-value copies, which are
// then returned. The settings are rebuilt on every call, so a parameter changed between two
// samples counts at once, while the compressor's gain and the quantiser's hold live on in the
// engine from call to call.
StereoOut throughMasterBus(DrumEngine& engine, float left, float right)
{
    const MasterBusSettings settings = masterBusSettings(engine);
    masterBus(engine, settings, left, right);
    return {left, right};
}
} // namespace

TEST(MasterBus, CompressorAtFullAmount)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "comp", "127");
    const MasterBusSettings settings = masterBusSettings(*engine);
    EXPECT_FLOAT_EQ(settings.thresholdDb, -8.0f);
    // The ratio is 1 / (1 - slope), so 5:1 means a slope of 0.8, the factor used for the loud
    // signal below.
    EXPECT_FLOAT_EQ(1.0f / (1.0f - settings.slope), 5.0f);
    EXPECT_FLOAT_EQ(settings.makeUpDb, 8.8f);

    // A steady peak at the threshold sits in the middle of the knee: 0.6 dB down before make-up.
    engineSetParam(*engine, "volume", "127");
    const float input = std::pow(10.0f, -8.0f / 20.0f);
    StereoOut out {};
    // The gain moves gradually, so the input is held long enough for it to settle within the 0.001
    // dB tolerance; only the last output is examined.
    for (int n = 0; n < 44100; ++n)
        out = throughMasterBus(*engine, input, -input);
    EXPECT_NEAR(engine->compGainDb, -0.6f, 1e-3f);
    // Output over input in dB is make-up plus compressor gain, 8.8 - 0.6 = 8.2. This holds only
    // because volume 127 is a factor of exactly 1.
    EXPECT_NEAR(20.0f * std::log10(out.left / input), 8.8f - 0.6f, 1e-3f);
    // Both sides must get the same gain, so mirrored inputs stay mirrored.
    EXPECT_FLOAT_EQ(out.right, -out.left);

    // Far above the threshold the gain follows the 5:1 slope.
    const float loud = std::pow(10.0f, 2.0f / 20.0f);
    // The input peaks at +2 dB, 10 dB over the threshold, and 0.8 * 10 = 8 dB is taken off. The
    // right side is silent, so this also shows that one loud side is enough to drive the full
    // reduction.
    for (int n = 0; n < 44100; ++n)
        throughMasterBus(*engine, loud, 0.0f);
    EXPECT_NEAR(engine->compGainDb, -0.8f * 10.0f, 1e-3f);
}

TEST(MasterBus, CompressorBelowItsFloorChangesNothing)
{
    auto engine = makeEngine();
    // Written straight into the value table to get a tiny amount without going through the raw
    // conversion. The gain and envelope are then set to nonzero marks: a compressor that ran would
    // move them or change the output, so exact equality afterwards proves it was skipped.
    engine->value[paramIndexOf("comp")] = 0.001f;
    engine->compGainDb = -3.0f;
    engine->compEnvelope = 0.5f;
    const float volume = valueOf(*engine, "volume");
    for (const float x : {0.9f, -0.2f, 1.5f})
    {
        const StereoOut out = throughMasterBus(*engine, x, x / 2.0f);
        EXPECT_EQ(out.left, x * volume);
        EXPECT_EQ(out.right, x / 2.0f * volume);
    }
    EXPECT_EQ(engine->compGainDb, -3.0f);
    EXPECT_EQ(engine->compEnvelope, 0.5f);
}

TEST(MasterBus, OutputGuardFollowsTheVolume)
{
    struct Case
    {
        const char* volume;
        float in, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The limit applies after the volume and excludes 8 itself: at volume 76 an input of 10
    // becomes 5.98 and passes, while 14 becomes 8.38 and is replaced by 0. NaN and infinity also
    // become 0.
    const Case cases[] = {{"127", 9.0f, 0.0f},
                          {"127", 7.99f, 7.99f},
                          {"127", -8.0f, 0.0f},
                          {"127", -7.99f, -7.99f},
                          {"127", nan, 0.0f},
                          {"127", -infinity, 0.0f},
                          {"76", 10.0f, 10.0f * 0.598425f},
                          {"76", 14.0f, 0.0f}};
    for (const Case& c : cases)
    {
        auto engine = makeEngine();
        engineSetParam(*engine, "volume", c.volume);
        const StereoOut out = throughMasterBus(*engine, c.in, c.in);
        // A NaN that leaked through would fail here too, since no comparison with it holds.
        EXPECT_NEAR(out.left, c.expected, 1e-5f) << c.in << " at volume " << c.volume;
        EXPECT_EQ(out.left, out.right);
    }
}

TEST(MasterBus, DistortionIsBypassedWithoutCurveOrDrive)
{
    struct Case
    {
        const char* curve;
        const char* driveRaw;
    };
    // Either setting alone must be enough to bypass: curve 0 at full drive, then a real curve with
    // no drive.
    for (const Case& c : {Case {"0", "127"}, Case {"3", "0"}})
    {
        auto engine = makeEngine();
        engineSetParam(*engine, "master_dist", c.curve);
        engineSetParam(*engine, "master_drive", c.driveRaw);
        const float volume = valueOf(*engine, "volume");
        const StereoOut out = throughMasterBus(*engine, 0.7f, -0.3f);
        EXPECT_EQ(out.left, 0.7f * volume);
        EXPECT_EQ(out.right, -0.3f * volume);
    }
}

TEST(MasterBus, SoftClipKeepsFullScalePeaks)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "master_dist", "1");
    engineSetParam(*engine, "volume", "127");
    for (int n = 0; n < 200; ++n)
    {
        // The step is pi / 40, so a period takes 80 samples and n = 20 lands on the peak.
        const float x = std::sin(static_cast<float>(n) * 0.0785398f);
        const StereoOut out = throughMasterBus(*engine, x, -x);
        EXPECT_LE(std::fabs(out.left), 1.0f);
        // The curve may lift a sample but never lower it; the small margin allows for float
        // rounding.
        EXPECT_GE(std::fabs(out.left), std::fabs(x) - 1e-6f);
        EXPECT_EQ(out.right, -out.left);
    }
    EXPECT_EQ(throughMasterBus(*engine, 1.0f, -1.0f).left, 1.0f);
    EXPECT_EQ(throughMasterBus(*engine, 1.0f, -1.0f).right, -1.0f);

    // Below raw drive 8 the curve is faded in.
    engineSetParam(*engine, "master_drive", "4");
    const float k = valueOf(*engine, "master_drive");
    const float curve = std::tanh(k * 0.5f) / std::tanh(k);
    // Raw drive 4 is half of 8, so the output lies halfway between the dry 0.5 and tanh(0.5k) /
    // tanh(k).
    EXPECT_FLOAT_EQ(throughMasterBus(*engine, 0.5f, 0.5f).left, 0.5f + (curve - 0.5f) * 0.5f);
}

TEST(MasterBus, QuantiserHoldsEachSideSeparately)
{
    auto engine = makeEngine();
    engineSetParam(*engine, "master_dist", "7");
    engineSetParam(*engine, "master_drive", "127");
    engineSetParam(*engine, "volume", "127");
    int leftChanges = 0;
    float previous = 0.0f;
    for (int n = 0; n < 2000; ++n)
    {
        const float x = std::sin(static_cast<float>(n) * 0.02f);
        const StereoOut out = throughMasterBus(*engine, x, 0.0f);
        // Held outputs are multiples of 1 / 2.25, about 0.444, so multiplying by 2.25 must give
        // whole numbers.
        EXPECT_EQ(out.left * 2.25f, std::round(out.left * 2.25f));
        EXPECT_EQ(out.right, 0.0f);
        if (out.left != previous)
            ++leftChanges;
        previous = out.left;
    }
    EXPECT_GT(leftChanges, 5);
    // A level is held for at least about 19 samples, which allows no more than 105 changes in
    // 2000; the lower bound above rules out an output that is stuck.
    EXPECT_LE(leftChanges, 2000 / 19);
    EXPECT_NE(engine->masterHold[0].counter, 0.0f);
}

TEST(SplitOutputs, CarryOnlyVolumeAndGuard)
{
    // Reference: the bass drum alone through a plain master (no distortion, no compressor, centred).
    auto reference = makeEngine();
    engineTrigger(*reference, kBassDrum, 127, 1.0f);
    const RenderedAudio plain = renderFrames(*reference, 3000);

    auto engine = makeEngine();
    engineSetParam(*engine, "master_dist", "7");
    engineSetParam(*engine, "master_drive", "127");
    engineSetParam(*engine, "comp", "127");
    engineSetParam(*engine, "bd_pan", "0");
    engineTrigger(*engine, kBassDrum, 127, 1.0f);
    // The split buffer is interleaved by frame: voice v of frame i is at i * kVoiceCount + v. It
    // starts at 42 so that a slot the render leaves unwritten fails the checks for silence.
    std::vector<float> left(3000), right(3000), split(3000 * kVoiceCount, 42.0f);
    engineRenderSplit(*engine, left.data(), right.data(), split.data(), 1u << kBassDrum, 3000);
    for (size_t i = 0; i < 3000; ++i)
    {
        ASSERT_EQ(split[i * kVoiceCount + kBassDrum], plain.left[i]) << i;
        // Starting at 1 skips the bass drum's own slot, so it relies on kBassDrum being 0.
        for (int v = 1; v < kVoiceCount; ++v)
            ASSERT_EQ(split[i * kVoiceCount + static_cast<size_t>(v)], 0.0f);
    }
    // A voice sent to its own output must leave the main mix entirely.
    EXPECT_EQ(peakOf(left), 0.0f);
    EXPECT_EQ(peakOf(right), 0.0f);
    // Guards against a false pass in which both renders were silent and so equal.
    EXPECT_GT(peakOf(plain.left), 0.1f);

    // The split voice still feeds the delay, whose return reaches the main outputs.
    auto sending = makeEngine();
    engineSetParam(*sending, "bd_dly", "127");
    engineSetParam(*sending, "dly_time", "13");
    engineTrigger(*sending, kBassDrum, 127, 1.0f);
    engineRenderSplit(*sending, left.data(), right.data(), split.data(), 1u << kBassDrum, 3000);
    // The dry drum is on its split output, so the mains stay silent until the first echo arrives,
    // after frame 900.
    EXPECT_EQ(peakOf(left, 0, 900), 0.0f);
    EXPECT_GT(peakOf(left, 900), 0.01f);

    // An overloaded split voice is silenced by the guard instead of reaching its output.
    auto hot = makeEngine();
    engineSetParam(*hot, "volume", "127");
    // The gain of 20 pushes the drum past the guard's limit of 8. The bound below shows that
    // nothing over it gets out, and the count of exact zeros shows that the guard really cut in.
    engineTrigger(*hot, kBassDrum, 127, 20.0f);
    engineRenderSplit(*hot, left.data(), right.data(), split.data(), 1u << kBassDrum, 3000);
    int guarded = 0;
    for (size_t i = 0; i < 3000; ++i)
    {
        const float y = split[i * kVoiceCount + kBassDrum];
        EXPECT_LT(std::fabs(y), 8.0f);
        if (y == 0.0f)
            ++guarded;
    }
    EXPECT_GT(guarded, 10);
}
