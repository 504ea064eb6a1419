/*
 * Turns engine frames into device samples for the main pair and for the voices picked by a mask.
 * render chooses the straight or the converting path by rate, and both fetch their frames through
 * renderFrames, which uses worker jobs once renderVoicesOn has set them. The converting path holds
 * two frames and a phase, the position between them, and this state carries over from one call to
 * the next. prepare must come first for a new rate; alignToTimeline then moves only the phase.
 */
#include "processor/EngineRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
// Moves the converter's phase on by one output sample; returns how many engine frames it passed. Renders
// and skips step it alike, so a skipped stretch leaves the phase a render would.
int stepPhase(double& phase, double step)
{
    phase += step;
    int frames = 0;
    // A step above 1 can pass several frames at once: phase 0.5 with step 2 reaches 2.5, giving 2
    // frames and phase 0.5.
    while (phase >= 1.0)
    {
        phase -= 1.0;
        ++frames;
    }
    return frames;
}
} // namespace

void EngineRenderer::prepare(double rate)
{
    deviceRate = rate;
    step = kEngineRate / rate;
    // At 88200 the step is 0.5, so the first output goes from 0.5 to 1, takes the first engine
    // frame and leaves phase 0.
    phase = 1.0 - step;
    std::fill(std::begin(previous), std::end(previous), 0.0f);
    std::fill(std::begin(current), std::end(current), 0.0f);
}

void EngineRenderer::alignToTimeline(int64_t deviceSample)
{
    if (deviceRate == kEngineRate || deviceSample < 0)
        return;
    // Device sample n sits at engine time n * step; the next output advances the phase by step first.
    const double engineTime = static_cast<double>(deviceSample) * step;
    // At 88200, sample 3 is engine time 1.5, so the sum is 0.5 + 1 - 0.5 = 1, which is brought
    // down to 0. The next output then steps to 0.5, the wanted fraction, without taking an extra
    // frame.
    phase = engineTime - std::floor(engineTime) + 1.0 - step;
    if (phase >= 1.0)
        phase -= 1.0;
}

void EngineRenderer::render(DrumEngine& engine, int count, float* left, float* right, float* const* separate,
                            uint32_t separateMask)
{
    if (count <= 0)
        return;
    // Straight through, an engine at rest skips its own work.
    if (deviceRate == kEngineRate)
        renderStraight(engine, count, left, right, separate, separateMask);
    else
        renderConverted(engine, count, left, right, separate, separateMask);
}

void EngineRenderer::renderStraight(DrumEngine& engine, int count, float* left, float* right,
                                    float* const* separate, uint32_t separateMask)
{
    if (separateMask == 0)
    {
        renderFrames(engine, left, right, nullptr, 0, count);
        return;
    }
    // pieceSplit holds 128 frames with the voices interleaved, so longer requests go in pieces:
    // 300 samples make 128, 128 and 44. Buffers of voices outside the mask stay untouched.
    for (int done = 0; done < count;)
    {
        const int frames = std::min(kPieceFrames, count - done);
        renderFrames(engine, left + done, right + done, pieceSplit, separateMask, frames);
        for (int v = 0; v < kVoiceCount; ++v)
            if ((separateMask & (1u << v)) != 0)
                for (int i = 0; i < frames; ++i)
                    separate[v][done + i] = pieceSplit[i * kVoiceCount + v];
        done += frames;
    }
}

void EngineRenderer::renderPiece(DrumEngine& engine, int frames, uint32_t separateMask)
{
    renderFrames(engine, pieceLeft, pieceRight, separateMask != 0 ? pieceSplit : nullptr, separateMask,
                 frames);
}

void EngineRenderer::renderVoicesOn(ParallelJobs* jobs)
{
    voiceJobs = jobs;
    if (jobs != nullptr && slice == nullptr)
        slice = std::make_unique<VoiceSlice>();
}

void EngineRenderer::renderFrames(DrumEngine& engine, float* left, float* right, float* split,
                                  uint32_t separateMask, int frames)
{
    if (voiceJobs != nullptr)
        renderInSlices(engine, left, right, split, separateMask, frames);
    else if (split == nullptr)
        engineRender(engine, left, right, frames);
    else
        engineRenderSplit(engine, left, right, split, separateMask, frames);
}

void EngineRenderer::renderInSlices(DrumEngine& engine, float* left, float* right, float* split,
                                    uint32_t separateMask, int frames)
{
    struct VoiceJobs
    {
        DrumEngine* engine;
        VoiceSlice* slice;
        int voices[kVoiceCount];
    };
    for (int done = 0; done < frames; done += kVoiceSliceFrames)
    {
        // The mask read below belongs to the slice begun here, and the mix has to wait until the
        // voices in it are rendered.
        engineBeginVoiceSlice(engine, *slice, std::min(kVoiceSliceFrames, frames - done));
        // This can live on the stack because run returns only after its last job has finished with
        // it.
        VoiceJobs jobs {&engine, slice.get(), {}};
        int count = 0;
        // Packs the sounding voices to the front, since run hands out indices from 0: mask 0b10100
        // gives voices 2 and 4 and a count of 2.
        for (int v = 0; v < kVoiceCount; ++v)
            if ((slice->soundingMask & (1u << v)) != 0)
                jobs.voices[count++] = v;
        auto renderVoice = [](void* context, int index)
        {
            auto& work = *static_cast<VoiceJobs*>(context);
            engineRenderVoiceSlice(*work.engine, *work.slice, work.voices[index]);
        };
        // A lone voice is not worth waking a thread for.
        if (count > 1)
            voiceJobs->run(count, renderVoice, &jobs);
        else if (count == 1)
            renderVoice(&jobs, 0);
        engineMixVoiceSlice(engine, *slice, left + done, right + done,
                            split != nullptr ? split + static_cast<size_t>(done) * kVoiceCount : nullptr,
                            separateMask);
    }
}

void EngineRenderer::takeFrame(int index, uint32_t separateMask)
{
    std::copy(std::begin(current), std::end(current), std::begin(previous));
    current[0] = pieceLeft[index];
    current[1] = pieceRight[index];
    if (separateMask != 0)
        for (int v = 0; v < kVoiceCount; ++v)
            current[2 + v] = pieceSplit[index * kVoiceCount + v];
}

bool EngineRenderer::holdsSilence() const
{
    // Bytes are compared because -0.0f == 0.0f would let through a sample that is not +0.
    constexpr float kSilence[kChannels] {};
    return std::memcmp(previous, kSilence, sizeof previous) == 0
           && std::memcmp(current, kSilence, sizeof current) == 0;
}

bool EngineRenderer::atRest(const DrumEngine& engine) const
{
    // Converting, the two frames it holds must be silent too.
    return engineAtRest(engine) && (deviceRate == kEngineRate || holdsSilence());
}

void EngineRenderer::skipRest(DrumEngine& engine, int count)
{
    if (count <= 0)
        return;
    if (deviceRate == kEngineRate)
    {
        engineSkipRest(engine, count);
        return;
    }
    // Stepped one by one, not as count * step, so that the phase picks up the same rounding as in
    // a render.
    int frames = 0;
    for (int k = 0; k < count; ++k)
        frames += stepPhase(phase, step);
    engineSkipRest(engine, frames);
}

void EngineRenderer::renderConverted(DrumEngine& engine, int count, float* left, float* right,
                                     float* const* separate, uint32_t separateMask)
{
    if (atRest(engine))
    {
        // The phase and the engine still advance by the whole call, so a later trigger lands where
        // it would after a render.
        skipRest(engine, count);
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
        for (int v = 0; v < kVoiceCount; ++v)
            if ((separateMask & (1u << v)) != 0)
                std::fill(separate[v], separate[v] + count, 0.0f);
        return;
    }

    int produced = 0;
    while (produced < count)
    {
        // Plan a piece: as many output samples as at most 128 new engine frames can feed. Only frames
        // this call consumes are rendered, so a trigger after the call lands on the right sample.
        double plannedPhase = phase;
        int frames = 0;
        int outputs = 0;
        while (produced + outputs < count)
        {
            double next = plannedPhase;
            const int wraps = stepPhase(next, step);
            // The first output is accepted whatever it needs, so each pass makes progress. At
            // 88200 from phase 0.5, 300 samples split into 256 outputs from 128 frames, then 44
            // from 22.
            if (frames + wraps > kPieceFrames && outputs > 0)
                break;
            frames += wraps;
            plannedPhase = next;
            ++outputs;
        }
        frames = std::min(frames, kPieceFrames);
        if (frames > 0)
            renderPiece(engine, frames, separateMask);

        int used = 0;
        for (int k = 0; k < outputs; ++k, ++produced)
        {
            // These are the same additions in the same order as in stepPhase, so the frames taken
            // match the frames planned; change both together.
            phase += step;
            while (phase >= 1.0)
            {
                if (used == frames)
                {
                    // Piece used up (only at extreme rate ratios): one more engine frame.
                    renderPiece(engine, 1, separateMask);
                    frames = 1;
                    used = 0;
                }
                takeFrame(used++, separateMask);
                phase -= 1.0;
            }
            // The output lies between the two held frames and so trails the engine by one frame:
            // phase 0.25 gives three quarters of previous and one quarter of current.
            const float t = static_cast<float>(phase);
            left[produced] = previous[0] + (current[0] - previous[0]) * t;
            right[produced] = previous[1] + (current[1] - previous[1]) * t;
            if (separateMask != 0)
                for (int v = 0; v < kVoiceCount; ++v)
                    if ((separateMask & (1u << v)) != 0)
                        separate[v][produced] = previous[2 + v] + (current[2 + v] - previous[2 + v]) * t;
        }
    }
}
