/*
 * Runs one loop render at a time on its own thread. The busy flag is set at the start and cleared
 * by the completion, while the alive token and the cancel flag let the owner go away in the middle
 * of a render.
 */
#include "content/LoopRenderOwner.h"

#include <algorithm>

LoopRenderOwner::LoopRenderOwner(tarnwick::Kq8& controllerToUse) : controller(controllerToUse)
{
}

LoopRenderOwner::~LoopRenderOwner()
{
    cancelAndJoin();
}

void LoopRenderOwner::cancelAndJoin()
{
    // The token goes first, so a completion already queued does nothing; after the join the thread
    // no longer touches this object.
    aliveToken->store(false);
    cancelRender = 1;
    if (renderThread.joinable())
        renderThread.join();
}

LoopRenderOwner::StartResult LoopRenderOwner::startLoopRender(double sampleRate, double bpm, int bars,
                                                              std::function<void(const juce::var&)> reply,
                                                              juce::String fileName)
{
    if (busy != 0)
        return StartResult::busy;
    // Asked for before any state changes, so a refusal leaves nothing to undo.
    std::shared_ptr<juce::AudioProcessor> renderer = controller.createLoopRenderer(bpm);
    if (renderer == nullptr)
        return StartResult::noRenderer;

    busy = 1;
    cancelRender = 0;
    renderProgress = 0.0f;
    // A finished thread still has to be joined, as assigning over a joinable one ends the process.
    if (renderThread.joinable())
        renderThread.join();

    LoopRenderJob job;
    job.service = this;
    job.alive = aliveToken;
    job.renderer = std::move(renderer);
    job.sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    job.bpm = bpm;
    job.bars = std::clamp(bars, 1, kMaxLoopBars);
    job.reply = std::move(reply);
    job.fileName = std::move(fileName);
    renderThread = std::thread(renderLoop, std::move(job));
    return StartResult::started;
}

void LoopRenderOwner::completeLoopRender(std::shared_ptr<const juce::MemoryBlock> wav,
                                         const std::function<void(const juce::var&)>& reply,
                                         const juce::String& fileName)
{
    // Cleared first, so loopRendered may start the next render.
    busy = 0;
    loopRendered(std::move(wav), reply, fileName);
}
