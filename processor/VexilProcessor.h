// The audio processor: owns the engine, the parameters and the pattern, and renders every block.
#pragma once

#include "engine/DrumEngine.h"
#include "processor/ControllerInterfaces.h"
#include "processor/EngineRenderer.h"
#include "processor/ParallelJobs.h"
#include "processor/Pattern.h"
#include "processor/PatternMailbox.h"
#include "processor/StepSequencer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KitLibrary;

namespace tarnwick
{
class Kq10;
}

// The kit library belongs to a layer above; it is deleted where its type is complete.
struct KitLibraryDeleter
{
    void operator()(KitLibrary* library) const;
};

// One plugin parameter the engine receives by name.
struct EngineParamBinding
{
    std::string id;
    std::atomic<float>* value;
    // NaN: must be sent again.
    float lastSent;
};

class VexilProcessor final : public juce::AudioProcessor, public tarnwick::Kq8, public tarnwick::Kq21
{
public:
    VexilProcessor();
    ~VexilProcessor() override;

    //==================================================================================================
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    bool canAddBus(bool isInput) const override;
    bool canRemoveBus(bool isInput) const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool canApplyBusCountChange(bool isInput, bool isAddingBuses, BusProperties& outProperties) override;

    //==================================================================================================
    // tarnwick::Kq8, message thread.
    juce::AudioProcessor* controllerProcessor() override;
    std::unique_ptr<juce::XmlElement> createStateXml() override;
    bool applyStateXml(const juce::XmlElement& state) override;
    int numVoices() const override;
    juce::String voiceCode(int index) const override;
    juce::String voiceName(int index) const override;
    juce::StringArray voiceParameterIds(int index) const override;
    PatternSnapshot patternSnapshot() override;
    tarnwick::HostTempo hostTempo() const override;
    bool usesGmNoteMap() const override;
    int noteForLane(int lane, bool gm) const override;
    int laneForNote(int note, bool gm) const override;
    std::unique_ptr<juce::AudioProcessor> createLoopRenderer(double bpm) override;
    void stopLoopRenderer(juce::AudioProcessor* loopRenderer) override;

    // tarnwick::Kq21, message thread.
    juce::AudioProcessor* kitProcessor() override;
    juce::StringArray kitParameterIds() const override;
    int numFactoryKits() const override;
    juce::String factoryKitName(int index) const override;
    KitValues factoryKitOverrides(int index) const override;

    //==================================================================================================
    // Pattern operations (message thread). Each edits the pattern under the lock, normalises and
    // publishes it for the audio thread.
    template <typename Edit>
    void changePattern(Edit&& edit)
    {
        const std::lock_guard lock(patternLock);
        edit(editPattern);
        normalisePattern(editPattern);
        publishedPattern.publish(editPattern);
    }

    // Replaces the pattern; always stops the internal transport and restarts the clocks.
    void setPattern(Pattern pattern);
    void startTransport();
    void stopTransport();
    Pattern snapshotPattern();
    void setSolos(uint32_t mask);
    void setTempo(double bpm);
    void setSwing(double swing);
    void setAccentAmount(double amount);
    void setSequencerEnabled(bool enabled);
    void pressFill();

    // Mutes and the fill period are parameters: these set them inside gestures.
    void setMuteMask(uint32_t mask);
    void setFillEvery(int bars, bool gesture);

    // Writes the current pattern as a MIDI file into this processor's own drag folder, for dragging out
    // of the window; returns its full path, or "" when it could not be written.
    juce::String writeDragMidi();

    //==================================================================================================
    // Panel-facing live values and requests, all lock-free.
    void auditionVoice(int voice);
    // An audition asked for that no block has played yet.
    bool hasPendingAuditions() const { return pendingTriggers.load() != 0; }
    uint32_t takeHitBits();
    float takePeakLevel();
    int currentLaneStep(int clock) const;
    uint32_t currentFillState() const;
    bool isTransportPlaying() const;
    bool isHostTransport() const;
    double currentHostBpm() const;

    // For offline renders, while no block renders: the voices render side by side on `jobs` (null: on
    // the rendering thread again), the same bytes either way.
    void renderVoicesOn(ParallelJobs* jobs) { renderer.renderVoicesOn(jobs); }

    // Read-only view of the engine for offline tools and tests; only the audio thread changes it.
    const DrumEngine& engineState() const noexcept { return *engine; }

    std::atomic<bool> separateOutputs {false};
    std::atomic<bool> midiOut {false};
    juce::AudioProcessorValueTreeState parameters;

    // Created last in construction; the panel and the kit service reach it directly.
    std::unique_ptr<KitLibrary, KitLibraryDeleter> kitLibrary;

    std::atomic<float> uiScale {1.0f};
    std::atomic<int32_t> uiW {0};
    std::atomic<int32_t> uiH {0};

    // The process-wide update checker, or nullptr for a processor made without a wrapper (offline
    // renders, default state).
    tarnwick::Kq10* getUpdateChecker() const noexcept { return updateChecker.get(); }

private:
    // Lifecycle (VexilProcessor.cpp).
    static BusesProperties makeBusesProperties();

    // Parameters (VexilProcessorParameters.cpp).
    void bindParameters();
    void unbindParameters();
    void sendAllParameters();
    // Sends changed values to the engine and reads the mutes and the fill controls, when any parameter
    // changed since the last block.
    void readChangedParameters();
    bool gmNoteMap() const;

    // State (VexilProcessorState.cpp).
    // The pattern with its exchange fields (mutes, fill period) taken from the parameters.
    Pattern patternForExchange();
    // The parameter tree with a fresh "SEQUENCER" child as its last child.
    juce::ValueTree stateWithSequencer();

    // The steps of the audio block (VexilProcessorAudioBlock.cpp), in the order they run.
    void followPatternAndTransport(int blockLength);
    void readHostTransport(bool& playing, double& positionQuarters, int64_t& timelineSample);
    void followHostTimeline(bool playing, int64_t timelineSample, int blockLength);
    void sendDelayTempo();
    void applyMuteMask();
    void fireAuditions();
    void bindOutputChannels(juce::AudioBuffer<float>& buffer);
    void renderAroundMidi(int numSamples, const juce::MidiBuffer& midi);
    void copyVoiceOutputsToSecondChannels(juce::AudioBuffer<float>& buffer);
    void publishPeak(const juce::AudioBuffer<float>& buffer);
    void renderSpan(int start, int count);
    void renderEngine(int start, int count, float* left, float* right);
    void triggerVoice(int voice, int level, float gain);

    // The layers above (VexilProcessorUpperLayers.cpp).
    void createKitLibrary();
    void shareUpdateCheckerWhenWrapped();
    void writeKitState(juce::ValueTree& state) const;
    void readKitState(const juce::XmlElement& document);

    std::mutex patternLock;
    Pattern editPattern;
    Pattern audioPattern;
    PatternMailbox publishedPattern;
    StepSequencer sequencer;
    LaneStepOutputs laneStep;
    std::atomic<uint32_t> fillState {0};
    std::atomic<bool> hostTransport {false};
    std::atomic<bool> transportPlaying {false};
    double effectiveBpm = 120.0;
    bool sequencerRuns = false;

    juce::File dragFolder;
    std::vector<EngineParamBinding> bindings;
    // Raised by whichever thread changes a parameter, after the new value can be read: the audio block
    // reads the parameters only then, instead of touching every one of them in every block.
    struct ChangeFlag final : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged(const juce::String&, float) override { raised.store(true); }
        std::atomic<bool> raised {true};
    };
    ChangeFlag anyParameterChanged;
    std::unique_ptr<DrumEngine> engine;
    std::atomic<uint32_t> pendingTriggers {0};
    std::atomic<float>* noteMapParam = nullptr;
    std::atomic<double> hostBpm {0.0};
    std::atomic<uint32_t> hitBits {0};
    std::atomic<float> peakLevel {0.0f};
    int32_t sentMuteMask = -1;
    std::array<std::atomic<float>*, kVoiceCount> muteParams {};
    std::atomic<float>* fillParam = nullptr;
    std::atomic<float>* fillEveryParam = nullptr;
    bool previousFillOn = false;
    uint32_t muteMask = 0;
    uint32_t mutedByParameters = 0;
    float sentDelayBpm = 0.0f;
    double sampleRate = 44100.0;
    EngineRenderer renderer;
    // The host timeline sample the next block starts at while the host plays, else -1.
    int64_t nextTimelineSample = -1;
    float scratch[256] {};
    bool prepared = false;
    bool supportsSeparateOutputs = true;
    float* outLeft = nullptr;
    float* outRight = nullptr;
    std::array<float*, kVoiceCount> separateOut {};
    uint32_t separateMask = 0;

    std::shared_ptr<tarnwick::Kq10> updateChecker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VexilProcessor)
};
