// libFuzzer target for MIDI import: any bytes either import into full-capacity lanes of digits and
// velocities the panel can apply, or answer with a message and nothing else.
#include "content/MidiImport.h"
#include "tests/fuzz/FuzzWorld.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld& world = fuzzWorld();
    const juce::var reply = importPatternMidi(world.processor, juce::MemoryBlock(data, size));
    if (reply["msg"].toString() != "Imported")
        return reply["seq"].isVoid() ? 0 : (std::abort(), 0);

    const juce::var& sequence = reply["seq"];
    const int length = sequence["length"];
    if (length < 16 || length > 64 || length % 16 != 0 || sequence["lanes"].size() != 8)
        std::abort();
    for (int lane = 0; lane < 8; ++lane)
    {
        const juce::String steps = sequence["lanes"][lane].toString();
        const juce::String velocities = sequence["vels"][lane].toString();
        if (steps.length() != 64 || !steps.containsOnly("012") || velocities.length() != 128
            || !velocities.containsOnly("0123456789abcdef"))
            std::abort();
        for (int step = 0; step < 64; ++step)
        {
            const int velocity = velocities.substring(step * 2, step * 2 + 2).getHexValue32();
            if (velocity < 1 || velocity > 127)
                std::abort();
        }
    }
    return 0;
}
