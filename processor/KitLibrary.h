// Where the current kit came from, kept in the plugin state. For now only the two state calls exist;
// the library behind them comes later, and until then a state carries no kit fields.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tarnwick
{
class Kq21;
}

class KitLibrary final
{
public:
    explicit KitLibrary(tarnwick::Kq21& kitInterface);

    // Writes the kit fields into a state being saved.
    void writeKitState(juce::ValueTree& state);
    // Reads them back after the parameters of a restored state are in place.
    void readKitState(const juce::XmlElement& state);

private:
    tarnwick::Kq21& kits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KitLibrary)
};
