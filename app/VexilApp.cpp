#include "app/VexilApp.h"

#include "app/AudioSettingsWindow.h"
#include "content/SettingsFiles.h"
#include "panel/UiSettings.h"

#include <cstdio>
#include <cstdlib>

namespace juce
{
// From the project's patched web view: starts the web view's helper process ahead of the first web view.
void juce_prelaunchWebViewHelper();
} // namespace juce

namespace
{
constexpr int kQuitRetryMilliseconds = 100;
constexpr int kSettingsSaveDelayMilliseconds = 3000;
} // namespace

VexilApp::VexilApp() = default;
VexilApp::~VexilApp() = default;

juce::PropertiesFile::Options VexilApp::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vexil";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = kSettingsSaveDelayMilliseconds;
    return options;
}

juce::File VexilApp::settingsFile()
{
    return ::settingsFile(settingsOptions());
}

void VexilApp::initialise(const juce::String&)
{
    // First, so that a front request from a later start never meets the default action (which ends
    // the program).
    quitSignals =
        std::make_unique<QuitSignals>([this] { systemRequestedQuit(); }, [this] { bringWindowToFront(); });
    singleInstance = std::make_unique<SingleInstance>(settingsFile().getSiblingFile("Vexil.lock"));
    if (!singleInstance->acquire())
    {
        quit();
        return;
    }

    // Dark everywhere: GTK where it draws (the desktop's file dialogs; the web view asks GTK for its
    // dark variant itself), and JUCE's own components. A theme the user chose for us stays.
    setenv("GTK_THEME", "Adwaita:dark", 0);

    // GTK and WebKit take longer to load than everything else of a start: they load in the web view's
    // own process while the processor is built and the audio device opened. Started before anything
    // opens the display, which costs this thread a tenth of a second.
    juce::juce_prelaunchWebViewHelper();
    juce::LookAndFeel::setDefaultLookAndFeel(&darkLook);

    // Started where no display can be opened (a terminal without X, a wrong DISPLAY), JUCE's window
    // would crash or wait forever with nothing to show: say so and end.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf(stderr,
                     "Vexil needs a graphical desktop: no display could be opened (DISPLAY is \"%s\")\n",
                     std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "");
        setApplicationReturnValue(1);
        quit();
        return;
    }

    settings = std::make_unique<juce::PropertiesFile>(settingsFile(), settingsOptions());
    mainWindow = std::make_unique<SessionWindow>(getApplicationName(), settings.get());
    auto* holder = mainWindow->getPluginHolder();
    services = std::make_unique<StandaloneServices>(*holder, *mainWindow);
    silentClock = std::make_unique<SilentClock>(*holder);
}

void VexilApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->saveSession(panel::readStartLast());

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        juce::Timer::callAfterDelay(kQuitRetryMilliseconds,
                                    []
                                    {
                                        if (auto* app = juce::JUCEApplicationBase::getInstance())
                                            app->systemRequestedQuit();
                                    });
    else
        quit();
}

void VexilApp::shutdown()
{
    silentClock.reset();
    services.reset();
    // The settings window shows the holder's device manager: it goes first.
    audiosettings::closeWindow();
    // The window's destructor stores its position, stops audio and deletes the holder, which stores the
    // audio device state.
    mainWindow.reset();
    if (settings != nullptr)
        settings->saveIfNeeded();
    settings.reset();
    singleInstance.reset();
    quitSignals.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void VexilApp::bringWindowToFront()
{
    if (mainWindow == nullptr)
        return;
    if (mainWindow->isMinimised())
        mainWindow->setMinimised(false);
    mainWindow->toFront(true);
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VexilApp();
}
