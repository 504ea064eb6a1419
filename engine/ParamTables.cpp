/*
 * Holds the constant rows that describe the engine's parameters, and turns an id into a row index
 * and a raw control position into a working value. A row's place in its table is its index: a
 * continuous index goes on to mapRawValue, while a discrete one only selects a row of choices.
 * Nothing here changes at run time, so calls may come in any order.
 */
#include "engine/ParamTables.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr ParamCurve lin = ParamCurve::linear;
constexpr ParamCurve expo = ParamCurve::exponential;
} // namespace

// Tunes of every voice but the bass drum are frequency ratios; drives are gain factors; levels linear.
// clang-format off
const ContinuousParam kParamTable[kContinuousParamCount] = {
    {"bd_tune", -9.78f, 14.22f, lin, 40},   {"bd_decay", 0, 1, lin, 24},         {"bd_attack", 0, 1, lin, 120},
    {"bd_drive", 0.85f, 12, expo, 8},        {"bd_level", 0, 2, lin, 64},         {"sd_tune", 0.5f, 2, expo, 70},
    {"sd_snappy", 0, 1, lin, 64},           {"sd_tone", 0.5f, 2, expo, 52},       {"sd_drive", 0.85f, 12, expo, 8},
    {"sd_level", 0, 2, lin, 64},            {"lt_tune", 0.5f, 2, expo, 64},       {"lt_decay", 0, 1, lin, 124},
    {"lt_drive", 0.85f, 12, expo, 8},        {"lt_level", 0, 2, lin, 64},         {"ht_tune", 0.5f, 2, expo, 64},
    {"ht_decay", 0, 1, lin, 124},           {"ht_drive", 0.85f, 12, expo, 8},     {"ht_level", 0, 2, lin, 64},
    {"ch_tune", 0.5f, 2, expo, 64},          {"ch_decay", 0, 1, lin, 102},        {"ch_drive", 0.85f, 12, expo, 8},
    {"ch_level", 0, 2, lin, 64},            {"oh_tune", 0.5f, 2, expo, 64},       {"oh_decay", 0, 1, lin, 102},
    {"oh_drive", 0.85f, 12, expo, 8},        {"oh_level", 0, 2, lin, 64},         {"cy_tune", 0.5f, 2, expo, 64},
    {"cy_decay", 0, 1, lin, 102},           {"cy_drive", 0.85f, 12, expo, 8},     {"cy_level", 0, 2, lin, 64},
    {"cp_tune", 0.5f, 2, expo, 64},          {"cp_decay", 0, 1, lin, 102},        {"cp_noise", 0, 1, lin, 64},
    {"cp_drive", 0.85f, 12, expo, 8},        {"cp_level", 0, 2, lin, 64},         {"master_drive", 0.85f, 12, expo, 8},
    {"volume", 0, 1, lin, 76},              {"comp", 0, 1, lin, 0},              {"vel_depth", 0, 1, lin, 127},
    {"bd_rev", 0, 1, lin, 0},               {"bd_dly", 0, 1, lin, 0},            {"sd_rev", 0, 1, lin, 0},
    {"sd_dly", 0, 1, lin, 0},               {"lt_rev", 0, 1, lin, 0},            {"lt_dly", 0, 1, lin, 0},
    {"ht_rev", 0, 1, lin, 0},               {"ht_dly", 0, 1, lin, 0},            {"ch_rev", 0, 1, lin, 0},
    {"ch_dly", 0, 1, lin, 0},               {"oh_rev", 0, 1, lin, 0},            {"oh_dly", 0, 1, lin, 0},
    {"cy_rev", 0, 1, lin, 0},               {"cy_dly", 0, 1, lin, 0},            {"cp_rev", 0, 1, lin, 0},
    {"cp_dly", 0, 1, lin, 0},               {"rev_decay", 0.2f, 0.93f, lin, 73}, {"rev_tone", 0, 1, lin, 57},
    {"rev_hpf", 30, 800, expo, 62},          {"rev_level", 0, 1.2f, lin, 85},     {"dly_fdbk", 0, 0.85f, lin, 52},
    {"dly_tone", 0, 1, lin, 51},            {"dly_hpf", 30, 800, expo, 62},       {"dly_level", 0, 1.2f, lin, 85},
    {"sd_decay", 0, 1, lin, 76},            {"bd_pan", -1, 1, lin, 64},          {"sd_pan", -1, 1, lin, 64},
    {"lt_pan", -1, 1, lin, 64},             {"ht_pan", -1, 1, lin, 64},          {"ch_pan", -1, 1, lin, 64},
    {"oh_pan", -1, 1, lin, 64},             {"cy_pan", -1, 1, lin, 64},          {"cp_pan", -1, 1, lin, 64},
};
// clang-format on

const DiscreteParam kDiscreteTable[kDiscreteParamCount] = {
    {"bd_dist_type", 7, 0}, {"sd_dist_type", 7, 0}, {"lt_dist_type", 7, 0}, {"ht_dist_type", 7, 0},
    {"ch_dist_type", 7, 0}, {"hh_choke", 3, 1},     {"oh_dist_type", 7, 0}, {"cy_dist_type", 7, 0},
    {"cp_dist_type", 7, 0}, {"master_dist", 8, 0},  {"note_map", 2, 0},     {"dly_time", 16, 7},
    {"dly_pp", 2, 0},
};

// Joined with an ending such as _level, _pan or _dist_type, each prefix gives an id in the tables
// above. A voice's continuous rows are not contiguous (sd_decay comes long after sd_level), so no
// fixed stride reaches them.
const char* const kVoicePrefixes[kVoiceCount] = {"bd", "sd", "lt", "ht", "ch", "oh", "cy", "cp"};

int paramIndexOf(const char* id)
{
    // Rows and declared count must change together: a count above the rows given would leave null
    // ids for strcmp to read.
    for (int i = 0; i < kContinuousParamCount; ++i)
        if (std::strcmp(kParamTable[i].id, id) == 0)
            return i;
    return -1;
}

int discreteIndexOf(const char* id)
{
    // Discrete indices are separate from continuous ones: 5 is hh_choke here but sd_tune in
    // kParamTable.
    for (int i = 0; i < kDiscreteParamCount; ++i)
        if (std::strcmp(kDiscreteTable[i].id, id) == 0)
            return i;
    return -1;
}

// Neither argument is checked: a -1 from paramIndexOf must be caught beforehand, and a raw value
// above 127 would run past the row's maximum.
float mapRawValue(int index, int32_t raw)
{
    const ContinuousParam& row = kParamTable[index];
    const float position = static_cast<float>(raw) / 127.0f;
    // Equal raw steps multiply by equal ratios: rev_hpf at 62 gives 30 * (800 / 30)^(62 / 127),
    // about 149, where a linear row would give about 406. The ratio divides by the minimum, so a
    // minimum of 0 or less takes the linear formula.
    if (row.curve == ParamCurve::exponential && row.minimum > 0.0f)
        return row.minimum * std::pow(row.maximum / row.minimum, position);
    return (row.maximum - row.minimum) * position + row.minimum;
}
