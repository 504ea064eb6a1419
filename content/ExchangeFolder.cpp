/*
 * Keeps one folder path in a settings file and picks the folder to offer from it. A stored path
 * counts only while it is absolute and names an existing directory; otherwise the default is a
 * folder under the user's documents, created on demand but not stored.
 */
#include "content/ExchangeFolder.h"

#include "content/SettingsFiles.h"

namespace
{
constexpr const char* kFolderKey = "folder";
}

juce::PropertiesFile::Options exchangeSettingsOptions()
{
    return settingsOptions("Files");
}

juce::File exchangeSettingsFile()
{
    return settingsFile(exchangeSettingsOptions());
}

juce::File rememberedExchangeFolder()
{
    const juce::String path = readSettingsFile(exchangeSettingsFile())[kFolderKey];
    // A missing key fails this test too, and juce::File expects an absolute path.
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

bool rememberExchangeFolder(const juce::String& folderPath)
{
    juce::StringPairArray settings = readSettingsFile(exchangeSettingsFile());
    // An unchanged path skips the write, but only while the file exists, so a missing file never
    // passes as already saved.
    if (settings[kFolderKey] == folderPath && exchangeSettingsFile().existsAsFile())
        return true;
    settings.set(kFolderKey, folderPath);
    return writeSettingsFile(exchangeSettingsFile(), settings);
}
