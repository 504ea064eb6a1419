// The controller operations the panel and the content services reach the processor through.
#include "processor/VexilProcessor.h"

#include "processor/FactoryKits.h"
#include "processor/NoteMap.h"
#include "processor/Voices.h"

// Answers questions about voices, notes and factory kits from shared tables and free functions,
// and builds a second processor that plays the current pattern apart from the live one. That copy
// takes its settings through the same binary state a host saves, is then adjusted and started, and
// belongs to the caller. stopLoopRenderer accepts it as a plain AudioProcessor and stops its
// transport.
juce::AudioProcessor* VexilProcessor::controllerProcessor()
{
    return this;
}

int VexilProcessor::numVoices() const
{
    return kVoiceCount;
}

juce::String VexilProcessor::voiceCode(int index) const
{
    return (index >= 0 && index < kVoiceCount) ? juce::String(kVoicePrefixes[index]) : juce::String();
}

juce::String VexilProcessor::voiceName(int index) const
{
    return (index >= 0 && index < kVoiceCount) ? juce::String(kVoiceFullNames[static_cast<size_t>(index)])
                                               : juce::String();
}

bool VexilProcessor::usesGmNoteMap() const
{
    return gmNoteMap();
}

int VexilProcessor::noteForLane(int lane, bool gm) const
{
    // The leading :: picks the free function; without it the member would call itself without end.
    return ::noteForLane(lane, gm);
}

int VexilProcessor::laneForNote(int note, bool gm) const
{
    return ::laneForNote(note, gm);
}

std::unique_ptr<juce::AudioProcessor> VexilProcessor::createLoopRenderer(double bpm)
{
    // Built bare, without a wrapper, so it shares nothing process-wide with the live processor.
    auto loopRenderer = std::make_unique<VexilProcessor>();
    juce::MemoryBlock state;
    getStateInformation(state);
    loopRenderer->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // Both flags come after the load, which would overwrite them with the saved ones.
    loopRenderer->separateOutputs = false;
    loopRenderer->midiOut = false;
    loopRenderer->changePattern(
        [bpm](Pattern& pattern)
        {
            pattern.bpm = bpm;
            pattern.enabled = true;
        });
    // Loading leaves the pattern stopped, so the start must follow it.
    loopRenderer->startTransport();
    return loopRenderer;
}

void VexilProcessor::stopLoopRenderer(juce::AudioProcessor* loopRenderer)
{
    // A null pointer or another kind of processor fails the cast and nothing happens.
    if (auto* vexil = dynamic_cast<VexilProcessor*>(loopRenderer))
        vexil->stopTransport();
}

juce::AudioProcessor* VexilProcessor::kitProcessor()
{
    return this;
}

int VexilProcessor::numFactoryKits() const
{
    return static_cast<int>(factoryKits().size());
}

juce::String VexilProcessor::factoryKitName(int index) const
{
    if (index < 0 || index >= numFactoryKits())
        return {};
    return factoryKits()[static_cast<size_t>(index)].name;
}

KitValues VexilProcessor::factoryKitOverrides(int index) const
{
    return factoryKitValues(index);
}
