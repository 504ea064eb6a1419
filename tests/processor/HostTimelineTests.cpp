// Offline exports of one host session match: at any device rate, what the processor renders from a
// transport start depends on the host's timeline only, not on how long the host ran it before.
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Runs the transport stopped for a while (a snare heard at first, long gone when the transport starts),
// then plays the timeline from sample 0 with bass drum notes on it and the sequencer playing the low
// tom; returns the main output from the start.
std::vector<float> playTimeline(double rate, double stoppedSeconds, int stoppedBlockSize)
{
    constexpr int kBlock = 480;
    constexpr int kBlocks = 200;
    ProcessorHarness harness(rate, 1024);
    HostPlayHead host;
    host.playing = false;
    harness.processor->setPlayHead(&host);
    Pattern pattern;
    pattern.steps[2] = 0x1111;
    harness.processor->setPattern(pattern);

    const int stoppedBlocks = static_cast<int>(stoppedSeconds * rate / stoppedBlockSize);
    for (int b = 0; b < stoppedBlocks; ++b)
        harness.render(stoppedBlockSize, b == 0 ? noteAt(stoppedBlockSize / 2, 38, 90) : juce::MidiBuffer {});

    std::vector<float> out;
    host.playing = true;
    const int64_t noteSamples[] = {0, 3001, 17777, 40000};
    for (int b = 0; b < kBlocks; ++b)
    {
        const int64_t start = static_cast<int64_t>(b) * kBlock;
        host.timeInSamples = start;
        host.quarters = static_cast<double>(start) / rate * host.bpm / 60.0;
        juce::MidiBuffer midi;
        for (const int64_t note : noteSamples)
            if (note >= start && note < start + kBlock)
                midi.addEvent(juce::MidiMessage::noteOn(10, 36, static_cast<juce::uint8>(100)),
                              static_cast<int>(note - start));
        const auto buffer = harness.render(kBlock, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
    }
    return out;
}
} // namespace

TEST(HostTimeline, RendersFromATransportStartDependOnlyOnTheTimeline)
{
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        const auto reference = playTimeline(rate, 1.0, 512);
        const auto afterOtherBlocks = playTimeline(rate, 1.37, 333);
        ASSERT_EQ(reference.size(), afterOtherBlocks.size());
        int differing = 0;
        for (size_t i = 0; i < reference.size(); ++i)
            differing += reference[i] != afterOtherBlocks[i] ? 1 : 0;
        EXPECT_EQ(differing, 0) << rate << " Hz";
    }
}
