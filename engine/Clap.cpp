#include "engine/Clap.h"

#include "engine/DspHelpers.h"
#include "engine/ExactTanh.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kPi = 3.141592653589793;
// The generator's own rate at "cp_tune" 1; the tune scales it.
constexpr double kBaseInternalRate = 44100.0;
constexpr double kHitSeconds = 0.301;
// Samples the resampler looks ahead of the read position.
constexpr uint64_t kLookAhead = 64;
// Brings a full clap to the level of the other voices.
constexpr float kOutputScale = 0.1793169072680733f;

std::array<std::array<float, kSincTaps>, kSincRows> buildSincTable()
{
    std::array<std::array<float, kSincTaps>, kSincRows> table {};
    constexpr double cutoff = 0.85; // a little below Nyquist, so the transition band stays clear of it
    for (int row = 0; row < kSincRows; ++row)
    {
        const double fraction = row / 32.0;
        double values[kSincTaps];
        double sum = 0.0;
        for (int k = 0; k < kSincTaps; ++k)
        {
            const double x = fraction - (k - 63);
            double value = 0.0;
            if (std::fabs(x) < 64.0)
            {
                const double y = cutoff * kPi * x;
                const double sinc = std::fabs(y) < 1e-7 ? 1.0 : std::sin(y) / y;
                const double window =
                    0.42 + 0.5 * std::cos(kPi * x / 64.0) + 0.08 * std::cos(2.0 * kPi * x / 64.0);
                value = cutoff * sinc * window;
            }
            values[k] = value;
            sum += value;
        }
        // Unit gain at DC for every fractional position.
        const double norm = std::max(std::fabs(sum), 1e-12);
        for (int k = 0; k < kSincTaps; ++k)
            table[row][k] = static_cast<float>(values[k] / norm);
    }
    return table;
}

// Near-Gaussian noise of unit variance: the sum of six uniform values.
float gaussianNoise(uint32_t& state)
{
    float sum = 0.0f;
    for (int i = 0; i < 6; ++i)
        sum += static_cast<float>(dsp::xorshiftStep(state) >> 8) * (2.0f / 16777215.0f) - 1.0f;
    return dsp::flushTiny(0.70710678f * sum);
}

// The colours the coming block of internal samples can use: the bursts' always, the tail's early, middle
// and late ones only around the times the tail's crossfades give them weight (with a millisecond to spare
// on either side). Elsewhere a colour's weight is exactly 0 and its value, finite in any case, changes
// nothing, so it is left at 0 instead of computed.
unsigned wantedColours(const ClapGenerator& generator)
{
    constexpr double kSpare = 0.001;
    const double first = static_cast<double>(generator.sampleIndex) / generator.internalRate - kSpare;
    const double last =
        static_cast<double>(generator.sampleIndex + kClapBlock - 1) / generator.internalRate + kSpare;
    auto overlaps = [first, last](double from, double to)
    {
        return last >= from && first <= to;
    };
    unsigned lanes = 1u;
    if (overlaps(0.03278, 0.08))
        lanes |= 2u;
    if (overlaps(0.055, 0.17))
        lanes |= 4u;
    if (last >= 0.11)
        lanes |= 8u;
    return lanes;
}

// Draws the noise of the next kClapBlock internal samples and filters it through the four kernels.
// Each output is a sum over taps in tap order, exactly as sample by sample; working on a block of
// samples at once only lets the sums run side by side.
void filterBlock(ClapGenerator& generator)
{
    constexpr int keptCount = kClapKernelTaps - 1;
    if (generator.historyEnd + kClapBlock > kClapHistoryCapacity)
    {
        const float* kept = generator.history + generator.historyEnd - keptCount;
        std::memmove(generator.history, kept, keptCount * sizeof(float));
        generator.historyEnd = keptCount;
    }
    float* const newest = &generator.history[generator.historyEnd];
    uint32_t state = generator.rng;
    for (int j = 0; j < kClapBlock; ++j)
    {
        newest[j] = gaussianNoise(state);
        generator.rngAfter[j] = state;
    }

    clapFilter(generator.kernels, generator.filteredLength, newest, generator.colours,
               wantedColours(generator));
    for (float(&colours)[4] : generator.colours)
        for (float& colour : colours)
            colour = dsp::flushTiny(colour);
    generator.historyEnd += kClapBlock;
    generator.blockPosition = 0;
}

// A clap pulse u seconds after its start: a sine-squared rise over a, a hold, then a fall of 60 dB in T.
float pulse(float u, float attack, float hold, float sixtyDbTime)
{
    if (u < 0.0f)
        return 0.0f;
    float rise = 1.0f;
    if (u < attack)
    {
        const float s = std::sin(static_cast<float>(kPi / 2.0) * u / attack);
        rise = s * s;
    }
    return rise
           * std::exp(-dsp::kSixtyDbSingle * std::max(0.0f, u - attack - hold)
                      / std::max(1e-6f, sixtyDbTime));
}

// Raised-cosine step from 0 at start to 1 at start + length.
float crossfade(float t, float start, float length)
{
    if (t <= start)
        return 0.0f;
    if (t >= start + length)
        return 1.0f;
    return 0.5f - 0.5f * std::cos(static_cast<float>(kPi) * (t - start) / length);
}

float softLimit(float x)
{
    return 3.0f * std::tanh(x / 3.0f);
}

ClapPair resample(Clap& clap)
{
    const double position = clap.readPosition;
    const auto whole = static_cast<uint64_t>(position);
    while (clap.produced <= whole + kLookAhead)
    {
        clap.ring[clap.produced % kClapRingSize] = clapGenerate(clap.generator);
        ++clap.produced;
    }

    const double phase = (position - static_cast<double>(whole)) * 32.0;
    const int row = std::min(static_cast<int>(phase), 31);
    const auto weight = static_cast<float>(phase - row);
    const std::array<float, kSincTaps>& below = kSincTable[static_cast<size_t>(row)];
    const std::array<float, kSincTaps>& above = kSincTable[static_cast<size_t>(row) + 1];

    // Taps whose samples do not exist yet (before the hit) count as silence.
    const int firstTap = whole >= 63 ? 0 : static_cast<int>(63 - whole);
    const int lastTap = static_cast<int>(std::min<uint64_t>(kSincTaps, clap.produced + 63 - whole));
    ClapPair sum {0.0f, 0.0f};
    for (int k = firstTap; k < lastTap; ++k)
    {
        const float tap = below[static_cast<size_t>(k)]
                          + (above[static_cast<size_t>(k)] - below[static_cast<size_t>(k)]) * weight;
        const ClapPair& sample = clap.ring[(whole - 63 + static_cast<uint64_t>(k)) % kClapRingSize];
        sum.full += tap * sample.full;
        sum.dry += tap * sample.dry;
    }
    clap.readPosition += clap.step;
    return {dsp::flushTiny(sum.full), dsp::flushTiny(sum.dry)};
}
} // namespace

const std::array<std::array<float, kSincTaps>, kSincRows> kSincTable = buildSincTable();

int squeezeKernel(const float* src, double factor, float* dst)
{
    if (factor == 1.0)
    {
        std::copy(src, src + kClapKernelTaps, dst);
        return kClapKernelTaps;
    }

    const int used = std::min(kClapKernelTaps, static_cast<int>(std::ceil(kClapKernelTaps / factor)));
    auto tapAt = [&](int j)
    {
        return (j >= 0 && j < kClapKernelTaps) ? double {src[j]} : 0.0;
    };
    double sourceEnergy = 0.0, squeezedEnergy = 0.0;
    for (int k = 0; k < kClapKernelTaps; ++k)
        sourceEnergy += double {src[k]} * src[k];

    double squeezed[kClapKernelTaps];
    for (int i = 0; i < used; ++i)
    {
        const double position = i * factor;
        const int j = static_cast<int>(std::floor(position));
        const double b = position - j;
        const double c = tapAt(j - 1), d = tapAt(j), e = tapAt(j + 1), f = tapAt(j + 2);
        squeezed[i] = 0.5
                      * ((-c + 3.0 * d - 3.0 * e + f) * b * b * b + (2.0 * c - 5.0 * d + 4.0 * e - f) * b * b
                         + (e - c) * b + 2.0 * d);
        squeezedEnergy += squeezed[i] * squeezed[i];
    }
    const double scale = std::sqrt(sourceEnergy / std::max(1e-20, squeezedEnergy));
    for (int i = 0; i < kClapKernelTaps; ++i)
        dst[i] = i < used ? static_cast<float>(squeezed[i] * scale) : 0.0f;
    return used;
}

void clapInit(Clap& clap, double sampleRate)
{
    clap.sampleRate = (sampleRate > 192000.0 || !(sampleRate >= 8000.0)) ? 44100.0 : sampleRate;
    clap.active = false;
    clap.generator.rng = 0x606C1A9;
    clap.rateRatio = 1.0f;
    clap.step = 1.0f;
}

void clapTrigger(Clap& clap, float decay, float tune, float noise)
{
    const float decayScale = std::isfinite(decay) ? std::clamp(decay, 0.05f, 1.0f) : 1.0f;
    const float ratio = std::isfinite(tune) ? std::clamp(std::fabs(tune), 0.5f, 2.0f) : 1.0f;
    const float noiseAmount = std::isfinite(noise) ? std::clamp(noise, 0.0f, 1.0f) : 0.5f;

    // The lower half of "cp_noise" blends from the dry clap to the full one, the upper half emphasises the
    // tail.
    clap.blend = noiseAmount <= 0.5f ? 2.0f * noiseAmount : 1.0f;
    clap.emphasis = noiseAmount > 0.5f ? 2.0f * noiseAmount - 1.0f : 0.0f;

    ClapGenerator& generator = clap.generator;
    generator.decay = decayScale;
    generator.tailAmount = clap.emphasis;

    // Tuning down slows the generator and resamples it; tuning up, where the rate has no room, squeezes the
    // kernels instead, which raises the colours by the same amount.
    const double rate = clap.sampleRate;
    const double wantedRate = kBaseInternalRate * ratio;
    generator.internalRate = std::min(rate, wantedRate);
    const double squeeze = wantedRate / generator.internalRate;
    clap.rateRatio = static_cast<float>(generator.internalRate / rate);
    clap.step = std::clamp(clap.rateRatio, 0.0f, 1.0f);

    float lane[kClapKernelTaps];
    for (int l = 0; l < 4; ++l)
    {
        generator.usedLength = squeezeKernel(kClapKernels[l], squeeze, lane);
        for (int k = 0; k < kClapKernelTaps; ++k)
            generator.kernels[k][l] = lane[k];
    }

    generator.filteredLength = generator.usedLength;
    while (generator.filteredLength > 0 && generator.kernels[generator.filteredLength - 1][0] == 0.0f
           && generator.kernels[generator.filteredLength - 1][1] == 0.0f
           && generator.kernels[generator.filteredLength - 1][2] == 0.0f
           && generator.kernels[generator.filteredLength - 1][3] == 0.0f)
        --generator.filteredLength;

    // Prime the filter history with fresh noise, so the first sample is already fully coloured.
    for (int i = 0; i < kClapKernelTaps; ++i)
        generator.history[i] = gaussianNoise(generator.rng);
    generator.historyEnd = kClapKernelTaps;
    generator.blockPosition = kClapBlock;
    generator.sampleIndex = 0;
    generator.output = {0.0f, 0.0f};

    clap.counter = 0;
    clap.hitLength = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(rate * kHitSeconds)));
    clap.hpPole = static_cast<float>(std::exp(-dsp::kTwoPi * std::min(0.35 * rate, 3000.0) / rate));
    clap.hpIn = clap.hpOut = 0.0f;
    std::fill(std::begin(clap.ring), std::end(clap.ring), ClapPair {0.0f, 0.0f});
    clap.produced = 0;
    clap.readPosition = 0.0;
    clap.active = true;
}

ClapPair clapGenerate(ClapGenerator& generator)
{
    if (generator.blockPosition == kClapBlock)
        filterBlock(generator);
    const float* colours = generator.colours[generator.blockPosition];
    generator.rng = generator.rngAfter[generator.blockPosition];
    ++generator.blockPosition;
    const float burstColour = colours[0];
    const float earlyColour = colours[1];
    const float middleColour = colours[2];
    const float lateColour = colours[3];

    const auto tau = static_cast<float>(static_cast<double>(generator.sampleIndex) / generator.internalRate);
    const float d = generator.decay;

    // Four claps: the first hits at once, the others follow 10.7, 21.7 and 32.8 ms later, each softer.
    const float first =
        2.0f * std::exp(-dsp::kSixtyDbSingle * std::max(0.0f, tau - 0.0003f) / std::max(1e-6f, 0.0125f * d));
    const float second = pulse(tau - 0.010737f, 0.00016f, 0.0003f, 0.014f * d);
    const float third = pulse(tau - 0.021735f, 0.00016f, 0.0003f, 0.019f * d);
    const float fourth = pulse(tau - 0.032778f, 0.00016f, 0.0003f, 0.025f * d);
    const float burst = (first + 1.85f * second + 1.16f * third + 0.46f * fourth) * burstColour;

    // The room's tail after the last clap: two slopes, its colour darkening from early to late.
    const float tailStretch = 1.0f + 0.45f * generator.tailAmount;
    float tail = 0.0f;
    const float tailTime = tau - 0.03278f;
    if (tailTime >= 0.0f)
    {
        float rise = 0.72f;
        if (tailTime < 0.0002f)
        {
            const float s = std::sin(static_cast<float>(kPi / 2.0) * tailTime / 0.0002f);
            rise = 0.72f * s * s;
        }
        const float v = -dsp::kSixtyDbSingle * std::max(0.0f, tailTime - 0.0002f - 0.019f);
        const float envelope = 0.955f * std::exp(v / (0.225f * d * tailStretch))
                               + 0.045f * std::exp(v / (0.89f * d * tailStretch));
        const float towardsMiddle = crossfade(tau, 0.055f, 0.025f);
        const float towardsLate = crossfade(tau, 0.11f, 0.06f);
        const float colour =
            ((1.0f - towardsMiddle) * earlyColour + towardsMiddle * middleColour) * (1.0f - towardsLate)
            + towardsLate * lateColour;
        tail = rise * envelope * colour;
    }

    const float echo = pulse(tau - 0.032778f, 0.00012f, 0.00035f, 0.025f * d);
    const float lateLayer1 = pulse(tau - 0.165f, 0.02f, 0.0f, 0.76f * d * tailStretch);
    const float lateLayer2 = pulse(tau - 0.25f, 0.015f, 0.0f, 0.76f * d * tailStretch);
    ++generator.sampleIndex;

    const float dryEcho = 0.55f * burstColour * echo;
    const float full =
        burst + tail + dryEcho + 0.022f * d * lateColour * lateLayer1 + 0.004f * d * lateColour * lateLayer2;
    const float dry = burst + dryEcho;
    generator.output = {dsp::flushTiny(full), dsp::flushTiny(dry)};
    return generator.output;
}

namespace
{
ClapPair nextPair(Clap& clap)
{
    return clap.rateRatio == 1.0f ? clapGenerate(clap.generator) : resample(clap);
}

// The fade over the last 11 ms of a hit, at output time tau.
float endFade(float tau)
{
    if (tau <= 0.29f)
        return 1.0f;
    const float ramp = std::min(1.0f, std::max(0.0f, (tau - 0.29f) / 0.011f));
    const float c = 0.5f * std::cos(static_cast<float>(kPi) * ramp) + 0.5f;
    return c * c * c;
}

bool usesDry(const Clap& clap)
{
    return clap.emphasis > 0.0f || clap.blend != 1.0f;
}

// The rest of a sample once its curves are known: the soft-limited full and dry claps and, with emphasis,
// the saturated tail.
float finishSample(Clap& clap, float tau, float full, float dry, float saturatedTail)
{
    float out;
    if (clap.emphasis > 0.0f)
    {
        const float tail = full - dry;
        const float highPassed = dsp::flushTiny((clap.hpOut + tail - clap.hpIn) * clap.hpPole);
        clap.hpIn = tail;
        clap.hpOut = highPassed;
        // The emphasis opens fully only once the bursts are over.
        const float window = tau <= 0.045f ? 0.0f
                             : tau < 0.17f
                                 ? 0.5f - 0.5f * std::cos(8.0f * static_cast<float>(kPi) * (tau - 0.045f))
                                 : 1.0f;
        const float e = clap.emphasis;
        const float saturatedPart = e * (0.2f + 0.55f * window) * 0.75f * saturatedTail;
        out = (1.0f + e * (0.4f + 0.6f * window)) * tail + dry + saturatedPart
              + e * (0.15f + 0.5f * window) * highPassed;
    }
    else if (clap.blend == 1.0f)
    {
        out = full;
    }
    else
    {
        out = dry + clap.blend * (full - dry);
    }

    out = dsp::flushTiny(out * kOutputScale);
    ++clap.counter;
    if (clap.counter >= clap.hitLength)
        clap.active = false;
    return out;
}

float outputTime(const Clap& clap, uint32_t ahead)
{
    return static_cast<float>((clap.counter + ahead) / clap.sampleRate);
}
} // namespace

float clapRender(Clap& clap)
{
    if (!clap.active)
        return 0.0f;

    const ClapPair pair = nextPair(clap);
    const float tau = outputTime(clap, 0);
    const float fade = endFade(tau);
    const float full = softLimit(pair.full * fade);
    const float dry = usesDry(clap) ? softLimit(pair.dry * fade) : 0.0f;
    const float saturatedTail = clap.emphasis > 0.0f ? std::tanh(2.0f * (full - dry) / 0.75f) : 0.0f;
    return finishSample(clap, tau, full, dry, saturatedTail);
}

int clapRenderBlock(Clap& clap, float* out, int frames)
{
    constexpr int kMostSamples = 8;
    int done = 0;
    // Eight or four samples at a time, so their tanh calls run side by side.
    while (clap.active)
    {
        const auto room =
            std::min<uint32_t>(static_cast<uint32_t>(frames - done), clap.hitLength - clap.counter);
        const int count = room >= 8 ? 8 : (room >= 4 ? 4 : 0);
        if (count == 0)
            break;
        float tau[kMostSamples], full[kMostSamples], dry[kMostSamples], saturatedTail[kMostSamples] = {};
        for (int t = 0; t < count; ++t)
        {
            const ClapPair pair = nextPair(clap);
            tau[t] = outputTime(clap, static_cast<uint32_t>(t));
            const float fade = endFade(tau[t]);
            full[t] = pair.full * fade / 3.0f;
            dry[t] = pair.dry * fade / 3.0f;
        }
        dsp::tanhInPlace(full, count);
        if (usesDry(clap))
            dsp::tanhInPlace(dry, count);
        for (int t = 0; t < count; ++t)
        {
            full[t] = 3.0f * full[t];
            dry[t] = usesDry(clap) ? 3.0f * dry[t] : 0.0f;
        }
        if (clap.emphasis > 0.0f)
        {
            for (int t = 0; t < count; ++t)
                saturatedTail[t] = 2.0f * (full[t] - dry[t]) / 0.75f;
            dsp::tanhInPlace(saturatedTail, count);
        }
        for (int t = 0; t < count; ++t)
            out[done++] = finishSample(clap, tau[t], full[t], dry[t], saturatedTail[t]);
    }
    while (clap.active && done < frames)
        out[done++] = clapRender(clap);
    return done;
}
