// The pattern record, its text forms and the message-thread pattern operations.
#include "processor/PatternText.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

TEST(PatternText, MasksAndVelocitiesRoundTripInLowerCase)
{
    // Sixteen digits with the highest bit first: step 63 sets the leading 8 and step 0 the final
    // 1.
    EXPECT_EQ(stepMaskText(0x8000000000000001ull), "8000000000000001");
    EXPECT_EQ(fillMaskText(0xBEEF), "beef");
    EXPECT_EQ(readStepMask("8000000000000001"), 0x8000000000000001ull);
    EXPECT_EQ(readStepMask("00000000000000AF"), 0xafull);
    EXPECT_EQ(readFillMask("BeEf"), 0xbeef);

    Pattern pattern;
    pattern.velocity[2][0] = 1;
    pattern.velocity[2][63] = 127;
    // Two hex digits per step, starting with step 0, so 64 steps give 128 characters. Velocity 1
    // is written 01, the untouched default 110 is 6e, and step 63 with 127 ends the text as 7f.
    const std::string text = velocityText(pattern.velocity[2]);
    ASSERT_EQ(text.size(), 128u);
    EXPECT_EQ(text.substr(0, 4), "016e");
    EXPECT_EQ(text.substr(126), "7f");
    uint8_t read[kMaxLaneSteps] {};
    ASSERT_TRUE(readVelocities(text, read));
    EXPECT_TRUE(std::equal(std::begin(read), std::end(read), std::begin(pattern.velocity[2])));
    EXPECT_EQ(fillVelocityText(pattern.fillVelocity[0]), "6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e");
}

TEST(PatternText, ReadersRefuseTheWholeText)
{
    // Empty, one digit short, one too many, a letter beyond f, and a leading space that a lenient
    // number parser would skip.
    const char* badMasks[] = {"", "000000000000000", "00000000000000000", "000000000000000g",
                              " 000000000000000"};
    for (const char* text : badMasks)
        EXPECT_FALSE(readStepMask(text).has_value()) << "'" << text << "'";
    EXPECT_FALSE(readFillMask("12345").has_value());
    // Four characters long, so it is the sign that has to be refused and not the length.
    EXPECT_FALSE(readFillMask("-123").has_value());

    const std::string good(128, '1');
    std::string withZero = good;
    // Characters 10 and 11 are the pair for step 5. 00 lies below the lowest velocity 1, and 80 is
    // 128, one above the highest.
    withZero.replace(10, 2, "00");
    std::string withHigh = good;
    withHigh.replace(10, 2, "80");
    std::string withLetter = good;
    withLetter[5] = 'x';
    uint8_t velocities[kMaxLaneSteps];
    // 99 marks the array as untouched. A reader that stored values while checking them would leave
    // 0, 128 or 17 at index 5 after a refusal.
    std::fill(std::begin(velocities), std::end(velocities), uint8_t {99});
    for (const std::string& text : {withZero, withHigh, withLetter, good.substr(1), good + "1"})
    {
        EXPECT_FALSE(readVelocities(text, velocities));
        EXPECT_EQ(velocities[5], 99);
    }
    EXPECT_TRUE(readVelocities(good, velocities));
    EXPECT_EQ(velocities[5], 0x11);
}

TEST(Pattern, NormaliseCorrectsEveryField)
{
    Pattern p;
    p.length[0] = 0;
    p.length[1] = 65;
    p.rate[2] = -1;
    p.rate[3] = 9;
    p.steps[4] = 0x0f;
    // Accents are kept only where a step is on: 0xff with steps 0x0f leaves 0x0f, and for the fill
    // 0x3 with 0x1 leaves 0x1.
    p.accents[4] = 0xff;
    p.fillSteps[5] = 0x1;
    p.fillAccents[5] = 0x3;
    p.velocity[6][0] = 0;
    p.velocity[6][1] = 200;
    // Nine bits for eight voices; the ninth is dropped.
    p.solos = 0x1ff;
    p.bpm = 400.0;
    p.swing = 0.2;
    p.accentAmount = std::numeric_limits<double>::quiet_NaN();
    normalisePattern(p);
    EXPECT_EQ(p.length[0], 1);
    EXPECT_EQ(p.length[1], 64);
    EXPECT_EQ(p.rate[2], 0);
    EXPECT_EQ(p.rate[3], 5);
    EXPECT_EQ(p.accents[4], 0x0fu);
    EXPECT_EQ(p.fillAccents[5], 0x1);
    EXPECT_EQ(p.velocity[6][0], 1);
    EXPECT_EQ(p.velocity[6][1], 127);
    EXPECT_EQ(p.solos, 0xff);
    EXPECT_EQ(p.bpm, 300.0);
    EXPECT_EQ(p.swing, 0.5);
    EXPECT_EQ(p.accentAmount, 0.5);

    // A finite value out of range moves to the nearest limit, as 400 becomes 300, but infinity or
    // NaN falls back to the default: 120 for bpm, 0.5 for the accent amount.
    p.bpm = std::numeric_limits<double>::infinity();
    p.swing = 0.8;
    normalisePattern(p);
    EXPECT_EQ(p.bpm, 120.0);
    EXPECT_EQ(p.swing, 0.75);
}

TEST(PatternOperations, SetPatternStopsTheTransportAndKeepsThePressCount)
{
    VexilProcessor processor;
    processor.startTransport();
    processor.pressFill();
    // Read after the start, so the counts below are relative to a running transport.
    const uint64_t restarts = processor.snapshotPattern().restartGen;
    Pattern loaded;
    // `playing` and `fillPresses` of the incoming pattern must be ignored: the transport stops,
    // and the count stays at the single press made above, not 40.
    loaded.playing = true;
    loaded.fillPresses = 40;
    loaded.bpm = 97.0;
    processor.setPattern(loaded);
    const Pattern now = processor.snapshotPattern();
    EXPECT_FALSE(now.playing);
    EXPECT_EQ(now.restartGen, restarts + 1);
    EXPECT_EQ(now.fillPresses, 1u);
    EXPECT_EQ(now.bpm, 97.0);

    // Each stop raises restartGen, even when already stopped, which takes it from +1 to +3. A
    // start raises it only if the transport was stopped, so two starts add one.
    processor.stopTransport();
    processor.stopTransport();
    EXPECT_EQ(processor.snapshotPattern().restartGen, restarts + 3);
    processor.startTransport();
    processor.startTransport();
    EXPECT_EQ(processor.snapshotPattern().restartGen, restarts + 4);
}

TEST(PatternOperations, MuteMaskAndFillPeriodAreParameters)
{
    VexilProcessor processor;
    // 0x81 has bits 0 and 7 set, which are the first and the last voice.
    processor.setMuteMask(0x81);
    EXPECT_EQ(processor.parameters.getRawParameterValue("mute_bd")->load(), 1.0f);
    EXPECT_EQ(processor.parameters.getRawParameterValue("mute_sd")->load(), 0.0f);
    EXPECT_EQ(processor.parameters.getRawParameterValue("mute_cp")->load(), 1.0f);

    // Bar counts map to choice indices. A count that is not offered, such as 3, ends at choice 0,
    // the same as 0 bars.
    const std::pair<int, float> periods[] = {{16, 4.0f}, {8, 3.0f}, {4, 2.0f},
                                             {2, 1.0f},  {3, 0.0f}, {0, 0.0f}};
    for (const auto& [bars, choice] : periods)
    {
        processor.setFillEvery(bars, true);
        EXPECT_EQ(processor.parameters.getRawParameterValue("fill_every")->load(), choice) << bars;
    }
}
