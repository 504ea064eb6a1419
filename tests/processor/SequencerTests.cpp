// The step sequencer: sample-exact steps, swing, polymetric lanes, host lock, accents, mutes, fills and
// the transport, all observed through the real processor.
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// The rack map puts voice v on note 36 + v, so adding a lane number to this gives that lane's
// note.
constexpr int kRackBassDrumNote = 36;

// Step length in quarter notes and whether swing moves the odd steps, by rate index.
struct RateShape
{
    double quarters;
    bool swung;
};
constexpr RateShape kRates[] = {{1.0, false}, {0.5, true},        {1.0 / 3.0, false},
                                {0.25, true}, {1.0 / 6.0, false}, {0.125, true}};

uint64_t allSteps(int length)
{
    // Shifting a 64-bit value by 64 is undefined, so the full length has its own case. A length of
    // 3 gives binary 111.
    return length == 64 ? ~0ull : (1ull << length) - 1;
}

// A pattern with one lane filled in and the rest at their defaults. Rate 3 is the sixteenth, as
// kRates shows.
Pattern lanePattern(int lane, uint64_t steps, int length = 16, int rate = 3)
{
    Pattern pattern;
    pattern.steps[lane] = steps;
    pattern.length[lane] = length;
    pattern.rate[lane] = rate;
    return pattern;
}

void play(VexilProcessor& processor, const Pattern& pattern)
{
    // The order matters: setting a pattern stops the internal transport, so starting it first
    // would leave it stopped.
    processor.setPattern(pattern);
    processor.startTransport();
}

// Renders in blocks of one sample; the samples at which a voice in `voices` was hit.
std::vector<int> hitSamples(VexilProcessor& processor, int samples, uint32_t voices = 0xff)
{
    juce::AudioBuffer<float> buffer(2, 1);
    juce::MidiBuffer midi;
    std::vector<int> hits;
    // Drops hits left from earlier blocks, which would otherwise be counted at sample 0. With
    // one-sample blocks, the block number is the hit's sample position.
    processor.takeHitBits();
    for (int i = 0; i < samples; ++i)
    {
        processor.processBlock(buffer, midi);
        if ((processor.takeHitBits() & voices) != 0)
            hits.push_back(i);
    }
    return hits;
}

uint32_t hitsInBlock(ProcessorHarness& harness, int samples)
{
    // Drops earlier hits, so the result covers this block alone.
    harness.processor->takeHitBits();
    harness.render(samples);
    return harness.processor->takeHitBits();
}

// 120 bpm at 48 kHz: every block of kSixteenth samples starts on a sixteenth.
constexpr double kRate = 48000.0;
// A quarter note is 48000 * 60 / 120 = 24000 samples, and a sixteenth is a quarter of that.
constexpr int kSixteenth = 6000;

//======================================================================================================
struct TimingCase
{
    // One run of the timing test. A swing of 0.5 is straight; startQuarters is where the timeline
    // begins and is zero in the runs without a host.
    double sampleRate;
    double bpm;
    int rate;
    int length;
    double swing;
    int blockSize;
    bool hostLocked;
    double startQuarters;
};

bool stepIsOn(int index)
{
    // On, off, on, repeating: steps 0, 2, 3, 5 and 6 sound, 1 and 4 do not. The uneven gaps make a
    // shifted step index show up as a missing or extra hit.
    return index % 3 != 1;
}

uint8_t stepVelocity(int index)
{
    // A different velocity for each step, so playing the right sample with the wrong step's data
    // still changes the audio. With 64 steps the range is 30..93, inside MIDI's 1..127.
    return static_cast<uint8_t>(30 + index);
}

struct ExpectedStep
{
    int sample;
    int index;
};

// Where the lane's sounding steps must fall, counted from the first rendered sample.
std::vector<ExpectedStep> expectedSteps(const TimingCase& c, int samples)
{
    const RateShape shape = kRates[c.rate];
    const double samplesPerQuarter = c.sampleRate * 60.0 / c.bpm;
    // How far an odd step moves, as a fraction of a step. Swing 0.75 gives 0.5, so the first odd
    // sixteenth at 120 bpm and 48 kHz falls on 1.5 * 6000 = 9000.
    const double swingOffset = shape.swung ? 2.0 * c.swing - 1.0 : 0.0;
    std::vector<ExpectedStep> steps;
    // Begins before the start position, because swing can push a step that is earlier on the grid
    // into the render. Starting at 5.3 quarters is 21.2 sixteenths; step 21 lies before that, but
    // swing 0.7 moves it to 21.4, which is 1125 samples in at 128 bpm and 48 kHz. Steps that still
    // fall before sample 0 are dropped below.
    for (auto k = static_cast<int64_t>(std::floor(c.startQuarters / shape.quarters)) - 1;; ++k)
    {
        // Compared with zero because the remainder of a negative odd number is -1 in C++, not 1.
        const bool odd = k % 2 != 0;
        const double startQuarters = (static_cast<double>(k) + (odd ? swingOffset : 0.0)) * shape.quarters;
        // A step between two samples sounds on the later one. The small subtraction absorbs
        // rounding, so a result a hair above 6000 stays 6000 and does not become 6001.
        const auto sample =
            static_cast<int>(std::ceil((startQuarters - c.startQuarters) * samplesPerQuarter - 1e-6));
        // The only way out of the loop. Positions grow with k, so nothing after this step can fall
        // inside the render.
        if (sample >= samples)
            return steps;
        // Keeps the index in range for positions before zero: with length 9, k = -4 gives
        // remainder -4, and adding 9 makes it step 5.
        const auto index = static_cast<int>(((k % c.length) + c.length) % c.length);
        if (sample >= 0 && stepIsOn(index))
            steps.push_back({sample, index});
    }
}

// Renders `samples` in blocks, moving the host's position along when there is one, and plays the
// given notes as MIDI at their samples.
juce::AudioBuffer<float> renderTimeline(VexilProcessor& processor, const TimingCase& c, int samples,
                                        HostPlayHead* host, const std::vector<ExpectedStep>& notes)
{
    const double samplesPerQuarter = c.sampleRate * 60.0 / c.bpm;
    juce::AudioBuffer<float> out(2, samples);
    size_t nextNote = 0;
    for (int start = 0; start < samples; start += c.blockSize)
    {
        // The last block is shorter when the length is not a multiple of the block size.
        const int count = std::min(c.blockSize, samples - start);
        // Computed from the start each time instead of being added up, so rounding errors do not
        // build up over many blocks.
        if (host != nullptr)
            host->quarters = c.startQuarters + start / samplesPerQuarter;
        juce::MidiBuffer midi;
        // The notes must be in ascending order: nextNote carries over from block to block, so each
        // is sent once. MIDI positions count from the block's start; a note at 6000 with blocks of
        // 512 goes into the block starting at 5632, at offset 368.
        for (; nextNote < notes.size() && notes[nextNote].sample < start + count; ++nextNote)
            midi.addEvent(
                juce::MidiMessage::noteOn(1, kRackBassDrumNote, stepVelocity(notes[nextNote].index)),
                notes[nextNote].sample - start);
        juce::AudioBuffer<float> block(2, count);
        processor.processBlock(block, midi);
        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom(channel, start, block, channel, 0, count);
    }
    return out;
}
} // namespace

// The sequenced bass drum must match, bit for bit, the same drum played by MIDI notes on the samples
// where its steps fall.
TEST(SequencerTiming, StepsSoundOnTheirExactSample)
{
    const TimingCase cases[] = {
        {48000.0, 120.0, 3, 16, 0.5, 512, false, 0.0},    {48000.0, 120.0, 3, 16, 0.75, 480, false, 0.0},
        {44100.0, 120.0, 1, 8, 0.6, 512, false, 0.0},     {44100.0, 97.0, 2, 7, 0.75, 333, false, 0.0},
        {96000.0, 140.0, 4, 5, 0.75, 1024, false, 0.0},   {44100.0, 133.0, 5, 64, 0.66, 64, false, 0.0},
        {48000.0, 90.0, 0, 3, 0.75, 512, false, 0.0},     {44100.0, 120.0, 3, 16, 0.5, 512, true, 0.0},
        {48000.0, 128.0, 3, 16, 0.7, 441, true, 5.3},     {96000.0, 101.0, 2, 9, 0.75, 256, true, -0.7},
        {44100.0, 174.0, 5, 13, 0.55, 100, true, 17.125}, {44100.0, 105.0, 1, 1, 0.75, 6300, true, 3.0},
    };
    for (const TimingCase& c : cases)
    {
        const std::string label = std::to_string(c.sampleRate) + " Hz, " + std::to_string(c.bpm)
                                  + " bpm, rate " + std::to_string(c.rate) + ", swing "
                                  + std::to_string(c.swing) + (c.hostLocked ? ", host" : ", free");
        // Twenty steps' worth of samples: for sixteenths at 120 bpm and 48 kHz, 20 * 0.25 * 24000
        // = 120000.
        const int samples = static_cast<int>(20 * kRates[c.rate].quarters * c.sampleRate * 60.0 / c.bpm);

        // Starts with no steps on; the loop below sets the bits and velocities that expectedSteps
        // and renderTimeline assume.
        Pattern pattern = lanePattern(0, 0, c.length, c.rate);
        for (int i = 0; i < c.length; ++i)
        {
            pattern.steps[0] |= stepIsOn(i) ? 1ull << i : 0;
            pattern.velocity[0][i] = stepVelocity(i);
        }
        pattern.swing = c.swing;
        pattern.bpm = c.bpm;

        ProcessorHarness sequenced(c.sampleRate, c.blockSize);
        HostPlayHead host;
        host.bpm = c.bpm;
        if (c.hostLocked)
        {
            // No startTransport here: the host's play state and position drive the sequencer.
            sequenced.processor->setPlayHead(&host);
            sequenced.processor->setPattern(pattern);
        }
        else
            play(*sequenced.processor, pattern);
        const auto rendered =
            renderTimeline(*sequenced.processor, c, samples, c.hostLocked ? &host : nullptr, {});

        ProcessorHarness played(c.sampleRate, c.blockSize);
        // The reference plays no pattern, so it is given the tempo separately. Both processors
        // must run at the same one for the outputs to be comparable.
        played.processor->setTempo(c.bpm);
        const auto steps = expectedSteps(c, samples);
        const auto reference = renderTimeline(*played.processor, c, samples, nullptr, steps);

        // Guards against an empty comparison: two silent renders, or a run with hardly any steps,
        // would match without showing anything.
        ASSERT_GE(steps.size(), 5u) << label;
        ASSERT_GT(reference.getMagnitude(0, 0, samples), 0.01f) << label;
        // Only the first differing sample is kept, and -1 means none. The comparison is exact,
        // with no tolerance.
        int firstDifference = -1;
        for (int i = 0; i < samples && firstDifference < 0; ++i)
            if (rendered.getSample(0, i) != reference.getSample(0, i)
                || rendered.getSample(1, i) != reference.getSample(1, i))
                firstDifference = i;
        EXPECT_EQ(firstDifference, -1) << label;
    }
}

TEST(SequencerTiming, SwingMovesOnlyEighthsSixteenthsAndThirtySeconds)
{
    struct Case
    {
        int rate;
        double swing;
        std::vector<int> hits;
    };
    // At 120 bpm and 48 kHz, swing 0.75 delays each odd step by half a step: sixteenths from 6000
    // to 9000, eighths from 12000 to 18000, thirty-seconds from 3000 to 4500. Quarters and both
    // triplet rates keep their even spacing at the same setting.
    const Case cases[] = {
        {3, 0.5, {0, 6000, 12000, 18000, 24000}},
        {3, 0.75, {0, 9000, 12000, 21000, 24000}},
        {1, 0.75, {0, 18000, 24000}},
        {5, 0.75, {0, 4500, 6000, 10500, 12000, 16500, 18000, 22500, 24000}},
        {0, 0.75, {0, 24000}},
        {2, 0.75, {0, 8000, 16000, 24000}},
        {4, 0.75, {0, 4000, 8000, 12000, 16000, 20000, 24000}},
    };
    for (const Case& c : cases)
    {
        ProcessorHarness harness(kRate);
        Pattern pattern = lanePattern(0, allSteps(64), 64, c.rate);
        pattern.swing = c.swing;
        play(*harness.processor, pattern);
        // One sample more than a quarter note, so that the step on sample 24000 is included.
        EXPECT_EQ(hitSamples(*harness.processor, 24001), c.hits)
            << "rate " << c.rate << ", swing " << c.swing;
    }
}

TEST(SequencerTiming, AThreeStepLaneBesideSixteenStepsFiresOncePerBoundaryAndRestartsWithIt)
{
    ProcessorHarness harness(kRate, kSixteenth);
    // Lane 0 has only the first of its three steps on, and lane 1 only the first of sixteen, so a
    // hit marks the moment a lane wraps.
    Pattern pattern = lanePattern(0, 1, 3);
    pattern.steps[1] = 1;
    play(*harness.processor, pattern);

    auto checkSixteenths = [&](int count)
    {
        for (int b = 0; b < count; ++b)
        {
            // Each block starts exactly on a sixteenth: its step fires once, at the block's first sample.
            const uint32_t expected = (b % 3 == 0 ? 1u : 0u) | (b % 16 == 0 ? 2u : 0u);
            // Block 0 gives 3 because both lanes start together; block 3 gives 1, and block 16
            // gives 2.
            ASSERT_EQ(hitsInBlock(harness, kSixteenth), expected) << b;
            ASSERT_EQ(harness.processor->currentLaneStep(0), b % 3) << b;
            ASSERT_EQ(harness.processor->currentLaneStep(1), b % 16) << b;
        }
    };
    checkSixteenths(40);
    // After 40 sixteenths lane 0 has last played step 1 and lane 1 step 7. The second check counts
    // from zero again, so it passes only if the restart takes both lanes back to step 0.
    harness.processor->stopTransport();
    harness.processor->startTransport();
    checkSixteenths(20);
}

TEST(SequencerTiming, AllSoundOffRestartsTheLanesOnItsSample)
{
    ProcessorHarness sequenced(kRate, kSixteenth);
    ProcessorHarness played(kRate, kSixteenth);
    // Clears step 1. Step 3 never sounds either: the reset at 13000 comes before its first turn at
    // 18000, and its next turn, at 31000, is past the 30000 samples rendered.
    Pattern pattern = lanePattern(0, allSteps(16) & ~0x2ull);
    pattern.velocity[0][2] = 60;
    play(*sequenced.processor, pattern);

    // Step 0 at 0, step 2 (velocity 60) at 12000, All Sound Off at 13000, step 0 again at 13000 and
    // step 2 at 25000; step 1 is off.
    auto block = [](VexilProcessor& processor, juce::MidiBuffer midi)
    {
        juce::AudioBuffer<float> buffer(2, kSixteenth);
        processor.processBlock(buffer, midi);
        return buffer;
    };
    // Sample and velocity of each reference note. Step 0 keeps the pattern's default velocity,
    // which the comparison expects to be 110.
    const std::vector<std::pair<int, int>> notes = {{0, 110}, {12000, 60}, {13000, 110}, {25000, 60}};
    for (int b = 0; b < 5; ++b)
    {
        juce::MidiBuffer resetOnly;
        juce::MidiBuffer reference;
        if (b == 2)
        {
            // Block 2 starts at sample 12000, so offset 1000 is sample 13000.
            resetOnly.addEvent(juce::MidiMessage::allSoundOff(1), 1000);
            // Added before the notes because a MidiBuffer keeps events at the same position in the
            // order they were added. The other way round, the reset would cut off the note that
            // restarts the drum on the same sample.
            reference.addEvent(juce::MidiMessage::allSoundOff(1), 1000);
        }
        for (const auto& [sample, velocity] : notes)
            if (sample / kSixteenth == b)
                reference.addEvent(
                    juce::MidiMessage::noteOn(1, kRackBassDrumNote, static_cast<juce::uint8>(velocity)),
                    sample % kSixteenth);
        const auto rendered = block(*sequenced.processor, resetOnly);
        const auto expected = block(*played.processor, reference);
        for (int i = 0; i < kSixteenth; ++i)
            ASSERT_EQ(rendered.getSample(0, i), expected.getSample(0, i)) << b * kSixteenth + i;
    }
    // The render ends 17000 samples after the reset, between step 2 at 12000 and step 3 at 18000.
    EXPECT_EQ(sequenced.processor->currentLaneStep(0), 2);
}

//======================================================================================================
TEST(SequencerHost, ABlockStartingOnAStepFiresItAtItsFirstSampleOnce)
{
    // 105 bpm at 44.1 kHz: a sixteenth is exactly 6300 samples.
    ProcessorHarness harness(44100.0);
    HostPlayHead host;
    host.bpm = 105.0;
    harness.processor->setPlayHead(&host);
    harness.processor->setPattern(lanePattern(0, allSteps(16)));
    for (int step = 0; step < 20; ++step)
    {
        // 8 quarters are 32 sixteenths, a whole number of 16-step rounds, so the lane's step
        // equals step % 16.
        host.quarters = 8.0 + step * 0.25;
        ASSERT_EQ(hitsInBlock(harness, 1), 1u) << step;
        ASSERT_EQ(harness.processor->currentLaneStep(0), step % 16) << step;
        // Moves on by one sample, as a quarter note is 25200 samples. The rest of the sixteenth
        // must not fire the step a second time.
        host.quarters += 1.0 / 25200.0;
        ASSERT_EQ(hitsInBlock(harness, 6299), 0u) << step;
    }
}

TEST(SequencerHost, LoopsJumpsAndStopsAreFollowedAtTheNextBlock)
{
    ProcessorHarness harness(44100.0);
    HostPlayHead host;
    host.bpm = 105.0;
    harness.processor->setPlayHead(&host);
    // Steps 0 and 9 are on, so the hits show which position the sequencer took from the host.
    harness.processor->setPattern(lanePattern(0, (1ull << 0) | (1ull << 9)));

    // Each call sets the host's position outright, so successive blocks need not follow on from
    // each other.
    auto blockAt = [&](double quarters, int samples)
    {
        host.quarters = quarters;
        return hitsInBlock(harness, samples);
    };
    EXPECT_EQ(blockAt(0.0, 6300), 1u);
    EXPECT_EQ(blockAt(0.25, 6300), 0u);
    EXPECT_EQ(blockAt(0.5, 6300), 0u);
    // The host loops back to the start of the bar.
    EXPECT_EQ(blockAt(0.0, 6300), 1u);
    EXPECT_EQ(harness.processor->currentLaneStep(0), 0);
    // A jump to 8.4 sixteenths: step 9 is 3780 samples away.
    EXPECT_EQ(blockAt(2.1, 3780), 0u);
    EXPECT_EQ(harness.processor->currentLaneStep(0), 8);
    // No fill sounds, so the fill clock shows no position.
    EXPECT_EQ(harness.processor->currentLaneStep(8), -1);
    // The block before covered samples 0..3779, so step 9 falls on the first sample of this one.
    EXPECT_EQ(blockAt(2.1 + 3780.0 / 25200.0, 1), 1u);
    EXPECT_EQ(harness.processor->currentLaneStep(0), 9);

    // Stopping the host stops the sequencer and clears all nine positions: eight lanes and the
    // fill clock.
    host.playing = false;
    EXPECT_EQ(blockAt(2.5, 6300), 0u);
    EXPECT_FALSE(harness.processor->isTransportPlaying());
    for (int clock = 0; clock < 9; ++clock)
        EXPECT_EQ(harness.processor->currentLaneStep(clock), -1) << clock;
    host.playing = true;
    // 4 quarters are 16 sixteenths, so the lane is back on step 0 when the host resumes.
    EXPECT_EQ(blockAt(4.0, 1), 1u);
    EXPECT_TRUE(harness.processor->isTransportPlaying());
}

TEST(SequencerHost, AutomaticFillsFollowTheHostsBars)
{
    ProcessorHarness harness(44100.0);
    HostPlayHead host;
    host.bpm = 105.0;
    harness.processor->setPlayHead(&host);
    Pattern pattern = lanePattern(0, allSteps(16));
    // Only the snare has fill steps and only the bass drum has main steps, so a hit mask of 1
    // means the main pattern and 2 means a fill.
    pattern.fillSteps[1] = 0xffff;
    harness.processor->setPattern(pattern);
    harness.setParameter("fill_every", 2.0f);

    struct Case
    {
        double quarters;
        uint32_t hits;
        int fillStep;
        // Still 2 on the sixteenth right after a fill.
        uint32_t fillState;
    };
    // Bars 3, 7, ... (sixteenths 48..63, 112..127) are fills.
    const Case cases[] = {
        {12.5, 2u, 2, 2u}, {15.75, 2u, 15, 2u}, {16.0, 1u, -1, 2u}, {11.75, 1u, -1, 0u}, {28.0, 2u, 0, 2u}};
    for (const Case& c : cases)
    {
        // Each block is one sixteenth long. 12.5 quarters is sixteenth 50, the third of the fill
        // bar 48..63, hence fill step 2. 16.0 is sixteenth 64, just past the fill. 11.75 jumps
        // back to sixteenth 47, in front of it, where the state must be 0 again.
        host.quarters = c.quarters;
        EXPECT_EQ(hitsInBlock(harness, 6300), c.hits) << c.quarters;
        EXPECT_EQ(harness.processor->currentLaneStep(8), c.fillStep) << c.quarters;
        EXPECT_EQ(harness.processor->currentFillState(), c.fillState) << c.quarters;
    }
}

TEST(SequencerHost, TheHostTempoSetsTheStepLength)
{
    ProcessorHarness harness(kRate);
    HostPlayHead host;
    host.bpm = 60.0;
    harness.processor->setPlayHead(&host);
    // The internal transport is started as well, and the pattern keeps its own tempo; the expected
    // spacing of 12000 samples follows from the host's 60 bpm.
    play(*harness.processor, lanePattern(0, allSteps(16)));
    // Without position the clocks free-run from the host's tempo: a sixteenth is 12000 samples.
    host.quarters = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(hitSamples(*harness.processor, 24001), (std::vector<int> {0, 12000, 24000}));
}

//======================================================================================================
TEST(SequencerTriggers, AccentsRaiseTheLevelAndTheGain)
{
    struct Case
    {
        int velocity;
        bool accent;
        double accentAmount;
        int level;
        float gain;
    };
    // An accent adds 17 to the velocity, capped at 127, and multiplies the gain by 1 +
    // accentAmount. Velocity 50 with amount 0.5 gives level 67 and gain 1.5; 120 stops at 127. An
    // amount of 0 leaves the gain alone, and without an accent the amount has no effect.
    const Case cases[] = {{120, true, 0.5, 127, 1.5f}, {50, true, 0.5, 67, 1.5f},
                          {80, false, 0.5, 80, 1.0f},  {110, true, 1.0, 127, 2.0f},
                          {127, true, 0.0, 127, 1.0f}, {1, true, 0.25, 18, 1.25f}};
    int lane = 0;
    for (const Case& c : cases)
    {
        // Visits lanes 3, 6, 1, 4, 7 and 2, so each case is tried on a different voice.
        lane = (lane + 3) % 8;
        ProcessorHarness reference;
        // The same voice hit by MIDI at the expected level supplies the base gain. The accent's
        // factor is then checked on its own, without repeating the level curve here.
        reference.render(64, noteAt(0, kRackBassDrumNote + lane, c.level));
        const float levelGain = reference.processor->engineState().voiceOut[lane].hitGain;

        ProcessorHarness harness;
        Pattern pattern = lanePattern(lane, 1);
        pattern.accents[lane] = c.accent ? 1 : 0;
        pattern.velocity[lane][0] = static_cast<uint8_t>(c.velocity);
        pattern.accentAmount = c.accentAmount;
        play(*harness.processor, pattern);
        EXPECT_EQ(hitsInBlock(harness, 64), 1u << lane);
        EXPECT_FLOAT_EQ(harness.processor->engineState().voiceOut[lane].hitGain, levelGain * c.gain)
            << "velocity " << c.velocity << (c.accent ? " accented" : "");
    }
}

TEST(SequencerTriggers, MutedAndUnsoloedVoicesProduceNothing)
{
    ProcessorHarness harness(kRate, kSixteenth);
    Pattern pattern = lanePattern(0, allSteps(16));
    pattern.steps[1] = allSteps(16);
    harness.setParameter("mute_bd", 1.0f);
    play(*harness.processor, pattern);
    // The snare keeps playing; the muted bass drum never starts.
    for (int s = 0; s < 3; ++s)
    {
        harness.render(kSixteenth);
        EXPECT_EQ(harness.processor->takeHitBits(), 2u);
        // The mute keeps the voice from starting at all; it does not run silently behind the mute.
        EXPECT_FALSE(harness.processor->engineState().bassDrum.active);
    }

    harness.setParameter("mute_bd", 0.0f);
    // Solos are a bit mask by voice, so 2 is the snare alone. The mute is lifted first, so that
    // only the solo can be holding the bass drum back. A mask of 0 means no solo, and both voices
    // play again.
    harness.processor->setSolos(2);
    EXPECT_EQ(hitsInBlock(harness, kSixteenth), 2u);
    harness.processor->setSolos(0);
    EXPECT_EQ(hitsInBlock(harness, kSixteenth), 3u);
}

//======================================================================================================
namespace
{
// The bass drum plays every main step; the snare plays every fill step. Blocks are single sixteenths.
struct FillRig
{
    ProcessorHarness harness {kRate, kSixteenth};

    FillRig()
    {
        Pattern pattern = lanePattern(0, allSteps(16));
        // All sixteen fill steps of the snare. A sixteenth therefore reports 1 outside a fill and
        // 2 inside one, because the main steps give way while a fill plays.
        pattern.fillSteps[1] = 0xffff;
        play(*harness.processor, pattern);
    }

    // Voices hit in sixteenth `sixteenth`, after the presses due before it.
    uint32_t sixteenth(int index, const std::vector<int>& pressesBefore)
    {
        // An index listed twice presses twice before the same block.
        for (int press : pressesBefore)
            if (press == index)
                harness.processor->pressFill();
        return hitsInBlock(harness, kSixteenth);
    }
};
} // namespace

TEST(SequencerFills, APressArmsAFillFromTheNextBeatToTheEndOfItsBar)
{
    struct Case
    {
        const char* name;
        std::vector<int> pressesBefore;
        // Armed from the first press until here.
        int armedUntil;
        int fillStart;
        int fillEnd;
    };
    // A beat is 4 sixteenths and a bar 16. A press before sixteenth 5 waits for 8 and fills up to
    // 16. A second press cancels a fill that is still waiting, but a press on a beat starts the
    // fill at once, so there is nothing left to cancel. Where armedUntil equals the first press,
    // the armed state is never seen.
    const Case cases[] = {
        {"next sixteenth 5", {5}, 8, 8, 16},
        {"second press at 6 disarms", {5, 6}, 6, -1, -1},
        {"two presses in one block disarm", {5, 5}, 5, -1, -1},
        {"next sixteenth 16: a whole bar", {16}, 16, 16, 32},
        {"on a beat", {12}, 12, 12, 16},
        {"presses on a beat never disarm", {20, 20, 20}, 20, 20, 32},
    };
    for (const Case& c : cases)
    {
        FillRig rig;
        const int firstPress = c.pressesBefore.front();
        for (int s = 0; s < 40; ++s)
        {
            const bool inFill = s >= c.fillStart && s < c.fillEnd;
            ASSERT_EQ(rig.sixteenth(s, c.pressesBefore), inFill ? 2u : 1u) << c.name << ", sixteenth " << s;
            // The fill state stays at 2 for one more sixteenth after the fill ends: a fill over
            // 8..15 still reads 2 at 16 and reads 0 at 17.
            const bool previousInFill = s - 1 >= c.fillStart && s - 1 < c.fillEnd;
            const bool armed = s >= firstPress && s < c.armedUntil;
            const uint32_t state = (inFill || previousInFill) ? 2u : armed ? 1u : 0u;
            ASSERT_EQ(rig.harness.processor->currentFillState(), state) << c.name << ", sixteenth " << s;
            // The fill's position follows the bar, not the press: a fill that starts on sixteenth
            // 8 begins with fill step 8.
            ASSERT_EQ(rig.harness.processor->currentLaneStep(8), inFill ? s % 16 : -1)
                << c.name << ", sixteenth " << s;
        }
    }
}

TEST(SequencerFills, TheFillParameterPressesOnItsRisingEdge)
{
    FillRig rig;
    for (int s = 0; s < 5; ++s)
        rig.sixteenth(s, {});
    // Going from 0 to 1 acts as one press. Coming before sixteenth 5, it arms the fill for the
    // beat at 8.
    rig.harness.setParameter("fill", 1.0f);
    EXPECT_EQ(rig.sixteenth(5, {}), 1u);
    EXPECT_EQ(rig.harness.processor->currentFillState(), 1u);
    // Held on: no further press.
    EXPECT_EQ(rig.sixteenth(6, {}), 1u);
    EXPECT_EQ(rig.sixteenth(7, {}), 1u);
    EXPECT_EQ(rig.sixteenth(8, {}), 2u);
    // Releasing the parameter is not a press and does not cut the fill short; it still runs to the
    // end of the bar at 16.
    rig.harness.setParameter("fill", 0.0f);
    for (int s = 9; s < 20; ++s)
        EXPECT_EQ(rig.sixteenth(s, {}), s < 16 ? 2u : 1u) << s;
    // The second rising edge comes right before sixteenth 20, a beat, so the fill starts there and
    // lasts until 32.
    rig.harness.setParameter("fill", 1.0f);
    for (int s = 20; s < 40; ++s)
        EXPECT_EQ(rig.sixteenth(s, {}), s < 32 ? 2u : 1u) << s;
}

TEST(SequencerFills, FillEveryFourBarsTakesTheLastBarOfEachFour)
{
    FillRig rig;
    rig.harness.setParameter("fill_every", 2.0f);
    for (int s = 0; s < 130; ++s)
    {
        // Four bars are 64 sixteenths, and the last bar of each group is 48..63 and then 112..127.
        // The run of 130 goes just past the second one.
        const bool inFill = (s >= 48 && s < 64) || (s >= 112 && s < 128);
        ASSERT_EQ(rig.sixteenth(s, {}), inFill ? 2u : 1u) << s;
        ASSERT_EQ(rig.harness.processor->currentLaneStep(8), inFill ? s % 16 : -1) << s;
    }
}

TEST(SequencerFills, PressesWhileStoppedDoNothingLater)
{
    FillRig rig;
    rig.harness.processor->stopTransport();
    // A block is rendered after the stop and after each change below, so the processor sees every
    // one of them while stopped.
    rig.harness.render(kSixteenth);
    // Both ways of pressing are tried: the direct call and the parameter's rising edge. The
    // parameter is lowered again before the start, so it is not held on when playback begins.
    rig.harness.processor->pressFill();
    rig.harness.setParameter("fill", 1.0f);
    rig.harness.render(kSixteenth);
    rig.harness.setParameter("fill", 0.0f);
    rig.harness.render(kSixteenth);
    EXPECT_EQ(rig.harness.processor->currentFillState(), 0u);

    rig.harness.processor->startTransport();
    // Two bars and two more sixteenths, which is many beats on which a remembered press could have
    // started a fill.
    for (int s = 0; s < 34; ++s)
        ASSERT_EQ(rig.sixteenth(s, {}), 1u) << s;
    EXPECT_EQ(rig.harness.processor->currentFillState(), 0u);
}

//======================================================================================================
TEST(SequencerTransport, DisablingStopsTheSequencerAndClearsThePositions)
{
    ProcessorHarness harness(kRate, kSixteenth);
    play(*harness.processor, lanePattern(0, allSteps(16)));
    harness.render(kSixteenth);
    harness.render(kSixteenth);
    EXPECT_EQ(harness.processor->currentLaneStep(0), 1);

    harness.processor->setSequencerEnabled(false);
    EXPECT_EQ(hitsInBlock(harness, kSixteenth), 0u);
    EXPECT_FALSE(harness.processor->isTransportPlaying());
    for (int clock = 0; clock < 9; ++clock)
        EXPECT_EQ(harness.processor->currentLaneStep(clock), -1) << clock;

    harness.processor->setSequencerEnabled(true);
    // Enabling the sequencer again resumes playback without a call to startTransport, and from
    // step 0, not from the step where it was stopped.
    EXPECT_EQ(hitsInBlock(harness, 10), 1u);
    EXPECT_EQ(harness.processor->currentLaneStep(0), 0);
}

TEST(SequencerTransport, LoadingAPatternStopsTheInternalTransport)
{
    ProcessorHarness harness(kRate, kSixteenth);
    play(*harness.processor, lanePattern(0, allSteps(16)));
    EXPECT_EQ(hitsInBlock(harness, kSixteenth), 1u);
    Pattern loaded = lanePattern(1, allSteps(16));
    // The playing flag inside a loaded pattern must not start the transport.
    loaded.playing = true;
    harness.processor->setPattern(loaded);
    EXPECT_EQ(hitsInBlock(harness, kSixteenth), 0u);
    EXPECT_FALSE(harness.processor->isTransportPlaying());
    EXPECT_EQ(harness.processor->currentLaneStep(1), -1);
}

TEST(SequencerTransport, LaneEditsAndTempoChangesKeepThePhase)
{
    ProcessorHarness harness(kRate, 3000);
    play(*harness.processor, lanePattern(0, allSteps(16)));
    EXPECT_EQ(hitsInBlock(harness, 3000), 1u);
    // Halfway to step 1, the tempo halves: the remaining half step now lasts 6000 samples.
    harness.processor->setTempo(60.0);
    // Touches a lane other than the one observed. Its only step is step 0, which has already gone
    // by, so it adds no hit below; the edit must not restart the lanes.
    harness.processor->changePattern([](Pattern& p) { p.steps[2] = 1; });
    // Covers samples 0..5999 of the remaining half step, so step 1 falls on the single sample
    // rendered next.
    EXPECT_EQ(hitsInBlock(harness, 6000), 0u);
    EXPECT_EQ(hitsInBlock(harness, 1), 1u);
    EXPECT_EQ(harness.processor->currentLaneStep(0), 1);
}

//======================================================================================================
TEST(PatternMailbox, APublishRacingTheReaderNeverYieldsAMixedPattern)
{
    // Every field of pattern g is derived from g, so a copy mixing two publishes shows.
    auto patternFor = [](uint64_t g)
    {
        Pattern p;
        for (int v = 0; v < kLaneCount; ++v)
        {
            // Adding the lane number makes the lanes differ, so data copied into the wrong lane
            // would show too.
            p.steps[v] = g * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(v);
            p.accents[v] = ~p.steps[v];
            // The remainders keep each field within its range: lengths 1..64, rates 0..5, and
            // velocities from 1 upwards.
            p.length[v] = static_cast<int32_t>(g % 64 + 1);
            p.rate[v] = static_cast<int32_t>(g % 6);
            p.fillSteps[v] = static_cast<uint16_t>(g);
            p.fillAccents[v] = static_cast<uint16_t>(g >> 16);
            for (uint8_t& velocity : p.velocity[v])
                velocity = static_cast<uint8_t>(g % 127 + 1);
            for (uint8_t& velocity : p.fillVelocity[v])
                velocity = static_cast<uint8_t>(g % 113 + 1);
        }
        p.fillPresses = static_cast<uint32_t>(g);
        p.solos = static_cast<uint16_t>(g & 0xff);
        p.bpm = static_cast<double>(g);
        // Halves and quarters of these whole numbers are exact in a double, so the reader can
        // compare them with != and no tolerance.
        p.swing = static_cast<double>(g) * 0.5;
        p.accentAmount = static_cast<double>(g) * 0.25;
        p.playing = g % 2 == 0;
        p.enabled = g % 3 == 0;
        // Holds g itself. The reader uses it to tell which publish a copy claims to come from.
        p.restartGen = g;
        return p;
    };

    PatternMailbox mailbox;
    // Published before the writer thread starts, so there is a pattern to read from the outset.
    mailbox.publish(patternFor(0));
    std::atomic<bool> done {false};
    std::thread writer(
        [&]
        {
            for (uint64_t g = 1; g <= 200000; ++g)
                mailbox.publish(patternFor(g));
            done = true;
        });

    int copies = 0;
    int mixed = 0;
    Pattern copy;
    while (!done.load())
    {
        // A read can fail to deliver a copy. It is then simply tried again and not counted.
        if (!mailbox.read(copy))
            continue;
        ++copies;
        // Rebuilds the whole pattern from the copy's own number; a field that disagrees must have
        // come from another publish. The fields are compared one by one because padding bytes
        // between them have no defined value.
        const Pattern expected = patternFor(copy.restartGen);
        if (std::memcmp(copy.steps, expected.steps, sizeof copy.steps) != 0
            || std::memcmp(copy.accents, expected.accents, sizeof copy.accents) != 0
            || std::memcmp(copy.length, expected.length, sizeof copy.length) != 0
            || std::memcmp(copy.rate, expected.rate, sizeof copy.rate) != 0
            || std::memcmp(copy.velocity, expected.velocity, sizeof copy.velocity) != 0
            || std::memcmp(copy.fillSteps, expected.fillSteps, sizeof copy.fillSteps) != 0
            || std::memcmp(copy.fillAccents, expected.fillAccents, sizeof copy.fillAccents) != 0
            || std::memcmp(copy.fillVelocity, expected.fillVelocity, sizeof copy.fillVelocity) != 0
            || copy.fillPresses != expected.fillPresses || copy.solos != expected.solos
            || copy.bpm != expected.bpm || copy.swing != expected.swing
            || copy.accentAmount != expected.accentAmount || copy.playing != expected.playing
            || copy.enabled != expected.enabled)
            ++mixed;
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
    // If no read had succeeded during the race, the count of mixed copies would be zero without
    // meaning anything.
    EXPECT_GT(copies, 0);
    // With the writer finished, a read must succeed and return the last publish, even if the loop
    // had already copied it.
    ASSERT_TRUE(mailbox.read(copy));
    EXPECT_EQ(copy.restartGen, 200000u);
}
