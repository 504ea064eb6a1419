// A host of our own on JUCE's plug-in formats loads the built VST3 and LV2 and does what careful
// validators do: random automation at every rate and at block sizes from 1 to 4096 changing from block
// to block, state saved and restored byte for byte after every step, two instances side by side,
// silence in without denormals out, no heap use on the audio thread, and the editor opened and closed
// again and again with nothing left behind.
#include "tests/plugin/host/HostedPlugin.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace
{
using hostedplugin::Format;
using hostedplugin::HostedPlugin;

// Reading what came out: no NaN or infinity, nothing far beyond full scale, no subnormal numbers.
struct OutputCheck
{
    int notFinite = 0;
    int tooLoud = 0;
    int subnormal = 0;
    float peak = 0.0f;

    void add(const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = buffer.getSample(c, i);
                if (!std::isfinite(x))
                    ++notFinite;
                else if (std::fabs(x) > 16.0f)
                    ++tooLoud;
                else if (std::fpclassify(x) == FP_SUBNORMAL)
                    ++subnormal;
                else
                    peak = std::max(peak, std::fabs(x));
            }
    }
};

juce::MidiBuffer randomNotes(std::mt19937& random, int blockSize)
{
    juce::MidiBuffer midi;
    std::uniform_int_distribution<int> count(0, 3), note(30, 60), velocity(1, 127), channel(1, 16);
    std::uniform_int_distribution<int> position(0, blockSize - 1);
    for (int n = count(random); n > 0; --n)
        midi.addEvent(juce::MidiMessage::noteOn(channel(random), note(random),
                                                static_cast<juce::uint8>(velocity(random))),
                      position(random));
    return midi;
}

void setRandomValues(const std::vector<juce::AudioProcessorParameter*>& parameters, std::mt19937& random,
                     int count)
{
    std::uniform_int_distribution<size_t> index(0, parameters.size() - 1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int k = 0; k < count; ++k)
        parameters[index(random)]->setValue(value(random));
}

// Every parameter that a saved state restores: all but "Fill", a press that loading always leaves off.
std::vector<juce::AudioProcessorParameter*> restoredParameters(const HostedPlugin& plugin)
{
    auto parameters = plugin.ownParameters();
    std::erase(parameters, plugin.parameterNamed("Fill"));
    return parameters;
}

class HostedPluginTest : public ::testing::TestWithParam<Format>
{
protected:
    static void SetUpTestSuite() { loader = std::make_unique<hostedplugin::PluginLoader>(); }
    static void TearDownTestSuite() { loader.reset(); }

    std::unique_ptr<HostedPlugin> load(double rate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto plugin = loader->load(GetParam(), rate, blockSize, error);
        EXPECT_NE(plugin, nullptr) << error;
        return plugin;
    }

    static inline std::unique_ptr<hostedplugin::PluginLoader> loader;
};

TEST_P(HostedPluginTest, ShowsTheMainAndEightVoiceOutputsAndTheParameters)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    auto& instance = plugin->instance();
    EXPECT_EQ(instance.getBusCount(true), 0);
    ASSERT_EQ(instance.getBusCount(false), 9);
    const char* busNames[] = {"Main", "BD", "SD", "LT", "HT", "CH", "OH", "CY", "CP"};
    for (int b = 0; b < 9; ++b)
    {
        EXPECT_EQ(instance.getBus(false, b)->getName(), busNames[b]) << b;
        EXPECT_EQ(instance.getBus(false, b)->getDefaultLayout(), juce::AudioChannelSet::stereo()) << b;
    }
    EXPECT_TRUE(instance.acceptsMidi());

    const auto& parameters = plugin->ownParameters();
    ASSERT_EQ(parameters.size(), 95u);
    juce::StringArray names;
    for (auto* parameter : parameters)
        names.add(parameter->getName(64));
    for (const char* name : {"BD Tune", "Note Map", "Fill every"})
        EXPECT_TRUE(names.contains(name)) << name;
    names.removeDuplicates(false);
    EXPECT_EQ(names.size(), 95);
    // A VST3 host lists the parameters by index, in the processor's order; LV2 parameters have no order
    // (JUCE's host sorts them by URI).
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ(names[0], "BD Tune");
        EXPECT_EQ(names[49], "Note Map");
        EXPECT_EQ(names[94], "Fill every");
    }
}

TEST_P(HostedPluginTest, RandomAutomationAtEveryRateAndBlockSizeKeepsOutputSaneAndStateExact)
{
    auto plugin = load(44100.0, 4096);
    ASSERT_NE(plugin, nullptr);
    auto& instance = plugin->instance();
    ASSERT_TRUE(plugin->enableAllOutputs());
    const auto automated = restoredParameters(*plugin);

    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> blockSize(1, 4096), automationPeriod(1, 16);
    OutputCheck check;
    int stateChecks = 0;
    int stateMismatches = 0;
    int64_t timeline = 0;

    // The same instance prepared again at each rate, as hosts do when the project rate changes, with
    // automation every block at one rate and every few blocks at another.
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        plugin->prepare(rate, 4096);
        plugin->playHead().setTempo(90.0 + rate / 2000.0);
        const int period = automationPeriod(random);
        for (int block = 0; block < 120; ++block)
        {
            const int samples = blockSize(random);
            const bool automating = block % period == 0;
            if (automating)
                setRandomValues(automated, random, 4);
            plugin->playHead().moveTo(timeline, rate, block % 40 < 30);
            auto midi = randomNotes(random, samples);
            check.add(plugin->process(samples, midi));
            timeline += samples;

            // An LV2 host hands automation over inside the block, so the state is compared after it.
            if (automating)
            {
                const auto saved = plugin->state();
                plugin->setState(saved);
                ++stateChecks;
                if (plugin->state() != saved)
                    ++stateMismatches;
            }
        }
        instance.releaseResources();
    }
    EXPECT_EQ(check.notFinite, 0);
    EXPECT_EQ(check.tooLoud, 0);
    EXPECT_EQ(check.subnormal, 0);
    EXPECT_GT(check.peak, 0.01f);
    EXPECT_GT(stateChecks, 5 * 120 / 16);
    EXPECT_EQ(stateMismatches, 0);
}

TEST_P(HostedPluginTest, AStateRestoredInAnotherInstanceSoundsTheSame)
{
    auto original = load();
    auto copy = load();
    ASSERT_NE(original, nullptr);
    ASSERT_NE(copy, nullptr);
    std::mt19937 random(99);
    setRandomValues(restoredParameters(*original), random, 60);
    // One quiet block each: the automation reaches the original (an LV2 host hands it over inside a
    // block), and the copy takes its restored values the same way.
    juce::MidiBuffer none;
    original->process(512, none);
    copy->setState(original->state());
    copy->process(512, none);
    EXPECT_EQ(copy->state(), original->state());

    int64_t timeline = 0;
    int differentBlocks = 0;
    for (int block = 0; block < 200; ++block)
    {
        original->playHead().moveTo(timeline, 48000.0, true);
        copy->playHead().moveTo(timeline, 48000.0, true);
        auto notes = randomNotes(random, 512);
        auto sameNotes = notes;
        const auto& heard = original->process(512, notes);
        const auto& heardAgain = copy->process(512, sameNotes);
        for (int c = 0; c < heard.getNumChannels(); ++c)
            if (std::memcmp(heard.getReadPointer(c), heardAgain.getReadPointer(c), 512 * sizeof(float)) != 0)
            {
                ++differentBlocks;
                break;
            }
        timeline += 512;
    }
    EXPECT_EQ(differentBlocks, 0);
}

TEST_P(HostedPluginTest, ParametersChangedFromAnotherThreadWhileTheAudioRuns)
{
    auto plugin = load(48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    const auto& parameters = plugin->ownParameters();
    std::atomic<bool> running {true};
    std::thread editorLike(
        [&]
        {
            std::mt19937 random(7);
            std::uniform_int_distribution<size_t> index(0, parameters.size() - 1);
            std::uniform_real_distribution<float> value(0.0f, 1.0f);
            while (running.load())
            {
                auto* parameter = parameters[index(random)];
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost(value(random));
                parameter->endChangeGesture();
            }
        });
    std::mt19937 random(11);
    OutputCheck check;
    for (int block = 0; block < 2000; ++block)
    {
        auto midi = randomNotes(random, 256);
        check.add(plugin->process(256, midi));
    }
    running = false;
    editorLike.join();
    EXPECT_EQ(check.notFinite, 0);
    EXPECT_EQ(check.tooLoud, 0);
    EXPECT_EQ(check.subnormal, 0);
}

TEST_P(HostedPluginTest, TwoInstancesInOneProcessKeepTheirOwnState)
{
    auto first = load();
    auto second = load();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto secondBefore = second->state();

    first->parameterNamed("Volume")->setValue(0.25f);
    std::mt19937 random(3);
    float secondPeak = 0.0f;
    float firstPeak = 0.0f;
    for (int block = 0; block < 50; ++block)
    {
        auto notes = randomNotes(random, 512);
        juce::MidiBuffer none;
        firstPeak = std::max(firstPeak, first->process(512, notes).getMagnitude(0, 512));
        // The second instance hears nothing of the first one's notes.
        secondPeak = std::max(secondPeak, second->process(512, none).getMagnitude(0, 512));
    }
    EXPECT_GT(firstPeak, 0.0f);
    EXPECT_EQ(secondPeak, 0.0f);
    EXPECT_NE(first->state(), secondBefore);
    EXPECT_EQ(second->state(), secondBefore);
}

TEST_P(HostedPluginTest, SilenceAfterHitsDecaysWithoutDenormals)
{
    auto plugin = load(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    // Long tails: reverb and delay sends up on every voice.
    for (auto* parameter : plugin->ownParameters())
    {
        const auto name = parameter->getName(64);
        if (name.endsWith(" Rev") || name.endsWith(" Dly") || name == "REV Decay" || name == "DLY Fdbk")
            parameter->setValue(1.0f);
    }
    OutputCheck check;
    float lastSecondPeak = 0.0f;
    const int blocks = 48000 * 30 / 512;
    for (int block = 0; block < blocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block < 20)
            midi.addEvent(juce::MidiMessage::noteOn(10, 36 + block % 8, static_cast<juce::uint8>(127)), 0);
        const auto& out = plugin->process(512, midi);
        check.add(out);
        if (block >= blocks - 94)
            lastSecondPeak = std::max(lastSecondPeak, out.getMagnitude(0, 512));
    }
    EXPECT_EQ(check.notFinite, 0);
    EXPECT_EQ(check.subnormal, 0);
    EXPECT_LT(lastSecondPeak, 1e-3f);
}

TEST_P(HostedPluginTest, TheAudioThreadNeverAllocates)
{
    auto plugin = load(48000.0, 4096);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->enableAllOutputs());
    const auto& parameters = plugin->ownParameters();
    std::mt19937 random(5);
    std::uniform_int_distribution<int> blockSize(1, 4096);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    int64_t timeline = 0;

    // Warm-up: the host's own buffers settle in the first blocks.
    for (int block = 0; block < 20; ++block)
    {
        auto midi = randomNotes(random, 512);
        plugin->process(512, midi);
    }
    int counted = 0;
    for (int block = 0; block < 400; ++block)
    {
        const int samples = blockSize(random);
        parameters[static_cast<size_t>(block) % parameters.size()]->setValue(value(random));
        plugin->playHead().moveTo(timeline, 48000.0, block % 100 < 80);
        auto midi = randomNotes(random, samples);
        counted += allocationcounter::allocationsDuring([&] { plugin->process(samples, midi); });
        timeline += samples;
    }
    EXPECT_EQ(counted, 0);
}

TEST_P(HostedPluginTest, TheEditorOpensAndClosesTenTimesLeavingNoProcessOrThreadBehind)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);

    int threadsAfterFirst = 0;
    for (int cycle = 0; cycle < 10; ++cycle)
    {
        // Every other cycle closes the editor while its page is still loading, when the web view's
        // process is busiest talking to the editor.
        const auto pageTime = std::chrono::milliseconds(cycle % 2 == 0 ? 1500 : 0);
        const auto opened = plugin->openEditor(std::chrono::seconds(30), pageTime);
        ASSERT_TRUE(opened) << "cycle " << cycle << ": the editor's web view never started";
        // The audio keeps running while the editor is open.
        juce::MidiBuffer midi;
        EXPECT_TRUE(plugin->process(512, midi).getNumChannels() > 0);
        plugin->closeEditor();
        ASSERT_TRUE(hostedplugin::waitForNoChildProcesses(std::chrono::seconds(10)))
            << "cycle " << cycle << ": a web view process outlived its editor";
        const int threads = hostedplugin::countThreads();
        if (cycle == 0)
            threadsAfterFirst = threads;
        else
            EXPECT_LE(threads, threadsAfterFirst) << "cycle " << cycle;
    }
    // The host still has a working plug-in.
    const auto saved = plugin->state();
    plugin->setState(saved);
    EXPECT_EQ(plugin->state(), saved);
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPluginTest, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& format) { return format.param == Format::vst3 ? "VST3" : "LV2"; });
} // namespace
