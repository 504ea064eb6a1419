// The one seam through which the content services ask the user for a file, so tests can answer in the
// user's place; the program answers with the desktop's file dialog.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tarnwick
{
struct FileDialogRequest
{
    juce::String title;
    // The suggested file for a save dialog, the starting folder for an open dialog.
    juce::File initialLocation;
    // "*.kit", or several joined by ";".
    juce::String pattern;
    // Save: the user names a file and confirms overwriting one; open: the user picks an existing file.
    bool save = false;
};

// One dialog. It answers once, later, on the message thread: with the chosen file, or with juce::File()
// when the user cancels. A dialog destroyed before it answers never answers.
class FileDialog
{
public:
    virtual ~FileDialog() = default;
    virtual void launch(const FileDialogRequest& request, std::function<void(const juce::File&)> answer) = 0;
};

// Makes a fresh dialog for each question; the services keep the newest and delete it when they go.
using FileDialogFactory = std::function<std::unique_ptr<FileDialog>()>;

// A service's one open dialog: while it is open the service is busy, and its answer is dropped once the
// service has gone (its alive token cleared).
class DialogLauncher final
{
public:
    explicit DialogLauncher(FileDialogFactory factory) : makeDialog(std::move(factory)) {}

    void open(const FileDialogRequest& request, int& busy, std::shared_ptr<std::atomic<bool>> alive,
              std::function<void(const juce::File&)> onAnswer);
    // Closes the dialog without an answer.
    void close() { chooser.reset(); }

private:
    FileDialogFactory makeDialog;
    std::unique_ptr<FileDialog> chooser;
};

// juce::FileChooser launched asynchronously: the desktop's dialog (zenity or kdialog on Linux), or JUCE's
// own file browser when no desktop dialog tool is installed.
std::unique_ptr<FileDialog> makeNativeFileDialog();
} // namespace tarnwick
