// What careless hosts do to a plug-in, and what the processor must render anyway: blocks of any size
// from 1 to 4096 changing from block to block, prepareToPlay again and again, many instances side by
// side in one process.
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
// Each pair is a timeline sample and a note number. Two notes share sample 15000, and those beyond
// a test's total are never sent: 1.5 seconds at 22050 Hz is 33075 samples, which leaves out the
// last two.
constexpr int kNotes[][2] = {{0, 36}, {7001, 38}, {15000, 42}, {15000, 36}, {33333, 39}, {50000, 43}};

// Renders `total` samples in blocks whose sizes `nextBlock` gives, with the notes above on the timeline.
template <typename NextBlock>
std::vector<float> renderTimeline(ProcessorHarness& harness, int total, NextBlock nextBlock)
{
    std::vector<float> out;
    out.reserve(static_cast<size_t>(total) * 2);
    for (int start = 0; start < total;)
    {
        // The last block is cut to fit: 33075 samples in blocks of 512 end with one of 307.
        const int n = std::min(nextBlock(), total - start);
        juce::MidiBuffer midi;
        // The window includes its start and excludes its end, so a note on a block boundary is
        // sent once. With blocks of 512, the note at 7001 falls in the block starting at 6656, at
        // offset 345.
        for (const auto& note : kNotes)
            if (note[0] >= start && note[0] < start + n)
                midi.addEvent(juce::MidiMessage::noteOn(10, note[1], static_cast<juce::uint8>(100)),
                              note[0] - start);
        const auto buffer = harness.render(n, midi);
        for (int i = 0; i < n; ++i)
        {
            out.push_back(buffer.getSample(0, i));
            out.push_back(buffer.getSample(1, i));
        }
        start += n;
    }
    return out;
}

// Exact comparison with no tolerance. Different sizes give -1, which also fails a check against 0,
// and a NaN counts as a difference even when both sides have one.
int countDifferences(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += a[i] != b[i] ? 1 : 0;
    return differing;
}
} // namespace

TEST(CarelessHost, BlockSizesFromOneTo4096ChangingEveryBlockRenderTheSameSamples)
{
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        const int total = static_cast<int>(rate * 1.5);
        ProcessorHarness steady(rate, 4096);
        const auto reference = renderTimeline(steady, total, [] { return 512; });

        ProcessorHarness careless(rate, 4096);
        // Seeding with the rate gives each rate its own sequence of block sizes, the same on every
        // run.
        std::mt19937 random(static_cast<unsigned>(rate));
        std::uniform_int_distribution<int> size(1, 4096);
        const auto varied = renderTimeline(careless, total, [&] { return size(random); });
        EXPECT_EQ(countDifferences(reference, varied), 0) << rate << " Hz";

        ProcessorHarness single(rate, 4096);
        // Shorter than the reference because each sample costs a whole render call: 19200 calls at
        // 48000 Hz.
        const auto oneByOne = renderTimeline(single, static_cast<int>(rate * 0.4), [] { return 1; });
        // Both vectors are interleaved, so the float count of the short run cuts the reference at
        // the same sample.
        const std::vector<float> referenceStart(reference.begin(),
                                                reference.begin() + static_cast<long>(oneByOne.size()));
        EXPECT_EQ(countDifferences(referenceStart, oneByOne), 0) << rate << " Hz, one sample at a time";
    }
}

TEST(CarelessHost, PreparingAgainAndAgainLeavesNoTraceOfEarlierRates)
{
    ProcessorHarness fresh(48000.0, 1024);
    const auto reference = renderTimeline(fresh, 48000, [] { return 1024; });

    // Notes are rendered at another rate and block size first, so there are sounding voices and
    // filled buffers for the later prepares to clear.
    ProcessorHarness reused(96000.0, 64);
    renderTimeline(reused, 20000, [] { return 64; });
    // The last prepare must match the fresh instance's rate and block size for the outputs to be
    // comparable. 48000 comes twice to cover a prepare that changes nothing.
    for (const double rate : {22050.0, 192000.0, 44100.0, 48000.0, 48000.0})
        reused.processor->prepareToPlay(rate, 1024);
    const auto afterPreparing = renderTimeline(reused, 48000, [] { return 1024; });
    EXPECT_EQ(countDifferences(reference, afterPreparing), 0);
}

TEST(CarelessHost, SixteenInstancesInOneProcessEachRenderWhatOneAloneRenders)
{
    constexpr int kInstances = 16;
    std::vector<std::unique_ptr<ProcessorHarness>> instances;
    for (int i = 0; i < kInstances; ++i)
    {
        // Rates cycle through 44100, 48100 and 52100 Hz and the tuning rises by 8, so state shared
        // between instances would show up as a difference.
        instances.push_back(std::make_unique<ProcessorHarness>(44100.0 + 4000.0 * (i % 3), 256));
        instances.back()->setParameter("bd_tune", static_cast<float>(8 * i));
    }
    // All of them interleaved block by block, as one host thread runs its tracks.
    std::vector<std::vector<float>> together(kInstances);
    // Every instance renders one block before any renders its next. The loop runs 173 times,
    // giving 44288 samples each.
    for (int start = 0; start < 44100; start += 256)
        for (int i = 0; i < kInstances; ++i)
        {
            const auto buffer = instances[static_cast<size_t>(i)]->render(
                256, start == 0 ? noteAt(i, 36, 120) : juce::MidiBuffer {});
            auto& out = together[static_cast<size_t>(i)];
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 256);
        }

    for (int i = 0; i < kInstances; ++i)
    {
        // Rate, block size, tuning and first-block note must repeat those used above for the same
        // `i`, or the comparison means nothing. Only the first channel is compared.
        ProcessorHarness alone(44100.0 + 4000.0 * (i % 3), 256);
        alone.setParameter("bd_tune", static_cast<float>(8 * i));
        std::vector<float> out;
        for (int start = 0; start < 44100; start += 256)
        {
            const auto buffer = alone.render(256, start == 0 ? noteAt(i, 36, 120) : juce::MidiBuffer {});
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 256);
        }
        EXPECT_EQ(countDifferences(out, together[static_cast<size_t>(i)]), 0) << "instance " << i;
    }
}
