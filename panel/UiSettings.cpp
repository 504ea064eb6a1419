/*
 * Keeps the UI settings as one JSON object, stored as text under a single key of a properties
 * file. Loading and saving go through two helpers, with or without an explicit file. Validation
 * then settles which skin applies in the current mode, working on a copy that callers can use
 * without touching the file.
 */
#include "panel/UiSettings.h"

#include "content/JsonNesting.h"
#include "content/SettingsFiles.h"

namespace panel
{
namespace
{
constexpr const char* kUiKey = "ui";

juce::var loadFrom(const juce::File& file)
{
    juce::var parsed;
    parseBoundedJson(readSettingsFile(file)[kUiKey], parsed);
    // JUCE counts arrays as objects too; only a real JSON object is a settings object.
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var(new juce::DynamicObject());
}

bool saveTo(const juce::File& file, const juce::var& settings)
{
    // Starting from the file's present values keeps its other keys, since the write below covers
    // the whole set.
    juce::StringPairArray values = readSettingsFile(file);
    values.set(kUiKey, uiSettingsJson(settings));
    return writeSettingsFile(file, values);
}
} // namespace

juce::PropertiesFile::Options uiSettingsOptions()
{
    return settingsOptions("UI");
}

juce::File uiSettingsFile()
{
    return settingsFile(uiSettingsOptions());
}

juce::String uiSettingsJson(const juce::var& settings)
{
    // The text is on one line with at most 15 decimal places. The same form goes into the settings
    // file and into the page address.
    return juce::JSON::toString(settings, true, 15);
}

juce::var loadUiSettings()
{
    return loadFrom(uiSettingsFile());
}

juce::var loadUiSettings(const juce::File& file)
{
    return loadFrom(file);
}

bool saveUiSettings(const juce::var& settings)
{
    return saveTo(uiSettingsFile(), settings);
}

bool saveUiSettings(const juce::File& file, const juce::var& settings)
{
    return saveTo(file, settings);
}

juce::var validateUiSettings(const juce::var& loaded, bool standalone)
{
    auto* settings = new juce::DynamicObject();
    // The var owns the new object from here on, so the raw pointer above is valid as long as
    // result lives.
    const juce::var result(settings);
    if (auto* source = loaded.getDynamicObject())
        for (const auto& property : source->getProperties())
            settings->setProperty(property.name, property.value);

    // With "iface" tyrell and "pluginIface" pucks, the standalone gets tyrell and the plug-in gets
    // pucks, both under "iface". A missing entry reads as empty text and ends as drumatic.
    juce::String skin = settings->getProperty(standalone ? "iface" : "pluginIface").toString();
    if (skin == "drumatix")
        skin = "drumatic";
    // The taxi skin counts only while the "taxi" setting is true; otherwise it falls back to
    // drumatic like an unknown name.
    const bool accepted = skin == "drumatic" || skin == "exposure" || skin == "tyrell" || skin == "pucks"
                          || (skin == "taxi" && static_cast<bool>(settings->getProperty("taxi")));
    settings->setProperty("iface", accepted ? skin : juce::String("drumatic"));
    settings->removeProperty("pluginIface");
    return result;
}

juce::var validatedUiSettings(bool standalone)
{
    return validateUiSettings(loadUiSettings(), standalone);
}

bool readStartLast(const juce::var& loaded)
{
    const juce::var startLast = loaded["startLast"];
    // Values of another type are not converted: a number 0 or the text "false" gives true.
    return startLast.isBool() ? static_cast<bool>(startLast) : true;
}

bool readStartLast()
{
    return readStartLast(loadUiSettings());
}
} // namespace panel
