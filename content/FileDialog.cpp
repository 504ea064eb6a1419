/*
 * Puts a file question to the user and carries the answer back to the service that asked.
 * DialogLauncher::open() makes a dialog with its factory, marks the service busy and wraps the
 * service's callback in a check of the alive token.
 */
#include "content/FileDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick
{
namespace
{
class NativeFileDialog final : public FileDialog
{
public:
    NativeFileDialog() = default;

    void launch(const FileDialogRequest& request, std::function<void(const juce::File&)> answer) override
    {
        // No parent component: inside the editor the dialog would sit under the web view's own window.
        chooser = std::make_unique<juce::FileChooser>(request.title, request.initialLocation, request.pattern,
                                                      true);
        const int flags =
            request.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                               | juce::FileBrowserComponent::warnAboutOverwriting
                         : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        // Returns at once, so the chooser has to live in a member; a local one would be destroyed
        // here and take its dialog with it.
        chooser->launchAsync(flags,
                             [answer = std::move(answer)](const juce::FileChooser& finished)
                             {
                                 // Cancelling gives an empty URL, and a remote one has no local
                                 // path; both count as no choice.
                                 const juce::URL chosen = finished.getURLResult();
                                 answer(chosen.isEmpty() || !chosen.isLocalFile() ? juce::File()
                                                                                  : chosen.getLocalFile());
                             });
    }

private:
    // Deleting the chooser closes its dialog and drops the answer.
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NativeFileDialog)
};
} // namespace

void DialogLauncher::open(const FileDialogRequest& request, int& busy,
                          std::shared_ptr<std::atomic<bool>> alive,
                          std::function<void(const juce::File&)> onAnswer)
{
    chooser = makeDialog();
    // Set before launch(), or a dialog that answered at once would clear it first and leave the
    // service busy for good.
    busy = 1;
    chooser->launch(
        request,
        [&busy, alive = std::move(alive), onAnswer = std::move(onAnswer)](const juce::File& chosen)
        {
            // Must come first: busy refers to a member of the service and dangles once the service
            // is gone.
            if (!alive->load())
                return;
            busy = 0;
            onAnswer(chosen);
        });
}

std::unique_ptr<FileDialog> makeNativeFileDialog()
{
    return std::make_unique<NativeFileDialog>();
}
} // namespace tarnwick
