/*
 * Locates the user kit folder, cleans kit names and converts between kit values and JSON text.
 * readKitFile() checks from the outside in, and the first check that fails sets error and ends the
 * read. Ids and ranges are not checked here; KitLibrary::resolveKitValues() drops unknown ids and
 * clamps values.
 */
#include "content/KitFiles.h"

#include "content/JsonNesting.h"

#include <cmath>

namespace
{
constexpr int kMaxKitNameLength = 40;
constexpr int kJsonDecimalPlaces = 15;

bool isForbiddenInName(juce::juce_wchar c)
{
    return c < 32 || c == 127 || juce::String("/\\:*?\"<>|").containsChar(c);
}

bool isNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}
} // namespace

juce::File findKitsFolder()
{
    juce::File dataHome;
    const juce::String xdgDataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    // An unset variable reads as empty, which is not absolute, so it takes the home folder path
    // just as a relative value does.
    if (juce::File::isAbsolutePath(xdgDataHome))
        dataHome = juce::File(xdgDataHome);
    else
        dataHome = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share");
    return dataHome.getChildFile("Tarnwick").getChildFile("Vexil").getChildFile("Kits");
}

juce::String sanitiseKitName(const juce::String& text)
{
    juce::String name;
    for (auto c : text.trim())
        name += isForbiddenInName(c) ? juce::juce_wchar('-') : c;
    name = name.trim();
    // Removing a dot can uncover a space and then another dot, so both go in each turn: ". .x"
    // becomes ".x", then "x".
    while (name.startsWithChar('.'))
        name = name.substring(1).trimStart();
    // Cut before the trailing dots are removed, because the cut itself can leave a dot at the end.
    if (name.length() > kMaxKitNameLength)
        name = name.substring(0, kMaxKitNameLength).trimEnd();
    while (name.endsWithChar('.'))
        name = name.dropLastCharacters(1).trimEnd();
    return name;
}

juce::String writeKitFile(const juce::String& name, const KitValues& values)
{
    auto* params = new juce::DynamicObject();
    for (const auto& [id, value] : values)
    {
        // Whole values are written as integers. Infinity equals its own rounding, so isfinite() is
        // needed to keep it away from llround().
        if (value == std::round(value) && std::isfinite(value))
            params->setProperty(id, static_cast<juce::int64>(std::llround(value)));
        else
            params->setProperty(id, value);
    }

    auto* kit = new juce::DynamicObject();
    kit->setProperty("format", "tarnwick-kit");
    kit->setProperty("version", 1);
    kit->setProperty("product", "Vexil");
    kit->setProperty("name", name);
    kit->setProperty("params", juce::var(params));
    return juce::JSON::toString(juce::var(kit), false, kJsonDecimalPlaces) + "\n";
}

KitFileContent readKitFile(const juce::String& text)
{
    KitFileContent content;
    juce::var parsed;
    if (parseBoundedJson(text, parsed).failed() || !parsed.isObject()
        || parsed.getProperty("format", {}).toString() != "tarnwick-kit"
        || !parsed.getProperty("format", {}).isString())
    {
        content.error = "Not a kit file";
        return content;
    }
    // A missing version reads as 0 and is accepted.
    if (static_cast<int>(parsed.getProperty("version", 0)) >= 2)
    {
        content.error = "Made by a newer Vexil";
        return content;
    }
    const juce::String product = parsed.getProperty("product", {}).toString();
    if (product != "Vexil")
    {
        content.error = "A " + product + " kit, not a Vexil kit";
        return content;
    }
    const juce::var params = parsed.getProperty("params", {});
    auto* object = params.getDynamicObject();
    if (object == nullptr || params.isArray())
    {
        content.error = "Damaged kit";
        return content;
    }
    for (const auto& member : object->getProperties())
    {
        // The conversion would turn the text "3" into 3, so the type is tested as well and such a
        // member is refused.
        const double value = member.value;
        if (!isNumber(member.value) || !std::isfinite(value))
        {
            content.error = "Damaged kit";
            // Values read before the bad one are dropped, so an error never comes with half a kit.
            content.overrides.clear();
            return content;
        }
        content.overrides[member.name.toString()] = value;
    }
    // May be empty without an error being set.
    content.name = sanitiseKitName(parsed.getProperty("name", {}).toString());
    return content;
}
