// Where the current kit came from (a factory kit, a user kit file or an unsaved "Custom" state) and
// whether the parameters have changed since it was loaded or saved.
#pragma once

#include "processor/KitValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>

namespace tarnwick
{
class Kq21;
}

enum class KitSource
{
    factory = 0,
    user = 1,
    custom = 2
};

juce::String kitSourceText(KitSource source);

class KitLibrary final
{
public:
    KitLibrary(tarnwick::Kq21& kitInterface, juce::File kitsFolderToUse);

    // Every kit parameter: the partial value clamped to its range, or its default when absent.
    KitValues resolveKitValues(const KitValues& partial) const;
    // The parameters' plain values, rounded to thousandths.
    KitValues currentValues() const;
    // Sets the parameters that differ by more than 0.001, each inside its own gesture.
    void applyValues(const KitValues& values);

    void setCurrentKit(KitSource source, const juce::String& name, const KitValues& reference,
                       bool hasReference, bool storedEdited);
    bool isEdited() const;
    // Counts the changes of the current kit (not of the parameter values), so that a reader can tell
    // the panel kit object can only have changed through the parameters.
    uint32_t currentKitSerial() const { return currentSerial.load(); }
    juce::String currentKitName() const;
    KitSource currentKitSource() const;
    juce::String kitFileText() const;

    const juce::File& folder() const { return kitsFolder; }
    // The processor's kit interface: the factory kits and the kit parameter ids.
    tarnwick::Kq21& kitInterface() const { return kits; }
    // The user kit file for a name: an existing file whose name matches ignoring case, else a new one.
    // Names are sanitised first, so the file is always directly inside the kit folder.
    juce::File findKitFile(const juce::String& name) const;
    // User kit names in natural order; hidden files and sub-folders are left out.
    juce::StringArray userKitNames() const;

    // The panel's kit object: "cur" and, on request, the "factory" and "user" lists.
    juce::var kitJson(bool withLists) const;
    juce::var kitReply(const juce::String& message, bool ok) const;

    // The kit fields of the plugin state.
    void writeKitState(juce::ValueTree& state) const;
    void readKitState(const juce::XmlElement& state);

    void resetToFirstFactoryKit();

private:
    struct CurrentKit
    {
        KitSource source = KitSource::factory;
        juce::String name;
        KitValues referenceValues;
        bool hasReference = true;
        bool storedEdited = false;
    };

    CurrentKit copyCurrent() const;
    KitValues factoryKitResolved(int index) const;

    tarnwick::Kq21& kits;
    juce::File kitsFolder;
    std::map<juce::String, juce::RangedAudioParameter*> kitParams;
    mutable juce::CriticalSection lock;
    CurrentKit current;
    std::atomic<uint32_t> currentSerial {0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KitLibrary)
};
