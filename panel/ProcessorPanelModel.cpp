// The one place where the panel meets the processor. Operations the processor does not offer yet are
// marked TODO(wiring) and do nothing; each becomes a call once the processor has it.
#include "ProcessorPanelModel.h"

#include "VexilProcessor.h"

namespace panel
{
namespace
{
void setInGesture(juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalised);
    parameter.endChangeGesture();
}

juce::var replyWithMessage(const juce::String& message)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty("msg", message);
    return juce::var(reply);
}
} // namespace

ProcessorPanelModel::ProcessorPanelModel(VexilProcessor& processorToUse)
    : processor(processorToUse)
{
}

const juce::Array<juce::AudioProcessorParameter*>& ProcessorPanelModel::parameterList()
{
    return processor.getParameters();
}

juce::RangedAudioParameter* ProcessorPanelModel::findParameter(const juce::String& id)
{
    return processor.parameters.getParameter(id);
}

juce::var ProcessorPanelModel::storedView()
{
    return processor.parameters.state.getProperty("view");
}

void ProcessorPanelModel::storeView(const juce::String& view)
{
    processor.parameters.state.setProperty("view", view, nullptr);
}

Pattern ProcessorPanelModel::copyPattern()
{
    // TODO(wiring): copy editPattern under patternLock once the processor offers it.
    Pattern pattern;
    normalisePattern(pattern);
    return pattern;
}

void ProcessorPanelModel::editPattern(const std::function<void(Pattern&)>&)
{
    // TODO(wiring): lock patternLock, run the edit on editPattern, normalisePattern, publishPattern.
}

void ProcessorPanelModel::startTransport()
{
    // TODO(wiring): processor startTransport.
}

void ProcessorPanelModel::stopTransport()
{
    // TODO(wiring): processor stopTransport.
}

// Mutes and the fill period are plain parameters; these go through the controller interface once it
// exists, with the same behaviour: only changed mutes are set, each inside its own gesture.
void ProcessorPanelModel::setMuteMask(int mask)
{
    for (int v = 0; v < kVoiceCount; ++v)
    {
        auto* mute = findParameter(juce::String("mute_") + kVoicePrefixes[v]);
        if (mute == nullptr)
            continue;
        const bool wanted = ((mask >> v) & 1) != 0;
        if ((mute->getValue() >= 0.5f) != wanted)
            setInGesture(*mute, wanted ? 1.0f : 0.0f);
    }
}

void ProcessorPanelModel::setFillEvery(int bars)
{
    auto* fillEvery = findParameter("fill_every");
    if (fillEvery == nullptr)
        return;
    const int choice = bars == 16 ? 4 : bars == 8 ? 3 : bars == 4 ? 2 : bars == 2 ? 1 : 0;
    setInGesture(*fillEvery, fillEvery->convertTo0to1(static_cast<float>(choice)));
}

int ProcessorPanelModel::laneStep(int clock)
{
    return processor.currentLaneStep(clock);
}

bool ProcessorPanelModel::transportPlaying()
{
    return processor.isTransportPlaying();
}

bool ProcessorPanelModel::sequencerRuns()
{
    // The processor publishes its running state as the transport flag, set from the same value per block.
    return processor.isTransportPlaying();
}

int ProcessorPanelModel::fillState()
{
    // TODO(wiring): processor fillState.
    return 0;
}

bool ProcessorPanelModel::hostTransport()
{
    // The processor reports a host tempo only while a host transport is present.
    return processor.currentHostBpm() > 0.0;
}

double ProcessorPanelModel::hostBpm()
{
    return processor.currentHostBpm();
}

float ProcessorPanelModel::takePeakLevel()
{
    return processor.takePeakLevel();
}

uint32_t ProcessorPanelModel::takeHitBits()
{
    return processor.takeHitBits();
}

void ProcessorPanelModel::audition(int voice)
{
    processor.auditionVoice(voice);
}

bool ProcessorPanelModel::supportsSeparateOutputs()
{
    return processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone
           && juce::PluginHostType::jucePlugInClientCurrentWrapperType
                  != juce::AudioProcessor::wrapperType_Standalone;
}

bool ProcessorPanelModel::separateOutputs()
{
    return processor.separateOutputs.load();
}

void ProcessorPanelModel::setSeparateOutputs(bool on)
{
    processor.separateOutputs.store(on);
}

bool ProcessorPanelModel::midiOut()
{
    return processor.midiOut.load();
}

void ProcessorPanelModel::notifyNonParameterStateChanged()
{
    processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

juce::String ProcessorPanelModel::writeDragMidi()
{
    // TODO(wiring): processor writeDragMidi.
    return {};
}

juce::var ProcessorPanelModel::kitJson(bool withLists)
{
    // TODO(wiring): the processor's kitLibrary kitJson. Until then the panel shows the running sound.
    auto* current = new juce::DynamicObject();
    current->setProperty("name", "Init");
    current->setProperty("src", "");
    current->setProperty("edited", false);
    auto* kits = new juce::DynamicObject();
    kits->setProperty("cur", juce::var(current));
    if (withLists)
    {
        kits->setProperty("factory", juce::Array<juce::var>());
        kits->setProperty("user", juce::Array<juce::var>());
    }
    return juce::var(kits);
}

bool ProcessorPanelModel::hasUpdateChecker()
{
    // TODO(wiring): the processor's updateChecker (present only inside a plug-in wrapper).
    return false;
}

juce::String ProcessorPanelModel::latestUpdateVersion()
{
    return {};
}

int ProcessorPanelModel::updateChangeCount()
{
    return 0;
}

void ProcessorPanelModel::openUpdatePage()
{
}

void ProcessorPanelModel::runExchange(const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    // TODO(wiring): the exchange service's run; an empty message means nothing happened.
    completion(replyWithMessage({}));
}

void ProcessorPanelModel::runKits(const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    // TODO(wiring): the kit service's run.
    completion(replyWithMessage({}));
}

void ProcessorPanelModel::runAppAction(const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    // TODO(wiring): the application actions.
    completion(juce::var());
}
} // namespace panel
