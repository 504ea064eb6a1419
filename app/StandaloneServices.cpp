/*
 * Carries out the panel's requests on the holder and the session window. The object registers
 * itself as the panel's host for its lifetime. Saving and loading a state begin with an
 * asynchronous file dialog whose callback continues with the chosen file; the path is remembered
 * in the settings and is where the next dialog starts. Problems with a file are reported in a
 * message box that doesn't block.
 */
#include "app/StandaloneServices.h"

#include "app/AudioSettingsWindow.h"
#include "app/SessionWindow.h"
#include "content/BoundedFileRead.h"
#include "content/SafeFileWrite.h"
#include "processor/Pattern.h"
#include "processor/PluginState.h"

namespace
{
void showProblem(const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace

StandaloneServices::StandaloneServices(juce::StandalonePluginHolder& holderToUse, SessionWindow& windowToUse,
                                       tarnwick::FileDialogFactory dialogFactory) :
    holder(holderToUse),
    window(windowToUse),
    makeDialog(std::move(dialogFactory))
{
    panel::setStandaloneHost(this);
}

StandaloneServices::~StandaloneServices()
{
    *alive = false;
    // Comes after the flag is cleared, so a callback that the dialog still makes finds it false
    // and does nothing.
    dialog.reset();
    // Another host may have registered since; that one is left in place.
    if (panel::standaloneHost() == this)
        panel::setStandaloneHost(nullptr);
}

void StandaloneServices::openAudioSettings(juce::Component* anchor)
{
    audiosettings::open(holder, anchor);
}

juce::File StandaloneServices::lastStateFile() const
{
    // A missing or relative stored path falls back to the documents folder, since juce::File
    // expects an absolute one.
    if (holder.settings != nullptr)
        if (const auto stored = holder.settings->getValue("lastStateFile");
            juce::File::isAbsolutePath(stored))
            return juce::File(stored);
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

void StandaloneServices::rememberStateFile(const juce::File& file)
{
    if (holder.settings != nullptr)
        holder.settings->setValue("lastStateFile", file.getFullPathName());
}

void StandaloneServices::askToSaveState()
{
    // Replaces, and so deletes, the dialog of an earlier request.
    dialog = makeDialog();
    dialog->launch({"Save current state", lastStateFile(), "", true},
                   [this, stillAlive = alive](const juce::File& chosen)
                   {
                       // The callback holds its own share of the flag, so the flag can be read
                       // even after this object is gone; it must be tested before any member is
                       // used. An empty file means that nothing was chosen.
                       if (*stillAlive && chosen != juce::File())
                           saveStateTo(chosen);
                   });
}

void StandaloneServices::askToLoadState(std::function<void()> onLoaded)
{
    dialog = makeDialog();
    dialog->launch({"Load a saved state", lastStateFile(), "", false},
                   [this, stillAlive = alive, onLoaded = std::move(onLoaded)](const juce::File& chosen)
                   {
                       // The order matters: the flag guards loadStateFrom, and onLoaded runs only
                       // after a load that succeeded.
                       if (*stillAlive && chosen != juce::File() && loadStateFrom(chosen) && onLoaded)
                           onLoaded();
                   });
}

void StandaloneServices::saveStateTo(const juce::File& file)
{
    // Remembered before the write, so the next dialog starts here even if writing fails.
    rememberStateFile(file);
    auto* processor = holder.processor.get();
    if (processor == nullptr)
        return;
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    // Through a temporary file: a failed write leaves the old file as it was, and is reported.
    if (writeDataAtomically(file, state).failed())
        showProblem("Save current state", "Can't write the file");
}

bool StandaloneServices::loadStateFrom(const juce::File& file)
{
    rememberStateFile(file);
    auto* processor = holder.processor.get();
    if (processor == nullptr)
        return false;
    // The size limit keeps a huge file, chosen by mistake, from being read into memory whole.
    const auto data = readFileUpTo(file, kMaxExchangeFileBytes);
    if (!data)
    {
        showProblem("Load a saved state", "Can't read the file");
        return false;
    }
    // Checked before anything changes, so a wrong file is refused with a message instead of silently.
    const auto document = readStateBinary(data->getData(), static_cast<int>(data->getSize()));
    // Filled only to test the document and then dropped; the processor decodes the raw bytes again
    // below.
    juce::ValueTree parameters;
    Pattern pattern;
    if (document == nullptr || !parseState(*document, *processor, parameters, pattern))
    {
        showProblem("Load a saved state", "The file is not a Vexil state");
        return false;
    }
    // Reached only when the whole document parsed, so a refused file leaves the processor's
    // current state untouched.
    processor->setStateInformation(data->getData(), static_cast<int>(data->getSize()));
    return true;
}

void StandaloneServices::saveSession(bool keepState)
{
    window.saveSession(keepState);
}

juce::String StandaloneServices::audioDeviceName()
{
    auto* device = holder.deviceManager.getCurrentAudioDevice();
    // A device that exists but isn't open yields an empty name, the same as no device.
    return device != nullptr && device->isOpen() ? device->getName() : juce::String();
}
