// The panel's file commands: presets, sounds, MIDI patterns and rendered WAV loops through file dialogs,
// with the remembered folder, one command at a time, and a short reply for each.
#pragma once

#include "content/FileDialog.h"
#include "content/LoopRenderOwner.h"
#include "processor/ControllerInterfaces.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarnwick
{
class Kq9 final : public LoopRenderOwner
{
public:
    using Reply = std::function<void(const juce::var&)>;
    using Parser = std::function<juce::var(const juce::MemoryBlock&)>;

    explicit Kq9(Kq8& controllerToUse, FileDialogFactory dialogFactory = makeNativeFileDialog);
    // Stops a running render and closes an open dialog; their results are dropped without a reply.
    ~Kq9() override;

    // Message thread. Calls reply exactly once, at once or when the dialog or the render ends.
    void run(const juce::Array<juce::var>& arguments, Reply reply);

    // Save-file dialog, then the data written through a temporary file with the pattern's extension.
    void save(const juce::String& title, const juce::String& defaultFileName, const juce::String& pattern,
              juce::MemoryBlock data, Reply reply);
    // Open-file dialog, then the reply is the parser's answer for the file's bytes.
    void open(const juce::String& title, const juce::String& pattern, Parser parser, Reply reply);

    bool isBusy() const noexcept { return busy != 0; }

protected:
    void loopRendered(std::shared_ptr<const juce::MemoryBlock> wav,
                      const std::function<void(const juce::var&)>& reply,
                      const juce::String& fileName) override;

private:
    void openDialog(const FileDialogRequest& request, std::function<void(const juce::File&)> onAnswer);

    DialogLauncher dialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Kq9)
};
} // namespace tarnwick
