// The toms' pitches, body decay, tuning range and repeatability, measured on their rendered samples.
#include "tests/engine/AudioMeasures.h"
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 44100.0;

std::vector<float> renderTom(Tom& tom, size_t frames)
{
    std::vector<float> out(frames);
    for (float& sample : out)
        sample = tomRender(tom);
    return out;
}

// Mean frequency over [from, to) of the low tom's glide: 124.435 Hz plus 39.921 Hz falling with 50.622 ms.
double lowTomMeanHz(double from, double to, double tune)
{
    const double tau = 0.050622;
    const double drop = 39.921 * tau * (std::exp(-from / tau) - std::exp(-to / tau)) / (to - from);
    return (124.435 + drop) * tune;
}

size_t at(double seconds)
{
    return static_cast<size_t>(seconds * kRate);
}
} // namespace

TEST(Tom, LowTomGlidesFromItsStartTowardsItsBaseFrequency)
{
    auto engine = makeEngine();
    tomTrigger(engine->lowTom, kLowTomPreset, 1.0f, 1.0f);
    EXPECT_NEAR(engine->lowTom.bodyHz + engine->lowTom.dropHz, 164.356f, 1e-3f);
    const std::vector<float> out = renderTom(engine->lowTom, at(0.6));
    // From 30 ms on the noise layers have died away and the body's zero crossings give its pitch.
    for (const auto& [from, to] : {std::pair {0.03, 0.08}, {0.08, 0.15}, {0.15, 0.3}, {0.3, 0.5}})
        EXPECT_NEAR(zeroCrossingFrequency(out, at(from), at(to), kRate), lowTomMeanHz(from, to, 1.0), 0.3)
            << from;
}

TEST(Tom, BodyFallsSixtyDecibelsInItsDecayTime)
{
    struct Case
    {
        const TomPreset& preset;
        double bodySeconds;
    };
    for (const Case& c : {Case {kLowTomPreset, 0.3276}, Case {kHighTomPreset, 0.218}})
    {
        auto engine = makeEngine();
        tomTrigger(engine->lowTom, c.preset, 1.0f, 1.0f);
        const std::vector<float> out = renderTom(engine->lowTom, at(0.1 + c.bodySeconds + 0.02));
        // Windows of one 8 ms period or more; the high tom's partner and modes ring longer than its body,
        // so only the low tom's body is alone.
        const double before = peakOf(out, at(0.1), at(0.11));
        const double after = peakOf(out, at(0.1 + c.bodySeconds), at(0.11 + c.bodySeconds));
        if (&c.preset == &kLowTomPreset)
        {
            EXPECT_NEAR(20.0 * std::log10(after / before), -60.0, 0.5);
        }
        EXPECT_LT(after, 0.01 * before);
    }
}

TEST(Tom, DecayZeroActsAsFivePercent)
{
    auto atZero = makeEngine();
    auto atFloor = makeEngine();
    tomTrigger(atZero->lowTom, kLowTomPreset, 0.0f, 1.0f);
    tomTrigger(atFloor->lowTom, kLowTomPreset, 0.05f, 1.0f);
    const std::vector<float> zero = renderTom(atZero->lowTom, at(0.05));
    EXPECT_EQ(zero, renderTom(atFloor->lowTom, at(0.05)));
    // 5 % of 0.3276 s: the body stops after about 16 ms, when it is 93 dB down (5e-6).
    EXPECT_FALSE(atZero->lowTom.active);
}

TEST(Tom, TuneScalesEveryFrequencyWithCutoffsLimitedBelowNyquist)
{
    struct Case
    {
        const TomPreset& preset;
        float tune;
        double bodyHz;
    };
    const Case cases[] = {
        {kHighTomPreset, 1.0f, 208.0}, {kHighTomPreset, 2.0f, 416.0}, {kLowTomPreset, 2.0f, 2.0 * 124.435}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bodyHz);
        auto engine = makeEngine();
        tomTrigger(engine->highTom, c.preset, 1.0f, c.tune);
        const std::vector<float> out = renderTom(engine->highTom, at(0.7));
        EXPECT_NEAR(strongestLineHz(out, at(0.3), at(0.7), kRate, c.bodyHz - 20.0, c.bodyHz + 20.0), c.bodyHz,
                    0.5);
        if (&c.preset == &kHighTomPreset)
        {
            // The partner, at 0.652 of the body, is the next strongest line.
            const double partnerHz = 0.652 * c.bodyHz;
            EXPECT_NEAR(strongestLineHz(out, at(0.05), at(0.45), kRate, partnerHz - 15.0, partnerHz + 15.0),
                        partnerHz, 0.5);
        }
    }

    // Band 1's 12 kHz low-pass would sit at 24 kHz; it is held at 0.45 x 44100 = 19845 Hz.
    auto engine = makeEngine();
    tomTrigger(engine->lowTom, kLowTomPreset, 1.0f, 2.0f);
    dsp::Biquad expected {};
    dsp::lowPassDesign(expected, 19845.0, kRate, 1.4142135);
    const dsp::Biquad& band1LowPass = engine->lowTom.filters[1];
    EXPECT_FLOAT_EQ(band1LowPass.b0, expected.b0);
    EXPECT_FLOAT_EQ(band1LowPass.a1, expected.a1);
    EXPECT_FLOAT_EQ(band1LowPass.a2, expected.a2);
}

TEST(Tom, EveryHitStartsFromTheSamePhasesOnlyTheNoiseDiffers)
{
    for (const TomPreset* preset : {&kLowTomPreset, &kHighTomPreset})
    {
        auto engine = makeEngine();
        tomTrigger(engine->highTom, *preset, 1.0f, 1.0f);
        const std::vector<float> first = renderTom(engine->highTom, at(0.2));
        tomTrigger(engine->highTom, *preset, 1.0f, 1.0f);
        const std::vector<float> second = renderTom(engine->highTom, at(0.2));

        std::vector<float> difference(first.size());
        for (size_t i = 0; i < first.size(); ++i)
            difference[i] = first[i] - second[i];
        EXPECT_GT(peakOf(difference, 0, at(0.01)), 0.01f);
        // Once the loud noise layers have died the two hits agree to within the faint layer C (-40 dB).
        EXPECT_LT(peakOf(difference, at(0.06)), 0.01f * peakOf(first, at(0.06)));
    }
}

TEST(Tom, StopsOnceTheTonalPartsHaveDecayedAndRejectsInvalidTriggers)
{
    auto engine = makeEngine();
    tomTrigger(engine->highTom, kHighTomPreset, 1.0f, 1.0f);
    const std::vector<float> out = renderTom(engine->highTom, at(1.0));
    EXPECT_FALSE(engine->highTom.active);
    for (float sample : out)
        ASSERT_TRUE(std::isfinite(sample));
    EXPECT_EQ(out.back(), 0.0f);

    for (const auto& [decay, tune] :
         {std::pair {std::nanf(""), 1.0f}, {1.0f, 0.0f}, {1.0f, -1.0f}, {1.0f, INFINITY}})
    {
        tomTrigger(engine->highTom, kHighTomPreset, decay, tune);
        EXPECT_FALSE(engine->highTom.active);
        EXPECT_EQ(tomRender(engine->highTom), 0.0f);
    }
}
