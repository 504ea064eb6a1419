// Everything the panel's native functions, snapshot and live events need from the processor and the
// content services, in one place, so the contract can be tested over a plain model and rewired in one file.
#pragma once

#include "panel/PanelOptions.h"
#include "processor/Pattern.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>

namespace panel
{
class PanelModel
{
public:
    virtual ~PanelModel() = default;

    // Parameters in the processor's order, and lookup by id (nullptr when unknown).
    virtual const juce::Array<juce::AudioProcessorParameter*>& parameterList() = 0;
    virtual juce::RangedAudioParameter* findParameter(const juce::String& id) = 0;

    // The page's view text kept with the plugin state; a void var when none was stored.
    virtual juce::var storedView() = 0;
    virtual void storeView(const juce::String& view) = 0;

    // Message thread. The pattern as edited, copied in one piece.
    virtual Pattern copyPattern() = 0;
    // Message thread. Runs the edit on the edited pattern under its lock, normalises and publishes it.
    virtual void editPattern(const std::function<void(Pattern&)>& edit) = 0;
    virtual void startTransport() = 0;
    virtual void stopTransport() = 0;
    virtual void setMuteMask(int mask) = 0;
    virtual void setFillEvery(int bars) = 0;

    // Live values written by the audio thread.
    virtual int laneStep(int clock) = 0;
    virtual bool transportPlaying() = 0;
    virtual bool sequencerRuns() = 0;
    virtual int fillState() = 0;
    virtual bool hostTransport() = 0;
    virtual double hostBpm() = 0;
    virtual float takePeakLevel() = 0;
    virtual uint32_t takeHitBits() = 0;
    virtual void audition(int voice) = 0;

    virtual bool supportsSeparateOutputs() = 0;
    virtual bool separateOutputs() = 0;
    virtual void setSeparateOutputs(bool on) = 0;
    virtual bool midiOut() = 0;
    virtual void notifyNonParameterStateChanged() = 0;
    // Full path of the pattern written as a MIDI file, "" when none could be written.
    virtual juce::String writeDragMidi() = 0;

    // The panel kit object: "cur", and with the lists also "factory" and "user".
    virtual juce::var kitJson(bool withLists) = 0;
    // Moves whenever the current kit changes; together with the parameter values it decides the kit object,
    // so the tick rebuilds that object only when one of them moved.
    virtual uint32_t kitSerial() = 0;

    virtual bool hasUpdateChecker() = 0;
    virtual juce::String latestUpdateVersion() = 0;
    virtual int updateChangeCount() = 0;
    virtual void openUpdatePage() = 0;

    // Services that may answer later, after a dialog; the completion is called exactly once.
    virtual void runExchange(const juce::Array<juce::var>& arguments,
                             NativeFunctionCompletion completion) = 0;
    virtual void runKits(const juce::Array<juce::var>& arguments, NativeFunctionCompletion completion) = 0;

    // Message thread. Replaces the whole pattern (the fill-press count stays, a running internal
    // transport stops), and makes the first factory kit current again.
    virtual void setPattern(const Pattern& pattern) = 0;
    virtual void resetToFirstFactoryKit() = 0;
    // The picture of one voice's hit; completes later, with nothing when a newer request replaced it.
    virtual void runWaveform(int voice, NativeFunctionCompletion completion) = 0;
};
} // namespace panel
