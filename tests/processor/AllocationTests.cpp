// processBlock must never touch the heap.
#include "tests/support/AllocationCounter.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Only the processBlock call sits inside the counted lambda, so heap use by the caller, such as
// filling the MIDI buffer or setting parameters, stays out of the result.
int countAllocationsIn(VexilProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    return allocationcounter::allocationsDuring([&] { processor.processBlock(buffer, midi); });
}

// Every lane busy at its own length and rate, with accents, fills and swing.
Pattern busyPattern()
{
    Pattern pattern;
    for (int v = 0; v < kLaneCount; ++v)
    {
        // The shift gives each lane its own bits, and masking the accents with the steps keeps an
        // accent off an empty step: in lane 0 each byte 0x5b gives accents 0x11.
        pattern.steps[v] = 0x5b5b5b5b5b5b5b5bull >> v;
        pattern.accents[v] = pattern.steps[v] & 0x1111111111111111ull;
        // Lengths run 3, 10, 17 and so on, and would pass the 64 step bits at lane 9; the rate
        // index returns to 0 at lane 6.
        pattern.length[v] = 3 + 7 * v;
        pattern.rate[v] = v % 6;
        pattern.fillSteps[v] = static_cast<uint16_t>(0xf0f0u >> v);
    }
    pattern.swing = 0.66;
    return pattern;
}
} // namespace

// Guards the test below, which a counter stuck at 0 would also pass. The pointer lives outside the
// lambda so that the allocation is used and harder to optimise away.
TEST(AudioThread, TheAllocationCounterSeesHeapUse)
{
    std::vector<int>* probe = nullptr;
    EXPECT_GE(allocationcounter::allocationsDuring([&] { probe = new std::vector<int>(100); }), 1);
    delete probe;
}

TEST(AudioThread, ProcessBlockNeverAllocates)
{
    struct Setup
    {
        double rate;
        int channels;
        bool separate;
        bool hostLocked;
    };
    const Setup setups[] = {{44100.0, 2, false, false}, {48000.0, 2, false, true},
                            {44100.0, 1, false, false}, {48000.0, 1, false, false},
                            {44100.0, 18, true, true},  {48000.0, 18, true, false}};
    for (const Setup& setup : setups)
    {
        ProcessorHarness harness(setup.rate, 512);
        auto& processor = *harness.processor;
        if (setup.separate)
        {
            // Bus 0 keeps its layout and the others become stereo. The processor is prepared again
            // afterwards because the channel count has changed.
            auto layout = processor.getBusesLayout();
            for (int b = 1; b < layout.outputBuses.size(); ++b)
                layout.outputBuses.getReference(b) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE(processor.setBusesLayout(layout));
            processor.prepareToPlay(setup.rate, 512);
            processor.separateOutputs = true;
        }
        HostPlayHead host;
        host.bpm = 133.0;
        if (setup.hostLocked)
            processor.setPlayHead(&host);
        processor.setPattern(busyPattern());
        processor.startTransport();
        harness.setParameter("fill_every", 1.0f);

        juce::AudioBuffer<float> buffer(setup.channels, 512);
        juce::MidiBuffer midi;
        midi.ensureSize(1024);
        int total = 0;
        for (int block = 0; block < 200; ++block)
        {
            midi.clear();
            // With 200 blocks the position runs from 0 to 199, inside the 512 samples; notes cycle
            // from 36 to 43.
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + block % 8, static_cast<juce::uint8>(100)),
                          block % 500);
            if (block % 50 == 49)
                midi.addEvent(juce::MidiMessage::allSoundOff(1), 300);
            if (block % 7 == 0)
                processor.auditionVoice(block % 8);
            if (block % 5 == 0)
                harness.setParameter("bd_tune", static_cast<float>(block % 128));
            // Alternates off and on: 0 at block 0, 1 at block 11, 0 at block 22.
            if (block % 11 == 0)
                harness.setParameter("mute_sd", static_cast<float>(block / 11 % 2));
            if (block % 13 == 0)
                processor.pressFill();
            if (block % 17 == 0)
                harness.setParameter("fill", static_cast<float>(block / 17 % 2));
            if (block % 60 == 59)
                processor.setTempo(90.0 + block % 100);
            // Computed from the block number, so no rounding error builds up. At 48000 Hz block 1
            // starts at 512 * 133 / 60 / 48000, about 0.0236 quarters.
            host.quarters = block * 512 * host.bpm / 60.0 / setup.rate;
            total += countAllocationsIn(processor, buffer, midi);
        }
        // A stopped sequencer could pass the allocation check without doing its work.
        EXPECT_TRUE(processor.isTransportPlaying());
        EXPECT_EQ(total, 0) << setup.rate << " Hz, " << setup.channels << " channels";
    }
}
