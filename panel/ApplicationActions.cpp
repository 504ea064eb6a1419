/*
 * Decodes an action text by prefix or exact match and turns it into calls on the host callbacks,
 * the model or the standalone services. The services are looked up after the other branches, so
 * inside a plug-in host the audio, save and load texts fall through without effect. Size and zoom
 * both end as one clamped scale factor. UI settings are merged key by key into the stored ones
 * instead of replacing them.
 */
#include "panel/ApplicationActions.h"

#include "panel/StandaloneHost.h"
#include "panel/UiSettings.h"

#include <algorithm>
#include <cmath>

namespace panel
{
namespace
{
constexpr int kMinPanelWidth = 576;
constexpr int kMaxPanelWidth = 2304;
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 2.0f;

// Cuts at the first colon only, so the JSON after "ui:" keeps its own colons.
juce::String valueAfterColon(const juce::String& action)
{
    return action.fromFirstOccurrenceOf(":", false, false);
}

// The application's own services, only in the standalone application.
StandaloneHost* standaloneServices(const PanelHost& host)
{
    return host.standalone ? standaloneHost() : nullptr;
}
} // namespace

ApplicationActions::ApplicationActions(PanelModel& modelToUse, const PanelHost& hostToUse) :
    model(modelToUse),
    host(hostToUse)
{
}

void ApplicationActions::run(const juce::String& action)
{
    if (action.startsWith("size:"))
    {
        // Text without a number reads as 0 and so gives the minimum width; 5000 gives 2304.
        const int width = std::clamp(valueAfterColon(action).getIntValue(), kMinPanelWidth, kMaxPanelWidth);
        if (host.setScaleLater)
            host.setScaleLater(static_cast<float>(width) / static_cast<float>(kPanelWidth));
    }
    else if (action.startsWith("zoom:"))
    {
        const float scale = valueAfterColon(action).getFloatValue();
        // std::clamp would let a NaN through, so a scale that is not finite becomes 0.5 instead; 3
        // becomes 2.
        if (host.setScaleLater)
            host.setScaleLater(std::isfinite(scale) ? std::clamp(scale, kMinScale, kMaxScale) : kMinScale);
    }
    else if (action.startsWith("ui:"))
        mergeUiSettings(valueAfterColon(action));
    else if (action == "gm:0" || action == "gm:1")
        setNoteMap(action == "gm:1");
    else if (action == "reset")
        reset();
    else if (auto* services = standaloneServices(host))
    {
        if (action == "audio")
            services->openAudioSettings(host.anchor ? host.anchor() : nullptr);
        else if (action == "save")
            services->askToSaveState();
        else if (action == "load")
            services->askToLoadState(host.reloadPageLater);
    }
}

void ApplicationActions::mergeUiSettings(const juce::String& json)
{
    const juce::var received = juce::JSON::parse(json);
    auto* receivedObject = received.getDynamicObject();
    // Text that does not parse to a JSON object leaves the stored settings untouched.
    if (receivedObject == nullptr)
        return;

    juce::var stored = loadUiSettings();
    auto* storedObject = stored.getDynamicObject();
    // The skin is kept per mode: a skin chosen inside a plug-in host leaves the application's alone.
    for (const auto& property : receivedObject->getProperties())
    {
        const bool skin = property.name.toString() == "iface";
        // Keys missing from the message keep their stored values.
        storedObject->setProperty(skin && !host.standalone ? juce::Identifier("pluginIface") : property.name,
                                  property.value);
    }

    // Read before the save, so the comparison below detects a change made by this merge and calls
    // saveSession only then.
    const bool startLastBefore = readStartLast();
    saveUiSettings(stored);
    if (host.refreshUiSettings)
        host.refreshUiSettings();

    const bool startLastNow = readStartLast();
    if (startLastNow != startLastBefore)
        if (auto* services = standaloneServices(host))
            services->saveSession(startLastNow);
}

void ApplicationActions::setNoteMap(bool generalMidi)
{
    // setValueNotifyingHost takes a normalised value, so the plain 0 or 1 is converted first.
    if (auto* noteMap = model.findParameter("note_map"))
        noteMap->setValueNotifyingHost(noteMap->convertTo0to1(generalMidi ? 1.0f : 0.0f));
}

void ApplicationActions::reset()
{
    // The note map is how the user's keyboard is wired, not a sound: it survives a reset.
    for (auto* parameter : model.parameterList())
    {
        // A parameter without an ID gives null here and is reset like the others.
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        if (withId == nullptr || withId->getParameterID() != "note_map")
            parameter->setValueNotifyingHost(parameter->getDefaultValue());
    }
    model.setPattern(Pattern {});
    model.resetToFirstFactoryKit();
    if (host.reloadPageLater)
        host.reloadPageLater();
}
} // namespace panel
