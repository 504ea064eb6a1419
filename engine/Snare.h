// Snare drum (not built yet: silent).
#pragma once

struct Snare
{
    bool active;
};

struct DrumEngine;

void snareInit(Snare& sd, double sampleRate);
void snareTrigger(DrumEngine& engine, float tune, float decay, float snappy, float tone);
float snareRender(Snare& sd);
