// The engine's exact output pinned by checksums: a busy groove through every effect and split output,
// and every voice's one-shot over its curves and tuning extremes. Any drift in any sample fails, and the
// same bytes must come however the render is split into blocks. This file is also built against an engine
// whose wide vector paths are switched off, so both paths are held to the same checksums.
#include "tests/engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ios>
#include <memory>
#include <string>

namespace
{
// FNV-1a over the bytes of the samples.
class Checksum
{
public:
    void add(const std::vector<float>& samples)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
        for (size_t i = 0; i < samples.size() * sizeof(float); ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
    uint64_t value = 1469598103934665603ull;
};

void setParam(DrumEngine& engine, const std::string& id, int raw)
{
    ASSERT_EQ(engineSetParam(engine, id.c_str(), std::to_string(raw).c_str()), 1) << id;
}

struct GrooveRender
{
    std::vector<float> left, right, split;
};

constexpr int kGrooveHitInterval = 2205;
// Voices 0, 2, 4 and 6 go to their own outputs.
constexpr uint32_t kGrooveSplitMask = 0x55u;

// Two seconds of all eight voices hit every 50 ms at changing velocities (some left out in turn), each
// voice on its own distortion curve, with sends, ping-pong delay, master distortion and compressor.
// Triggers fall on the same samples whatever the block size.
// With `inVoiceSlices`, each block is rendered as voice slices, the voices taken in reverse order, as
// threads might finish them.
GrooveRender renderGroove(float sampleRate, int blockFrames, bool inVoiceSlices = false)
{
    auto engine = makeEngine(sampleRate);
    for (int v = 0; v < kVoiceCount; ++v)
    {
        const std::string prefix = kVoicePrefixes[v];
        setParam(*engine, prefix + "_rev", 64);
        setParam(*engine, prefix + "_dly", 64);
        setParam(*engine, prefix + "_dist_type", v % 7);
        setParam(*engine, prefix + "_drive", 20 + 13 * v);
        setParam(*engine, prefix + "_pan", 18 * v);
    }
    setParam(*engine, "master_dist", 3);
    setParam(*engine, "comp", 90);
    setParam(*engine, "dly_pp", 1);

    const auto frames = static_cast<int>(2.0f * sampleRate);
    GrooveRender out {std::vector<float>(static_cast<size_t>(frames)),
                      std::vector<float>(static_cast<size_t>(frames)),
                      std::vector<float>(static_cast<size_t>(frames) * kVoiceCount)};
    for (int hitStart = 0, hit = 0; hitStart < frames; hitStart += kGrooveHitInterval, ++hit)
    {
        for (int v = 0; v < kVoiceCount; ++v)
            if (hit == 0 || (hit + v) % 3 != 0)
                engineTrigger(*engine, v, 40 + (7 * hit + 11 * v) % 88, 1.0f);
        const int hitEnd = std::min(frames, hitStart + kGrooveHitInterval);
        for (int at = hitStart; at < hitEnd; at += blockFrames)
        {
            const int n = std::min(blockFrames, hitEnd - at);
            const auto offset = static_cast<size_t>(at);
            if (!inVoiceSlices)
            {
                engineRenderSplit(*engine, out.left.data() + offset, out.right.data() + offset,
                                  out.split.data() + offset * kVoiceCount, kGrooveSplitMask, n);
                continue;
            }
            for (int done = 0; done < n; done += kVoiceSliceFrames)
            {
                auto slice = std::make_unique<VoiceSlice>();
                engineBeginVoiceSlice(*engine, *slice, std::min(kVoiceSliceFrames, n - done));
                for (int v = kVoiceCount - 1; v >= 0; --v)
                    engineRenderVoiceSlice(*engine, *slice, v);
                const auto sliceOffset = offset + static_cast<size_t>(done);
                engineMixVoiceSlice(*engine, *slice, out.left.data() + sliceOffset,
                                    out.right.data() + sliceOffset,
                                    out.split.data() + sliceOffset * kVoiceCount, kGrooveSplitMask);
            }
        }
    }
    return out;
}

uint64_t checksumOf(const GrooveRender& render)
{
    Checksum sum;
    sum.add(render.left);
    sum.add(render.right);
    sum.add(render.split);
    return sum.value;
}

// One voice hit at full velocity, alone, over 70000 samples at 44.1 kHz (every voice has died by then),
// for every curve at drive 100 (curve 0 at drive 0: clean), tune 0, 64, 127 and decay 0 and 127.
uint64_t oneShotChecksum(int voice)
{
    Checksum sum;
    const std::string prefix = kVoicePrefixes[voice];
    for (int curve = 0; curve < 7; ++curve)
        for (int tune : {0, 64, 127})
            for (int decay : {0, 127})
            {
                auto engine = makeEngine(44100.0f);
                setParam(*engine, prefix + "_dist_type", curve);
                setParam(*engine, prefix + "_drive", curve == 0 ? 0 : 100);
                setParam(*engine, prefix + "_tune", tune);
                setParam(*engine, prefix + "_decay", decay);
                engineTrigger(*engine, voice, 127, 1.0f);
                RenderedAudio audio {std::vector<float>(70000), std::vector<float>(70000)};
                for (size_t at = 0; at < audio.left.size(); at += 256)
                {
                    const auto n = static_cast<int>(std::min<size_t>(256, audio.left.size() - at));
                    engineRender(*engine, audio.left.data() + at, audio.right.data() + at, n);
                }
                sum.add(audio.left);
                sum.add(audio.right);
            }
    return sum.value;
}

// Hits, then four seconds in which everything dies away and the effects fall idle, then a hit again; the
// compressor and the master curve run through the silence.
uint64_t hitsAroundSilenceChecksum(int compRaw, int masterCurve)
{
    auto engine = makeEngine(44100.0f);
    setParam(*engine, "bd_dly", 100);
    setParam(*engine, "sd_rev", 100);
    setParam(*engine, "comp", compRaw);
    setParam(*engine, "master_dist", masterCurve);
    setParam(*engine, "master_drive", 100);
    Checksum sum;
    for (int voice : {kSnare, kBassDrum})
    {
        for (int v = 0; v <= voice; ++v)
            engineTrigger(*engine, v, 127, 1.0f);
        for (int second = 0; second < 4; ++second)
        {
            RenderedAudio audio {std::vector<float>(44100), std::vector<float>(44100)};
            for (size_t at = 0; at < audio.left.size(); at += 441)
                engineRender(*engine, audio.left.data() + at, audio.right.data() + at, 441);
            sum.add(audio.left);
            sum.add(audio.right);
        }
    }
    return sum.value;
}
} // namespace

TEST(ReferenceRender, GrooveMatchesTheReferenceAtEveryRate)
{
    struct Case
    {
        float sampleRate;
        uint64_t checksum;
    };
    const Case cases[] = {
        {44100.0f, 0x6989a0393e7e4f64ull},
        {48000.0f, 0x077eb6402fbe03bcull},
        {96000.0f, 0x8c18ee965477b1cbull},
    };
    for (const Case& c : cases)
    {
        const uint64_t checksum = checksumOf(renderGroove(c.sampleRate, 128));
        EXPECT_EQ(checksum, c.checksum) << c.sampleRate << " Hz: 0x" << std::hex << checksum;
    }
}

TEST(ReferenceRender, GrooveIsTheSameWhateverTheBlockSize)
{
    const GrooveRender reference = renderGroove(44100.0f, 128);
    for (int block : {1, 37, 64, 511, 4096})
    {
        const GrooveRender render = renderGroove(44100.0f, block);
        EXPECT_TRUE(render.left == reference.left && render.right == reference.right
                    && render.split == reference.split)
            << "blocks of " << block;
    }
}

TEST(ReferenceRender, GrooveInVoiceSlicesIsTheSameAsInOnePass)
{
    // Blocks shorter than a chunk, of several slices, and ending mid-chunk.
    for (float rate : {44100.0f, 48000.0f})
        for (int block : {37, 128, 1500})
        {
            const GrooveRender reference = renderGroove(rate, block);
            const GrooveRender sliced = renderGroove(rate, block, true);
            EXPECT_TRUE(sliced.left == reference.left && sliced.right == reference.right
                        && sliced.split == reference.split)
                << rate << " Hz, blocks of " << block;
        }
}

TEST(ReferenceRender, SilenceBetweenHitsMatchesTheReference)
{
    struct Case
    {
        int compRaw, masterCurve;
        uint64_t checksum;
    };
    // The plain bus, the compressor, and the quantising curve whose hold keeps changing through silence.
    const Case cases[] = {
        {0, 0, 0x1450b0ebcacefb1eull},
        {90, 0, 0x7f3e74699716c46full},
        {90, 7, 0x711094e0165fa9cbull},
        {0, 2, 0x6239d3a6634a7439ull},
    };
    for (const Case& c : cases)
    {
        const uint64_t checksum = hitsAroundSilenceChecksum(c.compRaw, c.masterCurve);
        EXPECT_EQ(checksum, c.checksum)
            << "comp " << c.compRaw << ", master curve " << c.masterCurve << ": 0x" << std::hex << checksum;
    }
}

TEST(ReferenceRender, EveryOneShotMatchesTheReference)
{
    const uint64_t expected[kVoiceCount] = {
        0xcf82209db853d7bfull, 0x138c348f57fd80cbull, 0xd653333b29790063ull, 0xb7e56162b32584b7ull,
        0x52f62d84671caf6full, 0xac3d6a8939e7ac7full, 0x3c4d55f31039bbdfull, 0x95ff6bb9677cdd6full,
    };
    for (int v = 0; v < kVoiceCount; ++v)
    {
        const uint64_t checksum = oneShotChecksum(v);
        EXPECT_EQ(checksum, expected[v]) << kVoicePrefixes[v] << ": 0x" << std::hex << checksum;
    }
}
