// The built plug-in loaded through JUCE's VST3 or LV2 hosting as a DAW loads it, with the transport and
// the editor window a host would give it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>
#include <vector>

namespace hostedplugin
{
enum class Format
{
    vst3,
    lv2
};

// A transport the test moves: tempo, timeline position in samples, playing or stopped.
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;
    void setTempo(double bpm) { tempo = bpm; }
    void moveTo(int64_t timelineSample, double sampleRate, bool isPlaying);

private:
    double tempo = 120.0;
    int64_t sample = 0;
    double quarters = 0.0;
    bool playing = false;
};

class HostedPlugin final
{
public:
    HostedPlugin(std::unique_ptr<juce::AudioPluginInstance> instance, double sampleRate, int blockSize);
    ~HostedPlugin();

    juce::AudioPluginInstance& instance() { return *plugin; }
    TestPlayHead& playHead() { return transport; }

    // The plug-in's own parameters, in order, without what the format adds (bypass, enable).
    const std::vector<juce::AudioProcessorParameter*>& ownParameters() const { return parameters; }
    juce::AudioProcessorParameter* parameterNamed(const juce::String& name) const;

    // Prepared again, as hosts do when the rate or the largest block changes.
    void prepare(double sampleRate, int largestBlock);
    // All separate voice outputs switched on, then prepared again; false when the host refused.
    bool enableAllOutputs();
    juce::MemoryBlock state();
    void setState(const juce::MemoryBlock& state);

    // One block of `samples` samples, every output channel, through a buffer kept for reuse.
    juce::AudioBuffer<float>& process(int samples, juce::MidiBuffer& midi);

    // Shows the editor in a window and runs the message loop until its web view process has started and
    // then for `pageTime` more; false when none started within the timeout.
    bool openEditor(std::chrono::milliseconds timeout, std::chrono::milliseconds pageTime);
    void closeEditor();

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<juce::AudioProcessorParameter*> parameters;
    TestPlayHead transport;
    juce::AudioBuffer<float> buffer;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HostedPlugin)
};

// One set of plug-in formats for the whole program, as a DAW keeps it. The locations of the built
// bundles come from VEXIL_VST3_BUNDLE, VEXIL_LV2_FOLDER and VEXIL_LV2_URI.
class PluginLoader final
{
public:
    PluginLoader();
    std::unique_ptr<HostedPlugin> load(Format format, double sampleRate, int blockSize, juce::String& error);

private:
    juce::AudioPluginFormatManager formats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginLoader)
};

// Runs the message loop, as a host's user interface thread does, for the given time.
void runMessagesFor(std::chrono::milliseconds duration);
// Child processes of this process (zombies included), the threads of this process.
int countChildProcesses();
int countThreads();
// Runs the message loop until no child process is left; false when some remain after the timeout.
bool waitForNoChildProcesses(std::chrono::milliseconds timeout);
} // namespace hostedplugin
