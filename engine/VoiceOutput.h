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

// The voice's contribution for raw generator sample x; advances its fade.
float voiceOutputStage(DrumEngine& engine, int voice, float x);

// Whether a finished voice must keep running through its output stage (a curve that does not map
// silence to +0 keeps its offset flowing); also refreshes the stage's cache.
bool finishedVoiceKeepsFlowing(DrumEngine& engine, int voice);

// Advances a fade by one sample without producing output.
void advanceFade(VoiceOutput& out);

// Starts the 2 ms linear fade to silence of a sounding voice, unless one is already running.
void startChokeFade(VoiceOutput& out, float sampleRate);
