// Low and high tom (not built yet: silent).
#pragma once

struct Tom
{
    bool active;
};

enum class TomPreset
{
    low,
    high
};

struct DrumEngine;

void tomInit(Tom& tom, double sampleRate);
void tomTrigger(DrumEngine& engine, Tom& tom, float tune, float decay, TomPreset preset);
float tomRender(Tom& tom);
