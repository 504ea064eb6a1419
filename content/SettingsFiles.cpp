#include "content/SettingsFiles.h"

juce::PropertiesFile::Options settingsOptions(const juce::String& name)
{
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = ".settings";
    options.folderName = "Tarnwick/Vexil";
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = -1;
    return options;
}

juce::File settingsFile(const juce::PropertiesFile::Options& options)
{
#if JUCE_LINUX || JUCE_BSD
    const juce::String xdgConfigHome = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const juce::File configHome =
        juce::File::isAbsolutePath(xdgConfigHome)
            ? juce::File(xdgConfigHome)
            : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    return configHome.getChildFile(options.folderName)
        .getChildFile(options.applicationName + options.filenameSuffix);
#else
    return options.getDefaultFile();
#endif
}
