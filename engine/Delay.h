// Tempo-synced master delay: mono, or ping-pong across two lines.
#pragma once

#include "engine/DspHelpers.h"

#include <cstdint>

inline constexpr int kDelayBufferLength = 88200;

struct DelayLine
{
    float feedback;
    float tone;
    float hpfFreq;
    float level;
    float timeMs;
    int32_t timeChoice;
    float tempo;
    double sampleRate;
    dsp::HighPass hpf;
    float buffer[kDelayBufferLength];
    int32_t writePos;
    float smoothedLength;
    float toneState;
    int32_t idleCount;
};

struct DrumEngine;

// Delay lengths in beats, indexed by the "dly_time" choice.
extern const float kDelayBeats[16];

float delayTimeMs(int32_t choice, float tempo, double sampleRate);

void delayInit(DelayLine& line, double sampleRate);
void delayApplyParams(DrumEngine& engine);
// Tempo from the host or the pattern; recomputes the delay time.
void delaySetTempo(DrumEngine& engine, float bpm);
// Jumps the gliding length to its target (after a reset).
void delaySnapToTarget(DelayLine& line);

float delayProcessMono(DelayLine& a, float x, double sampleRate);
// Whether the mono line holds only zeros, so that silent input leaves it silent.
bool delayIdle(const DelayLine& a);
// Silent input into an idle mono line for `frames` samples: its length glides on and the line turns.
// Returns whether the length had already settled (its first step changed nothing).
bool delaySkipSilence(DelayLine& a, int frames, double sampleRate);

struct StereoSample
{
    float left, right;
};

StereoSample delayProcessPingPong(DelayLine& a, DelayLine& b, float x, double sampleRate);
