// Master bus: distortion, compressor, volume and the output guard.
#pragma once

#include "engine/VoiceOutput.h"

#include <cstdint>

struct DrumEngine;

// Constants derived once per render call.
struct MasterBusSettings
{
    int32_t distortion;
    float drive;
    int32_t driveRaw;
    float driveTanh;
    float volume;
    float comp;
    bool compressing;
    float thresholdDb;
    float slope;
    float makeUpDb;
    float envelopeRelease;
    float gainAttack;
    float gainRelease;
};

MasterBusSettings masterBusSettings(const DrumEngine& engine);
void masterBus(DrumEngine& engine, const MasterBusSettings& settings, float& left, float& right);
// The bus over `frames` samples of silence. Once a sample leaves the bus's state as it found it, every
// later sample gives the same output, which is copied instead of computed. Returns whether the first
// sample already did (the bus had settled before the call).
bool masterBusSilence(DrumEngine& engine, const MasterBusSettings& settings, float* left, float* right,
                      int frames);

// A runaway or non-finite sample becomes silence instead of reaching the device.
inline float outputGuard(float x)
{
    return (x < 8.0f && x > -8.0f) ? x : 0.0f;
}
