// vexil: the drum machine's sound without its window. Renders preset loops and kit one-shots to WAV and
// patterns to MIDI with the program's own processor and loop renderer.
#include "tools/vexil/CommandLine.h"
#include "tools/vexil/Commands.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::CharPointer_UTF8(argv[i]));

    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (parsed.error.isNotEmpty())
    {
        std::cerr << "vexil: " << parsed.error << "\n";
        return 2;
    }
    const CommandLine& line = parsed.commandLine;
    if (line.command == "help")
    {
        std::cout << usageText();
        return 0;
    }

    // The processor's parameters and the render's completion need JUCE's message thread: this one.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::String error;
    if (line.command == "render")
        error = runRender(line);
    else if (line.command == "oneshots")
        error = runOneShots(line);
    else if (line.command == "midi")
        error = runMidi(line);
    else
        error = runKits();

    if (error.isNotEmpty())
    {
        std::cerr << "vexil: " << error << "\n";
        return 1;
    }
    return 0;
}
