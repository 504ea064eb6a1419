/*
 * Locates, reads and writes settings files in the XML layout of JUCE's PropertiesFile. Options
 * lead to a path, and a path leads to name and value pairs. A value that is itself XML is stored
 * as a child element and turned back into text on reading, so its spacing may differ afterwards.
 */
#include "content/SettingsFiles.h"

#include "content/BoundedFileRead.h"
#include "content/SafeFileWrite.h"
#include "processor/PlainXml.h"

namespace
{
constexpr juce::int64 kMaxSettingsFileBytes = 1024 * 1024;
// Applies to the whole document on reading, and to each single value on writing.
constexpr int kMaxSettingsElements = 4096;
// The names JUCE's PropertiesFile reads and writes.
constexpr const char* kDocumentTag = "PROPERTIES";
constexpr const char* kValueTag = "VALUE";
constexpr const char* kNameAttribute = "name";
constexpr const char* kValueAttribute = "val";
} // namespace

juce::PropertiesFile::Options settingsOptions(const juce::String& name)
{
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = ".settings";
    options.folderName = "Tarnwick/Vexil";
    options.osxLibrarySubFolder = "Application Support";
    // A negative delay turns off JUCE's timed saving; it then saves when asked to or when the
    // properties object is destroyed.
    options.millisecondsBeforeSaving = -1;
    return options;
}

juce::File settingsFile(const juce::PropertiesFile::Options& options)
{
#if JUCE_LINUX || JUCE_BSD
    // An unset or relative value is not an absolute path, so both fall back to .config in the home
    // folder. With /cfg, the file is /cfg/Tarnwick/Vexil/ followed by the name and suffix.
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

juce::StringPairArray readSettingsFile(const juce::File& file)
{
    // Returned empty when the file cannot be read within the limit, does not parse or has another
    // root tag; the caller cannot tell these apart.
    juce::StringPairArray values;
    const auto bytes = readFileUpTo(file, kMaxSettingsFileBytes);
    if (!bytes)
        return values;
    const auto document = parsePlainXml(
        std::string_view(static_cast<const char*>(bytes->getData()), bytes->getSize()), kMaxSettingsElements);
    if (document == nullptr || !document->hasTagName(kDocumentTag))
        return values;
    for (const auto* element : document->getChildWithTagNameIterator(kValueTag))
    {
        const juce::String name = element->getStringAttribute(kNameAttribute);
        if (name.isEmpty())
            continue;
        // A child element takes precedence over the value attribute. If a name occurs twice, the
        // later entry replaces the earlier one.
        const auto* child = element->getFirstChildElement();
        values.set(name, child != nullptr
                             ? child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                             : element->getStringAttribute(kValueAttribute));
    }
    return values;
}

bool writeSettingsFile(const juce::File& file, const juce::StringPairArray& values)
{
    juce::XmlElement document(kDocumentTag);
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement(kValueTag);
        element->setAttribute(kNameAttribute, values.getAllKeys()[i]);
        // As JUCE stores it: a value that is itself XML goes in as a child element.
        if (auto child = parsePlainXml(values.getAllValues()[i].toStdString(), kMaxSettingsElements))
            element->addChildElement(child.release());
        else
            element->setAttribute(kValueAttribute, values.getAllValues()[i]);
    }
    // Only success or failure is passed on; the reason in the result is dropped.
    return writeTextAtomically(file, document.toString()).wasOk();
}
