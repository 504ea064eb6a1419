// Runs the 44.1 kHz engine behind any device rate: straight through at 44.1 kHz, otherwise by linear
// interpolation between consecutive engine frames. Also fans voices out to separate outputs.
#pragma once

#include "engine/DrumEngine.h"
#include "processor/ParallelJobs.h"

#include <cstdint>
#include <memory>

class EngineRenderer
{
public:
    static constexpr double kEngineRate = 44100.0;
    static constexpr int kPieceFrames = 128;

    // Restarts the converter for a device rate; clears its interpolation memories.
    void prepare(double deviceRate);

    // Places the converter's engine frame grid where a device sample of a host's timeline puts it, so
    // that notes at the same timeline sample render the same samples however long the host ran before
    // (offline exports of one session match). For transport starts and jumps only: a changed phase may
    // skip or repeat one engine frame.
    void alignToTimeline(int64_t deviceSample);

    // Writes count samples to left and right, and for every voice v in separateMask to separate[v]
    // (each pointer already positioned at the first sample to write).
    void render(DrumEngine& engine, int count, float* left, float* right, float* const* separate,
                uint32_t separateMask);

    // Whether every sample would be +0 until the engine's next trigger, parameter, mute or reset: the
    // engine is at rest and, converting, so are the frames the interpolation holds.
    bool atRest(const DrumEngine& engine) const;
    // What rendering `count` samples at rest does to the converter and the engine, without the samples.
    void skipRest(DrumEngine& engine, int count);

    // For offline renders: renders the voices on `jobs` side by side, the same bytes as on one thread
    // (null: on the calling thread again). Allocates, so never while the audio thread renders.
    void renderVoicesOn(ParallelJobs* jobs);

private:
    static constexpr int kChannels = 2 + kVoiceCount;

    void renderStraight(DrumEngine& engine, int count, float* left, float* right, float* const* separate,
                        uint32_t separateMask);
    void renderConverted(DrumEngine& engine, int count, float* left, float* right, float* const* separate,
                         uint32_t separateMask);
    // Whether both frames the interpolation holds are all +0.
    bool holdsSilence() const;
    void renderPiece(DrumEngine& engine, int frames, uint32_t separateMask);
    void takeFrame(int index, uint32_t separateMask);
    // engineRender (split null) or engineRenderSplit, with the voices on voiceJobs when there are any.
    void renderFrames(DrumEngine& engine, float* left, float* right, float* split, uint32_t separateMask,
                      int frames);
    void renderInSlices(DrumEngine& engine, float* left, float* right, float* split, uint32_t separateMask,
                        int frames);

    double deviceRate = kEngineRate;
    double step = 1.0;
    double phase = 0.0;
    // Left, right, then the eight voices.
    float previous[kChannels] {};
    float current[kChannels] {};
    float pieceLeft[kPieceFrames] {};
    float pieceRight[kPieceFrames] {};
    float pieceSplit[kPieceFrames * kVoiceCount] {};
    ParallelJobs* voiceJobs = nullptr;
    std::unique_ptr<VoiceSlice> slice;
};
