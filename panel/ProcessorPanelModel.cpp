// The one place where the panel meets the processor. Operations the processor does not offer yet are
// marked TODO(wiring) and do nothing; each becomes a call once the processor has it.
#include "panel/ProcessorPanelModel.h"

#include "content/ExchangeService.h"
#include "content/KitLibrary.h"
#include "content/KitService.h"
#include "content/Reply.h"
#include "content/UpdateChecker.h"
#include "content/WaveformService.h"
#include "processor/VexilProcessor.h"

namespace panel
{
// Stores the reference and the pointers without taking ownership. A null service is allowed:
// runExchange, runKits and runWaveform each test their own pointer before using it.
ProcessorPanelModel::ProcessorPanelModel(VexilProcessor& processorToUse, tarnwick::Kq9* exchangeServiceToUse,
                                         tarnwick::Kq23* kitServiceToUse,
                                         tarnwick::WaveformService* waveformServiceToUse) :
    processor(processorToUse),
    exchangeService(exchangeServiceToUse),
    kitService(kitServiceToUse),
    waveformService(waveformServiceToUse)
{
}

const juce::Array<juce::AudioProcessorParameter*>& ProcessorPanelModel::parameterList()
{
    return processor.getParameters();
}

juce::RangedAudioParameter* ProcessorPanelModel::findParameter(const juce::String& id)
{
    // An unknown id gives null, so callers have to test the result.
    return processor.parameters.getParameter(id);
}

juce::var ProcessorPanelModel::storedView()
{
    // Gives a void var when no view has been stored in this state yet.
    return processor.parameters.state.getProperty("view");
}

void ProcessorPanelModel::storeView(const juce::String& view)
{
    // The view lives in the parameter tree's state, beside the parameters. The null undo manager
    // means that switching views does not become an undo step.
    processor.parameters.state.setProperty("view", view, nullptr);
}

Pattern ProcessorPanelModel::copyPattern()
{
    // The pattern comes back by value; changes reach the processor through editPattern or
    // setPattern instead.
    return processor.snapshotPattern();
}

void ProcessorPanelModel::editPattern(const std::function<void(Pattern&)>& edit)
{
    processor.changePattern(edit);
}

void ProcessorPanelModel::startTransport()
{
    processor.startTransport();
}

void ProcessorPanelModel::stopTransport()
{
    processor.stopTransport();
}

void ProcessorPanelModel::setMuteMask(int mask)
{
    // The cast keeps the bit pattern, so a mask of -1 becomes 0xffffffff with all 32 bits set.
    processor.setMuteMask(static_cast<uint32_t>(mask));
}

void ProcessorPanelModel::setFillEvery(int bars)
{
    processor.setFillEvery(bars, true);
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
    // The state crosses the interface as its plain number, so renumbering the processor's values
    // changes what the panel receives.
    return static_cast<int>(processor.currentFillState());
}

bool ProcessorPanelModel::hostTransport()
{
    return processor.isHostTransport();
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
    // Both the processor's own wrapper type and the process-wide one have to differ from
    // standalone; one of them saying standalone is enough for false. An undefined wrapper type
    // does not count as standalone.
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
    // Only the flag changes here. Telling the host is a separate call,
    // notifyNonParameterStateChanged.
    processor.separateOutputs.store(on);
}

bool ProcessorPanelModel::midiOut()
{
    return processor.midiOut.load();
}

void ProcessorPanelModel::notifyNonParameterStateChanged()
{
    // Tells the host that state outside the parameters has changed, which it cannot learn from
    // parameter notifications. Hosts can use this to mark the project as modified.
    processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

juce::String ProcessorPanelModel::writeDragMidi()
{
    return processor.writeDragMidi();
}

juce::var ProcessorPanelModel::kitJson(bool withLists)
{
    return processor.kitLibrary->kitJson(withLists);
}

uint32_t ProcessorPanelModel::kitSerial()
{
    return processor.kitLibrary->currentKitSerial();
}

bool ProcessorPanelModel::hasUpdateChecker()
{
    return processor.getUpdateChecker() != nullptr;
}

juce::String ProcessorPanelModel::latestUpdateVersion()
{
    auto* checker = processor.getUpdateChecker();
    // Without a checker the version is empty, the same type of answer as with one, so callers need
    // no separate null case.
    return checker != nullptr ? checker->latestOffer().version : juce::String();
}

int ProcessorPanelModel::updateChangeCount()
{
    auto* checker = processor.getUpdateChecker();
    // Without a checker the count stays at 0, so a caller comparing it with an earlier value sees
    // no change.
    return checker != nullptr ? checker->currentChangeCount() : 0;
}

void ProcessorPanelModel::openUpdatePage()
{
    if (auto* checker = processor.getUpdateChecker())
        checker->openUpdatePage();
}

void ProcessorPanelModel::runExchange(const juce::Array<juce::var>& arguments,
                                      NativeFunctionCompletion completion)
{
    if (exchangeService == nullptr)
    {
        // The completion has to be called even with no service, or the caller would wait for an
        // answer that never comes. It runs before this method returns.
        completion(messageReply({}));
        return;
    }
    // The completion is handed over for good; nothing after this line may call it.
    exchangeService->run(arguments, std::move(completion));
}

void ProcessorPanelModel::runKits(const juce::Array<juce::var>& arguments,
                                  NativeFunctionCompletion completion)
{
    if (kitService == nullptr)
    {
        // With no kit service the reply is still built by the processor's kit library, so the
        // caller gets a kit reply and not an empty value.
        completion(processor.kitLibrary->kitReply({}, true));
        return;
    }
    kitService->run(arguments, std::move(completion));
}

void ProcessorPanelModel::setPattern(const Pattern& pattern)
{
    processor.setPattern(pattern);
}

void ProcessorPanelModel::resetToFirstFactoryKit()
{
    processor.kitLibrary->resetToFirstFactoryKit();
}

void ProcessorPanelModel::runWaveform(int voice, NativeFunctionCompletion completion)
{
    if (waveformService == nullptr)
    {
        // A void var is the answer when there is no waveform to offer; as in the other run
        // methods, the completion is still called.
        completion(juce::var());
        return;
    }
    waveformService->request(voice, std::move(completion));
}
} // namespace panel
