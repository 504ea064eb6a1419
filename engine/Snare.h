// Snare drum: a swept sine with a click and band-passed noise, written as functions of time since the hit.
#pragma once

#include "engine/DspHelpers.h"

#include <cstdint>

struct Snare
{
    float sampleRate;
    float decay, tune, snappy, tone;
    float length;
    float releaseStart;
    float release;
    float tonePhase, ringPhase;
    float noiseGain;
    uint64_t counter, totalSamples;
    bool active;
    uint32_t rng;
    dsp::Biquad bp1;
    dsp::Biquad bp2;
    float lpCoef, lpState;
};

void snareInit(Snare& snare, double sampleRate);
void snareTrigger(Snare& snare, float decay, float tune, float snappy, float tone);
// The two parts at time t (seconds since the hit); each call advances its part by one sample.
float snareTonal(Snare& snare, double t);
float snareNoise(Snare& snare, double t);
// One sample of the mix of both parts; the render loop calls it only while the snare is active.
float snareRender(Snare& snare);
// Renders up to `frames` samples while the snare sounds, exactly as repeated snareRender calls would;
// returns how many it rendered.
int snareRenderBlock(Snare& snare, float* out, int frames);
