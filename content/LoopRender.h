// Offline rendering of the pattern as a seamless loop: one loop length with the sequencer running, then
// the ring-out with it stopped (until the output is still and the delay and reverb hold nothing), folded
// back onto the start of the loop, as a 32-bit float stereo WAV.
#pragma once

#include "processor/ControllerInterfaces.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

class LoopRenderOwner;

inline constexpr int kLoopRenderBlock = 512;
inline constexpr int kMaxLoopBars = 16;

// Everything a render thread needs; moved into the thread by its owner.
struct LoopRenderJob
{
    LoopRenderOwner* service = nullptr;
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<juce::AudioProcessor> renderer;
    double sampleRate = 44100.0;
    double bpm = 120.0;
    int32_t bars = 1;
    std::function<void(const juce::var&)> reply;
    juce::String fileName;
};

// The renderer's sequencer plays the pattern's tempo range only, so a host tempo outside it is held to it:
// the loop is measured and played at one tempo, the one returned here.
inline constexpr double kLowestLoopTempo = 30.0;
inline constexpr double kHighestLoopTempo = 300.0;
double loopTempo(double bpm);

// Frames in `bars` 4/4 bars, or 0 when that is less than one sample or more than ten minutes.
int64_t loopFrameCount(int bars, double bpm, double sampleRate);

// One loop buffer being filled block by block. Rendered samples land at their position modulo the loop
// length, so whatever sounds past the end of the loop wraps onto its start; samples before position 0
// (the renderer's latency) are dropped.
class LoopRenderPass final
{
public:
    // Allocates every buffer the render needs.
    LoopRenderPass(juce::AudioProcessor& renderer, int64_t loopSamples, int latencySamples);

    // Renders n ≤ kLoopRenderBlock samples into the loop and returns the block's peak magnitude.
    float renderBlockInto(int n);

    const juce::AudioBuffer<float>& loop() const { return loopBuffer; }
    // The block rendered last, as the renderer wrote it.
    const juce::AudioBuffer<float>& lastBlock() const { return scratch; }

private:
    juce::AudioProcessor& renderer;
    juce::AudioBuffer<float> loopBuffer;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    int64_t loopSamples;
    int64_t position;
};

// The whole render on the calling thread: set-up, main pass, stop, tail, encoding. Reads `cancel`
// after every block and gives up with an empty result when it reads 1; also empty for a loop outside
// 1 sample .. 10 minutes or a failed write. The loop is measured at loopTempo(bpm), the tempo the
// renderer plays. `progress`, when given, follows the main pass from 0 to 1. A VexilProcessor renders
// its voices side by side on `threads` threads, the calling one included; the bytes do not depend on it.
juce::MemoryBlock renderLoopWav(juce::AudioProcessor& renderer, tarnwick::Kq8& controller, double sampleRate,
                                double bpm, int bars, const std::atomic<int>& cancel,
                                std::atomic<float>* progress = nullptr, int threads = 1);

// The body of a render thread: renders on every core, then hands the result to the owner on the message
// thread.
void renderLoop(LoopRenderJob job);
