// The panel model over a real VexilProcessor.
#pragma once

#include "panel/PanelModel.h"

// Declarations are enough here because the class holds only a reference and pointers. The full
// headers are needed just where the methods are defined.
class VexilProcessor;

namespace tarnwick
{
class Kq9;
class Kq23;
class WaveformService;
} // namespace tarnwick

namespace panel
{
// An adapter that keeps no panel values of its own: calls read from or write to the processor, its
// kit library, its update checker or one of the services.
class ProcessorPanelModel final : public PanelModel
{
public:
    // The services belong to the editor; without them "exchange" and "kits" answer that nothing happened.
    explicit ProcessorPanelModel(VexilProcessor& processorToUse,
                                 tarnwick::Kq9* exchangeServiceToUse = nullptr,
                                 tarnwick::Kq23* kitServiceToUse = nullptr,
                                 tarnwick::WaveformService* waveformServiceToUse = nullptr);

    // The reference points into the processor, so it is valid only as long as the processor is.
    const juce::Array<juce::AudioProcessorParameter*>& parameterList() override;
    juce::RangedAudioParameter* findParameter(const juce::String& id) override;
    juce::var storedView() override;
    void storeView(const juce::String& view) override;
    Pattern copyPattern() override;
    void editPattern(const std::function<void(Pattern&)>& edit) override;
    void startTransport() override;
    void stopTransport() override;
    void setMuteMask(int mask) override;
    void setFillEvery(int bars) override;
    int laneStep(int clock) override;
    bool transportPlaying() override;
    // Gives the same value as transportPlaying in this model.
    bool sequencerRuns() override;
    int fillState() override;
    bool hostTransport() override;
    double hostBpm() override;
    float takePeakLevel() override;
    uint32_t takeHitBits() override;
    void audition(int voice) override;
    bool supportsSeparateOutputs() override;
    bool separateOutputs() override;
    void setSeparateOutputs(bool on) override;
    bool midiOut() override;
    void notifyNonParameterStateChanged() override;
    juce::String writeDragMidi() override;
    juce::var kitJson(bool withLists) override;
    uint32_t kitSerial() override;
    bool hasUpdateChecker() override;
    juce::String latestUpdateVersion() override;
    int updateChangeCount() override;
    void openUpdatePage() override;
    // The completion may run before the call returns, as it does when the service is null, so
    // callers must be ready for an immediate answer.
    void runExchange(const juce::Array<juce::var>& arguments, NativeFunctionCompletion completion) override;
    void runKits(const juce::Array<juce::var>& arguments, NativeFunctionCompletion completion) override;
    void setPattern(const Pattern& pattern) override;
    void resetToFirstFactoryKit() override;
    void runWaveform(int voice, NativeFunctionCompletion completion) override;

private:
    // Has to outlive the model, which uses it without any check.
    VexilProcessor& processor;
    // These three pointers are not owned and may be null. Their owner has to keep the services
    // alive as long as calls can reach the model; VexilEditor does so by declaring them before it.
    tarnwick::Kq9* exchangeService;
    tarnwick::Kq23* kitService;
    tarnwick::WaveformService* waveformService;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProcessorPanelModel)
};
} // namespace panel
