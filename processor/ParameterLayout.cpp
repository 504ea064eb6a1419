/*
 * Builds the host's parameter list from one static table plus ten parameters added in code.
 * createParameterLayout walks the table, asks a temporary engine for each default and makes an
 * integer or a choice parameter, depending on whether the entry has option texts. The order of the
 * table and of the add calls is the order of the layout. Choices travel as option indices, so the
 * order inside each text list matters as well.
 */
#include "processor/ParameterLayout.h"

#include "engine/DrumEngine.h"
#include "processor/Voices.h"

#include <array>
#include <memory>

namespace
{
// clang-format off
constexpr const char* kDistortionTypes[] = {"Diode", "Clip", "SAT", "BFZ", "PDIST", "Fold", "Crush"};
// Off comes first here, so an index is one higher than for the same type in kDistortionTypes: Clip
// is 1 there and 2 here.
constexpr const char* kMasterDistortions[] = {"Off", "Diode", "Clip", "SAT", "BFZ", "PDIST", "Fold", "Crush"};
constexpr const char* kChokeModes[] = {"Off", "CH>OH", "Mutual"};
constexpr const char* kNoteMaps[] = {"Rack 36", "GM"};
// 1/64T, 1/64 and 1/32T stand at 13 to 15, out of order by length; sorting them in would change
// what the dly_time indices in the kits select. JUCE also scales a choice to 0..1 by the option
// count, so index 4 is 4/15 and an added entry would shift it.
constexpr const char* kDelayTimes[] = {"1/32", "1/16T", "1/16", "1/8T", "1/16.", "1/8", "1/4T", "1/8.",
                                       "1/4",  "1/2T",  "1/4.", "1/2",  "1/2.",  "1/64T", "1/64", "1/32T"};
constexpr const char* kOffOn[] = {"Off", "On"};
// The positions match fillEveryBarsForChoice: choice 3 is 8 bars.
constexpr const char* kFillPeriods[] = {"Off", "2 bars", "4 bars", "8 bars", "16 bars"};

constexpr std::span<const char* const> kInteger {};

// Inserting an entry moves each later parameter to a new position in the layout. An id must also
// be one the engine knows, or its default silently becomes 0.
const std::array<SoundParameter, 85> kSoundParameters = {{
    {"bd_tune", "BD Tune", kInteger},          {"bd_decay", "BD Decay", kInteger},
    {"bd_attack", "BD Attack", kInteger},      {"bd_drive", "BD Drive", kInteger},
    {"bd_dist_type", "BD Distortion", kDistortionTypes},
    {"bd_level", "BD Level", kInteger},        {"sd_tune", "SD Tune", kInteger},
    {"sd_snappy", "SD Snappy", kInteger},      {"sd_tone", "SD Tone", kInteger},
    {"sd_drive", "SD Drive", kInteger},        {"sd_dist_type", "SD Distortion", kDistortionTypes},
    {"sd_level", "SD Level", kInteger},        {"lt_tune", "LT Tune", kInteger},
    {"lt_decay", "LT Decay", kInteger},        {"lt_drive", "LT Drive", kInteger},
    {"lt_dist_type", "LT Distortion", kDistortionTypes},
    {"lt_level", "LT Level", kInteger},        {"ht_tune", "HT Tune", kInteger},
    {"ht_decay", "HT Decay", kInteger},        {"ht_drive", "HT Drive", kInteger},
    {"ht_dist_type", "HT Distortion", kDistortionTypes},
    {"ht_level", "HT Level", kInteger},        {"ch_tune", "CH Tune", kInteger},
    {"ch_decay", "CH Decay", kInteger},        {"ch_drive", "CH Drive", kInteger},
    {"ch_dist_type", "CH Distortion", kDistortionTypes},
    {"ch_level", "CH Level", kInteger},        {"hh_choke", "HH Choke", kChokeModes},
    {"oh_tune", "OH Tune", kInteger},          {"oh_decay", "OH Decay", kInteger},
    {"oh_drive", "OH Drive", kInteger},        {"oh_dist_type", "OH Distortion", kDistortionTypes},
    {"oh_level", "OH Level", kInteger},        {"cy_tune", "CY Tune", kInteger},
    {"cy_decay", "CY Decay", kInteger},        {"cy_drive", "CY Drive", kInteger},
    {"cy_dist_type", "CY Distortion", kDistortionTypes},
    {"cy_level", "CY Level", kInteger},        {"cp_tune", "CP Tune", kInteger},
    {"cp_decay", "CP Decay", kInteger},        {"cp_noise", "CP Noise", kInteger},
    {"cp_drive", "CP Drive", kInteger},        {"cp_dist_type", "CP Distortion", kDistortionTypes},
    {"cp_level", "CP Level", kInteger},        {"master_dist", "Master Dist", kMasterDistortions},
    {"master_drive", "Master Drive", kInteger}, {"volume", "Volume", kInteger},
    {"comp", "Comp", kInteger},                {"vel_depth", "Velocity", kInteger},
    {"note_map", "Note Map", kNoteMaps},       {"bd_rev", "BD Rev", kInteger},
    {"bd_dly", "BD Dly", kInteger},            {"sd_rev", "SD Rev", kInteger},
    {"sd_dly", "SD Dly", kInteger},            {"lt_rev", "LT Rev", kInteger},
    {"lt_dly", "LT Dly", kInteger},            {"ht_rev", "HT Rev", kInteger},
    {"ht_dly", "HT Dly", kInteger},            {"ch_rev", "CH Rev", kInteger},
    {"ch_dly", "CH Dly", kInteger},            {"oh_rev", "OH Rev", kInteger},
    {"oh_dly", "OH Dly", kInteger},            {"cy_rev", "CY Rev", kInteger},
    {"cy_dly", "CY Dly", kInteger},            {"cp_rev", "CP Rev", kInteger},
    {"cp_dly", "CP Dly", kInteger},            {"rev_decay", "REV Decay", kInteger},
    {"rev_tone", "REV Tone", kInteger},        {"rev_hpf", "REV HPF", kInteger},
    {"rev_level", "REV Level", kInteger},      {"dly_time", "DLY Time", kDelayTimes},
    {"dly_fdbk", "DLY Fdbk", kInteger},        {"dly_tone", "DLY Tone", kInteger},
    {"dly_hpf", "DLY HPF", kInteger},          {"dly_level", "DLY Level", kInteger},
    {"sd_decay", "SD Decay", kInteger},        {"bd_pan", "BD Pan", kInteger},
    {"sd_pan", "SD Pan", kInteger},            {"lt_pan", "LT Pan", kInteger},
    {"ht_pan", "HT Pan", kInteger},            {"ch_pan", "CH Pan", kInteger},
    {"oh_pan", "OH Pan", kInteger},            {"cy_pan", "CY Pan", kInteger},
    {"cp_pan", "CP Pan", kInteger},            {"dly_pp", "DLY Ping-Pong", kOffOn},
}};
// clang-format on

int engineDefaultOf(const DrumEngine& engine, const char* id)
{
    // The engine keeps its values in two arrays with separate indices, so the id is tried in one
    // and then the other; a negative index means not found.
    if (const int i = paramIndexOf(id); i >= 0)
        return engine.rawValue[i];
    if (const int k = discreteIndexOf(id); k >= 0)
        return engine.discrete[k];
    return 0;
}

juce::StringArray toStringArray(std::span<const char* const> texts)
{
    juce::StringArray result;
    for (const char* text : texts)
        result.add(text);
    return result;
}
} // namespace

std::span<const SoundParameter> soundParameters()
{
    return kSoundParameters;
}

bool isProcessorOnlyParameter(const juce::String& id)
{
    // The two fill ids are matched whole, so another id beginning with "fill" would not count,
    // while whatever begins with "mute_" does.
    return id.startsWith("mute_") || id == "fill" || id == "fill_every";
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    auto defaults = std::make_unique<DrumEngine>();
    // Has to run before the loop, which reads the engine's values as defaults; the engine is freed
    // on return.
    engineInit(*defaults, 44100.0f);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const SoundParameter& parameter : kSoundParameters)
    {
        // The 1 is JUCE's version hint for the parameter, not part of its id.
        const juce::ParameterID id {parameter.id, 1};
        // For a choice parameter this number is an option index, so it has to lie within the
        // option list.
        const int defaultValue = engineDefaultOf(*defaults, parameter.id);
        if (parameter.options.empty())
            layout.add(std::make_unique<juce::AudioParameterInt>(id, parameter.name, 0, 127, defaultValue));
        else
            layout.add(std::make_unique<juce::AudioParameterChoice>(
                id, parameter.name, toStringArray(parameter.options), defaultValue));
    }

    // After the 85 sound parameters the mutes take positions 86 to 93, fill 94 and fill_every 95.
    // Their defaults are fixed here, since the engine is not asked about them.
    for (int v = 0; v < kVoiceCount; ++v)
        layout.add(std::make_unique<juce::AudioParameterBool>(
            juce::ParameterID {juce::String("mute_") + kVoicePrefixes[v], 1},
            juce::String("Mute ") + kVoiceFullNames[static_cast<size_t>(v)], false));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID {"fill", 1}, "Fill", false));
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID {"fill_every", 1}, "Fill every",
                                                            toStringArray(kFillPeriods), 0));
    return layout;
}
