// Saving and loading plugin states in tests, and processors put into states that differ from the
// defaults in every part of the document.
#pragma once

#include "processor/VexilProcessor.h"
#include "tests/support/ParameterValues.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>

inline juce::MemoryBlock saveState(VexilProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> savedDocument(VexilProcessor& processor)
{
    // The block stays in a named local because getXmlFromBinary reads through a raw pointer into
    // it.
    const juce::MemoryBlock block = saveState(processor);
    // The result is null when the block doesn't hold XML in JUCE's binary wrapping, so check it
    // before use.
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
}

inline void loadState(VexilProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

inline void loadDocument(VexilProcessor& processor, const juce::XmlElement& document)
{
    juce::MemoryBlock block;
    // Adds the binary wrapping that getXmlFromBinary looks for, so a document edited by a test
    // goes through the same setStateInformation path as a saved block.
    juce::AudioProcessor::copyXmlToBinary(document, block);
    loadState(processor, block);
}

// Random values for every parameter except "fill" (which a load never restores), the pattern, the
// panel geometry and the output options. Seeded, so a failure repeats.
inline void scramble(VexilProcessor& processor, int64_t seed)
{
    // One generator feeds every draw in sequence, so adding, removing or reordering a draw changes
    // all later values for the same seed.
    juce::Random random(seed);
    // nextFloat gives 0 up to just below 1, the normalised range setValueNotifyingHost expects. A
    // parameter that isn't a RangedAudioParameter is skipped.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->getParameterID() != "fill")
            ranged->setValueNotifyingHost(random.nextFloat());

    processor.changePattern(
        [&random](Pattern& p)
        {
            for (int v = 0; v < kLaneCount; ++v)
            {
                p.steps[v] = static_cast<uint64_t>(random.nextInt64());
                p.accents[v] = static_cast<uint64_t>(random.nextInt64());
                // nextInt excludes its bound: draws of 0 to 63 become lengths of 1 to 64, so no
                // lane gets length zero.
                p.length[v] = 1 + random.nextInt(64);
                p.rate[v] = random.nextInt(6);
                // About half the lanes keep the velocities they had; the others get 1 to 127, not
                // 0.
                if (random.nextBool())
                    for (uint8_t& velocity : p.velocity[v])
                        velocity = static_cast<uint8_t>(1 + random.nextInt(127));
                // The exclusive bound 0x10000 gives 0 to 65535, so all 16 bits can be set and the
                // cast loses nothing.
                p.fillSteps[v] = static_cast<uint16_t>(random.nextInt(0x10000));
                p.fillAccents[v] = static_cast<uint16_t>(random.nextInt(0x10000));
                if (random.nextBool())
                    for (uint8_t& velocity : p.fillVelocity[v])
                        velocity = static_cast<uint8_t>(1 + random.nextInt(127));
            }
            // Sets only the low eight bits.
            p.solos = static_cast<uint16_t>(random.nextInt(256));
            // Tempo runs from 30 to just below 300, and swing below from 0.5 to just below 0.75.
            p.bpm = 30.0 + 270.0 * random.nextDouble();
            p.swing = 0.5 + 0.25 * random.nextDouble();
            p.accentAmount = random.nextDouble();
            p.enabled = random.nextBool();
        });

    processor.uiScale = 0.5f + 1.5f * random.nextFloat();
    // Width and height are drawn together or both left at 0; a drawn size lies between 300 x 200
    // and 2299 x 1699.
    const bool sized = random.nextBool();
    processor.uiW = sized ? 300 + random.nextInt(2000) : 0;
    processor.uiH = sized ? 200 + random.nextInt(1500) : 0;
    processor.separateOutputs = random.nextBool();
    processor.midiOut = random.nextBool();
}

// The pattern fields a state carries: everything but the play flag, the counters and the exchange-only
// mutes and fill period (those live in parameters).
inline void expectSamePatternContent(const Pattern& a, const Pattern& b)
{
    // EXPECT checks don't stop at a mismatch, so one run reports every differing lane and field.
    for (int v = 0; v < kLaneCount; ++v)
    {
        EXPECT_EQ(a.steps[v], b.steps[v]) << "lane " << v;
        EXPECT_EQ(a.accents[v], b.accents[v]) << "lane " << v;
        EXPECT_EQ(a.length[v], b.length[v]) << "lane " << v;
        EXPECT_EQ(a.rate[v], b.rate[v]) << "lane " << v;
        // Compares whole ranges, so a failure names the lane but not the differing element.
        EXPECT_TRUE(std::ranges::equal(a.velocity[v], b.velocity[v])) << "lane " << v;
        EXPECT_EQ(a.fillSteps[v], b.fillSteps[v]) << "lane " << v;
        EXPECT_EQ(a.fillAccents[v], b.fillAccents[v]) << "lane " << v;
        EXPECT_TRUE(std::ranges::equal(a.fillVelocity[v], b.fillVelocity[v])) << "lane " << v;
    }
    EXPECT_EQ(a.solos, b.solos);
    // Exact comparison of floating-point values: a state that rounded them when written as text
    // would fail here.
    EXPECT_EQ(a.bpm, b.bpm);
    EXPECT_EQ(a.swing, b.swing);
    EXPECT_EQ(a.accentAmount, b.accentAmount);
    EXPECT_EQ(a.enabled, b.enabled);
}
