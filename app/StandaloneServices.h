// The standalone application's side of the panel's actions: the audio and MIDI settings window, the
// state file dialogs, the session and the audio device, registered with the panel while the
// application runs.
#pragma once

#include "content/FileDialog.h"
#include "panel/StandaloneHost.h"

#include "app/StandaloneSupport.h"

#include <memory>

class SessionWindow;

class StandaloneServices final : public panel::StandaloneHost
{
public:
    StandaloneServices(juce::StandalonePluginHolder& holderToUse, SessionWindow& windowToUse,
                       tarnwick::FileDialogFactory dialogFactory = tarnwick::makeNativeFileDialog);
    ~StandaloneServices() override;

    void openAudioSettings(juce::Component* anchor) override;
    void askToSaveState() override;
    void askToLoadState(std::function<void()> onLoaded) override;
    void saveSession(bool keepState) override;
    juce::String audioDeviceName() override;

private:
    juce::File lastStateFile() const;
    void rememberStateFile(const juce::File& file);
    void saveStateTo(const juce::File& file);
    bool loadStateFrom(const juce::File& file);

    juce::StandalonePluginHolder& holder;
    SessionWindow& window;
    tarnwick::FileDialogFactory makeDialog;
    std::unique_ptr<tarnwick::FileDialog> dialog;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneServices)
};
