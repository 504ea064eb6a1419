// Replays a fuzz target's kept inputs (its corpus and every crash found) without libFuzzer, so an
// ordinary build runs them as a test on every run. Arguments: folders or files of inputs; a folder that
// does not exist holds nothing yet (no crash found), but at least one input must be replayed.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char* argv[])
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::File given(juce::File::getCurrentWorkingDirectory().getChildFile(argv[i]));
        juce::Array<juce::File> inputs;
        if (given.isDirectory())
            inputs = given.findChildFiles(juce::File::findFiles, true);
        else if (given.existsAsFile())
            inputs.add(given);

        inputs.sort();
        for (const juce::File& input : inputs)
        {
            juce::MemoryBlock bytes;
            if (!input.loadFileAsData(bytes))
            {
                std::fprintf(stderr, "can't read %s\n", input.getFullPathName().toRawUTF8());
                return 1;
            }
            LLVMFuzzerTestOneInput(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize());
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    if (replayed == 0)
        std::fprintf(stderr, "no inputs to replay\n");
    return replayed > 0 ? 0 : 1;
}
