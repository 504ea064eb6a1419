#include "panel/UiSettings.h"

#include "content/SettingsFiles.h"

namespace panel
{
namespace
{
juce::var loadFrom(juce::PropertiesFile& properties)
{
    const juce::var parsed = juce::JSON::parse(properties.getValue("ui", ""));
    // JUCE counts arrays as objects too; only a real JSON object is a settings object.
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var(new juce::DynamicObject());
}

void saveTo(juce::PropertiesFile& properties, const juce::var& settings)
{
    properties.setValue("ui", uiSettingsJson(settings));
    properties.saveIfNeeded();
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
    return juce::JSON::toString(settings, true, 15);
}

juce::var loadUiSettings()
{
    juce::PropertiesFile properties(uiSettingsFile(), uiSettingsOptions());
    return loadFrom(properties);
}

juce::var loadUiSettings(const juce::File& file)
{
    juce::PropertiesFile properties(file, uiSettingsOptions());
    return loadFrom(properties);
}

void saveUiSettings(const juce::var& settings)
{
    juce::PropertiesFile properties(uiSettingsFile(), uiSettingsOptions());
    saveTo(properties, settings);
}

void saveUiSettings(const juce::File& file, const juce::var& settings)
{
    juce::PropertiesFile properties(file, uiSettingsOptions());
    saveTo(properties, settings);
}

juce::var validateUiSettings(const juce::var& loaded, bool standalone)
{
    auto* settings = new juce::DynamicObject();
    const juce::var result(settings);
    if (auto* source = loaded.getDynamicObject())
        for (const auto& property : source->getProperties())
            settings->setProperty(property.name, property.value);

    juce::String skin = settings->getProperty(standalone ? "iface" : "pluginIface").toString();
    if (skin == "drumatix")
        skin = "drumatic";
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
    return startLast.isBool() ? static_cast<bool>(startLast) : true;
}

bool readStartLast()
{
    return readStartLast(loadUiSettings());
}
} // namespace panel
