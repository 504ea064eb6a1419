// A panel model over a real processor's parameters, with the pattern, flags and services kept here so
// tests can set and observe them.
#pragma once

#include "panel/PanelModel.h"
#include "processor/VexilProcessor.h"

#include <memory>

// Answers the panel's questions from plain public fields and records the panel's commands in
// others, so a test sets a field, calls the contract and reads the result. Parameters are the
// exception: they come from a real processor, with real ids, ranges and defaults. Pattern edits
// pass through normalisePattern as well, so the held pattern keeps its normal form unless a test
// writes the field directly. Completions run before the call returns, and nothing here locks, so
// one thread at a time may use it.
struct FakePanelModel final : panel::PanelModel
{
    std::unique_ptr<VexilProcessor> processor = std::make_unique<VexilProcessor>();
    Pattern pattern;
    juce::var view;
    int starts = 0;
    int stops = 0;
    // Starts at -1, so a test can tell a command that was never sent from one that sent 0.
    int muteMask = -1;
    int fillEveryBars = -1;
    // One step for each clock, with -1 as the starting value.
    std::array<int, 9> steps {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool playing = false;
    bool runs = false;
    int fill = 0;
    double tempoFromHost = 0.0;
    float peak = 0.0f;
    uint32_t hits = 0;
    uint32_t auditions = 0;
    bool separateCapable = true;
    bool separate = false;
    bool midi = false;
    int hostNotifications = 0;
    juce::String dragFile;
    juce::String kitName = "Init";
    bool withUpdateChecker = false;
    int updateSerial = 0;
    juce::var kitResult;
    int patternReplacements = 0;
    int kitResets = 0;
    // Voices in the order they were requested, repeats included.
    std::vector<int> waveformVoices;
    // Counts every kitJson call, with or without lists, so a test can see whether the panel built
    // the kit again without need.
    int kitBuilds = 0;

    FakePanelModel() { normalisePattern(pattern); }

    const juce::Array<juce::AudioProcessorParameter*>& parameterList() override
    {
        return processor->getParameters();
    }
    juce::RangedAudioParameter* findParameter(const juce::String& id) override
    {
        // Gives null for an id the processor does not have.
        return processor->parameters.getParameter(id);
    }
    juce::var storedView() override { return view; }
    void storeView(const juce::String& text) override { view = text; }
    Pattern copyPattern() override { return pattern; }
    void editPattern(const std::function<void(Pattern&)>& edit) override
    {
        edit(pattern);
        // Runs after every edit, so values a test sets come back in normal form and may differ
        // from what the edit wrote.
        normalisePattern(pattern);
    }
    void startTransport() override { ++starts; }
    void stopTransport() override { ++stops; }
    void setMuteMask(int mask) override { muteMask = mask; }
    void setFillEvery(int bars) override { fillEveryBars = bars; }
    // The clock must be 0 to 8. It is not checked, and a negative value would turn into a huge
    // index.
    int laneStep(int clock) override { return steps[static_cast<size_t>(clock)]; }
    bool transportPlaying() override { return playing; }
    bool sequencerRuns() override { return runs; }
    int fillState() override { return fill; }
    // One field serves both answers: any tempo above 0 means that the host's transport is present.
    bool hostTransport() override { return tempoFromHost > 0.0; }
    double hostBpm() override { return tempoFromHost; }
    // Reading takes the value: a peak of 0.8 is returned once, and the next call gives 0 until a
    // test sets it again. takeHitBits works the same way.
    float takePeakLevel() override { return std::exchange(peak, 0.0f); }
    uint32_t takeHitBits() override { return std::exchange(hits, 0u); }
    // Collects voices as bits, so voices 0 and 3 give 1 | 8 = 9, and the same voice twice leaves
    // one bit. The voice must be 0 to 31 for the shift to be defined.
    void audition(int voice) override { auditions |= 1u << voice; }
    bool supportsSeparateOutputs() override { return separateCapable; }
    bool separateOutputs() override { return separate; }
    void setSeparateOutputs(bool on) override { separate = on; }
    bool midiOut() override { return midi; }
    void notifyNonParameterStateChanged() override { ++hostNotifications; }
    juce::String writeDragMidi() override { return dragFile; }
    juce::var kitJson(bool withLists) override
    {
        ++kitBuilds;
        // juce::var counts references to the object, so the raw pointer is owned from the moment
        // it is wrapped below.
        auto* current = new juce::DynamicObject();
        current->setProperty("name", kitName);
        current->setProperty("src", "factory");
        current->setProperty("edited", false);
        auto* kits = new juce::DynamicObject();
        kits->setProperty("cur", juce::var(current));
        // The factory list is present only on request. Without it the answer has just "cur".
        if (withLists)
            kits->setProperty("factory", juce::Array<juce::var> {"Init"});
        return juce::var(kits);
    }
    // The kit name stands for the current kit: the serial moves with it.
    uint32_t kitSerial() override { return static_cast<uint32_t>(kitName.hashCode()); }
    bool hasUpdateChecker() override { return withUpdateChecker; }
    juce::String latestUpdateVersion() override { return "9.9.9"; }
    int updateChangeCount() override { return updateSerial; }
    void openUpdatePage() override {}
    void runExchange(const juce::Array<juce::var>&, panel::NativeFunctionCompletion completion) override
    {
        completion(juce::var());
    }
    void runKits(const juce::Array<juce::var>&, panel::NativeFunctionCompletion completion) override
    {
        completion(kitResult);
    }
    void setPattern(const Pattern& replacement) override
    {
        // The press count is a running total and not part of the replacement: with 3 presses held,
        // a pattern that carries 0 still leaves 3. The copy also never starts playback, whatever
        // the replacement says.
        const uint32_t presses = pattern.fillPresses;
        pattern = replacement;
        pattern.fillPresses = presses;
        pattern.playing = false;
        ++patternReplacements;
    }
    void resetToFirstFactoryKit() override { ++kitResets; }
    void runWaveform(int voice, panel::NativeFunctionCompletion completion) override
    {
        waveformVoices.push_back(voice);
        completion(juce::var());
    }
};
