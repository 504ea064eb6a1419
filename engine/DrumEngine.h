// The drum engine: eight voices, their output stage, delay, reverb and master bus, as plain functions
// over one flat record. No allocation, no lock and no system call after creation.
#pragma once

#include "engine/BassDrum.h"
#include "engine/Clap.h"
#include "engine/Delay.h"
#include "engine/MasterBus.h"
#include "engine/MetalVoice.h"
#include "engine/ParamTables.h"
#include "engine/Reverb.h"
#include "engine/Snare.h"
#include "engine/Tom.h"
#include "engine/VoiceOutput.h"

#include <cstdint>

enum VoiceId : int32_t
{
    kBassDrum = 0,
    kSnare = 1,
    kLowTom = 2,
    kHighTom = 3,
    kClosedHat = 4,
    kOpenHat = 5,
    kCymbal = 6,
    kClap = 7
};

// Per voice: rows of its continuous parameters and of its distortion choice; -1 where missing.
struct VoiceParamIndex
{
    int32_t tune, decay, drive, level, distType, rev, dly, pan;
};

// Table rows the engine reads by name, looked up once at init.
struct NamedParamIndex
{
    int32_t bassDrumAttack, snareSnappy, snareTone, clapNoise, masterDrive, volume, velocityDepth, comp;
    int32_t reverbDecay, reverbTone, reverbHighPass, reverbLevel;
    int32_t delayFeedback, delayTone, delayHighPass, delayLevel;
    int32_t masterDistortion, hatChoke, noteMap, delayTime, delayPingPong;
};

struct DrumEngine
{
    float sampleRate;
    int32_t rawValue[kContinuousParamCount];
    float value[kContinuousParamCount];
    int32_t discrete[kDiscreteParamCount];
    VoiceParamIndex voiceParamIndex[kVoiceCount];
    VoiceOutput voiceOut[kVoiceCount];
    NamedParamIndex named;
    DistortionHold masterHold[2];
    ReverbChannel reverb[2];
    DelayLine delayLine[2];
    float compGainDb, compEnvelope;
    int32_t pingPong;
    int32_t muteMask;
    BassDrum bassDrum;
    Snare snare;
    Tom lowTom, highTom;
    Metal closedHat, openHat, cymbal;
    Clap clap;
    // Set once a whole chunk of silence changed nothing but the effects' positions and gave +0: every
    // later chunk would do the same until a trigger, a parameter, a mute or a reset clears it.
    int32_t atRest;
};

// Initialises a zero-filled record.
void engineInit(DrumEngine& engine, float sampleRate);
// Silences everything and clears all effect memory; keeps parameters, tempo and mutes.
void engineReset(DrumEngine& engine);
// Sets a parameter from decimal text ("default" selects the table default; "dly_bpm" sets the tempo).
// Returns 1 when handled, 0 for an unknown id.
int engineSetParam(DrumEngine& engine, const char* id, const char* valueText);
void engineTrigger(DrumEngine& engine, int voice, int velocity, float gain);
void engineSetMuteMask(DrumEngine& engine, int32_t mask);
void engineRender(DrumEngine& engine, float* left, float* right, int frames);
// As engineRender; voices in splitMask go to split (frames x 8, sample-major) instead of the mix.
void engineRenderSplit(DrumEngine& engine, float* left, float* right, float* split, uint32_t splitMask,
                       int frames);
void engineApplyParams(DrumEngine& engine);

// Whether rendering would only give +0 and turn the effects' lines, so that a caller may skip whole
// stretches with engineSkipRest and write +0 itself.
inline bool engineAtRest(const DrumEngine& engine)
{
    return engine.atRest != 0;
}
// What rendering `frames` frames at rest does to the record, without the samples.
void engineSkipRest(DrumEngine& engine, int frames);

// Samples every voice renders on its own before they are mixed; a render call's chunks start at its first
// sample.
inline constexpr int kEngineChunkFrames = 64;
inline constexpr int kVoiceSliceFrames = 8 * kEngineChunkFrames;

// A stretch of a render in its two stages, for offline renders that run voices side by side: each voice
// renders its own part of the slice, touching nothing of the other voices, then the mix sums them in
// voice order and runs the effects and the master bus. A render call taken as consecutive slices gives
// the same bytes as the call itself.
struct VoiceSlice
{
    int32_t frames;
    // Voices with anything to render in the slice.
    uint32_t soundingMask;
    VoiceStageSettings stage[kVoiceCount];
    // Per chunk, how many leading samples of the chunk the voice adds to the mix.
    int32_t contributing[kVoiceCount][kVoiceSliceFrames / kEngineChunkFrames];
    float samples[kVoiceCount][kVoiceSliceFrames];
};

// Starts a slice of up to kVoiceSliceFrames frames: reads every voice's settings and which voices sound.
void engineBeginVoiceSlice(DrumEngine& engine, VoiceSlice& slice, int frames);
// One voice's part of a begun slice. Different voices may render at the same time on different threads.
void engineRenderVoiceSlice(DrumEngine& engine, VoiceSlice& slice, int voice);
// Once every voice has rendered: the mix, effects and master bus of the slice, as engineRenderSplit
// (split null: as engineRender).
void engineMixVoiceSlice(DrumEngine& engine, const VoiceSlice& slice, float* left, float* right, float* split,
                         uint32_t splitMask);
