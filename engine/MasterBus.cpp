/*
 * Runs the stereo mix through distortion, a linked compressor, volume and a guard, one sample pair
 * at a time. masterBusSettings reads the engine's parameters once into a plain struct, and
 * masterBus works from that struct, so a changed parameter takes effect only when new settings are
 * derived. The envelope, the gain reduction and the distortion holds live in DrumEngine and carry
 * over between calls. masterBusSilence drives the same path with zeros.
 */
#include "engine/MasterBus.h"

#include "engine/DrumEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Below this the compressor is off and its state is left frozen.
constexpr float kCompOff = 0.001f;

void distortPair(DrumEngine& engine, const MasterBusSettings& s, float& left, float& right)
{
    const int32_t curve = s.distortion - 1;
    float distortedLeft, distortedRight;
    if (curve == 0)
    {
        // The normalised tanh with tanh(drive) taken once per call.
        const float k = std::max(s.drive, 0.01f);
        // Dividing by tanh(k) maps an input of 1 back to 1. This holds only while driveTanh is
        // taken with the same 0.01 floor as k; the floor also prevents 0 / 0 at zero drive.
        distortedLeft = std::tanh(k * left) / s.driveTanh;
        distortedRight = std::tanh(k * right) / s.driveTanh;
    }
    else
    {
        distortedLeft = distort(curve, &engine.masterHold[0], left, s.drive);
        distortedRight = distort(curve, &engine.masterHold[1], right, s.drive);
    }
    // The first seven raw steps of the drive fade the distortion in.
    if (s.driveRaw < 8)
    {
        // A raw drive of 2 mixes in 2/8, a quarter, of the distorted signal; 8 is the first value
        // with no dry part.
        left = left + (distortedLeft - left) * static_cast<float>(s.driveRaw) / 8.0f;
        right = right + (distortedRight - right) * static_cast<float>(s.driveRaw) / 8.0f;
    }
    else
    {
        left = distortedLeft;
        right = distortedRight;
    }
}

// Stereo-linked peak compressor with a 6 dB soft knee.
void compress(DrumEngine& engine, const MasterBusSettings& s, float& left, float& right)
{
    const float peak = std::max(std::fabs(left), std::fabs(right));
    // The envelope jumps to a louder peak at once; the attack time smooths only the gain further
    // down.
    if (peak > engine.compEnvelope)
        engine.compEnvelope = peak;
    else
        engine.compEnvelope = engine.compEnvelope * s.envelopeRelease;

    const float levelDb = engine.compEnvelope > 1e-9f ? 20.0f * std::log10(engine.compEnvelope) : -120.0f;
    const float overDb = levelDb - s.thresholdDb;
    float targetDb = 0.0f;
    // The pieces join without a jump: at 3 dB over, the quadratic gives 36 / 12 = 3, as the
    // straight line does, and at 3 dB under it gives 0.
    if (overDb >= 3.0f)
        targetDb = -s.slope * overDb;
    else if (overDb > -3.0f)
        targetDb = -s.slope * (overDb + 3.0f) * (overDb + 3.0f) / 12.0f;

    // A target below the current gain calls for more reduction, so the attack applies.
    const float coefficient = engine.compGainDb > targetDb ? s.gainAttack : s.gainRelease;
    engine.compGainDb = targetDb + (engine.compGainDb - targetDb) * coefficient;
    const float gain = std::pow(10.0f, (engine.compGainDb + s.makeUpDb) / 20.0f);
    left *= gain;
    right *= gain;
}
} // namespace

MasterBusSettings masterBusSettings(const DrumEngine& engine)
{
    MasterBusSettings s {};
    s.distortion = engine.discrete[engine.named.masterDistortion];
    s.drive = engine.value[engine.named.masterDrive];
    s.driveRaw = engine.rawValue[engine.named.masterDrive];
    // What only a running distortion or compressor reads is computed only for them.
    const bool distorting = s.distortion > 0 && s.driveRaw > 0;
    s.driveTanh = distorting ? std::tanh(std::max(s.drive, 0.01f)) : 1.0f;
    s.volume = engine.value[engine.named.volume];

    const float c = engine.value[engine.named.comp];
    s.comp = c;
    s.compressing = c > kCompOff;
    // With c = 1 the threshold is -8 dB and the slope 0.8: a steady 0 dB peak settles at 6.4 dB of
    // reduction before 8.8 dB of make-up.
    s.thresholdDb = 10.0f - 18.0f * c;
    // Ratio 2:1 at the bottom of the control, 5:1 at the top.
    s.slope = 1.0f - 1.0f / (2.0f + 3.0f * c);
    s.makeUpDb = 6.6f * c * c + 2.2f * c;
    if (s.compressing)
    {
        const double rate = engine.sampleRate;
        s.envelopeRelease = dsp::decayFactor(0.035, rate);
        s.gainAttack = dsp::decayFactor(0.003, rate);
        s.gainRelease = dsp::decayFactor(0.12, rate);
    }
    return s;
}

void masterBus(DrumEngine& engine, const MasterBusSettings& settings, float& left, float& right)
{
    if (settings.distortion > 0 && settings.driveRaw > 0)
        distortPair(engine, settings, left, right);
    if (settings.compressing)
        compress(engine, settings, left, right);
    left = outputGuard(left * settings.volume);
    right = outputGuard(right * settings.volume);
}

namespace
{
// Everything the bus carries from one sample to the next.
struct MasterBusState
{
    float compEnvelope, compGainDb;
    DistortionHold hold[2];
};

MasterBusState masterBusState(const DrumEngine& engine)
{
    // State added to the bus must be added here too, or masterBusSilence may start copying too
    // early.
    return {engine.compEnvelope, engine.compGainDb, {engine.masterHold[0], engine.masterHold[1]}};
}
} // namespace

bool masterBusSilence(DrumEngine& engine, const MasterBusSettings& settings, float* left, float* right,
                      int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        const MasterBusState before = masterBusState(engine);
        float l = 0.0f, r = 0.0f;
        masterBus(engine, settings, l, r);
        left[i] = l;
        right[i] = r;
        const MasterBusState after = masterBusState(engine);
        // If sample 3 is the first to leave the state unchanged, samples 4 onward are copied and
        // the result is false.
        if (std::memcmp(&before, &after, sizeof before) == 0)
        {
            std::fill(left + i + 1, left + frames, l);
            std::fill(right + i + 1, right + frames, r);
            return i == 0;
        }
    }
    return false;
}
