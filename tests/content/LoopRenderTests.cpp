// Loop rendering: loop length, the ten-minute limit, tail folding, latency alignment, silence,
// cancellation, the WAV header (also read by soxi) and the render thread's completion.
#include "content/LoopRender.h"
#include "content/LoopRenderOwner.h"
#include "tests/content/IndependentTools.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace juce
{
// JUCE's own message pump, which its modal loops use; tests pump it to receive posted completions.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct DecodedWav
{
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    int64_t frames = 0;
    std::vector<float> left;
    std::vector<float> right;
};

uint32_t littleEndian32(const uint8_t* p)
{
    return uint32_t {p[0]} | uint32_t {p[1]} << 8 | uint32_t {p[2]} << 16 | uint32_t {p[3]} << 24;
}

uint16_t littleEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Reads the RIFF chunks by hand, so the header is checked without JUCE's reader.
DecodedWav decodeWav(const juce::MemoryBlock& wav)
{
    DecodedWav decoded;
    const auto* bytes = static_cast<const uint8_t*>(wav.getData());
    const size_t size = wav.getSize();
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return decoded;
    for (size_t offset = 12; offset + 8 <= size;)
    {
        const uint32_t chunkSize = littleEndian32(bytes + offset + 4);
        const uint8_t* body = bytes + offset + 8;
        if (offset + 8 + chunkSize > size)
            break;
        if (std::memcmp(bytes + offset, "fmt ", 4) == 0)
        {
            decoded.format = littleEndian16(body);
            decoded.channels = littleEndian16(body + 2);
            decoded.sampleRate = static_cast<int>(littleEndian32(body + 4));
            decoded.bits = littleEndian16(body + 14);
        }
        else if (std::memcmp(bytes + offset, "data", 4) == 0 && decoded.channels == 2 && decoded.bits == 32)
        {
            decoded.frames = chunkSize / 8;
            for (int64_t i = 0; i < decoded.frames; ++i)
            {
                float pair[2];
                std::memcpy(pair, body + i * 8, sizeof pair);
                decoded.left.push_back(pair[0]);
                decoded.right.push_back(pair[1]);
            }
        }
        offset += 8 + chunkSize + (chunkSize & 1);
    }
    return decoded;
}

float peakBetween(const DecodedWav& wav, int64_t first, int64_t end)
{
    float peak = 0.0f;
    for (int64_t i = first; i < end; ++i)
        peak = std::max({peak, std::fabs(wav.left[static_cast<size_t>(i)]),
                         std::fabs(wav.right[static_cast<size_t>(i)])});
    return peak;
}

int64_t firstSounding(const DecodedWav& wav, int64_t from = 0)
{
    for (auto i = static_cast<size_t>(from); i < wav.left.size(); ++i)
        if (std::fabs(wav.left[i]) > 1e-6f || std::fabs(wav.right[i]) > 1e-6f)
            return static_cast<int64_t>(i);
    return -1;
}

// A live processor with a pattern of single hits on lanes, as the program would hold it.
std::unique_ptr<VexilProcessor> liveProcessorWith(std::initializer_list<std::pair<int, int>> laneAndStep)
{
    auto processor = std::make_unique<VexilProcessor>();
    Pattern pattern;
    for (const auto& [lane, step] : laneAndStep)
        pattern.steps[lane] |= uint64_t {1} << step;
    processor->setPattern(pattern);
    return processor;
}

juce::MemoryBlock renderWith(VexilProcessor& live, int bars, double bpm, double sampleRate)
{
    std::atomic<int> cancel {0};
    auto renderer = live.createLoopRenderer(bpm);
    return renderLoopWav(*renderer, live, sampleRate, bpm, bars, cancel);
}

// Wraps a loop renderer, counts its blocks and can raise the cancel flag during a chosen block.
class CountingRenderer final : public juce::AudioProcessor
{
public:
    CountingRenderer(std::unique_ptr<juce::AudioProcessor> innerToUse, std::atomic<int>& cancelFlag,
                     int cancelDuringBlock) :
        inner(std::move(innerToUse)),
        cancel(cancelFlag),
        cancelAt(cancelDuringBlock)
    {
    }

    const juce::String getName() const override { return "Counting"; }
    void prepareToPlay(double rate, int block) override
    {
        ++prepared;
        inner->setPlayConfigDetails(0, 2, rate, block);
        inner->prepareToPlay(rate, block);
        setLatencySamples(inner->getLatencySamples());
    }
    void releaseResources() override { inner->releaseResources(); }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        inner->processBlock(buffer, midi);
        if (++blocks == cancelAt)
            cancel = 1;
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    int blocks = 0;
    int prepared = 0;

private:
    std::unique_ptr<juce::AudioProcessor> inner;
    std::atomic<int>& cancel;
    int cancelAt;
};

int blocksFor(int64_t samples)
{
    return static_cast<int>((samples + kLoopRenderBlock - 1) / kLoopRenderBlock);
}
} // namespace

TEST(LoopRender, FrameCount)
{
    struct Case
    {
        int bars;
        double bpm;
        double sampleRate;
        int64_t frames;
    };
    const Case cases[] = {
        {1, 120.0, 44100.0, 88200},    {16, 30.0, 48000.0, 6144000}, {4, 122.5, 44100.0, 345600},
        {16, 6.0, 44100.0, 0},         {1, 0.0, 44100.0, 0},         {1, -120.0, 44100.0, 0},
        {1, std::nan(""), 44100.0, 0}, {1, 120.0, 0.0, 0},           {16, 6.4, 44100.0, 26460000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loopFrameCount(c.bars, c.bpm, c.sampleRate), c.frames) << c.bars << " bars at " << c.bpm;
}

TEST(LoopRender, WavHeaderLengthAndFirstStepAlignment)
{
    struct Case
    {
        int bars;
        double bpm;
        double sampleRate;
        int64_t frames;
    };
    // 48 kHz runs behind a rate converter with latency: the first step must still start the file.
    const Case cases[] = {
        {1, 120.0, 44100.0, 88200}, {1, 120.0, 48000.0, 96000}, {2, 150.0, 96000.0, 307200}};
    auto live = liveProcessorWith({{0, 0}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        const juce::MemoryBlock wav = renderWith(*live, c.bars, c.bpm, c.sampleRate);
        const DecodedWav decoded = decodeWav(wav);
        EXPECT_EQ(decoded.format, 3);
        EXPECT_EQ(decoded.channels, 2);
        EXPECT_EQ(decoded.sampleRate, static_cast<int>(c.sampleRate));
        EXPECT_EQ(decoded.bits, 32);
        EXPECT_EQ(decoded.frames, c.frames);
        EXPECT_LE(firstSounding(decoded), 1);
        EXPECT_GT(peakBetween(decoded, 0, 64), 0.001f);

        TemporaryDataFile file(wav, ".wav");
        EXPECT_EQ(soxiField(file.file, "-r"), juce::String(static_cast<int>(c.sampleRate)));
        EXPECT_EQ(soxiField(file.file, "-c"), "2");
        EXPECT_EQ(soxiField(file.file, "-b"), "32");
        EXPECT_EQ(soxiField(file.file, "-s"), juce::String(c.frames));
        EXPECT_EQ(soxiField(file.file, "-e"), "Floating Point PCM");
    }
}

TEST(LoopRender, HitOnTheLastStepRingsIntoTheStartOfTheFile)
{
    auto live = liveProcessorWith({{4, 15}});
    const DecodedWav decoded = decodeWav(renderWith(*live, 1, 120.0, 44100.0));
    ASSERT_EQ(decoded.frames, 88200);
    // Step 15 of 16 sixteenths at 5512.5 samples each starts on sample 82688.
    EXPECT_EQ(firstSounding(decoded), 0);
    EXPECT_EQ(firstSounding(decoded, 60000), 82688);
    EXPECT_LT(peakBetween(decoded, 40000, 82688), 1e-6f);
    EXPECT_GT(peakBetween(decoded, 0, 2000), 0.001f);
}

TEST(LoopRender, SilentPatternIsZerosAfterHalfASecondOfTail)
{
    auto live = liveProcessorWith({});
    std::atomic<int> cancel {0};
    CountingRenderer counting(live->createLoopRenderer(120.0), cancel, -1);
    const DecodedWav decoded = decodeWav(renderLoopWav(counting, *live, 44100.0, 120.0, 1, cancel));
    ASSERT_EQ(decoded.frames, 88200);
    EXPECT_EQ(firstSounding(decoded), -1);
    EXPECT_EQ(counting.blocks, blocksFor(88200) + blocksFor(22050));
}

TEST(LoopRender, TenMinuteLimitGivesAnEmptyResultWithoutRendering)
{
    auto live = liveProcessorWith({{0, 0}});
    std::atomic<int> cancel {0};
    CountingRenderer counting(live->createLoopRenderer(6.0), cancel, -1);
    EXPECT_TRUE(renderLoopWav(counting, *live, 44100.0, 6.0, 16, cancel).isEmpty());
    EXPECT_EQ(counting.prepared, 0);
    EXPECT_EQ(counting.blocks, 0);
}

TEST(LoopRender, CancellationStopsAtTheNextBlock)
{
    auto live = liveProcessorWith({{0, 0}, {4, 8}});
    const int mainBlocks = blocksFor(88200);
    for (int cancelDuring : {1, 40, mainBlocks, mainBlocks + 3})
    {
        std::atomic<int> cancel {0};
        CountingRenderer counting(live->createLoopRenderer(120.0), cancel, cancelDuring);
        EXPECT_TRUE(renderLoopWav(counting, *live, 44100.0, 120.0, 1, cancel).isEmpty());
        EXPECT_EQ(counting.blocks, cancelDuring);
    }
}

namespace
{
class RecordingOwner final : public LoopRenderOwner
{
public:
    RecordingOwner(tarnwick::Kq8& controllerToUse, std::shared_ptr<int> completionsToCount) :
        LoopRenderOwner(controllerToUse),
        completions(std::move(completionsToCount))
    {
    }

    std::shared_ptr<const juce::MemoryBlock> wav;
    juce::String fileName;
    int busyDuringCompletion = -1;

private:
    void loopRendered(std::shared_ptr<const juce::MemoryBlock> result,
                      const std::function<void(const juce::var&)>& reply, const juce::String& name) override
    {
        ++*completions;
        wav = std::move(result);
        fileName = name;
        busyDuringCompletion = busy;
        if (reply)
            reply(juce::var("done"));
    }

    std::shared_ptr<int> completions;
};

// Pumps the message queue until the condition holds; the deadline only keeps a broken build from hanging.
template <typename Condition>
bool pumpMessagesUntil(Condition condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (!condition() && juce::Time::getMillisecondCounter() < deadline)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return condition();
}

// Delivers whatever has been posted so far.
void pumpPendingMessages()
{
    for (int round = 0; round < 20; ++round)
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        juce::Thread::sleep(5);
    }
}
} // namespace

TEST(LoopRenderOwner, CompletionArrivesOnTheMessageThread)
{
    auto live = liveProcessorWith({{0, 0}});
    auto completions = std::make_shared<int>(0);
    RecordingOwner owner(*live, completions);
    juce::var replied;
    ASSERT_EQ(owner.startLoopRender(
                  44100.0, 120.0, 1, [&](const juce::var& v) { replied = v; }, "loop.wav"),
              LoopRenderOwner::StartResult::started);
    EXPECT_EQ(owner.busy, 1);
    EXPECT_EQ(owner.startLoopRender(44100.0, 120.0, 1), LoopRenderOwner::StartResult::busy);

    ASSERT_TRUE(pumpMessagesUntil([&] { return *completions > 0; }));
    EXPECT_EQ(*completions, 1);
    EXPECT_EQ(owner.busy, 0);
    EXPECT_EQ(owner.busyDuringCompletion, 0);
    EXPECT_EQ(owner.fileName, "loop.wav");
    EXPECT_EQ(replied.toString(), "done");
    ASSERT_NE(owner.wav, nullptr);
    EXPECT_EQ(decodeWav(*owner.wav).frames, 88200);

    // Bars are held to 1..16, so a request for 40 renders 16.
    ASSERT_EQ(owner.startLoopRender(44100.0, 300.0, 40), LoopRenderOwner::StartResult::started);
    ASSERT_TRUE(pumpMessagesUntil([&] { return *completions > 1; }));
    EXPECT_EQ(decodeWav(*owner.wav).frames, loopFrameCount(16, 300.0, 44100.0));
}

TEST(LoopRenderOwner, DestroyedOwnerStopsTheRenderAndGetsNoCompletion)
{
    auto live = liveProcessorWith({{0, 0}, {1, 4}, {6, 2}});
    auto completions = std::make_shared<int>(0);
    {
        RecordingOwner owner(*live, completions);
        // 16 bars at 30 bpm: two minutes of audio, far longer than the owner lives.
        ASSERT_EQ(owner.startLoopRender(48000.0, 30.0, 16), LoopRenderOwner::StartResult::started);
    }
    // The completion is still posted (it releases the renderer) but finds its owner gone.
    pumpPendingMessages();
    EXPECT_EQ(*completions, 0);
}
