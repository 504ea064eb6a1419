// libFuzzer target for kit files and the kit fields of host state. The first byte picks the reader
// (even: a ".kit" file, odd: the "kitRef" of a restored state); the rest is the text. Every value a kit
// resolves to lies within its parameter's range.
#include "content/BoundedFileRead.h"
#include "content/KitFiles.h"
#include "content/KitLibrary.h"
#include "tests/fuzz/FuzzWorld.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld& world = fuzzWorld();
    if (size == 0)
        return 0;
    KitLibrary& library = *world.processor.kitLibrary;
    const juce::String text = textOfFile(juce::MemoryBlock(data + 1, size - 1));

    if ((data[0] & 1) == 0)
    {
        const KitFileContent kit = readKitFile(text);
        if (kit.error.isNotEmpty() && !kit.overrides.empty())
            std::abort();
        if (sanitiseKitName(kit.name) != kit.name)
            std::abort();
        for (const auto& [id, value] : library.resolveKitValues(kit.overrides))
        {
            auto* parameter = world.processor.parameters.getParameter(id);
            const auto range = parameter->getNormalisableRange();
            if (!std::isfinite(value) || value < range.start || value > range.end)
                std::abort();
        }
        return 0;
    }

    juce::XmlElement state("VexilState");
    state.setAttribute("kitSource", "user");
    state.setAttribute("kitName", "Fuzzed");
    state.setAttribute("kitEdited", 0);
    state.setAttribute("kitRef", text);
    library.readKitState(state);
    library.isEdited();
    return 0;
}
