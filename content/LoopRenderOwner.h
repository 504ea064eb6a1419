// Owns the loop render thread and what it shares with the message thread: the cancel flag, the busy
// flag and the alive token that lets a late completion find its owner gone. The exchange service and
// the command-line tool both render through one.
#pragma once

#include "content/LoopRender.h"

#include <atomic>
#include <memory>
#include <thread>

class LoopRenderOwner
{
public:
    explicit LoopRenderOwner(tarnwick::Kq8& controllerToUse);
    // Stops a running render at its next block and waits for it; its completion then does nothing.
    virtual ~LoopRenderOwner();

    enum class StartResult
    {
        started,
        busy,
        noRenderer
    };

    // Message thread. Asks the controller for a renderer at `bpm` and renders `bars` (clamped to 1..16)
    // on a new render thread; loopRendered follows on the message thread.
    StartResult startLoopRender(double sampleRate, double bpm, int bars,
                                std::function<void(const juce::var&)> reply = {}, juce::String fileName = {});

    tarnwick::Kq8& controller;
    std::thread renderThread;
    std::atomic<int> cancelRender {0};
    std::shared_ptr<std::atomic<bool>> aliveToken = std::make_shared<std::atomic<bool>>(true);
    // 1 from the start of a render until its completion; only the message thread changes it.
    int busy = 0;
    // The main pass of the running render, 0 to 1.
    std::atomic<float> renderProgress {0.0f};

    // Message thread: the render's completion, while this owner is alive. busy goes back to 0.
    void completeLoopRender(std::shared_ptr<const juce::MemoryBlock> wav,
                            const std::function<void(const juce::var&)>& reply, const juce::String& fileName);

protected:
    // Message thread, with busy back at 0: the WAV bytes, empty when the render failed or was cancelled.
    virtual void loopRendered(std::shared_ptr<const juce::MemoryBlock> wav,
                              const std::function<void(const juce::var&)>& reply,
                              const juce::String& fileName) = 0;

    // For owners that must stop the render before their own members go.
    void cancelAndJoin();

private:
    JUCE_DECLARE_NON_COPYABLE(LoopRenderOwner)
};
