// The picture of a voice's sound: one hit rendered by a private processor off the message thread, reduced
// to min/max pairs, the newest request for a voice winning over older ones.
#include "content/WaveformService.h"
#include "processor/VexilProcessor.h"
#include "tests/support/ParameterValues.h"
#include "tests/support/ScriptedFileDialog.h"

#include <gtest/gtest.h>

namespace
{
std::vector<float> numbers(const juce::var& list)
{
    std::vector<float> values;
    if (auto* array = list.getArray())
        for (const auto& value : *array)
            values.push_back(static_cast<float>(static_cast<double>(value)));
    return values;
}

// The highest peak of a picture, and where in it the sound has died to a tenth of that.
struct PictureShape
{
    float peak = 0.0f;
    int lastLoud = -1;
};

PictureShape shapeOf(const juce::var& picture)
{
    PictureShape shape;
    const auto highs = numbers(picture["max"]);
    const auto lows = numbers(picture["min"]);
    for (size_t i = 0; i < highs.size(); ++i)
        shape.peak = std::max({shape.peak, highs[i], -lows[i]});
    for (size_t i = 0; i < highs.size(); ++i)
        if (std::max(highs[i], -lows[i]) > shape.peak / 10)
            shape.lastLoud = static_cast<int>(i);
    return shape;
}
} // namespace

TEST(WaveformSummary, SlicesTheMonoMixIntoLowsAndHighs)
{
    // The mono mix alternates between 0.5 and 0, so every two-frame slice spans 0 to 0.5.
    juce::AudioBuffer<float> hit(2, 600);
    for (int frame = 0; frame < 600; ++frame)
    {
        hit.setSample(0, frame, frame % 2 == 0 ? 0.8f : 0.2f);
        hit.setSample(1, frame, frame % 2 == 0 ? 0.2f : -0.2f);
    }
    const juce::var picture = tarnwick::summariseWaveform(hit, 3, 600.0, 300);
    EXPECT_EQ(static_cast<int>(picture["voice"]), 3);
    EXPECT_DOUBLE_EQ(static_cast<double>(picture["seconds"]), 1.0);
    const auto lows = numbers(picture["min"]);
    const auto highs = numbers(picture["max"]);
    ASSERT_EQ(lows.size(), 300u);
    ASSERT_EQ(highs.size(), 300u);
    for (size_t slice = 0; slice < 300; ++slice)
    {
        EXPECT_FLOAT_EQ(lows[slice], 0.0f);
        EXPECT_FLOAT_EQ(highs[slice], 0.5f);
    }
}

TEST(WaveformSummary, ShortAndEmptyHits)
{
    struct Case
    {
        int frames;
        size_t slices;
    };
    for (const Case& c : {Case {0, 1}, Case {1, 1}, Case {7, 7}, Case {301, 300}})
    {
        SCOPED_TRACE(c.frames);
        juce::AudioBuffer<float> hit(2, c.frames);
        hit.clear();
        const juce::var picture = tarnwick::summariseWaveform(hit, 0, 44100.0, 300);
        EXPECT_EQ(numbers(picture["min"]).size(), c.slices);
        EXPECT_EQ(numbers(picture["max"]).size(), c.slices);
    }
}

TEST(WaveformService, PicturesTheVoiceAsTheLiveProcessorSoundsIt)
{
    VexilProcessor processor;
    tarnwick::WaveformService service(processor);

    // A long bass drum decay reaches further into the picture than a short one.
    int lastLoud[2] = {};
    const float decays[2] = {10.0f, 120.0f};
    for (int i = 0; i < 2; ++i)
    {
        setPlainValue(processor, "bd_decay", decays[i]);
        juce::var picture;
        bool answered = false;
        service.request(0,
                        [&](const juce::var& reply)
                        {
                            picture = reply;
                            answered = true;
                        });
        ASSERT_TRUE(pumpMessagesUntil([&] { return answered; }));
        ASSERT_TRUE(picture.isObject());
        EXPECT_EQ(numbers(picture["max"]).size(), static_cast<size_t>(tarnwick::kWaveformPoints));
        // Capped near two seconds: the renderer ends on a whole block.
        EXPECT_LE(static_cast<double>(picture["seconds"]), tarnwick::kWaveformSeconds + 0.05);
        const PictureShape shape = shapeOf(picture);
        EXPECT_GT(shape.peak, 0.05f) << "the hit sounds";
        lastLoud[i] = shape.lastLoud;
    }
    EXPECT_LT(lastLoud[0], lastLoud[1]);
}

TEST(WaveformService, TheNewestRequestForAVoiceWins)
{
    VexilProcessor processor;
    tarnwick::WaveformService service(processor);
    std::vector<juce::var> snare;
    std::vector<juce::var> hat;
    for (int i = 0; i < 4; ++i)
        service.request(1, [&](const juce::var& reply) { snare.push_back(reply); });
    service.request(4, [&](const juce::var& reply) { hat.push_back(reply); });
    ASSERT_TRUE(pumpMessagesUntil([&] { return snare.size() == 4 && hat.size() == 1; }));
    // Every request completes; only the last one for the snare carries a picture.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(snare[static_cast<size_t>(i)].isVoid()) << i;
    EXPECT_TRUE(snare.back().isObject());
    EXPECT_TRUE(hat.back().isObject());
}

TEST(WaveformService, VoicesOutOfRangeCompleteWithNothing)
{
    VexilProcessor processor;
    tarnwick::WaveformService service(processor);
    for (int voice : {-1, 8, 1000})
    {
        bool answered = false;
        juce::var reply = 1;
        service.request(voice,
                        [&](const juce::var& answer)
                        {
                            reply = answer;
                            answered = true;
                        });
        EXPECT_TRUE(answered) << voice;
        EXPECT_TRUE(reply.isVoid()) << voice;
    }
}
