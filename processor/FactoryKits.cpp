/*
 * Holds the built-in kits as constant tables of parameter ids and values, listing only what a kit
 * overrides. factoryKits gives access to the tables themselves, and factoryKitValues turns one of
 * them into a map by id. Neither fills in defaults, so a caller has to combine the overrides with
 * them.
 */
#include "processor/FactoryKits.h"

#include <array>

namespace
{
// Choice values are option indices counted from 0.
// clang-format off
constexpr KitOverride kAcidParty[] = {
    {"bd_tune", 34},   {"bd_decay", 36}, {"bd_attack", 127}, {"bd_drive", 28},     {"bd_dist_type", 2},
    {"sd_snappy", 86}, {"sd_tone", 66},  {"sd_decay", 64},   {"sd_rev", 20},       {"ch_decay", 92},
    {"oh_decay", 112}, {"oh_dly", 30},   {"oh_pan", 76},     {"cp_rev", 34},       {"cp_dly", 26},
    {"cp_pan", 56},    {"lt_rev", 18},   {"ht_rev", 18},     {"lt_pan", 50},       {"ht_pan", 78},
    {"dly_time", 4},   {"dly_pp", 1},    {"dly_fdbk", 46},   {"dly_tone", 44},     {"rev_decay", 78},
    {"rev_tone", 50},  {"master_dist", 3}, {"master_drive", 12}, {"comp", 10},     {"volume", 82}};

// cy_dist_type 6 is Crush, the last of the seven voice distortions.
constexpr KitOverride kToyBox[] = {
    {"bd_tune", 82},  {"bd_decay", 12},  {"bd_attack", 96}, {"bd_level", 60},   {"sd_tune", 104},
    {"sd_decay", 40}, {"sd_snappy", 44}, {"sd_tone", 84},   {"sd_rev", 26},     {"lt_tune", 98},
    {"lt_decay", 76}, {"ht_tune", 112},  {"ht_decay", 70},  {"lt_pan", 34},     {"ht_pan", 94},
    {"lt_rev", 24},   {"ht_rev", 24},    {"ch_tune", 100},  {"ch_decay", 70},   {"oh_tune", 100},
    {"oh_decay", 84}, {"ch_pan", 74},    {"oh_pan", 54},    {"cy_tune", 108},   {"cy_decay", 72},
    {"cy_drive", 26}, {"cy_dist_type", 6}, {"cp_tune", 100}, {"cp_decay", 70},  {"cp_rev", 30},
    {"rev_decay", 34}, {"rev_tone", 74}, {"rev_level", 76}, {"volume", 98}};

// hh_choke 2 selects Mutual, and dly_time 2 selects 1/16.
constexpr KitOverride kTightElectro[] = {
    {"bd_tune", 46},   {"bd_decay", 34},    {"bd_attack", 127}, {"bd_drive", 36},   {"bd_dist_type", 1},
    {"sd_tune", 82},   {"sd_decay", 42},    {"sd_snappy", 100}, {"sd_tone", 80},    {"sd_drive", 26},
    {"sd_dist_type", 1}, {"ch_decay", 64},  {"oh_decay", 84},   {"hh_choke", 2},    {"lt_decay", 96},
    {"ht_decay", 96},  {"cp_decay", 74},    {"cp_dly", 30},     {"dly_time", 2},    {"dly_fdbk", 32},
    {"dly_tone", 64},  {"comp", 50},        {"volume", 52}};

// The voice and master lists differ by a leading Off: Crush is 6 in ch_dist_type but 7 in
// master_dist.
constexpr KitOverride kCrushed[] = {
    {"bd_drive", 44},  {"bd_dist_type", 3}, {"bd_decay", 30},   {"sd_drive", 46},   {"sd_dist_type", 5},
    {"sd_rev", 30},    {"lt_drive", 40},    {"lt_dist_type", 2}, {"ht_drive", 40},  {"ht_dist_type", 2},
    {"ch_drive", 64},  {"ch_dist_type", 6}, {"oh_drive", 64},   {"oh_dist_type", 6}, {"cy_drive", 64},
    {"cy_dist_type", 6}, {"cp_drive", 50},  {"cp_dist_type", 4}, {"cp_rev", 34},    {"rev_tone", 28},
    {"rev_level", 64}, {"master_dist", 7},  {"master_drive", 16}, {"volume", 50}};

// A kit's index is its position here. An empty override span means that the kit is the defaults
// alone.
constexpr std::array<FactoryKit, 5> kFactoryKits = {{
    {"Silver Box", {}},
    {"Acid Party", kAcidParty},
    {"Toy Box", kToyBox},
    {"Tight Electro", kTightElectro},
    {"Crushed", kCrushed},
}};
// clang-format on
} // namespace

std::span<const FactoryKit> factoryKits()
{
    return kFactoryKits;
}

KitValues factoryKitValues(int index)
{
    KitValues values;
    // An index of -1 or 5 returns the same empty map as kit 0, so the result alone does not tell
    // them apart.
    if (index < 0 || index >= static_cast<int>(kFactoryKits.size()))
        return values;
    // Ids are not checked against the parameter table, and an id listed twice would keep its last
    // value.
    for (const KitOverride& entry : kFactoryKits[static_cast<size_t>(index)].overrides)
        values[entry.id] = entry.value;
    return values;
}
