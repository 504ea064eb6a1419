#include "ExchangeFolder.h"

namespace
{
constexpr const char* kFolderKey = "folder";
}

juce::PropertiesFile::Options exchangeSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Files";
    options.filenameSuffix = ".settings";
    options.folderName = "Tarnwick/Vexil";
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = -1;
    return options;
}

juce::File exchangeSettingsFile()
{
#if JUCE_LINUX || JUCE_BSD
    const juce::String xdgConfigHome = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const juce::File configHome =
        juce::File::isAbsolutePath(xdgConfigHome)
            ? juce::File(xdgConfigHome)
            : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    const auto options = exchangeSettingsOptions();
    return configHome.getChildFile(options.folderName)
        .getChildFile(options.applicationName + options.filenameSuffix);
#else
    return exchangeSettingsOptions().getDefaultFile();
#endif
}

juce::File rememberedExchangeFolder()
{
    const juce::PropertiesFile settings(exchangeSettingsFile(), exchangeSettingsOptions());
    const juce::String path = settings.getValue(kFolderKey);
    if (!juce::File::isAbsolutePath(path))
        return {};
    const juce::File folder(path);
    return folder.isDirectory() ? folder : juce::File();
}

juce::File defaultExchangeFolder()
{
    if (const juce::File remembered = rememberedExchangeFolder(); remembered != juce::File())
        return remembered;
    const juce::File folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                                  .getChildFile("Tarnwick")
                                  .getChildFile("Vexil");
    folder.createDirectory();
    return folder;
}

void rememberExchangeFolder(const juce::String& folderPath)
{
    juce::PropertiesFile settings(exchangeSettingsFile(), exchangeSettingsOptions());
    settings.setValue(kFolderKey, folderPath);
    settings.saveIfNeeded();
}
