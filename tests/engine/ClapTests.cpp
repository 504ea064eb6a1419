// The hand clap's kernels, burst times, length, "cp_noise" blend and tuning, on its rendered samples.
#include "tests/engine/AudioMeasures.h"
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr double kRate = 44100.0;

std::vector<float> renderClapHit(Clap& clap)
{
    std::vector<float> out;
    while (clap.active)
        out.push_back(clapRender(clap));
    return out;
}

double energyOf(const float* taps, int count)
{
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
        sum += static_cast<double>(taps[k]) * taps[k];
    return sum;
}
} // namespace

TEST(Clap, KernelsHaveUnitEnergyTheirOpeningTapsAndDieOutEarly)
{
    const float opening[4][4] = {{0.173f, 0.385205f, 0.365054f, 0.305607f},
                                 {0.188756f, 0.395325f, 0.310521f, 0.204177f},
                                 {0.146443f, 0.332514f, 0.308591f, 0.238502f},
                                 {0.0871302f, 0.221558f, 0.283484f, 0.289695f}};
    for (int l = 0; l < 4; ++l)
    {
        SCOPED_TRACE(l);
        EXPECT_NEAR(energyOf(kClapKernels[l], kClapKernelTaps), 1.0, 1e-6);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(kClapKernels[l][k], opening[l][k]);
        for (int k = 189; k < kClapKernelTaps; ++k)
            EXPECT_EQ(kClapKernels[l][k], 0.0f);

        // Squeezed for a higher tune, a kernel is shorter and keeps its energy.
        for (const auto& [factor, taps] : {std::pair {2.0, 96}, {1.5, 128}, {1.0, 192}})
        {
            float squeezed[kClapKernelTaps];
            EXPECT_EQ(squeezeKernel(kClapKernels[l], factor, squeezed), taps);
            EXPECT_NEAR(energyOf(squeezed, kClapKernelTaps), 1.0, 1e-5);
        }
    }
}

TEST(Clap, SincRowsPassDirectCurrentAtUnitGain)
{
    for (const auto& row : kSincTable)
    {
        double sum = 0.0;
        for (float tap : row)
            sum += tap;
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    // At fraction 0 the kernel is centred on tap 63.
    EXPECT_EQ(std::max_element(kSincTable[0].begin(), kSincTable[0].end()) - kSincTable[0].begin(), 63);
}

TEST(Clap, FourClapsStartAtTheirTimes)
{
    // At the shortest decay each clap dies long before the next, leaving silence (below -120 dB) between
    // them. Onsets at 0, 10.737, 21.735 and 32.778 ms fall on samples 0, 474, 959 and 1446.
    // "cp_decay" 0 acts as 0.05, like raw 6 (0.047): both hits are the same.
    std::vector<float> hits[2];
    const char* decayRaws[2] = {"0", "6"};
    for (int h = 0; h < 2; ++h)
    {
        const char* decayRaw = decayRaws[h];
        auto engine = makeEngine();
        engineSetParam(*engine, "cp_decay", decayRaw);
        engineSetParam(*engine, "cp_noise", "0");
        engineTrigger(*engine, kClap, 127, 1.0f);
        const std::vector<float> out = renderClapHit(engine->clap);

        // An onset: the first sample above -120 dB after at least 100 silent ones (or at the start).
        std::vector<size_t> onsets;
        size_t silentRun = 100;
        for (size_t i = 0; i < 1600; ++i)
        {
            const bool audible = std::fabs(out[i]) > 1e-6f;
            if (audible && silentRun >= 100)
                onsets.push_back(i);
            silentRun = audible ? 0 : silentRun + 1;
        }
        EXPECT_EQ(onsets, (std::vector<size_t> {0, 474, 959, 1446})) << decayRaw;
        hits[h] = out;
    }
    EXPECT_EQ(hits[0], hits[1]);
}

TEST(Clap, LastsThreeHundredMillisecondsAndFadesAtTheEnd)
{
    struct Case
    {
        float rate;
        size_t samples;
    };
    for (const Case& c : {Case {44100.0f, 13275}, Case {48000.0f, 14448}, Case {96000.0f, 28896}})
    {
        SCOPED_TRACE(c.rate);
        auto engine = makeEngine(c.rate);
        clapTrigger(engine->clap, 1.0f, 1.0f, 1.0f);
        const std::vector<float> out = renderClapHit(engine->clap);
        ASSERT_EQ(out.size(), c.samples);
        for (float sample : out)
            ASSERT_TRUE(std::isfinite(sample));
        // The tail is still sounding at 280 ms; the fade from 290 ms takes it to silence by 301 ms.
        const double rate = c.rate;
        const double beforeFade =
            rmsOf(out, static_cast<size_t>(0.28 * rate), static_cast<size_t>(0.29 * rate));
        EXPECT_GT(beforeFade, 1e-3);
        EXPECT_LT(rmsOf(out, c.samples - static_cast<size_t>(0.0005 * rate), c.samples), 0.001 * beforeFade);
    }
}

TEST(Clap, NoiseBlendsFromDryClapsToAnEmphasisedTail)
{
    // Until the tail starts at 32.78 ms the three settings give the same claps.
    std::vector<float> hits[3];
    const float amounts[3] = {0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        auto engine = makeEngine();
        clapTrigger(engine->clap, 0.8f, 1.0f, amounts[i]);
        hits[i] = renderClapHit(engine->clap);
    }
    const auto tailStart = static_cast<size_t>(0.03278 * kRate);
    for (size_t i = 0; i < tailStart; ++i)
    {
        ASSERT_EQ(hits[0][i], hits[1][i]) << i;
        ASSERT_EQ(hits[0][i], hits[2][i]) << i;
    }

    const auto from = static_cast<size_t>(0.12 * kRate), to = static_cast<size_t>(0.28 * kRate);
    EXPECT_LT(peakOf(hits[0], from), 1e-6f);
    const double fullTail = rmsOf(hits[1], from, to);
    EXPECT_GT(fullTail, 1e-3);
    EXPECT_GT(rmsOf(hits[2], from, to), 2.0 * fullTail);
}

TEST(Clap, TuneSlowsOrSpeedsTheColours)
{
    struct Case
    {
        float tune;
        int kernelTaps;
        float rateRatio;
    };
    // Below 1 the generator runs slower and is resampled; above 1 the kernels are squeezed instead.
    const Case cases[] = {{0.5f, 192, 0.5f}, {1.0f, 192, 1.0f}, {2.0f, 96, 1.0f}};
    double crossings[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        const Case& c = cases[i];
        auto engine = makeEngine();
        clapTrigger(engine->clap, 0.8f, c.tune, 0.5f);
        EXPECT_EQ(engine->clap.generator.usedLength, c.kernelTaps);
        EXPECT_EQ(engine->clap.rateRatio, c.rateRatio);
        const std::vector<float> out = renderClapHit(engine->clap);
        ASSERT_EQ(out.size(), 13275u);
        crossings[i] = crossingRate(out, 0, static_cast<size_t>(0.2 * kRate), kRate);
    }
    // The colours are resonant noise bands, so the crossing rate follows the tune.
    EXPECT_NEAR(crossings[0] / crossings[1], 0.5, 0.08);
    EXPECT_NEAR(crossings[2] / crossings[1], 2.0, 0.3);
}

TEST(Clap, ResampledClapKeepsItsTiming)
{
    // At tune 0.5 the claps still fall at 0, 10.7, 21.7 and 32.8 ms: the tune changes colour, not rhythm.
    auto engine = makeEngine();
    clapTrigger(engine->clap, 0.05f, 0.5f, 0.0f);
    const std::vector<float> out = renderClapHit(engine->clap);
    for (const double onsetMs : {10.737, 21.735, 32.778})
    {
        const auto onset = static_cast<size_t>(onsetMs * kRate / 1000.0);
        EXPECT_GT(rmsOf(out, onset + 10, onset + 40), 50.0 * rmsOf(out, onset - 100, onset - 70)) << onsetMs;
    }
}

TEST(Clap, FilterPathsGiveTheSameBits)
{
    if (!clapFilterAvxAvailable())
        GTEST_SKIP() << "no AVX on this processor";
    // Noise and kernels spanning many magnitudes, so any change of summation order would show.
    uint32_t state = 0x1234567u;
    std::vector<float> history(kClapKernelTaps + kClapBlock);
    for (float& value : history)
        value = dsp::xorshiftNoise(state) * std::exp2(static_cast<float>(state % 40) - 20.0f);
    ClapKernelTaps kernels[kClapKernelTaps];
    for (int k = 0; k < kClapKernelTaps; ++k)
        for (int l = 0; l < 4; ++l)
            kernels[k][l] = kClapKernels[l][k] * (1.0f + dsp::xorshiftNoise(state));
    const float* newest = history.data() + kClapKernelTaps;
    for (int taps : {1, 5, 96, 188, kClapKernelTaps})
    {
        float all[kClapBlock][4];
        clapFilterPortable(kernels, taps, newest, all);
        // Any choice of lanes: the wanted ones as with all four, the others 0, on both paths.
        for (unsigned lanes = 0; lanes <= kAllClapLanes; ++lanes)
        {
            float portable[kClapBlock][4], avx[kClapBlock][4];
            clapFilterPortable(kernels, taps, newest, portable, lanes);
            clapFilterAvx(kernels, taps, newest, avx, lanes);
            EXPECT_EQ(std::memcmp(portable, avx, sizeof portable), 0) << taps << " taps, lanes " << lanes;
            for (int j = 0; j < kClapBlock; ++j)
                for (int l = 0; l < 4; ++l)
                {
                    const float expected = (lanes & (1u << l)) != 0 ? all[j][l] : 0.0f;
                    EXPECT_EQ(std::memcmp(&portable[j][l], &expected, sizeof expected), 0)
                        << taps << " taps, lanes " << lanes << ", sample " << j << ", lane " << l;
                }
        }
    }
}

TEST(Clap, BlocksOfAnySizeGiveTheSamplesOfSingleSteps)
{
    for (float noise : {0.2f, 0.5f, 0.9f})
    {
        SCOPED_TRACE(noise);
        Clap single {}, blocked {};
        for (Clap* clap : {&single, &blocked})
        {
            clapInit(*clap, kRate);
            clapTrigger(*clap, 0.8f, 0.7f, noise);
        }
        const std::vector<float> expected = renderClapHit(single);
        std::vector<float> actual(expected.size() + 64);
        size_t done = 0;
        for (int size = 1; blocked.active; size = size % 13 + 3)
            done += static_cast<size_t>(clapRenderBlock(blocked, actual.data() + done, size));
        ASSERT_EQ(done, expected.size());
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), done * sizeof(float)), 0);
    }
}
