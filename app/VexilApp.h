// The standalone application: one processor on the computer's audio and MIDI devices, its editor in the
// session window, the application settings file, and the session saved at every kind of quit.
#pragma once

#include "app/QuitSignals.h"
#include "app/SessionWindow.h"
#include "app/SilentClock.h"
#include "app/SingleInstance.h"
#include "app/StandaloneServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VexilApp final : public juce::JUCEApplication
{
public:
    VexilApp();
    ~VexilApp() override;

    const juce::String getApplicationName() override { return "Vexil"; }
    const juce::String getApplicationVersion() override { return "1.4.7"; }
    // Our own per-user check replaces JUCE's machine-wide one (see SingleInstance).
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // The application settings file "Vexil.settings", beside the Tarnwick folder of the UI settings.
    static juce::PropertiesFile::Options settingsOptions();
    static juce::File settingsFile();

private:
    void bringWindowToFront();

    std::unique_ptr<juce::PropertiesFile> settings;
    juce::LookAndFeel_V4 darkLook {juce::LookAndFeel_V4::getDarkColourScheme()};
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<SingleInstance> singleInstance;
    std::unique_ptr<SessionWindow> mainWindow;
    std::unique_ptr<StandaloneServices> services;
    std::unique_ptr<SilentClock> silentClock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VexilApp)
};
