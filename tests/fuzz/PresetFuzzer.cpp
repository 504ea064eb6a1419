// libFuzzer target for preset and sound files as the exchange service reads them. The first byte picks
// the kind (even: preset, odd: sound); the rest are the file's bytes. A file either loads or changes
// nothing; a loaded one leaves a pattern that is already normal.
#include "content/PresetFiles.h"
#include "processor/PluginState.h"
#include "tests/fuzz/FuzzWorld.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld& world = fuzzWorld();
    if (size == 0)
        return 0;
    const juce::MemoryBlock bytes(data + 1, size - 1);
    VexilProcessor& processor = world.processor;

    juce::MemoryBlock before;
    processor.getStateInformation(before);
    const juce::var reply =
        (data[0] & 1) == 0 ? loadPresetData(processor, bytes) : loadSoundData(processor, bytes);
    const juce::String message = reply["msg"].toString();
    juce::MemoryBlock after;
    processor.getStateInformation(after);

    if (message != "Loaded" && after != before)
        std::abort();
    // Compared through the written form, which covers every field a pattern carries.
    const Pattern pattern = processor.snapshotPattern();
    Pattern normalised = pattern;
    normalisePattern(normalised);
    if (!sequencerState(normalised).isEquivalentTo(sequencerState(pattern)))
        std::abort();
    return 0;
}
