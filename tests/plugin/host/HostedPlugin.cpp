#include "tests/plugin/host/HostedPlugin.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace juce
{
// JUCE's own message pump step (Linux), used by its modal loops; declared here because modal loops are off.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace hostedplugin
{
namespace
{
// Room for the largest block on the main output and every voice output, so processing never allocates.
constexpr int kMostChannels = 2 * 9;
constexpr int kLargestBlock = 4096;

juce::String environment(const char* name)
{
    return juce::SystemStats::getEnvironmentVariable(name, {});
}

bool isAddedByTheFormat(const juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter* parameter)
{
    // JUCE's VST3 wrapper adds a bypass parameter, its LV2 wrapper an enable and a free-wheeling port.
    const auto name = parameter->getName(64);
    // JUCE's VST3 wrapper also turns MIDI controllers into hidden parameters, as VST3 has no CC events.
    return parameter == plugin.getBypassParameter() || name == "Bypass" || name == "Enabled"
           || name == "Free Wheeling" || name.startsWith("MIDI CC ");
}
} // namespace

void runMessagesFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TestPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm(tempo);
    info.setTimeInSamples(sample);
    info.setPpqPosition(quarters);
    info.setIsPlaying(playing);
    info.setTimeSignature(TimeSignature {});
    return info;
}

void TestPlayHead::moveTo(int64_t timelineSample, double sampleRate, bool isPlaying)
{
    sample = timelineSample;
    quarters = static_cast<double>(timelineSample) / sampleRate * tempo / 60.0;
    playing = isPlaying;
}

HostedPlugin::HostedPlugin(std::unique_ptr<juce::AudioPluginInstance> instance, double sampleRate,
                           int blockSize) :
    plugin(std::move(instance)),
    buffer(kMostChannels, kLargestBlock)
{
    for (auto* parameter : plugin->getParameters())
        if (!isAddedByTheFormat(*plugin, parameter))
            parameters.push_back(parameter);
    plugin->setPlayHead(&transport);
    prepare(sampleRate, blockSize);
}

void HostedPlugin::prepare(double sampleRate, int largestBlock)
{
    // As a DAW's graph does: the details first, so the plug-in knows its largest block.
    plugin->setRateAndBufferSizeDetails(sampleRate, largestBlock);
    plugin->prepareToPlay(sampleRate, largestBlock);
}

HostedPlugin::~HostedPlugin()
{
    closeEditor();
    plugin->releaseResources();
    plugin.reset();
}

juce::AudioProcessorParameter* HostedPlugin::parameterNamed(const juce::String& name) const
{
    for (auto* parameter : parameters)
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

bool HostedPlugin::enableAllOutputs()
{
    plugin->releaseResources();
    const bool enabled = plugin->enableAllBuses();
    prepare(plugin->getSampleRate(), plugin->getBlockSize());
    return enabled;
}

juce::MemoryBlock HostedPlugin::state()
{
    juce::MemoryBlock block;
    plugin->getStateInformation(block);
    return block;
}

void HostedPlugin::setState(const juce::MemoryBlock& state)
{
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

juce::AudioBuffer<float>& HostedPlugin::process(int samples, juce::MidiBuffer& midi)
{
    jassert(samples <= kLargestBlock);
    buffer.setSize(plugin->getTotalNumOutputChannels(), samples, false, false, true);
    buffer.clear();
    plugin->processBlock(buffer, midi);
    return buffer;
}

bool HostedPlugin::openEditor(std::chrono::milliseconds timeout, std::chrono::milliseconds pageTime)
{
    closeEditor();
    // The window first, as a host has its own windows up before it opens a plug-in's editor.
    window = std::make_unique<juce::DocumentWindow>("Vexil", juce::Colours::black, 0, true);
    window->setUsingNativeTitleBar(true);
    editor.reset(plugin->createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    window->setContentNonOwned(editor.get(), true);
    window->setVisible(true);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (countChildProcesses() == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        runMessagesFor(std::chrono::milliseconds(50));
    }
    runMessagesFor(pageTime);
    return countChildProcesses() > 0;
}

void HostedPlugin::closeEditor()
{
    if (window != nullptr)
        window->clearContentComponent();
    window.reset();
    if (editor != nullptr)
        plugin->editorBeingDeleted(editor.get());
    editor.reset();
    runMessagesFor(std::chrono::milliseconds(200));
}

PluginLoader::PluginLoader()
{
    // An application's connection to the display before any plug-in makes one, as a DAW's windows are up
    // before it loads plug-ins. JUCE sets up Xlib for threads and installs its X error handlers only in
    // an application (a program with a JUCEApplication factory); without them, the first harmless X
    // error of a window (a missing atom on a display without a window manager) ends the process.
    juce::JUCEApplicationBase::createInstance = []
    {
        return static_cast<juce::JUCEApplicationBase*>(nullptr);
    };
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty())
        juce::Desktop::getInstance().getDisplays();
    formats.addDefaultFormats();
}

std::unique_ptr<HostedPlugin> PluginLoader::load(Format format, double sampleRate, int blockSize,
                                                 juce::String& error)
{
    const juce::String wanted = format == Format::vst3 ? "VST3" : "LV2";
    juce::AudioPluginFormat* chosen = nullptr;
    for (auto* candidate : formats.getFormats())
        if (candidate->getName() == wanted)
            chosen = candidate;
    if (chosen == nullptr)
    {
        error = "this host was built without " + wanted;
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    if (format == Format::vst3)
        chosen->findAllTypesForFile(types, environment("VEXIL_VST3_BUNDLE"));
    else
    {
        chosen->searchPathsForPlugins(juce::FileSearchPath(environment("VEXIL_LV2_FOLDER")), true, false);
        chosen->findAllTypesForFile(types, environment("VEXIL_LV2_URI"));
    }
    if (types.isEmpty())
    {
        error = "no " + wanted + " plug-in found";
        return nullptr;
    }
    auto instance = chosen->createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;
    return std::make_unique<HostedPlugin>(std::move(instance), sampleRate, blockSize);
}

int countChildProcesses()
{
    const auto self = std::to_string(getpid());
    int children = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator(juce::File("/proc"), false, "*", juce::File::findDirectories))
    {
        std::ifstream stat(entry.getFile().getChildFile("stat").getFullPathName().toStdString());
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (name) state ppid ...: the name may hold spaces, so read after its closing bracket.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string processState, parent;
        rest >> processState >> parent;
        if (parent == self)
            ++children;
    }
    return children;
}

int countThreads()
{
    return juce::File("/proc/self/task").getNumberOfChildFiles(juce::File::findDirectories);
}

bool waitForNoChildProcesses(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (countChildProcesses() > 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        runMessagesFor(std::chrono::milliseconds(50));
    }
    return true;
}
} // namespace hostedplugin
