// Closed hat, open hat and cymbal (not built yet: silent).
#pragma once

struct MetalVoice
{
    bool active;
};

enum class MetalPreset
{
    closedHat,
    openHat,
    cymbal
};

struct DrumEngine;

void metalInit(MetalVoice& metal, double sampleRate, MetalPreset preset);
void metalTrigger(DrumEngine& engine, MetalVoice& metal, float tune, float decay, MetalPreset preset);
float metalRender(MetalVoice& metal);
