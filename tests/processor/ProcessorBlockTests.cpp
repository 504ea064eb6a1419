// The audio block: preparation, latency, MIDI notes, All Sound Off, mono output, mutes, solos, auditions.
#include "tests/support/ProcessorHarness.h"

#include "processor/NoteMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

TEST(ProcessorBlock, BeforePrepareTheBlockIsSilentAndMidiIsCleared)
{
    // Built directly, with no prepareToPlay call before the block arrives.
    VexilProcessor processor;
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    // The stray sample shows that the block writes silence instead of leaving the buffer as it
    // was. The clear before it is needed because a new AudioBuffer has undefined contents.
    buffer.setSample(0, 10, 0.5f);
    juce::MidiBuffer midi = noteAt(0, 36, 127);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);
    EXPECT_TRUE(midi.isEmpty());
}

TEST(ProcessorBlock, LatencyFollowsTheDeviceRate)
{
    // Pairs of device rate and expected latency, counted in samples at that rate. Of these rates
    // only 44.1 kHz costs nothing; exact doubling to 88.2 kHz still costs two samples.
    const std::pair<double, int> cases[] = {
        {44100.0, 0}, {48000.0, 2}, {96000.0, 3}, {22050.0, 1}, {88200.0, 2}};
    for (const auto& [rate, latency] : cases)
    {
        ProcessorHarness harness(rate);
        EXPECT_EQ(harness.processor->getLatencySamples(), latency) << rate;
    }
}

TEST(ProcessorBlock, NoteOnPlaysTheBassDrumAtTheEventSample)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        // A new processor for each rate, so no tail from the previous rate can be taken for the
        // onset.
        ProcessorHarness harness(rate);
        const auto buffer = harness.render(512, noteAt(200, 36, 127));
        const int onset = firstSoundingSample(buffer, 0);
        // The converter delays by at most its reported latency.
        EXPECT_GE(onset, 200) << rate;
        // At 48 kHz the latency is 2, so the onset must lie in 200..203; at 44.1 kHz, with no
        // latency, in 200..201.
        EXPECT_LE(onset, 200 + harness.processor->getLatencySamples() + 1) << rate;
        EXPECT_GT(buffer.getMagnitude(0, 0, 512), 0.05f) << rate;
        // Bit v stands for voice v, so 1 means the bass drum and nothing else. Taking the bits
        // also clears them.
        EXPECT_EQ(harness.processor->takeHitBits(), 1u);
    }
}

TEST(ProcessorBlock, VelocityZeroAndUnmappedNotesPlayNothing)
{
    ProcessorHarness harness;
    // MIDI treats a note-on with velocity 0 as a note-off, and note 60 lies outside the rack map's
    // 36..43, so none of the three events may start a voice.
    juce::MidiBuffer midi = noteAt(0, 36, 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 10);
    midi.addEvent(juce::MidiMessage::noteOff(1, 36), 20);
    const auto buffer = harness.render(1024, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 1024), 0.0f);
    EXPECT_EQ(harness.processor->takeHitBits(), 0u);
}

TEST(ProcessorBlock, NotesOnEveryChannelPlayAndTheMidiOutputStaysEmpty)
{
    ProcessorHarness harness;
    // With midiOut set, the empty buffer below shows that incoming notes are not passed through
    // even then.
    harness.processor->midiOut = true;
    for (int channel = 1; channel <= 16; ++channel)
    {
        juce::MidiBuffer midi = noteAt(0, 36, 100, channel);
        juce::AudioBuffer<float> buffer(2, 64);
        harness.processor->processBlock(buffer, midi);
        // The processor is kept across channels, so the bit must be set anew on each pass; a
        // channel that was ignored would read 0 here.
        EXPECT_EQ(harness.processor->takeHitBits(), 1u) << channel;
        EXPECT_TRUE(midi.isEmpty());
    }
}

TEST(ProcessorBlock, AllSoundOffSilencesFromItsSample)
{
    ProcessorHarness harness;
    // Leaves the drum ringing, so the next block has a tail to cut.
    harness.render(512, noteAt(0, 36, 127));
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::allSoundOff(1), 100);
    const auto buffer = harness.render(512, midi);
    // The event sits at sample 100: samples 0..99 still carry the tail, and the remaining 412 must
    // be exactly zero, not merely faded.
    EXPECT_GT(buffer.getMagnitude(0, 0, 100), 0.01f);
    EXPECT_EQ(buffer.getMagnitude(0, 100, 412), 0.0f);
}

TEST(ProcessorBlock, AllSoundOffResendsEveryParameter)
{
    ProcessorHarness harness;
    // Moved away from its default of 40 and rendered once, so the engine holds 100 before the
    // reset. A reset that left the engine on its defaults would show 40 below.
    harness.setParameter("bd_tune", 100.0f);
    harness.render(64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::allSoundOff(1), 10);
    harness.render(64, midi);
    EXPECT_EQ(harness.processor->engineState().rawValue[paramIndexOf("bd_tune")], 100);
}

TEST(ProcessorBlock, MonoOutputIsTheMeanOfLeftAndRight)
{
    ProcessorHarness stereo;
    ProcessorHarness mono;
    stereo.setParameter("bd_pan", 0.0f);
    mono.setParameter("bd_pan", 0.0f);
    // Two processors get the same pan and note; only the channel count, the last argument of
    // render, differs.
    const auto both = stereo.render(600, noteAt(0, 36, 127));
    const auto single = mono.render(600, noteAt(0, 36, 127), 1);
    for (int i = 0; i < 600; ++i)
        ASSERT_FLOAT_EQ(single.getSample(0, i), 0.5f * (both.getSample(0, i) + both.getSample(1, i))) << i;
    // Two silent renders would also pass the comparison, so the signal itself is checked too.
    EXPECT_GT(single.getMagnitude(0, 0, 600), 0.01f);
}

TEST(ProcessorBlock, MutedVoicesNeitherSoundNorSetHitBits)
{
    {
        // The mute has to stop both ways of starting a voice: the audition and the MIDI note.
        ProcessorHarness harness;
        harness.setParameter("mute_bd", 1.0f);
        harness.processor->auditionVoice(0);
        const auto buffer = harness.render(512, noteAt(0, 36, 127));
        EXPECT_EQ(buffer.getMagnitude(0, 512), 0.0f);
        EXPECT_EQ(harness.processor->takeHitBits(), 0u);
    }
    {
        // The counterpart without a mute: an audition alone does set the hit bit, so the zero
        // above comes from the mute.
        ProcessorHarness harness;
        harness.processor->auditionVoice(0);
        harness.render(64);
        EXPECT_EQ(harness.processor->takeHitBits(), 1u);
        EXPECT_EQ(harness.processor->engineState().muteMask, 0);
    }
}

TEST(ProcessorBlock, AuditionPlaysAtLevel110)
{
    ProcessorHarness harness;
    harness.processor->auditionVoice(0);
    const auto buffer = harness.render(512);
    // An audition carries no sample position; it takes effect at the first sample of the next
    // block.
    EXPECT_EQ(firstSoundingSample(buffer, 0), 0);
    EXPECT_NEAR(harness.processor->engineState().voiceOut[0].hitGain, 1.725464f, 1e-5f);
    EXPECT_GT(harness.processor->takePeakLevel(), 0.05f);
    // Taking the peak resets it, so a second call with no block in between reads zero.
    EXPECT_EQ(harness.processor->takePeakLevel(), 0.0f);
}

TEST(ProcessorBlock, NoteMapsFollowTheParameter)
{
    struct Case
    {
        bool gm;
        int note;
        int voice;
    };
    // A voice of -1 means the note plays nothing. The rack map is eight consecutive notes, so 35
    // and 44 probe just outside its ends. The GM map has gaps, and several notes can share a
    // voice, as 35 and 36 do.
    const Case cases[] = {{false, 36, 0}, {false, 37, 1}, {false, 43, 7}, {false, 35, -1}, {false, 44, -1},
                          {true, 35, 0},  {true, 36, 0},  {true, 37, -1}, {true, 40, 1},   {true, 43, -1},
                          {true, 44, 4},  {true, 47, -1}, {true, 48, 3},  {true, 51, 6},   {true, 52, -1},
                          {true, 56, -1}, {true, 57, 6},  {true, 39, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(laneForNote(c.note, c.gm), c.voice) << (c.gm ? "GM " : "Rack ") << c.note;

    // The one note that stands for each voice in the GM map. Going from voice to note and back
    // returns the same voice, but not the reverse: note 40 plays voice 1, whose own note is 38.
    const int gmNotes[] = {36, 38, 41, 45, 42, 46, 49, 39};
    for (int v = 0; v < 8; ++v)
    {
        EXPECT_EQ(noteForLane(v, false), 36 + v);
        EXPECT_EQ(noteForLane(v, true), gmNotes[v]);
        EXPECT_EQ(laneForNote(noteForLane(v, true), true), v);
    }
    EXPECT_EQ(noteForLane(8, true), -1);
    EXPECT_EQ(noteForLane(-1, false), -1);

    ProcessorHarness harness;
    // Note 37 is voice 1 in the rack map but unmapped in GM, so silence shows that the parameter
    // switched the map. Note 44 then plays voice 4, which is bit value 16.
    harness.setParameter("note_map", 1.0f);
    harness.render(64, noteAt(0, 37, 100));
    EXPECT_EQ(harness.processor->takeHitBits(), 0u);
    harness.render(64, noteAt(0, 44, 100));
    EXPECT_EQ(harness.processor->takeHitBits(), 1u << 4);
}

TEST(ProcessorBlock, SeparateOutputsCarryTheirVoiceOnly)
{
    ProcessorHarness harness;
    auto* processor = harness.processor.get();
    auto layout = processor->getBusesLayout();
    // Bus 0 is the main output and keeps its layout; the voice outputs after it are switched on
    // here.
    for (int b = 1; b < layout.outputBuses.size(); ++b)
        layout.outputBuses.getReference(b) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(processor->setBusesLayout(layout));
    // Prepared again because the channel count has changed.
    processor->prepareToPlay(44100.0, 512);
    processor->separateOutputs = true;

    // Main takes channels 0 and 1, and voice v takes 2 + 2v and 3 + 2v. The bass drum is therefore
    // on 2 and 3, and channel 4 belongs to the next voice.
    juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi = noteAt(0, 36, 127);
    processor->processBlock(buffer, midi);
    // A voice with its own output no longer reaches the main one.
    EXPECT_EQ(buffer.getMagnitude(0, 0, 512), 0.0f);
    EXPECT_GT(buffer.getMagnitude(2, 0, 512), 0.05f);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(buffer.getSample(3, i), buffer.getSample(2, i));
    EXPECT_EQ(buffer.getMagnitude(4, 0, 512), 0.0f);
}

TEST(ProcessorBuses, HostsGetNineStereoCapableOutputs)
{
    VexilProcessor processor;
    EXPECT_EQ(processor.getBusCount(false), 9);
    EXPECT_EQ(processor.getBusCount(true), 0);
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Main");
    EXPECT_TRUE(processor.getBus(false, 0)->isEnabled());
    EXPECT_EQ(processor.getBus(false, 8)->getName(), "CP");
    EXPECT_FALSE(processor.getBus(false, 8)->isEnabled());
    EXPECT_FALSE(processor.canAddBus(false));
    EXPECT_TRUE(processor.canRemoveBus(false));
    EXPECT_FALSE(processor.canAddBus(true));
    EXPECT_EQ(processor.getTailLengthSeconds(), 20.0);
    EXPECT_FALSE(processor.producesMidi());
}

TEST(ProcessorParameters, HostsSeeNinetyFiveInOrderWithEngineDefaults)
{
    VexilProcessor processor;
    const auto& all = processor.getParameters();
    // Hosts may address parameters by position, so the count and the order are part of the
    // contract: inserting one in the middle would shift all those after it.
    ASSERT_EQ(all.size(), 95);
    auto idAt = [&](int i)
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*>(all[i])->paramID;
    };
    EXPECT_EQ(idAt(0), "bd_tune");
    EXPECT_EQ(idAt(27), "hh_choke");
    EXPECT_EQ(idAt(49), "note_map");
    EXPECT_EQ(idAt(75), "sd_decay");
    EXPECT_EQ(idAt(85), "mute_bd");
    EXPECT_EQ(idAt(92), "mute_cp");
    EXPECT_EQ(idAt(94), "fill_every");
    EXPECT_EQ(all[85]->getName(100), "Mute Bass Drum");
    EXPECT_EQ(all[48]->getName(100), "Velocity");

    auto& state = processor.parameters;
    // Raw values are in the parameter's own units, not the 0..1 range that hosts use.
    EXPECT_EQ(state.getRawParameterValue("bd_tune")->load(), 40.0f);
    EXPECT_EQ(state.getRawParameterValue("volume")->load(), 76.0f);
    EXPECT_EQ(state.getRawParameterValue("vel_depth")->load(), 127.0f);
    EXPECT_EQ(state.getParameter("hh_choke")->getCurrentValueAsText(), "CH>OH");
    EXPECT_EQ(state.getParameter("dly_time")->getCurrentValueAsText(), "1/8.");
    EXPECT_EQ(state.getParameter("note_map")->getCurrentValueAsText(), "Rack 36");
    EXPECT_EQ(state.getParameter("master_dist")->getNumSteps(), 8);
    EXPECT_EQ(state.getParameter("fill_every")->getCurrentValueAsText(), "Off");
}

TEST(ProcessorParameters, ChoicesReachTheEngineAsTheirIndex)
{
    ProcessorHarness harness;
    auto* delayTime = harness.processor->parameters.getParameter("dly_time");
    // getValueForText returns the normalised value that setValueNotifyingHost expects. The engine
    // must receive the choice's index instead, here 8.
    delayTime->setValueNotifyingHost(delayTime->getValueForText("1/4"));
    harness.render(64);
    EXPECT_EQ(harness.processor->engineState().discrete[discreteIndexOf("dly_time")], 8);

    harness.setParameter("mute_sd", 1.0f);
    harness.setParameter("fill_every", 2.0f);
    harness.render(64);
    // Voice 1 is bit value 2. Changing fill_every in the same block must not disturb the mask.
    EXPECT_EQ(harness.processor->engineState().muteMask, 1 << 1);
}

TEST(ProcessorParameters, ChangesFromAnotherThreadReachTheEngineByTheNextBlock)
{
    ProcessorHarness harness;
    harness.render(64);
    auto* volume = harness.processor->parameters.getParameter("volume");
    const int volumeRow = paramIndexOf("volume");

    // Changes land while blocks render; whatever the interleaving, the last one is in the engine after
    // the next block.
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> done {false};
        std::thread changer(
            [&]
            {
                // Each round writes all 128 values but ends on a different one, (127 + round) %
                // 128: 127 in round 0, 0 in round 1, 1 in round 2. A value left over from the
                // previous round would therefore be noticed.
                for (int i = 0; i <= 127; ++i)
                    volume->setValueNotifyingHost(
                        volume->convertTo0to1(static_cast<float>((i + round) % 128)));
                done = true;
            });
        while (!done)
            harness.render(32);
        changer.join();
        // The last change may land after the final block of the loop has read its parameters, so
        // one more block follows the join.
        harness.render(32);
        EXPECT_EQ(harness.processor->engineState().rawValue[volumeRow], (127 + round) % 128)
            << "round " << round;
    }
}

// Resting skips whole blocks: a note, an audition or the sequencer after a long silence must sound
// exactly as in a processor that never rested (at 44.1 kHz nothing but the effects' positions differ).
TEST(ProcessorBlock, AfterALongSilenceEverythingSoundsAsInAFreshProcessor)
{
    auto playAfter = [](int silentBlocks)
    {
        ProcessorHarness harness(44100.0, 512);
        for (int i = 0; i < silentBlocks; ++i)
            harness.render(512);
        std::vector<float> out;
        auto keep = [&](const juce::AudioBuffer<float>& block)
        {
            // Appends the left channel and then the right. The layout only has to be the same in
            // both runs.
            for (int c = 0; c < 2; ++c)
                out.insert(out.end(), block.getReadPointer(c),
                           block.getReadPointer(c) + block.getNumSamples());
        };
        keep(harness.render(512, noteAt(100, 38, 100)));
        for (int i = 0; i < 200; ++i)
            keep(harness.render(512));
        harness.processor->auditionVoice(kClap);
        for (int i = 0; i < 200; ++i)
            keep(harness.render(512));
        // 0x1111 sets steps 0, 4, 8 and 12.
        harness.processor->changePattern([](Pattern& pattern) { pattern.steps[kClosedHat] = 0x1111; });
        harness.processor->startTransport();
        for (int i = 0; i < 100; ++i)
            keep(harness.render(512));
        return out;
    };
    const std::vector<float> fresh = playAfter(0);
    // 2000 blocks of 512 samples are about 23 seconds at 44.1 kHz, longer than the 20-second tail
    // the processor reports.
    const std::vector<float> rested = playAfter(2000);
    ASSERT_EQ(fresh.size(), rested.size());
    // Rules out two silent runs, which would also compare equal.
    EXPECT_GT(*std::max_element(fresh.begin(), fresh.end()), 0.1f);
    // Compares bits, not values, so even 0.0 against -0.0 counts as a difference.
    EXPECT_EQ(std::memcmp(fresh.data(), rested.data(), fresh.size() * sizeof(float)), 0);
}
