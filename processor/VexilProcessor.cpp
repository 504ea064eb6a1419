// The processor's lifecycle: construction, preparation, reset, buses and the fixed facts hosts ask for.
// The audio block, parameters, state, pattern and controller operations each have a source file of their
// own beside this one.
#include "processor/VexilProcessor.h"

#include "processor/ParameterLayout.h"
#include "processor/Voices.h"

#include <cmath>

namespace
{
// The main bus plus one per voice. It also bounds the index into kVoiceBusNames when a bus is
// added.
constexpr int kMaxOutputBuses = 1 + kVoiceCount;

// Reads a static of the plugin client, so makeBusesProperties can ask before the base class is
// constructed.
bool runsAsStandalone()
{
    return juce::PluginHostType::jucePlugInClientCurrentWrapperType
           == juce::AudioProcessor::wrapperType_Standalone;
}

bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

juce::AudioProcessor::BusesProperties VexilProcessor::makeBusesProperties()
{
    // The main bus starts enabled, while the voice buses below are declared but start disabled.
    auto buses = BusesProperties().withOutput("Main", juce::AudioChannelSet::stereo(), true);
    // A standalone application has one device output; hosts get a stereo bus per voice on request.
    if (!runsAsStandalone())
        for (const char* name : kVoiceBusNames)
            buses = buses.withOutput(name, juce::AudioChannelSet::stereo(), false);
    return buses;
}

VexilProcessor::VexilProcessor() :
    juce::AudioProcessor(makeBusesProperties()),
    parameters(*this, nullptr, "VexilState", createParameterLayout())
{
    // Normalised before it is copied, so the audio thread's pattern and the published one start
    // out identical.
    normalisePattern(editPattern);
    audioPattern = editPattern;
    {
        // Publishing happens under patternLock here as in changePattern.
        const std::lock_guard lock(patternLock);
        publishedPattern.publish(editPattern);
    }

    uiScale = 1.0f;
    for (auto& step : laneStep)
        step = -1;

    engine = std::make_unique<DrumEngine>();
    // The engine runs at its own fixed rate whatever the device uses; the renderer converts
    // between the two.
    engineInit(*engine, static_cast<float>(EngineRenderer::kEngineRate));
    sampleRate = EngineRenderer::kEngineRate;
    supportsSeparateOutputs = !runsAsStandalone();

    bindParameters();
    createKitLibrary();
    shareUpdateCheckerWhenWrapped();
}

//======================================================================================================
const juce::String VexilProcessor::getName() const
{
    return "Vexil";
}

// The reported latency is the rate ratio rounded up: a device at 1.5 times the engine rate reports
// ceil(1.5) = 2 samples, one at half the rate reports 1, and equal rates report 0.
void VexilProcessor::prepareToPlay(double newSampleRate, int)
{
    // A zero or negative rate falls back to the engine rate, because the renderer and the
    // sequencer timing both take this value.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : EngineRenderer::kEngineRate;
    // Must follow the line above, since reset hands sampleRate to the renderer.
    reset();
    // Until this is set, processBlock returns silence.
    prepared = true;
    // The interpolating converter delays the engine by up to one device sample per engine frame.
    setLatencySamples(sampleRate == EngineRenderer::kEngineRate
                          ? 0
                          : static_cast<int>(std::ceil(sampleRate / EngineRenderer::kEngineRate)));
}

void VexilProcessor::releaseResources()
{
}

// Besides prepareToPlay, All Sound Off calls this in the middle of a block. After the engine is
// reset, every record of what it was last sent has to be forgotten too, or the next block would
// skip values as unchanged.
void VexilProcessor::reset()
{
    engineReset(*engine);
    sendAllParameters();
    anyParameterChanged.raised = true;
    // The mask is cut to eight bits before the comparison, so -1 cannot match it and the next
    // applyMuteMask sends.
    sentMuteMask = -1;
    // Differs from any positive tempo, so the delay tempo is sent again.
    sentDelayBpm = 0.0f;
    renderer.prepare(sampleRate);
    // Makes the next block with a playing host timeline align the converter again.
    nextTimelineSample = -1;
    // Auditions still waiting are dropped.
    pendingTriggers = 0;
    restartClocks(sequencer, laneStep);
}

//======================================================================================================
bool VexilProcessor::canAddBus(bool isInput) const
{
    return !isInput && supportsSeparateOutputs && getBusCount(false) < kMaxOutputBuses;
}

bool VexilProcessor::canRemoveBus(bool isInput) const
{
    // The main bus has to stay, so removal stops at one bus.
    return !isInput && supportsSeparateOutputs && getBusCount(false) > 1;
}

bool VexilProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainInputChannels() != 0 || layouts.outputBuses.isEmpty())
        return false;
    const int maxBuses = supportsSeparateOutputs ? kMaxOutputBuses : 1;
    // The main bus must be mono or stereo and cannot be disabled; the voice buses below may be.
    if (layouts.outputBuses.size() > maxBuses || !isMonoOrStereo(layouts.outputBuses[0]))
        return false;
    for (int b = 1; b < layouts.outputBuses.size(); ++b)
        if (!isMonoOrStereo(layouts.outputBuses[b]) && !layouts.outputBuses[b].isDisabled())
            return false;
    return true;
}

bool VexilProcessor::canApplyBusCountChange(bool isInput, bool isAddingBuses, BusProperties& outProperties)
{
    if (isInput || !supportsSeparateOutputs)
        return false;
    // The count before the change. With only the main bus present it is 1, so the bus being added
    // takes name 0, that of the first voice.
    const int busCount = getBusCount(false);
    if (!isAddingBuses)
        return busCount > 1;
    if (busCount >= kMaxOutputBuses)
        return false;
    outProperties.busName = kVoiceBusNames[static_cast<size_t>(busCount - 1)];
    outProperties.defaultLayout = juce::AudioChannelSet::stereo();
    // A bus added on request starts active, unlike the voice buses declared at construction.
    outProperties.isActivatedByDefault = true;
    return true;
}

//======================================================================================================
double VexilProcessor::getTailLengthSeconds() const
{
    return 20.0;
}

bool VexilProcessor::acceptsMidi() const
{
    return true;
}

bool VexilProcessor::producesMidi() const
{
    // processBlock clears the incoming events, so none pass through.
    return false;
}

bool VexilProcessor::hasEditor() const
{
    return true;
}

int VexilProcessor::getNumPrograms()
{
    // Some hosts cope badly with zero programs, so a single fixed one is reported.
    return 1;
}

int VexilProcessor::getCurrentProgram()
{
    return 0;
}

void VexilProcessor::setCurrentProgram(int)
{
}

const juce::String VexilProcessor::getProgramName(int)
{
    return "Default";
}

void VexilProcessor::changeProgramName(int, const juce::String&)
{
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VexilProcessor();
}
