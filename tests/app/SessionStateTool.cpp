// Reads and edits the session the standalone application keeps in its settings files, so the tests can
// check from outside what a restart restores:
//
//   vexil_session_tool show <Vexil.settings>             parameters, lane 0 and tempo of the stored state
//   vexil_session_tool edit <Vexil.settings> <id>=<value>... lane<n>=<hex steps> bpm=<tempo>
//                                            (starts from the default state when none is stored)
//   vexil_session_tool ui <UI.settings> <key>=<true|false>...
#include "processor/VexilProcessor.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
// Runs one command on one settings file and reports through the exit code: 0 for success, 1 for a
// failed edit or save, 2 for wrong usage. The show and edit commands decode the stored session by
// loading it into a VexilProcessor, so they go through the processor's own state code, and edit
// writes it back the same way. The ui command needs no processor and changes a JSON object stored
// under its own key.
juce::PropertiesFile::Options xmlSettings()
{
    juce::PropertiesFile::Options options;
    // A negative delay turns off timed saving, so edits wait for the explicit save() and its
    // result can be returned.
    options.millisecondsBeforeSaving = -1;
    return options;
}

bool loadState(juce::PropertiesFile& settings, VexilProcessor& processor)
{
    juce::MemoryBlock state;
    // A missing key gives an empty text, which fails to decode just as malformed data does.
    if (!state.fromBase64Encoding(settings.getValue("filterState")) || state.isEmpty())
        return false;
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // True means that data was handed over; setStateInformation returns silently when it cannot
    // parse it.
    return true;
}

int show(juce::PropertiesFile& settings)
{
    std::printf("audioSetup %s\n", settings.containsKey("audioSetup") ? "present" : "absent");
    VexilProcessor processor;
    if (!loadState(settings, processor))
    {
        std::printf("filterState absent\n");
        // A missing state is a valid finding, not an error.
        return 0;
    }
    // Prints normalised values from 0 to 1, the scale on which edit sets them.
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            std::printf("param %s %.4f\n", withId->getParameterID().toRawUTF8(), withId->getValue());
    const Pattern pattern = processor.snapshotPattern();
    std::printf("lane0 %llx %d\n", static_cast<unsigned long long>(pattern.steps[0]), pattern.length[0]);
    std::printf("bpm %.2f\n", pattern.bpm);
    return 0;
}

int edit(juce::PropertiesFile& settings, const juce::StringArray& assignments)
{
    VexilProcessor processor;
    loadState(settings, processor);
    // Steps and tempo collect in this copy until the loop ends, while parameters are set at once.
    // An unknown key returns before anything is stored.
    Pattern pattern = processor.snapshotPattern();
    for (const auto& assignment : assignments)
    {
        const auto key = assignment.upToFirstOccurrenceOf("=", false, false);
        const auto value = assignment.fromFirstOccurrenceOf("=", false, false);
        // The length check leaves exactly one digit: "lane3=ff" sets lane 3 to 0xff, while
        // "lane12" is no lane. Without it a bare "lane" would pass, since containsOnly accepts an
        // empty text, and would change lane 0.
        if (key.startsWith("lane") && key.substring(4).containsOnly("01234567") && key.length() == 5)
            pattern.steps[key.substring(4).getIntValue()] = static_cast<uint64_t>(value.getHexValue64());
        else if (key == "bpm")
            pattern.bpm = value.getDoubleValue();
        else if (auto* parameter = processor.parameters.getParameter(key))
            parameter->setValueNotifyingHost(value.getFloatValue());
        else
        {
            std::fprintf(stderr, "unknown setting %s\n", key.toRawUTF8());
            return 1;
        }
    }
    // Must precede getStateInformation, which saves the processor's pattern and not this copy.
    // setPattern also clears the play flag, so the session is stored stopped.
    processor.setPattern(pattern);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    settings.setValue("filterState", state.toBase64Encoding());
    return settings.save() ? 0 : 1;
}

int editUi(juce::PropertiesFile& settings, const juce::StringArray& assignments)
{
    juce::var ui = juce::JSON::parse(settings.getValue("ui"));
    // Missing or unreadable JSON starts a new object; otherwise keys that are not named keep their
    // values.
    if (!ui.isObject())
        ui = juce::var(new juce::DynamicObject());
    // Only the exact text "true" gives true. A key without "=" is stored as false.
    for (const auto& assignment : assignments)
        ui.getDynamicObject()->setProperty(assignment.upToFirstOccurrenceOf("=", false, false),
                                           assignment.fromFirstOccurrenceOf("=", false, false) == "true");
    settings.setValue("ui", juce::JSON::toString(ui, true));
    return settings.save() ? 0 : 1;
}
} // namespace

int main(int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: vexil_session_tool show|edit|ui <settings file> [key=value]...\n");
        return 2;
    }
    const juce::String command(argv[1]);
    // A relative path is resolved against the working directory, and getChildFile takes an
    // absolute one as it is.
    juce::PropertiesFile settings(juce::File(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2])),
                                  xmlSettings());
    juce::StringArray assignments;
    for (int i = 3; i < argc; ++i)
        assignments.add(argv[i]);

    if (command == "show")
        return show(settings);
    if (command == "edit")
        return edit(settings, assignments);
    if (command == "ui")
        return editUi(settings, assignments);
    return 2;
}
