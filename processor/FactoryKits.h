// The five built-in kits: each is every kit parameter at its default, replaced by its overrides.
#pragma once

#include "processor/KitValues.h"

#include <span>

struct KitOverride
{
    const char* id;
    int value;
};

struct FactoryKit
{
    const char* name;
    std::span<const KitOverride> overrides;
};

std::span<const FactoryKit> factoryKits();

// The overrides of a kit as plain values; empty for an index outside the table.
KitValues factoryKitValues(int index);
