// The voice output stage: drive and distortion, level, trim, hit gain and the choke/mute fade.
#pragma once

#include <cstdint>

struct VoiceOutput
{
    float hitGain;
    float fadeGain;
    float fadeSlope;
    float holdValue;
    float holdCounter;
    float cachedDrive;
    int32_t cachedType;
    float cachedTanh;
    int32_t silentSafe;
};

// Held value and sample counter of the quantising curve (type 6).
struct DistortionHold
{
    float value;
    float counter;
};

struct DrumEngine;

// Levels the raw outputs of the eight generators against each other.
extern const float kVoiceTrim[8];

// One of the seven distortion curves (any type outside 1..6 is the normalised tanh, type 0).
// hold may be null: the quantiser then quantises without holding.
float distort(int32_t type, DistortionHold* hold, float x, float drive);

struct PanGains
{
    float left, right;
};

PanGains panGains(int32_t rawPan);

// What the stage reads from a voice's parameters. Parameters change only between render calls, so the
// render loop takes these once per call instead of every sample.
struct VoiceStageSettings
{
    int32_t driveRaw;
    float drive;
    int32_t type;
    float level;
    float trim;
    float reverbSend;
    float delaySend;
    // A finished voice whose curve does not map silence to +0 keeps running to keep its offset flowing.
    bool keepsFlowingWhenFinished;
};

// Reads the settings and refreshes the stage's cache (tanh of the drive, silent-safe test).
VoiceStageSettings voiceStageSettings(DrumEngine& engine, int voice);

// The stage for one raw generator sample x with settings already read; advances the fade.
float voiceOutputStageWith(VoiceOutput& out, const VoiceStageSettings& settings, float x);

// The stage over `count` raw samples in place, exactly as `count` calls of voiceOutputStageWith.
void voiceOutputStageBlock(VoiceOutput& out, const VoiceStageSettings& settings, float* samples, int count);

// The voice's contribution for raw generator sample x; advances its fade.
float voiceOutputStage(DrumEngine& engine, int voice, float x);

// Whether a finished voice must keep running through its output stage (a curve that does not map
// silence to +0 keeps its offset flowing); also refreshes the stage's cache.
bool finishedVoiceKeepsFlowing(DrumEngine& engine, int voice);

// Advances a fade by one sample without producing output.
inline void advanceFade(VoiceOutput& out)
{
    if (out.fadeSlope < 0.0f)
    {
        out.fadeGain += out.fadeSlope;
        if (out.fadeGain <= 0.0f)
        {
            out.fadeGain = 0.0f;
            out.fadeSlope = 0.0f;
        }
    }
}

// Starts the 2 ms linear fade to silence of a sounding voice, unless one is already running.
void startChokeFade(VoiceOutput& out, float sampleRate);
