#include "content/OneShotRender.h"

#include "content/LoopRender.h"
#include "processor/VexilProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kSilenceSeconds = 0.5;
constexpr float kSilencePeak = 0.000001f;

int lastAudibleFrame(const juce::AudioBuffer<float>& buffer, int frames)
{
    for (int i = frames - 1; i >= 0; --i)
        if (std::fabs(buffer.getSample(0, i)) >= kSilencePeak
            || std::fabs(buffer.getSample(1, i)) >= kSilencePeak)
            return i;
    return -1;
}
} // namespace

juce::AudioBuffer<float> renderOneShot(VexilProcessor& processor, int voice, double sampleRate,
                                       double maxSeconds)
{
    processor.setPlayConfigDetails(0, 2, sampleRate, kLoopRenderBlock);
    processor.prepareToPlay(sampleRate, kLoopRenderBlock);
    processor.stopTransport();
    const int latency = processor.getLatencySamples();

    // Everything is allocated before rendering: the longest one-shot plus the rate converter's delay.
    const int capacity = static_cast<int>(std::clamp(maxSeconds, 0.0, kMaxOneShotSeconds) * sampleRate)
                         + latency + kLoopRenderBlock;
    const auto silenceNeeded = static_cast<int>(kSilenceSeconds * sampleRate);
    juce::AudioBuffer<float> rendered(2, capacity);
    rendered.clear();
    juce::MidiBuffer midi;

    processor.auditionVoice(voice);
    int written = 0;
    for (int silent = 0; silent < silenceNeeded && written + kLoopRenderBlock <= capacity;)
    {
        juce::AudioBuffer<float> block(rendered.getArrayOfWritePointers(), 2, written, kLoopRenderBlock);
        processor.processBlock(block, midi);
        midi.clear();
        const float peak = block.getMagnitude(0, kLoopRenderBlock);
        silent = peak < kSilencePeak ? silent + kLoopRenderBlock : 0;
        written += kLoopRenderBlock;
    }
    processor.releaseResources();

    // The converter's delay comes off the front so the file starts on the hit.
    const int end = lastAudibleFrame(rendered, written) + 1;
    const int frames = std::max(1, end - latency);
    juce::AudioBuffer<float> shot(2, frames);
    shot.clear();
    for (int channel = 0; channel < 2; ++channel)
        shot.copyFrom(channel, 0, rendered, channel, latency, std::max(0, std::min(frames, end - latency)));
    return shot;
}
