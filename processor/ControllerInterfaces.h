// The two interfaces through which the panel and the content services reach the processor: the
// controller (state exchange, voices, pattern export, tempo, note maps, offline rendering) and the kit
// interface. Services keep a pointer to an interface and never own the processor. The order of the
// operations is part of the interface: do not reorder them.
#pragma once

#include "processor/KitValues.h"
#include "processor/PatternSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tarnwick
{
struct HostTempo
{
    bool valid = false;
    double bpm = 0.0;
};

class Kq8
{
public:
    virtual ~Kq8() = default;

    virtual juce::AudioProcessor* controllerProcessor() = 0;
    // The preset state: parameters and sequencer, without panel, output or kit fields.
    virtual std::unique_ptr<juce::XmlElement> createStateXml() = 0;
    // False, changing nothing, when the document is refused.
    virtual bool applyStateXml(const juce::XmlElement& state) = 0;
    virtual int numVoices() const = 0;
    virtual juce::String voiceCode(int index) const = 0;
    virtual juce::String voiceName(int index) const = 0;
    virtual juce::StringArray voiceParameterIds(int index) const = 0;
    virtual PatternSnapshot patternSnapshot() = 0;
    virtual HostTempo hostTempo() const = 0;
    virtual bool usesGmNoteMap() const = 0;
    virtual int noteForLane(int lane, bool gm) const = 0;
    virtual int laneForNote(int note, bool gm) const = 0;
    virtual std::unique_ptr<juce::AudioProcessor> createLoopRenderer(double bpm) = 0;
    virtual void stopLoopRenderer(juce::AudioProcessor* renderer) = 0;
};

class Kq21
{
public:
    virtual ~Kq21() = default;

    virtual juce::AudioProcessor* kitProcessor() = 0;
    virtual juce::StringArray kitParameterIds() const = 0;
    virtual int numFactoryKits() const = 0;
    virtual juce::String factoryKitName(int index) const = 0;
    virtual KitValues factoryKitOverrides(int index) const = 0;
};
} // namespace tarnwick
