/*
 * Renders the pattern offline into a buffer exactly one loop long and encodes it as a WAV. A main
 * pass runs with the sequencer going, then a tail pass with it stopped; both feed the same
 * LoopRenderPass, whose running position folds the tail onto the loop's start. On a render thread,
 * renderLoop wraps this work and hands the bytes and the renderer to the message thread. The
 * cancel flag is read after each block.
 */
#include "content/LoopRender.h"

#include "content/LoopRenderOwner.h"
#include "content/RingOut.h"
#include "content/WavWriter.h"
#include "content/WorkerPool.h"
#include "processor/RenderTail.h"
#include "processor/VexilProcessor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace
{
constexpr double kMaxLoopSeconds = 600.0;
// The tail is cut off here even if something still sounds.
constexpr double kMaxTailSeconds = 30.0;

bool cancelled(const std::atomic<int>& cancel)
{
    return cancel.load() == 1;
}

// A VexilProcessor's voices on a pool of threads for as long as this lives.
class VoicesSideBySide final
{
public:
    // With one thread, or a processor of another type, the pointer stays null and both constructor
    // and destructor leave the renderer alone.
    VoicesSideBySide(juce::AudioProcessor& renderer, int threads) :
        vexil(threads > 1 ? dynamic_cast<VexilProcessor*>(&renderer) : nullptr)
    {
        if (vexil == nullptr)
            return;
        pool.emplace(threads);
        vexil->renderVoicesOn(&*pool);
    }

    ~VoicesSideBySide()
    {
        // The processor lets go of the pool here, before the pool itself is destroyed as a member.
        if (vexil != nullptr)
            vexil->renderVoicesOn(nullptr);
    }

private:
    VexilProcessor* vexil;
    std::optional<WorkerPool> pool;

    JUCE_DECLARE_NON_COPYABLE(VoicesSideBySide)
};

void postCompletion(LoopRenderJob job, std::shared_ptr<const juce::MemoryBlock> wav)
{
    auto completion = [service = job.service, alive = job.alive, wav = std::move(wav),
                       reply = std::move(job.reply), fileName = job.fileName,
                       renderer = std::move(job.renderer)]() mutable
    {
        // The renderer is a whole processor: it goes on the message thread, before anything else.
        renderer.reset();
        // The owner may be gone by the time this runs, so the token is read before the service
        // pointer is used.
        if (alive == nullptr || !alive->load())
            return;
        service->completeLoopRender(wav, reply, fileName);
    };

    // Without a message manager there is no queue to post to, and the completion runs on the
    // calling thread.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync(std::move(completion));
    else
        completion();
}
} // namespace

double loopTempo(double bpm)
{
    // NaN and infinity pass through unclamped; loopFrameCount then turns them into 0 frames.
    return std::isfinite(bpm) ? std::clamp(bpm, kLowestLoopTempo, kHighestLoopTempo) : bpm;
}

int64_t loopFrameCount(int bars, double bpm, double sampleRate)
{
    // Beats times seconds per beat times rate: 2 bars at 120 bpm and 48000 Hz are 8 beats, 4
    // seconds, 192000 frames.
    const double frames = bars * 4.0 * 60.0 / bpm * sampleRate;
    const auto limit = static_cast<double>(static_cast<int64_t>(kMaxLoopSeconds * sampleRate));
    if (!std::isfinite(frames) || !std::isfinite(limit))
        return 0;
    // Clamped before rounding, so a huge value cannot overflow the integer. One frame above the
    // limit is enough to be refused below.
    const int64_t rounded = std::llround(std::clamp(frames, -1.0, limit + 1.0));
    return (rounded < 1 || static_cast<double>(rounded) > limit) ? 0 : rounded;
}

//======================================================================================================
LoopRenderPass::LoopRenderPass(juce::AudioProcessor& rendererToUse, int64_t frames, int latencySamples) :
    renderer(rendererToUse),
    loopBuffer(2, static_cast<int>(frames)),
    scratch(2, kLoopRenderBlock),
    loopSamples(frames),
    position(-static_cast<int64_t>(latencySamples))
{
    // Blocks are added into this buffer, so it must start as silence.
    loopBuffer.clear();
    midi.ensureSize(256);
}

float LoopRenderPass::renderBlockInto(int n)
{
    // Shrinks the block for a short last pass without allocating again.
    scratch.setSize(2, n, false, false, true);
    scratch.clear();
    renderer.processBlock(scratch, midi);
    // Events the renderer left in the buffer must not be fed back to it with the next block.
    midi.clear();

    const float* sourceLeft = scratch.getReadPointer(0);
    const float* sourceRight = scratch.getReadPointer(1);
    float* loopLeft = loopBuffer.getWritePointer(0);
    float* loopRight = loopBuffer.getWritePointer(1);
    for (int j = 0; j < n; ++j, ++position)
    {
        if (position < 0)
            continue;
        // In a loop of 192000 frames, position 192010 lands on frame 10. A tail longer than the
        // loop wraps more than once.
        const auto index = static_cast<size_t>(position % loopSamples);
        loopLeft[index] += sourceLeft[j];
        loopRight[index] += sourceRight[j];
    }
    return scratch.getMagnitude(0, n);
}

//======================================================================================================
juce::MemoryBlock renderLoopWav(juce::AudioProcessor& renderer, tarnwick::Kq8& controller, double sampleRate,
                                double bpm, int bars, const std::atomic<int>& cancel,
                                std::atomic<float>* progress, int threads)
{
    const int64_t loopSamples = loopFrameCount(bars, loopTempo(bpm), sampleRate);
    if (loopSamples < 1)
        return {};

    renderer.setPlayConfigDetails(0, 2, sampleRate, kLoopRenderBlock);
    renderer.prepareToPlay(sampleRate, kLoopRenderBlock);
    // Read after prepareToPlay, where a processor may set its latency.
    const int latency = renderer.getLatencySamples();
    LoopRenderPass pass(renderer, loopSamples, latency);
    const VoicesSideBySide voices(renderer, threads);

    // The sequencer runs for exactly one loop: one sample more and the next loop's first step would
    // fire and fold onto this loop's first. The converter's delay is rendered with the tail.
    for (int64_t remaining = loopSamples; remaining > 0;)
    {
        // The last block is cut to fit: 1000 frames are rendered as 512 and 488.
        const int n = static_cast<int>(std::min<int64_t>(remaining, kLoopRenderBlock));
        pass.renderBlockInto(n);
        if (cancelled(cancel))
            return {};
        remaining -= n;
        if (progress != nullptr)
            progress->store(static_cast<float>(loopSamples - remaining) / static_cast<float>(loopSamples));
    }

    // With the sequencer stopped nothing new starts; what still sounds rings out onto the loop's start.
    controller.stopLoopRenderer(&renderer);
    // At 48000 Hz this is 1440000 frames, reached during block 2813.
    const auto tailLimit = static_cast<int64_t>(kMaxTailSeconds * sampleRate);
    RingOutWatch ringOut(sampleRate);
    for (int64_t rendered = 0; rendered < tailLimit; rendered += kLoopRenderBlock)
    {
        pass.renderBlockInto(kLoopRenderBlock);
        if (cancelled(cancel))
            return {};
        // Still output is not enough to stop, as an effect may hold sound that has yet to come
        // out. In that case the watch starts over.
        if (ringOut.addBlock(pass.lastBlock(), kLoopRenderBlock))
        {
            if (heldEffectsPeak(renderer) < kSilencePeak)
                break;
            ringOut.restart();
        }
    }
    renderer.releaseResources();

    return encodeFloatWav(pass.loop(), loopSamples, sampleRate);
}

void renderLoop(LoopRenderJob job)
{
    auto wav = std::make_shared<juce::MemoryBlock>();
    if (job.service != nullptr && job.renderer != nullptr)
    {
        // An exception that left the thread's function would end the whole process.
        try
        {
            *wav = renderLoopWav(*job.renderer, job.service->controller, job.sampleRate, job.bpm, job.bars,
                                 job.service->cancelRender, &job.service->renderProgress,
                                 WorkerPool::everyCore());
        }
        catch (const std::bad_alloc&)
        {
            // A ten-minute loop at a very high rate may not fit in memory: that is a failed render.
            wav->reset();
        }
    }
    // Reached after a failed or cancelled render too, with an empty block, so that a living owner
    // gets its busy flag cleared.
    postCompletion(std::move(job), std::move(wav));
}
