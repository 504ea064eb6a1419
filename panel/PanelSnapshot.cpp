/*
 * Gathers the panel's state into one object on request. build() walks the parameters, then adds
 * the pattern from patternObject() and the host's settings. Parameter entries carry normalised 0
 * to 1 values, while the pattern part reads plain values through plainValue(). Nothing is kept
 * between calls, and the pattern copy ties a build to the message thread.
 */
#include "panel/PanelSnapshot.h"

#include "processor/PatternText.h"
#include "processor/Voices.h"

namespace panel
{
namespace
{
// juce::var has no unsigned 32-bit type; going through int64 keeps the top bit positive, so
// 0x80000000 goes out as 2147483648 and not as a negative number.
juce::var unsignedNumber(uint32_t value)
{
    return juce::var(static_cast<juce::int64>(value));
}

template <typename Fill>
juce::var laneArray(Fill fill)
{
    juce::Array<juce::var> values;
    for (int lane = 0; lane < kLaneCount; ++lane)
        values.add(fill(lane));
    return values;
}
} // namespace

// With 0 for an unknown id, a missing switch reads as off and a missing fill_every as 0 bars.
float plainValue(PanelModel& model, const juce::String& id)
{
    if (auto* parameter = model.findParameter(id))
        return parameter->convertFrom0to1(parameter->getValue());
    return 0.0f;
}

PanelSnapshot::PanelSnapshot(PanelModel& modelToUse, const PanelHost& hostToUse) :
    model(modelToUse),
    host(hostToUse)
{
}

juce::var PanelSnapshot::patternObject()
{
    const Pattern p = model.copyPattern();
    auto* seq = new juce::DynamicObject();
    // Each step mask is split into two 32-bit halves, because a JavaScript number is a double and
    // holds only 53 bits exactly. A lane with just bit 33 set gives lo 0 and hi 2.
    seq->setProperty("lo",
                     laneArray([&](int v) { return unsignedNumber(static_cast<uint32_t>(p.steps[v])); }));
    seq->setProperty(
        "hi", laneArray([&](int v) { return unsignedNumber(static_cast<uint32_t>(p.steps[v] >> 32)); }));
    seq->setProperty("length", laneArray([&](int v) { return juce::var(p.length[v]); }));
    seq->setProperty("rate", laneArray([&](int v) { return juce::var(p.rate[v]); }));
    // The mutes come from the parameters, not from the copied pattern, and are packed one bit per
    // voice: voices 0 and 2 muted give 5.
    int mutes = 0;
    for (int v = 0; v < kVoiceCount; ++v)
        if (plainValue(model, juce::String("mute_") + kVoicePrefixes[v]) >= 0.5f)
            mutes |= 1 << v;
    seq->setProperty("mutes", mutes);
    seq->setProperty("solos", static_cast<int>(p.solos));
    seq->setProperty("bpm", p.bpm);
    seq->setProperty("swing", p.swing);
    seq->setProperty("alo",
                     laneArray([&](int v) { return unsignedNumber(static_cast<uint32_t>(p.accents[v])); }));
    seq->setProperty(
        "ahi", laneArray([&](int v) { return unsignedNumber(static_cast<uint32_t>(p.accents[v] >> 32)); }));
    seq->setProperty("accent", p.accentAmount);
    seq->setProperty("vel", laneArray([&](int v) { return juce::var(velocityText(p.velocity[v])); }));
    seq->setProperty("enabled", p.enabled);
    seq->setProperty("playing", model.transportPlaying());
    seq->setProperty("fill", laneArray([&](int v) { return juce::var(static_cast<int>(p.fillSteps[v])); }));
    seq->setProperty("facc", laneArray([&](int v) { return juce::var(static_cast<int>(p.fillAccents[v])); }));
    seq->setProperty("fvel",
                     laneArray([&](int v) { return juce::var(fillVelocityText(p.fillVelocity[v])); }));
    // The plain value serves as an index into kEveryBars, so 3 gives 8 bars. Small whole numbers
    // are exact in a float, so == is enough, and a value matching no choice leaves 0.
    const float every = plainValue(model, "fill_every");
    static constexpr int kEveryBars[] = {0, 2, 4, 8, 16};
    int everyBars = 0;
    for (int choice = 0; choice < 5; ++choice)
        if (every == static_cast<float>(choice))
            everyBars = kEveryBars[choice];
    seq->setProperty("every", everyBars);
    return juce::var(seq);
}

juce::var PanelSnapshot::build()
{
    juce::Array<juce::var> params;
    for (auto* parameter : model.parameterList())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        auto* entry = new juce::DynamicObject();
        entry->setProperty("id", ranged->paramID);
        entry->setProperty("name", ranged->getName(64));
        entry->setProperty("value", ranged->getValue());
        entry->setProperty("def", ranged->getDefaultValue());
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged))
        {
            juce::Array<juce::var> options;
            for (const auto& text : choice->choices)
                options.add(text);
            entry->setProperty("options", options);
        }
        params.add(juce::var(entry));
    }

    auto* snapshot = new juce::DynamicObject();
    snapshot->setProperty("params", params);
    snapshot->setProperty("seq", patternObject());
    const int width = host.editorWidth ? host.editorWidth() : kPanelWidth;
    // The cast comes before the division, so an editor 1.5 times as wide as kPanelWidth gives 1.5
    // rather than 1. Without a width callback the zoom is 1.
    snapshot->setProperty("zoom", static_cast<double>(width) / kPanelWidth);
    snapshot->setProperty("ui", host.uiSettings ? host.uiSettings() : juce::var(new juce::DynamicObject()));
    const juce::var view = model.storedView();
    snapshot->setProperty("view", view.isVoid() ? juce::var() : view);
    snapshot->setProperty("touch", false);
    snapshot->setProperty("kits", model.kitJson(true));
    snapshot->setProperty("standalone", host.standalone);
    snapshot->setProperty("gm", plainValue(model, "note_map") >= 0.5f);
    // The key is left out altogether, not sent as off, when separate outputs do not apply.
    if (model.supportsSeparateOutputs() && !host.standalone)
    {
        auto* outputsObject = new juce::DynamicObject();
        outputsObject->setProperty("on", model.separateOutputs());
        snapshot->setProperty("outputs", juce::var(outputsObject));
    }
    snapshot->setProperty("dragMidi", true);
    if (model.hasUpdateChecker())
        snapshot->setProperty("update", model.latestUpdateVersion());
    return juce::var(snapshot);
}
} // namespace panel
