// Bass drum: a gliding sine body with a noise burst and a click from its own onset, saturated.
#pragma once

#include "engine/DspHelpers.h"

#include <cstdint>

struct BassDrum
{
    uint32_t rng;
    float prevWhite, hpNoise;
    float outGain;
    float shape, tonality;
    float decayShape;
    float attackShape;
    float character;
    float tune;
    float noiseShape, clickShape;
    double sampleRate;
    float phase;
    float freq, freqEnd;
    float bodyEnv, bodyDecay;
    float glide;
    float noiseDecay, noiseEnv;
    float clickDecay, clickEnv;
    float noiseLpCoef, noiseLpState;
    float bodyLpCoef, bodyLpState;
    float clickLpCoef, clickLpState;
    dsp::HighPass clickHp;
    float dcIn, dcOut;
    float prevBody;
    bool active;
    int32_t quietCount;
    int32_t fadeRemaining, fadeLength;
};

struct DrumEngine;

void bassDrumInit(BassDrum& bd, double sampleRate);
void bassDrumTrigger(DrumEngine& engine, float tune, float decay, float attack);
float bassDrumRender(BassDrum& bd);
// Renders up to `frames` samples while the drum sounds, exactly as repeated bassDrumRender calls would;
// returns how many it rendered.
int bassDrumRenderBlock(BassDrum& bd, float* out, int frames);
