// libFuzzer target for plugin state loading. The first input byte picks the form: odd, the rest is the
// binary a host hands over; even, the rest edits a real saved document (so the fuzzer reaches every
// rule of the checking reader rather than stalling on XML syntax). Whatever is accepted must then save,
// load and save again to the same bytes, and the loaded pattern must already be normal.
#include "processor/PluginState.h"
#include "processor/VexilProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
struct FuzzWorld
{
    juce::ScopedJuceInitialiser_GUI juce;
    VexilProcessor processor;
    VexilProcessor second;
    std::string savedText;

    FuzzWorld()
    {
        processor.changePattern(
            [](Pattern& p)
            {
                p.steps[1] = 0x5555;
                p.accents[1] = 0x0101;
                p.velocity[2][3] = 77;
                p.fillSteps[4] = 0x0f0f;
                p.fillAccents[4] = 0x0003;
                p.fillVelocity[4][1] = 12;
            });
        processor.uiW = 800;
        processor.uiH = 600;
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        savedText = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()))
                        ->toString()
                        .toStdString();
    }
};

FuzzWorld& world()
{
    static FuzzWorld instance;
    return instance;
}

// Three bytes per edit: a position (two bytes) and a byte; a byte of 0 deletes, 1 inserts a copy of the
// next edit's byte, anything else overwrites.
std::string editedDocument(const std::string& original, const uint8_t* edits, size_t size)
{
    std::string text = original;
    for (size_t i = 0; i + 2 < size && !text.empty(); i += 3)
    {
        const size_t position = ((static_cast<size_t>(edits[i]) << 8) | edits[i + 1]) * 7 % text.size();
        const auto byte = static_cast<char>(edits[i + 2]);
        if (byte == 0)
            text.erase(position, 1);
        else if (byte == 1 && i + 5 < size)
            text.insert(position, 1, static_cast<char>(edits[i + 5]));
        else
            text[position] = byte;
    }
    return text;
}

juce::MemoryBlock wrapped(const std::string& text)
{
    juce::MemoryBlock block;
    block.append("VC2!", 4);
    const auto length = static_cast<uint32_t>(text.size() + 1);
    block.append(&length, sizeof length);
    block.append(text.data(), text.size());
    block.append("", 1);
    return block;
}

juce::MemoryBlock saved(VexilProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Compared through the written form, which covers every field a state carries.
bool isNormal(const Pattern& pattern)
{
    Pattern normalised = pattern;
    normalisePattern(normalised);
    return sequencerState(normalised).isEquivalentTo(sequencerState(pattern));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld& fuzz = world();
    if (size == 0)
        return 0;

    const juce::MemoryBlock input = (data[0] & 1) != 0
                                        ? juce::MemoryBlock(data + 1, size - 1)
                                        : wrapped(editedDocument(fuzz.savedText, data + 1, size - 1));

    const juce::MemoryBlock before = saved(fuzz.processor);
    fuzz.processor.setStateInformation(input.getData(), static_cast<int>(input.getSize()));
    const juce::MemoryBlock after = saved(fuzz.processor);
    if (after == before)
        return 0;

    if (!isNormal(fuzz.processor.snapshotPattern()))
        std::abort();
    fuzz.second.setStateInformation(after.getData(), static_cast<int>(after.getSize()));
    if (const juce::MemoryBlock again = saved(fuzz.second); again != after)
    {
        auto text = [](const juce::MemoryBlock& state)
        {
            return static_cast<const char*>(state.getData()) + 8;
        };
        std::fprintf(stderr, "Input:\n%s\nLoaded:\n%s\nSaved after loading that:\n%s\n",
                     (input.getSize() > 8 ? text(input) : ""), text(after), text(again));
        std::abort();
    }
    return 0;
}
