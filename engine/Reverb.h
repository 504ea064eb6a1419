// Master reverb: per channel four damped combs into two all-passes, the right channel's lines longer.
#pragma once

#include "engine/DspHelpers.h"

#include <cstdint>

inline constexpr int kReverbCombCount = 4;
inline constexpr int kReverbAllpassCount = 2;
// Room for the longest line plus the right channel's spread.
inline constexpr int kReverbCombCapacity = 1379;
inline constexpr int kReverbAllpassCapacity = 579;

struct ReverbChannel
{
    float decay;
    float tone;
    float hpfFreq;
    float level;
    double sampleRate;
    dsp::HighPass hpf;
    int32_t spread;
    float comb[kReverbCombCount][kReverbCombCapacity];
    int32_t combPos[kReverbCombCount];
    float combState[kReverbCombCount];
    float allpass[kReverbAllpassCount][kReverbAllpassCapacity];
    int32_t allpassPos[kReverbAllpassCount];
    int32_t idleCount;
};

struct DrumEngine;

void reverbInit(ReverbChannel& channel, double sampleRate, int32_t spread);
void reverbApplyParams(DrumEngine& engine);
float reverbProcess(ReverbChannel& channel, float x);
// Whether the channel holds only zeros, so that silent input leaves it silent.
bool reverbIdle(const ReverbChannel& channel);
// Silent input into an idle channel for `frames` samples: only its lines turn.
void reverbSkipSilence(ReverbChannel& channel, int frames);
