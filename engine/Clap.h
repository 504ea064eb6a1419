// Hand clap (not built yet: silent).
#pragma once

struct Clap
{
    bool active;
};

struct DrumEngine;

void clapInit(Clap& cp, double sampleRate);
void clapTrigger(DrumEngine& engine, float tune, float decay, float noise);
float clapRender(Clap& cp);
