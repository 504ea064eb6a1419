#include "content/OneShotRender.h"

#include "content/LoopRender.h"
#include "content/RingOut.h"
#include "processor/RenderTail.h"
#include "processor/VexilProcessor.h"

#include <algorithm>
#include <cmath>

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
    juce::AudioBuffer<float> rendered(2, capacity);
    rendered.clear();
    juce::MidiBuffer midi;

    processor.auditionVoice(voice);
    RingOutWatch ringOut(sampleRate);
    int written = 0;
    while (written + kLoopRenderBlock <= capacity)
    {
        juce::AudioBuffer<float> block(rendered.getArrayOfWritePointers(), 2, written, kLoopRenderBlock);
        processor.processBlock(block, midi);
        midi.clear();
        written += kLoopRenderBlock;
        if (ringOut.addBlock(block, kLoopRenderBlock))
        {
            if (heldEffectsPeak(processor) < kSilencePeak)
                break;
            ringOut.restart();
        }
    }
    processor.releaseResources();

    // The converter's delay comes off the front so the file starts on the hit; the end is where the
    // sound stops moving (a constant offset far below hearing stays, cut short).
    const int end = lastMovingFrame(rendered, written) + 1;
    const int frames = std::max(1, end - latency);
    juce::AudioBuffer<float> shot(2, frames);
    shot.clear();
    for (int channel = 0; channel < 2; ++channel)
        shot.copyFrom(channel, 0, rendered, channel, latency, std::max(0, std::min(frames, end - latency)));
    return shot;
}
