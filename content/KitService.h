// The panel's kit commands on top of the kit library: load, save, save as, delete, export and import
// (a preset file imports as a kit too). Every answer is the library's kit reply, so the panel can redraw
// its kit browser from it alone.
#pragma once

#include "content/FileDialog.h"
#include "content/KitFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

class KitLibrary;

namespace tarnwick
{
class Kq23 final
{
public:
    using Reply = std::function<void(const juce::var&)>;

    explicit Kq23(KitLibrary& libraryToUse, FileDialogFactory dialogFactory = makeNativeFileDialog);
    // An open dialog is closed; its answer, should it still come, is dropped without a reply.
    ~Kq23();

    // Message thread. Calls reply exactly once, at once or when the dialog ends.
    void run(const juce::Array<juce::var>& arguments, Reply reply);

    bool isBusy() const noexcept { return busy != 0; }

private:
    juce::var load(const juce::String& sourceText, const juce::String& name);
    juce::var save();
    juce::var saveAs(const juce::String& requestedName);
    juce::var deleteKit(const juce::String& name);
    void exportKit(Reply reply);
    void importKit(Reply reply);
    juce::var exported(const juce::File& chosen, const juce::String& text);
    juce::var imported(const juce::File& chosen);
    // A name for an imported kit: the name itself when no kit has it or that kit holds the same values,
    // else the name with " 2", " 3", ... Empty when no free name was found.
    juce::String uniqueKitName(const juce::String& name, const KitValues& values) const;
    void openDialog(const FileDialogRequest& request, std::function<void(const juce::File&)> onAnswer);

    KitLibrary& library;
    DialogLauncher dialogs;
    std::shared_ptr<std::atomic<bool>> aliveToken = std::make_shared<std::atomic<bool>>(true);
    int busy = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Kq23)
};
} // namespace tarnwick
