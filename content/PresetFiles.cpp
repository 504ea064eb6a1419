/*
 * Writes and reads two kinds of XML envelope: a preset, which wraps the processor's whole state,
 * and a sound, which lists the parameters of one voice. Loading a preset hands the state to the
 * controller in one call. Loading a sound goes in two passes, first collecting checked changes and
 * then applying them, so an error found halfway leaves every parameter as it was.
 */
#include "content/PresetFiles.h"

#include "content/BoundedFileRead.h"
#include "content/FileEnvelope.h"
#include "content/Reply.h"
#include "processor/ControllerInterfaces.h"
#include "processor/PluginState.h"

#include <cmath>
#include <vector>

namespace
{
// Searches all parameters on each call and passes over those without a range; null when the id is
// unknown.
juce::RangedAudioParameter* findParameter(tarnwick::Kq8& controller, const juce::String& id)
{
    for (auto* parameter : controller.controllerProcessor()->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}
} // namespace

juce::String presetFileText(tarnwick::Kq8& controller)
{
    auto state = controller.createStateXml();
    if (state == nullptr)
        return {};
    auto root = makeEnvelope("preset");
    // The root takes ownership of the state element, hence the release.
    root->addChildElement(state.release());
    return envelopeText(*root);
}

juce::String soundFileText(tarnwick::Kq8& controller, int voice)
{
    if (voice < 0 || voice >= controller.numVoices())
        return {};
    auto root = makeEnvelope("sound");
    // The code, not the index, identifies the voice when the file is loaded; the name is not read
    // back.
    root->setAttribute("voice", controller.voiceCode(voice));
    root->setAttribute("name", controller.voiceName(voice));
    for (const auto& id : controller.voiceParameterIds(voice))
    {
        auto* parameter = findParameter(controller, id);
        if (parameter == nullptr)
            continue;
        // Stored in the parameter's own units rather than as 0 to 1, so the loader can check it
        // against the range.
        const double value = parameter->convertFrom0to1(parameter->getValue());
        auto* element = root->createNewChildElement("PARAM");
        element->setAttribute("id", id);
        // A whole number is written without a fraction, 3 rather than 3.0.
        if (value == std::round(value))
            element->setAttribute("value", static_cast<int>(value));
        else
            element->setAttribute("value", value);
        // For people reading the file; loadSoundData uses only the id and the value.
        element->setAttribute("text", parameter->getCurrentValueAsText());
    }
    return envelopeText(*root);
}

juce::var loadPresetData(tarnwick::Kq8& controller, const juce::MemoryBlock& bytes)
{
    juce::String error;
    const auto root = openEnvelope(textOfFile(bytes), "preset", "preset", error);
    if (root == nullptr)
        return messageReply(error);
    // Only the first child is used as the state; further ones are ignored.
    const auto* state = root->getFirstChildElement();
    if (state == nullptr || !controller.applyStateXml(*state))
        return messageReply("Damaged preset");

    juce::var loaded = messageReply("Loaded");
    loaded.getDynamicObject()->setProperty("reload", true);
    return loaded;
}

juce::var loadSoundData(tarnwick::Kq8& controller, const juce::MemoryBlock& bytes)
{
    juce::String error;
    const auto root = openEnvelope(textOfFile(bytes), "sound", "sound", error);
    if (root == nullptr)
        return messageReply(error);

    int voice = -1;
    for (int i = 0; i < controller.numVoices(); ++i)
        if (controller.voiceCode(i) == root->getStringAttribute("voice"))
            voice = i;
    if (voice < 0)
        return messageReply("Not a Vexil sound");

    // Ids that do not belong to this voice are skipped without an error, so a sound cannot change
    // another voice. Parameters the file leaves out keep their present values.
    const juce::StringArray ids = controller.voiceParameterIds(voice);
    std::vector<std::pair<juce::RangedAudioParameter*, float>> changes;
    for (const auto* element : root->getChildWithTagNameIterator("PARAM"))
    {
        const juce::String id = element->getStringAttribute("id");
        if (!ids.contains(id))
            continue;
        auto* parameter = findParameter(controller, id);
        const auto value = readNumber(element->getStringAttribute("value"));
        if (parameter == nullptr || !value)
            return messageReply("Damaged sound");
        const auto range = parameter->getNormalisableRange();
        // Both ends of the range are allowed. A value outside it rejects the whole file instead of
        // being clamped.
        if (*value < range.start || *value > range.end)
            return messageReply("Damaged sound");
        // An id listed twice is added twice, and the later value is the one that remains.
        changes.emplace_back(parameter, parameter->convertTo0to1(static_cast<float>(*value)));
    }
    if (changes.empty())
        return messageReply("Not a Vexil sound");

    for (const auto& [parameter, normalised] : changes)
    {
        // The gesture tells the host where the edit begins and ends, as when a user moves a
        // control.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(normalised);
        parameter->endChangeGesture();
    }
    juce::var loaded = messageReply("Loaded");
    loaded.getDynamicObject()->setProperty("voice", voice);
    return loaded;
}
