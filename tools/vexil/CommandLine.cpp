/*
 * Turns the tool's arguments into a checked CommandLine or a single error message, without opening
 * a file. parseCommandLine walks the list once from left to right and stops at the first problem,
 * so when several arguments are wrong only the earliest is reported. Numbers go through
 * parseWholeNumber, and outside text is passed through printable before it is quoted in a message.
 * The limits are also spelled out in the error messages and in usageText, so a changed limit has
 * to be changed there too.
 */
#include "tools/vexil/CommandLine.h"

namespace
{
constexpr int kMinBars = 1;
constexpr int kMaxBars = 16;
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr int kMaxPrintedLength = 200;

// Commands that must have one positional argument. Past the command check, "kits" is the one
// command for which this is false.
bool takesInput(const juce::String& command)
{
    return command == "render" || command == "oneshots" || command == "midi";
}
} // namespace

std::optional<int> parseWholeNumber(const juce::String& text, int minimum, int maximum)
{
    // Nine digits at most keep the value inside an int (999999999 is below 2147483647), so the
    // conversion can't overflow. Leading zeros pass while they fit: "007" gives 7.
    if (text.isEmpty() || text.length() > 9 || !text.containsOnly("0123456789"))
        return std::nullopt;
    const int value = text.getIntValue();
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

juce::String printable(const juce::String& text)
{
    juce::String result;
    for (auto c : text)
        result += (c < 32 || c == 127) ? juce::juce_wchar('?') : c;
    // A text of 201 characters comes out as its first 200 and three dots.
    if (result.length() > kMaxPrintedLength)
        result = result.substring(0, kMaxPrintedLength) + "...";
    return result;
}

ParsedCommandLine parseCommandLine(const juce::StringArray& arguments)
{
    ParsedCommandLine parsed;
    CommandLine& line = parsed.commandLine;
    // Returns a copy of parsed with the fields filled so far, so a caller must look at error
    // before it uses commandLine.
    auto fail = [&parsed](const juce::String& message)
    {
        parsed.error = message;
        return parsed;
    };

    if (arguments.isEmpty())
        return fail("no command given (try vexil --help)");
    const juce::String command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help")
    {
        line.command = "help";
        return parsed;
    }
    // From here on the command is one of four known words, which is why later messages quote it
    // without printable.
    if (!takesInput(command) && command != "kits")
        return fail("unknown command \"" + printable(command) + "\" (try vexil --help)");
    line.command = command;

    for (int i = 1; i < arguments.size(); ++i)
    {
        const juce::String& argument = arguments[i];
        // Help wins only if the walk reaches it: "render --bogus --help" already fails at --bogus,
        // and in "-o --help" the word is taken as the output name.
        if (argument == "--help" || argument == "-h")
        {
            line.command = "help";
            return parsed;
        }
        // A lone "-" counts as input, not as an option.
        const bool isOption = argument.startsWith("-") && argument.length() > 1;
        if (!isOption)
        {
            if (!takesInput(command))
                return fail("\"" + command + "\" takes no file (try vexil --help)");
            if (line.input.isNotEmpty())
                return fail("more than one input given: \"" + printable(argument) + "\"");
            line.input = argument;
            continue;
        }

        const bool knownOption =
            argument == "-o" || argument == "--output" || argument == "--bars" || argument == "--rate";
        if (!knownOption)
            return fail("unknown option \"" + printable(argument) + "\" (try vexil --help)");
        if (i + 1 >= arguments.size())
            return fail(argument + " needs a value");
        // Steps over the value so the loop doesn't read it as an argument of its own. It may start
        // with a dash, and a repeated option keeps its last value.
        const juce::String value = arguments[++i];

        if (argument == "-o" || argument == "--output")
        {
            if (command == "kits")
                return fail("\"kits\" writes no file");
            if (value.isEmpty())
                return fail("the output name is empty");
            line.output = value;
        }
        else if (argument == "--bars")
        {
            if (command != "render")
                return fail("--bars is only for \"render\"");
            // Without this option bars stays unset, and runRender then takes the pattern's own
            // length.
            line.bars = parseWholeNumber(value, kMinBars, kMaxBars);
            if (!line.bars)
                return fail("--bars must be a whole number from 1 to 16, not \"" + printable(value) + "\"");
        }
        else
        {
            if (command != "render" && command != "oneshots")
                return fail("--rate is only for \"render\" and \"oneshots\"");
            const auto rate = parseWholeNumber(value, kMinSampleRate, kMaxSampleRate);
            if (!rate)
                return fail("--rate must be a whole number of Hz from 8000 to 192000, not \""
                            + printable(value) + "\"");
            line.sampleRate = *rate;
        }
    }

    // Checked after the loop because the input may follow the options, as in "render --bars 2
    // beat.vexilpreset". An empty argument ends up here as well.
    if (takesInput(command) && line.input.isEmpty())
        return fail("\"" + command + "\" needs " + (command == "oneshots" ? "a kit" : "a preset file")
                    + " (try vexil --help)");
    if (command == "oneshots" && line.output.isEmpty())
        return fail("\"oneshots\" needs an output folder: -o <folder>");
    return parsed;
}

juce::String usageText()
{
    return "Usage:\n"
           "  vexil render <preset> [--bars N] [--rate HZ] [-o out.wav]\n"
           "      Renders the preset's pattern as a seamless stereo 32-bit float WAV loop.\n"
           "      --bars 1..16 (default: the pattern's own loop length), --rate 8000..192000 (default "
           "44100).\n"
           "  vexil oneshots <kit> [--rate HZ] -o <folder>\n"
           "      Writes one WAV per voice of a factory or user kit, each voice hit once and rendered to "
           "silence.\n"
           "  vexil midi <preset> [-o out.mid]\n"
           "      Writes the preset's pattern as a MIDI file (channel 10, the preset's note map).\n"
           "  vexil kits\n"
           "      Lists the factory kits and the user kits.\n"
           "  vexil --help\n"
           "\n"
           "A <preset> is a .vexilpreset file. A <kit> is a factory kit name, a user kit name or a .kit "
           "file;\n"
           "factory:NAME or user:NAME says which one a name means when a kit of yours has a factory kit's "
           "name.\n"
           "Without -o, files are named as the program names them (\"Vexil loop 1 bar 120 BPM.wav\",\n"
           "\"Vexil pattern 120 BPM.mid\") in the current folder. Existing files are replaced whole or not "
           "at all.\n";
}
