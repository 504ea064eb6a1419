// The "exchange" and "kits" native functions over a real processor and the real services, as the editor
// wires them, with the user's dialog choices scripted on a temporary home folder.
#include "content/ExchangeService.h"
#include "content/KitService.h"
#include "panel/PanelContract.h"
#include "panel/ProcessorPanelModel.h"
#include "processor/VexilProcessor.h"
#include "tests/support/NativeArguments.h"
#include "tests/support/ScriptedFileDialog.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// Calls the "exchange" and "kits" functions by name, lets a script answer the file dialogs they
// open, and checks the replies, the files written and the host notifications. A call that needs a
// dialog leaves its reply log empty until the script chooses a file, so the order of call, choice
// and check matters. The listener counts only changes of non-parameter state, which is how a host
// learns that there is something new to save.
struct HostChangeCounter final : juce::AudioProcessorListener
{
    int nonParameterChanges = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++nonParameterChanges;
    }
};

// The editor's members in the editor's order: the services outlive the model and contract that call them.
struct EditorParts
{
    // Declared first so that the temporary home is in place before the processor and services are
    // built, and is removed after they are gone.
    TemporaryHome home;
    VexilProcessor processor;
    DialogScript dialogs;
    // The service keeps a dialog factory tied to the script above, so the script has to outlive
    // it. The kit service below takes a factory from the same script.
    std::unique_ptr<tarnwick::Kq9> exchangeService =
        std::make_unique<tarnwick::Kq9>(processor, dialogs.factory());
    std::unique_ptr<tarnwick::Kq23> kitService =
        std::make_unique<tarnwick::Kq23>(*processor.kitLibrary, dialogs.factory());
    std::unique_ptr<panel::ProcessorPanelModel> model =
        std::make_unique<panel::ProcessorPanelModel>(processor, exchangeService.get(), kitService.get());
    std::unique_ptr<panel::PanelContract> contract = std::make_unique<panel::PanelContract>(
        *model, panel::PanelHost {true, [] { return 1152; },
                                  [] { return juce::var(new juce::DynamicObject()); }, [](bool) {},
                                  [](const juce::String&)
                                  {
                                      return false;
                                  }});

    // Returns the log at once, whether or not an answer has come. The log's callback feeds the
    // returned object too, so a later answer shows up in the caller's copy.
    ReplyLog call(const juce::String& name, const juce::Array<juce::var>& arguments)
    {
        ReplyLog log;
        for (auto& [functionName, function] : contract->functions.all())
            if (functionName == name)
                function(arguments, [callback = log.callback()](juce::var result) { callback(result); });
        return log;
    }

    // Takes the parts down in the reverse of their building order, users before the things they
    // use, while the processor, dialogs and home stay alive for the checks that follow.
    void closeEditor()
    {
        contract.reset();
        model.reset();
        kitService.reset();
        exchangeService.reset();
    }
};
} // namespace

TEST(FileCommands, ExchangeSavesThroughTheNativeFunction)
{
    EditorParts editor;
    ReplyLog log = editor.call("exchange", args("soundSave", 2));
    ASSERT_TRUE(editor.dialogs.isOpen());
    EXPECT_EQ(editor.dialogs.lastRequest().initialLocation.getFileName(), "Vexil Low Tom.vexilsound");
    // Chosen without an extension. The file checked below has ".vexilsound" added to its name.
    editor.dialogs.choose(editor.home.folder().getChildFile("tom"));
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.message(), "Saved");
    EXPECT_TRUE(editor.home.folder().getChildFile("tom.vexilsound").existsAsFile());
}

TEST(FileCommands, KitsChangeTheKitAndTellTheHostOnlyWhenTheyDid)
{
    EditorParts editor;
    HostChangeCounter counter;
    // The counter is destroyed before the processor, being declared later, so it must be removed
    // as a listener at the end of the test.
    editor.processor.addListener(&counter);

    ReplyLog saved = editor.call("kits", args("saveAs", "Mine"));
    EXPECT_EQ(saved.message(), "Saved Mine");
    EXPECT_EQ(saved.last()["user"][0].toString(), "Mine");
    // Saving under a new name changes the current kit, so the host is told once.
    EXPECT_EQ(counter.nonParameterChanges, 1);

    // A load that fails and a plain view both answer, but neither may tell the host: the count
    // stays at 1.
    EXPECT_EQ(editor.call("kits", args("load", "factory", "crushed")).message(), "No factory kit crushed");
    EXPECT_EQ(editor.call("kits", args("view")).message(), "");
    EXPECT_EQ(counter.nonParameterChanges, 1);

    // Leaves the export dialog open. Until it is answered, a change such as delete is turned down
    // with "Busy", while a view still gets its answer.
    ReplyLog exported = editor.call("kits", args("export"));
    EXPECT_EQ(editor.call("kits", args("delete", "Mine")).message(), "Busy");
    EXPECT_EQ(editor.call("kits", args("view")).last()["cur"]["name"].toString(), "Mine");
    editor.dialogs.choose(editor.home.folder().getChildFile("Mine copy"));
    EXPECT_EQ(exported.message(), "Exported Mine copy");
    // An export writes a file but leaves the kit as it was, so no notification follows.
    EXPECT_EQ(counter.nonParameterChanges, 1);

    // The same delete that was refused during the export now works and brings the count to 2.
    EXPECT_EQ(editor.call("kits", args("delete", "Mine")).message(), "Deleted Mine");
    EXPECT_EQ(counter.nonParameterChanges, 2);
    editor.processor.removeListener(&counter);
}

TEST(FileCommands, ClosingTheEditorDuringDialogsLeavesTheirCallsUnanswered)
{
    EditorParts editor;
    ReplyLog exchange = editor.call("exchange", args("presetSave"));
    const juce::File presetTarget = editor.home.folder().getChildFile("late.vexilpreset");
    // A second dialog from the other service, opened while the first still waits for its answer.
    ReplyLog kits = editor.call("kits", args("import"));
    editor.closeEditor();
    EXPECT_TRUE(editor.dialogs.lastWasClosedUnanswered());
    // An answer that arrives after the services are gone. It must not touch them, and neither log
    // may receive a reply.
    editor.dialogs.answerLate(editor.home.folder().getChildFile("nothing.kit"));
    EXPECT_EQ(exchange.count(), 0);
    EXPECT_EQ(kits.count(), 0);
    EXPECT_FALSE(presetTarget.exists());
}
