// Loop rendering: loop length and tempo, tail folding and ring-out, latency alignment, silence,
// cancellation, the WAV header (also read by soxi) and the render thread's completion.
#include "content/KitLibrary.h"
#include "content/LoopRender.h"
#include "content/LoopRenderOwner.h"
#include "tests/content/IndependentTools.h"
#include "tests/support/ParameterValues.h"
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
    int formatChunkSize = 0;
    int extensionSize = -1; // cbSize, when the fmt chunk has one
    int64_t factFrames = -1;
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
            decoded.formatChunkSize = static_cast<int>(chunkSize);
            if (chunkSize >= 18)
                decoded.extensionSize = littleEndian16(body + 16);
        }
        else if (std::memcmp(bytes + offset, "fact", 4) == 0 && chunkSize >= 4)
        {
            decoded.factFrames = littleEndian32(body);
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

// The energy of the 20 ms from a moment on, in seconds: a steadier measure of a hit than its peak, which
// moves with the converter's phase at rates other than 44.1 kHz.
float rmsNear(const DecodedWav& wav, double seconds, double sampleRate)
{
    const auto first = static_cast<size_t>(seconds * sampleRate);
    const auto end = std::min(wav.left.size(), first + static_cast<size_t>(0.02 * sampleRate));
    double sum = 0.0;
    for (size_t i = first; i < end; ++i)
        sum += wav.left[i] * wav.left[i] + wav.right[i] * wav.right[i];
    return end > first ? static_cast<float>(std::sqrt(sum / static_cast<double>(2 * (end - first)))) : 0.0f;
}

// The loudest sample within 20 ms of a moment, in seconds.
float peakNear(const DecodedWav& wav, double seconds, double sampleRate)
{
    const auto first = static_cast<int64_t>(seconds * sampleRate);
    return peakBetween(wav, first,
                       std::min<int64_t>(wav.frames, first + static_cast<int64_t>(0.02 * sampleRate)));
}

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
        // The header float readers expect: cbSize closing the fmt chunk, and a fact chunk.
        EXPECT_EQ(decoded.formatChunkSize, 18);
        EXPECT_EQ(decoded.extensionSize, 0);
        EXPECT_EQ(decoded.factFrames, c.frames);
        EXPECT_LE(firstSounding(decoded), 1);
        EXPECT_GT(peakBetween(decoded, 0, 64), 0.001f);

        TemporaryDataFile file(wav, ".wav");
        EXPECT_EQ(soxiField(file.file, "-r"), juce::String(static_cast<int>(c.sampleRate)));
        EXPECT_EQ(soxiField(file.file, "-c"), "2");
        EXPECT_EQ(soxiField(file.file, "-b"), "32");
        EXPECT_EQ(soxiField(file.file, "-s"), juce::String(c.frames));
        EXPECT_EQ(soxiField(file.file, "-e"), "Floating Point PCM");
        EXPECT_EQ(toolMessages({"sox", "-V2", file.file.getFullPathName(), "-n"}), "");
        const juce::String sndfileInfo = toolMessages({"sndfile-info", file.file.getFullPathName()});
        EXPECT_TRUE(sndfileInfo.contains("fact")) << sndfileInfo;
        for (const char* complaint : {"arning", "hould", "rror", "issing"})
            EXPECT_FALSE(sndfileInfo.contains(complaint)) << sndfileInfo;
    }
}

TEST(LoopRender, TheFirstStepPlaysOnceAtEveryRate)
{
    // Two identical bass drum hits, on the downbeat and half-way: the downbeat is no louder than the
    // second, and the file ends before the next loop's first hit.
    auto live = liveProcessorWith({{0, 0}, {0, 8}});
    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        const DecodedWav decoded = decodeWav(renderWith(*live, 1, 120.0, rate));
        ASSERT_EQ(decoded.frames, static_cast<int64_t>(2.0 * rate));
        const float downbeat = rmsNear(decoded, 0.0, rate);
        const float second = rmsNear(decoded, 1.0, rate);
        ASSERT_GT(second, 0.01f);
        EXPECT_NEAR(downbeat / second, 1.0f, 0.02f);
        EXPECT_LT(peakBetween(decoded, decoded.frames - 16, decoded.frames), 0.001f * second);
    }
}

TEST(LoopRender, AHostTempoOutsideThePatternRangeIsMeasuredAndPlayedAtOneTempo)
{
    // A host may run at any tempo, while the renderer's sequencer plays 30..300 BPM: the loop is
    // measured at the tempo it is played at, so its hits stay evenly spaced and nothing folds over.
    // (A 16-bar loop at a host's 6 BPM, ten minutes and more, renders at 30 BPM.)
    auto live = liveProcessorWith({{0, 0}, {0, 8}});
    const std::pair<double, double> cases[] = {{500.0, 300.0}, {20.0, 30.0}};
    for (const auto& [hostBpm, playedBpm] : cases)
    {
        SCOPED_TRACE(hostBpm);
        EXPECT_EQ(loopTempo(hostBpm), playedBpm);
        const DecodedWav decoded = decodeWav(renderWith(*live, 1, hostBpm, 44100.0));
        const double barSeconds = 4.0 * 60.0 / playedBpm;
        ASSERT_EQ(decoded.frames, loopFrameCount(1, playedBpm, 44100.0));
        EXPECT_NEAR(peakNear(decoded, barSeconds / 2.0, 44100.0) / peakNear(decoded, 0.0, 44100.0), 1.0f,
                    0.02f);
    }
}

TEST(LoopRender, EchoesAfterAQuietStretchStillFoldOntoTheLoop)
{
    // One clap on the downbeat of a two-second bar, repeated every 1.5 s (a dotted half at 120 BPM):
    // the repeat at 3 s lies a second into the next loop, after a second of silence.
    auto live = liveProcessorWith({{7, 0}});
    setPlainValue(*live, "cp_dly", 127.0f);
    setPlainValue(*live, "dly_time", 12.0f);
    setPlainValue(*live, "dly_fdbk", 80.0f);
    const DecodedWav decoded = decodeWav(renderWith(*live, 1, 120.0, 44100.0));
    ASSERT_EQ(decoded.frames, 88200);
    const float firstEcho = peakNear(decoded, 1.5, 44100.0);
    ASSERT_GT(firstEcho, 0.001f);
    EXPECT_GT(peakNear(decoded, 1.0, 44100.0), 0.2f * firstEcho);
    EXPECT_GT(peakNear(decoded, 0.5, 44100.0), 0.04f * firstEcho);
}

TEST(LoopRender, AConstantOffsetFarBelowHearingEndsTheTailLikeSilence)
{
    // "Tight Electro" distorts its bass drum and snare with a curve that leaves a few millionths of
    // offset on the output, even from voices never hit: a silent pattern still rings out in half a
    // second, not in the thirty-second limit.
    auto live = liveProcessorWith({});
    for (int kit = 0; kit < live->numFactoryKits(); ++kit)
    {
        SCOPED_TRACE(live->factoryKitName(kit).toStdString());
        live->kitLibrary->applyValues(live->factoryKitOverrides(kit));
        std::atomic<int> cancel {0};
        CountingRenderer counting(live->createLoopRenderer(120.0), cancel, -1);
        const DecodedWav decoded = decodeWav(renderLoopWav(counting, *live, 44100.0, 120.0, 1, cancel));
        ASSERT_EQ(decoded.frames, 88200);
        EXPECT_LT(peakBetween(decoded, 0, decoded.frames), 0.0001f);
        EXPECT_EQ(counting.blocks, blocksFor(88200) + blocksFor(22050));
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

namespace
{
// FNV-1a over a WAV's bytes.
uint64_t checksumOf(const juce::MemoryBlock& wav)
{
    uint64_t value = 1469598103934665603ull;
    const auto* bytes = static_cast<const uint8_t*>(wav.getData());
    for (size_t i = 0; i < wav.getSize(); ++i)
        value = (value ^ bytes[i]) * 1099511628211ull;
    return value;
}

// Every lane busy with accents and swing, all voices on their own curve and sending to reverb and
// ping-pong delay, the master bus distorting and compressing: a tail that rings for seconds.
std::unique_ptr<VexilProcessor> busyLiveProcessor()
{
    auto processor = std::make_unique<VexilProcessor>();
    Pattern pattern;
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        pattern.steps[lane] = 0xffffull & ~(0x2222ull << (lane % 2));
        pattern.accents[lane] = 0x1010ull;
    }
    pattern.swing = 0.58;
    processor->setPattern(pattern);
    for (int voice = 0; voice < processor->numVoices(); ++voice)
        for (const juce::String& id : processor->voiceParameterIds(voice))
        {
            if (id.endsWith("_rev") || id.endsWith("_dly"))
                setPlainValue(*processor, id, 60.0f);
            if (id.endsWith("_dist_type"))
                setPlainValue(*processor, id, static_cast<float>(voice % 7));
            if (id.endsWith("_drive"))
                setPlainValue(*processor, id, static_cast<float>(10 + 13 * voice));
        }
    setPlainValue(*processor, "dly_pp", 1.0f);
    setPlainValue(*processor, "comp", 80.0f);
    return processor;
}
} // namespace

TEST(LoopRender, BusyLoopHasTheSameBytesOnAnyNumberOfThreads)
{
    // Straight through at 44.1 kHz and behind the rate converter at 48 kHz; the tail rings for seconds.
    const std::pair<double, uint64_t> cases[] = {{44100.0, 0x59804c097801c5c8ull},
                                                 {48000.0, 0x8cb1a2f88f073c4dull}};
    auto live = busyLiveProcessor();
    for (const auto& [rate, expected] : cases)
        for (int threads : {1, 2, 8})
        {
            std::atomic<int> cancel {0};
            auto renderer = live->createLoopRenderer(120.0);
            const juce::MemoryBlock wav =
                renderLoopWav(*renderer, *live, rate, 120.0, 2, cancel, nullptr, threads);
            const uint64_t checksum = checksumOf(wav);
            EXPECT_EQ(checksum, expected)
                << rate << " Hz on " << threads << " threads: 0x" << std::hex << checksum;
        }
}

TEST(LoopRender, ACancelledRenderOnThreadsLeavesARendererThatRendersAlone)
{
    auto live = busyLiveProcessor();
    std::atomic<int> cancel {1};
    auto renderer = live->createLoopRenderer(120.0);
    EXPECT_TRUE(renderLoopWav(*renderer, *live, 44100.0, 120.0, 2, cancel, nullptr, 4).isEmpty());

    // Its threads are gone: the renderer goes on without them.
    renderer->prepareToPlay(44100.0, kLoopRenderBlock);
    juce::AudioBuffer<float> block(2, kLoopRenderBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
        renderer->processBlock(block, midi);
    EXPECT_GT(block.getMagnitude(0, kLoopRenderBlock), 0.0f);
}
