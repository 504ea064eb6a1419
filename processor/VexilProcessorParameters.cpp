// Parameters: binding them to the engine, forwarding changes, and the ones the panel sets in gestures.
#include "processor/VexilProcessor.h"

#include "processor/ParameterLayout.h"
#include "processor/Voices.h"

#include <cmath>
#include <cstdio>

namespace
{
// Parameter values reach the engine as integers rounded half to even.
void sendInteger(DrumEngine& engine, const char* id, float value)
{
    // A 32-bit int needs at most 11 characters and a terminator, so 16 bytes hold any value.
    char text[16];
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(std::nearbyint(value)));
    engineSetParam(engine, id, text);
}
} // namespace

// Sorts the parameters by id: the fill and mute values are kept as pointers for the processor's
// own use, the others become engine bindings. It must run before readChangedParameters, which
// follows the fill and mute pointers without a null check.
void VexilProcessor::bindParameters()
{
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        if (withId == nullptr)
            continue;
        const juce::String id = withId->paramID;
        std::atomic<float>* value = parameters.getRawParameterValue(id);
        parameters.addParameterListener(id, &anyParameterChanged);
        // Kept out of the chain below, so note_map is remembered here and still reaches the last
        // branch, which binds it to the engine too.
        if (id == "note_map")
            noteMapParam = value;
        if (id == "fill")
            fillParam = value;
        else if (id == "fill_every")
            fillEveryParam = value;
        else if (id.startsWith("mute_"))
        {
            // Dropping the five characters of "mute_" leaves the voice's prefix, whose index is
            // also its bit in the mute masks.
            for (int v = 0; v < kVoiceCount; ++v)
                if (id.substring(5) == kVoicePrefixes[v])
                    muteParams[static_cast<size_t>(v)] = value;
        }
        else
        {
            // The current value counts as already sent, so readChangedParameters skips it until it
            // changes. The engine gets its starting values from sendAllParameters.
            bindings.push_back({id.toStdString(), value, value->load()});
#if JUCE_DEBUG
            // The engine ignores an id it does not know, so a misspelt one would read as silence.
            if (paramIndexOf(id.toRawUTF8()) < 0 && discreteIndexOf(id.toRawUTF8()) < 0)
                DBG("Vexil: the engine does not know the parameter \"" << id << "\"");
#endif
        }
    }
}

// Sends every binding whether or not it changed, and records what was sent so that the next
// readChangedParameters passes on only later changes.
void VexilProcessor::sendAllParameters()
{
    for (EngineParamBinding& binding : bindings)
    {
        const float value = binding.value->load();
        sendInteger(*engine, binding.id.c_str(), value);
        binding.lastSent = value;
    }
}

// Takes back only the listener registrations of bindParameters; the bindings and value pointers
// stay as they are.
void VexilProcessor::unbindParameters()
{
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            parameters.removeParameterListener(withId->paramID, &anyParameterChanged);
}

void VexilProcessor::readChangedParameters()
{
    // Lowered before reading: a change that lands during the reads raises it again for the next block.
    if (!anyParameterChanged.raised.exchange(false))
        return;
    // One flag serves all parameters and does not tell which one moved, so each binding is
    // compared with its last sent value.
    for (EngineParamBinding& binding : bindings)
    {
        const float value = binding.value->load();
        // The floats are compared before rounding, so a move from 2.1 to 2.3 sends 2 again.
        if (!(value == binding.lastSent))
        {
            sendInteger(*engine, binding.id.c_str(), value);
            binding.lastSent = value;
        }
    }

    sequencer.fillEveryBars = fillEveryBarsForChoice(static_cast<int>(std::lroundf(fillEveryParam->load())));
    const bool fillOn = fillParam->load() >= 0.5f;
    // Only the step from off to on counts as a press. Reads of off, on, on, off, on add two.
    if (fillOn && !previousFillOn)
        ++sequencer.paramPresses;
    previousFillOn = fillOn;

    // Rebuilt from zero so that unmuted voices drop out. Voices 0 and 3 muted give 1 + 8 = 9.
    mutedByParameters = 0;
    for (int v = 0; v < kVoiceCount; ++v)
        if (muteParams[static_cast<size_t>(v)]->load() >= 0.5f)
            mutedByParameters |= 1u << v;
}

bool VexilProcessor::gmNoteMap() const
{
    // Before bindParameters has run there is no pointer, and the answer is false.
    return noteMapParam != nullptr && noteMapParam->load() >= 0.5f;
}

void VexilProcessor::setMuteMask(uint32_t mask)
{
    for (int v = 0; v < kVoiceCount; ++v)
    {
        auto* parameter = parameters.getParameter(juce::String("mute_") + kVoicePrefixes[v]);
        const bool wanted = (mask & (1u << v)) != 0;
        // Voices already in the wanted state get no gesture. With only voice 0 muted, a mask of 5
        // touches voice 2 alone.
        if ((parameter->getValue() >= 0.5f) == wanted)
            continue;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(wanted ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    }
}

void VexilProcessor::setFillEvery(int bars, bool gesture)
{
    auto* parameter = parameters.getParameter("fill_every");
    // Bars become a choice index and then a value from 0 to 1, the scale setValueNotifyingHost
    // expects.
    const float normalised = parameter->convertTo0to1(static_cast<float>(fillEveryChoiceForBars(bars)));
    // The value is sent either way; the flag only decides whether a gesture is opened and closed
    // around it.
    if (gesture)
        parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    if (gesture)
        parameter->endChangeGesture();
}

juce::StringArray VexilProcessor::voiceParameterIds(int index) const
{
    juce::StringArray ids;
    if (index < 0 || index >= kVoiceCount)
        return ids;
    // The underscore closes the prefix, so it cannot match a longer code that begins with the same
    // letters.
    const juce::String prefix = juce::String(kVoicePrefixes[index]) + "_";
    for (const auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID().startsWith(prefix))
                ids.add(ranged->getParameterID());
    return ids;
}

juce::StringArray VexilProcessor::kitParameterIds() const
{
    juce::StringArray ids;
    for (const auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
        {
            const juce::String id = ranged->getParameterID();
            if (!isProcessorOnlyParameter(id) && id != "note_map")
                ids.add(id);
        }
    return ids;
}
