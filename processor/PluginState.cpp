/*
 * Writes a pattern as a tree of attributes and reads a saved document back under strict checks.
 * Loading starts with readStateBinary, which screens the raw bytes and unwraps the XML. parseState
 * then splits the document into pattern and parameter tree, and restoreProcessorOnlyElements can
 * afterwards put back the parameter elements that parseState took out. Attributes that
 * sequencerState leaves out at their default are optional to the reader, so the two have to change
 * together. Errors are reported by return value, and parseState works on local copies until its
 * last check has passed.
 */
#include "processor/PluginState.h"

#include "processor/ParameterLayout.h"
#include "processor/PatternText.h"
#include "processor/PlainXml.h"
#include "processor/Voices.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace
{
constexpr const char* kSessionOnlyAttributes[] = {
    "view",      "uiScale", "uiW",       "uiH",    "separateOutputs", "midiOut",
    "kitSource", "kitName", "kitEdited", "kitRef", "melodicToms"};

juce::Identifier laneAttribute(const char* name, int lane)
{
    return juce::String(name) + juce::String(lane);
}

bool allDefaultVelocities(std::span<const uint8_t> velocities)
{
    for (const uint8_t v : velocities)
        if (v != kDefaultVelocity)
            return false;
    return true;
}

// The shortest text that reads back as the same double, so a saved tempo or swing loads unchanged (JUCE's
// own double text keeps 15 digits). Whole numbers keep a ".0" like JUCE writes them.
juce::String doubleText(double value)
{
    // The shortest form of a double needs at most 24 characters, so the conversion always fits.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string result(text, end);
    // A point, an exponent or the "n" of "inf" and "nan" rules out the suffix: 120 becomes
    // "120.0", while 0.55 stays "0.55".
    if (result.find_first_of(".en") == std::string::npos)
        result += ".0";
    return result;
}

std::optional<double> numberWithin(const juce::ValueTree& element, const juce::Identifier& name,
                                   double minimum, double maximum)
{
    if (!element.hasProperty(name))
        return std::nullopt;
    const auto number = readNumber(element.getProperty(name));
    // Both ends of the range are allowed.
    if (!number || *number < minimum || *number > maximum)
        return std::nullopt;
    return number;
}

std::optional<int> wholeNumberWithin(const juce::ValueTree& element, const juce::Identifier& name,
                                     int minimum, int maximum)
{
    const auto number = numberWithin(element, name, minimum, maximum);
    // The test is on the value, not its spelling: "16.0" passes as 16 and "16.5" is refused. The
    // range check has already run, so the cast below fits an int.
    if (!number || *number != std::floor(*number))
        return std::nullopt;
    return static_cast<int>(*number);
}

std::string textOf(const juce::ValueTree& element, const juce::Identifier& name)
{
    return element.getProperty(name).toString().toStdString();
}

// Fills the pattern as it goes, so a refusal can leave a lane half read; parseState therefore
// passes in a scratch pattern. Length, rate and the step mask are required, and a missing mask is
// refused because its empty text does not have 16 digits. Velocities and fill data are optional
// and keep the values the pattern came with.
bool readLane(const juce::ValueTree& sequencer, int version, int lane, Pattern& pattern)
{
    const auto length = wholeNumberWithin(sequencer, laneAttribute("length", lane), 1, kMaxLaneSteps);
    const auto rate = wholeNumberWithin(sequencer, laneAttribute("rate", lane), 0, 5);
    const auto steps = readStepMask(textOf(sequencer, laneAttribute("lane", lane)));
    if (!length || !rate || !steps)
        return false;
    pattern.length[lane] = *length;
    pattern.rate[lane] = *rate;
    pattern.steps[lane] = *steps;

    // The first format had no accents.
    if (version >= 2)
    {
        const auto accents = readStepMask(textOf(sequencer, laneAttribute("accent", lane)));
        if (!accents)
            return false;
        // An accent without a step is dropped, not refused: steps 0x5 with accents 0x7 keep 0x5.
        pattern.accents[lane] = *accents & *steps;
    }

    if (const auto name = laneAttribute("vel", lane); sequencer.hasProperty(name))
        if (!readVelocities(textOf(sequencer, name), pattern.velocity[lane]))
            return false;

    for (const char* name : {"fill", "fillacc"})
    {
        const auto attribute = laneAttribute(name, lane);
        if (!sequencer.hasProperty(attribute))
            continue;
        const auto mask = readFillMask(textOf(sequencer, attribute));
        if (!mask)
            return false;
        (std::string_view(name) == "fill" ? pattern.fillSteps : pattern.fillAccents)[lane] = *mask;
    }
    // Has to follow the loop, because it needs both masks: a "fillacc" bit without its "fill" bit
    // is cleared here.
    pattern.fillAccents[lane] &= pattern.fillSteps[lane];

    if (const auto name = laneAttribute("fillvel", lane); sequencer.hasProperty(name))
        if (!readFillVelocities(textOf(sequencer, name), pattern.fillVelocity[lane]))
            return false;
    return true;
}

// Absent optional attributes, such as "solos" and "fillEvery", leave the pattern's initial value
// in place. The same holds for the accent amount of a version 1 document, which is not looked at
// even when present.
bool readSequencer(const juce::ValueTree& sequencer, int version, Pattern& pattern)
{
    for (const char* required : {"bpm", "swing", "mutes", "enabled"})
        if (!sequencer.hasProperty(required))
            return false;

    const auto mutes = wholeNumberWithin(sequencer, "mutes", 0, 255);
    if (!mutes)
        return false;
    pattern.mutes = static_cast<uint16_t>(*mutes);
    if (sequencer.hasProperty("solos"))
    {
        const auto solos = wholeNumberWithin(sequencer, "solos", 0, 255);
        if (!solos)
            return false;
        pattern.solos = static_cast<uint16_t>(*solos);
    }
    // Compared as text, so only the exact forms "0" and "1" pass; "true" and "1.0" are refused.
    const juce::String enabled = sequencer.getProperty("enabled").toString();
    if (enabled != "0" && enabled != "1")
        return false;
    pattern.enabled = enabled == "1";

    const auto swing = numberWithin(sequencer, "swing", 0.5, 0.75);
    const auto bpm = numberWithin(sequencer, "bpm", 30.0, 300.0);
    if (!swing || !bpm)
        return false;
    pattern.swing = *swing;
    pattern.bpm = *bpm;
    if (version >= 2)
    {
        const auto accentAmount = numberWithin(sequencer, "accentAmount", 0.0, 1.0);
        if (!accentAmount)
            return false;
        pattern.accentAmount = *accentAmount;
    }

    for (int lane = 0; lane < kLaneCount; ++lane)
        if (!readLane(sequencer, version, lane, pattern))
            return false;

    if (sequencer.hasProperty("fillEvery"))
    {
        const auto fillEvery = wholeNumberWithin(sequencer, "fillEvery", 0, 16);
        // The bar count must survive the trip to a choice index and back, so a number within 0..16
        // that is not one of the offered periods is refused.
        if (!fillEvery || fillEveryBarsForChoice(fillEveryChoiceForBars(*fillEvery)) != *fillEvery)
            return false;
        pattern.fillEvery = *fillEvery;
    }
    return true;
}

using ParametersById = std::map<juce::String, const juce::RangedAudioParameter*>;

ParametersById rangedParameters(const juce::AudioProcessor& processor)
{
    ParametersById byId;
    for (const auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            byId.emplace(ranged->getParameterID(), ranged);
    return byId;
}

// Every remaining child is one engine-bound parameter, each exactly once, with a value in its range.
bool checkParameterElements(juce::ValueTree& tree, const juce::AudioProcessor& processor)
{
    // Parameters without a range are not in this map, so an element naming one is refused as
    // unknown.
    const auto parametersById = rangedParameters(processor);
    size_t engineBound = 0;
    for (const auto& [id, parameter] : parametersById)
        if (!isProcessorOnlyParameter(id))
            ++engineBound;

    std::set<juce::String> seen;
    for (auto child : tree)
    {
        if (!child.hasType("PARAM"))
            return false;
        const juce::String id = child.getProperty("id").toString();
        const auto found = parametersById.find(id);
        // insert reports false for an id already in the set, which is how a repeated element is
        // caught.
        if (found == parametersById.end() || !seen.insert(id).second)
            return false;
        const auto& range = found->second->getNormalisableRange();
        // The range is checked on the full double, before the conversion to float below.
        const auto value = numberWithin(child, "value", range.start, range.end);
        if (!value)
            return false;
        // Stored as the parameter will hold it (a value between two steps snapped, the text in the one
        // form JUCE writes), so that the state saved after this one loads has the same bytes as the state
        // saved after that.
        child.setProperty("value", range.snapToLegalValue(static_cast<float>(*value)), nullptr);
    }
    // Unknown and repeated ids were refused above and parseState has removed the processor-only
    // ones, so equal counts mean that no engine-bound parameter is missing.
    return seen.size() == engineBound;
}
} // namespace

// Numbers must be the whole attribute text: "16abc" is as damaged as "abc".
std::optional<double> readNumber(const juce::var& value)
{
    const std::string text = value.toString().trim().toStdString();
    const char* const end = text.data() + text.size();
    double number = 0.0;
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // from_chars stops at the first character it cannot use, so "16abc" ends short of the text's
    // end. It does accept "inf" and "nan", which is why the finite check is needed.
    if (error != std::errc {} || stop != end || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::span<const char* const> sessionOnlyAttributes()
{
    return kSessionOnlyAttributes;
}

// The order of the calls below fixes the order of the attributes, so moving one changes the bytes
// of a saved state. That is also why the lanes are walked several times, once per group of
// attributes, instead of once.
juce::ValueTree sequencerState(const Pattern& pattern)
{
    juce::ValueTree sequencer("SEQUENCER");
    auto setLane = [&sequencer](const char* name, int lane, const juce::var& value)
    {
        sequencer.setProperty(laneAttribute(name, lane), value, nullptr);
    };

    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        setLane("length", lane, pattern.length[lane]);
        setLane("rate", lane, pattern.rate[lane]);
    }
    // Passed as text so that JUCE does not format the double itself and lose its last digits.
    sequencer.setProperty("bpm", doubleText(pattern.bpm), nullptr);
    sequencer.setProperty("swing", doubleText(pattern.swing), nullptr);
    sequencer.setProperty("accentAmount", doubleText(pattern.accentAmount), nullptr);
    sequencer.setProperty("mutes", static_cast<int>(pattern.mutes), nullptr);
    sequencer.setProperty("solos", static_cast<int>(pattern.solos), nullptr);
    sequencer.setProperty("enabled", pattern.enabled ? 1 : 0, nullptr);
    for (int lane = 0; lane < kLaneCount; ++lane)
        setLane("lane", lane, juce::String(stepMaskText(pattern.steps[lane])));
    for (int lane = 0; lane < kLaneCount; ++lane)
        setLane("accent", lane, juce::String(stepMaskText(pattern.accents[lane])));
    // Default velocities are left out, which keeps ordinary states small; readLane then leaves the
    // lane's initial velocities alone.
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (!allDefaultVelocities(pattern.velocity[lane]))
            setLane("vel", lane, juce::String(velocityText(pattern.velocity[lane])));
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const uint16_t fillSteps = pattern.fillSteps[lane];
        const uint16_t fillAccents = pattern.fillAccents[lane];
        if (fillSteps != 0)
            setLane("fill", lane, juce::String(fillMaskText(fillSteps)));
        // Accents are written only beside fill steps, matching readLane, which would clear them
        // otherwise.
        if (fillSteps != 0 && fillAccents != 0)
            setLane("fillacc", lane, juce::String(fillMaskText(fillAccents)));
        if (!allDefaultVelocities(pattern.fillVelocity[lane]))
            setLane("fillvel", lane, juce::String(fillVelocityText(pattern.fillVelocity[lane])));
    }
    if (pattern.fillEvery != 0)
        sequencer.setProperty("fillEvery", pattern.fillEvery, nullptr);
    return sequencer;
}

bool parseState(const juce::XmlElement& document, const juce::AudioProcessor& processor,
                juce::ValueTree& paramTree, Pattern& pattern)
{
    juce::ValueTree tree = juce::ValueTree::fromXml(document);
    if (!tree.hasType("VexilState"))
        return false;
    // A missing version reads as 0 and is refused with the other unknown ones.
    const int version = tree.getProperty("version", 0);
    if (version != 1 && version != 2)
        return false;

    const juce::ValueTree sequencer = tree.getChildWithName("SEQUENCER");
    Pattern parsed;
    if (!sequencer.isValid() || !readSequencer(sequencer, version, parsed))
        return false;

    tree.removeChild(sequencer, nullptr);
    // Walks backwards, since removing a child shifts the later ones down and a forward walk would
    // skip the next.
    for (int i = tree.getNumChildren() - 1; i >= 0; --i)
        if (isProcessorOnlyParameter(tree.getChild(i).getProperty("id").toString()))
            tree.removeChild(i, nullptr);
    if (!checkParameterElements(tree, processor))
        return false;

    // Reached only after the last check, so a refused document leaves the caller's tree and
    // pattern alone.
    paramTree = tree;
    pattern = parsed;
    return true;
}

// Works in three stages: collect the value each processor-only parameter gets, put elements back
// where the document had them, then append those it did not have. paramTree has to be the tree
// parseState made from this same document, or the counted positions do not match its children.
void restoreProcessorOnlyElements(juce::ValueTree& paramTree, const juce::XmlElement& document,
                                  const Pattern& pattern, const juce::AudioProcessor& processor)
{
    std::map<juce::String, double> loadedValues;
    for (const auto& [id, parameter] : rangedParameters(processor))
    {
        if (!isProcessorOnlyParameter(id))
            continue;
        // The default stands for a parameter that neither branch below replaces.
        double value = parameter->convertFrom0to1(parameter->getDefaultValue());
        // Bit v of the mutes belongs to voice v: mutes 5 gives 1 for voices 0 and 2, and 0 for
        // voice 1.
        if (id.startsWith("mute_"))
            for (int v = 0; v < kVoiceCount; ++v)
                if (id == "mute_" + juce::String(kVoicePrefixes[v]))
                    value = (pattern.mutes >> v) & 1u;
        // The parameter holds the index of the choice, while the pattern holds bars.
        if (id == "fill_every")
            value = fillEveryChoiceForBars(pattern.fillEvery);
        loadedValues[id] = value;
    }

    // Callers first check that the id is still in loadedValues, because at() throws for a missing
    // key. Erasing it here stops a repeated element from being put back twice and leaves just the
    // absent ones for the last loop.
    auto elementFor = [&](const juce::String& id)
    {
        juce::ValueTree element("PARAM");
        element.setProperty("id", id, nullptr);
        element.setProperty("value", loadedValues.at(id), nullptr);
        loadedValues.erase(id);
        return element;
    };

    // Walk the document as parseState sees it, so positions count the children it kept.
    const juce::ValueTree full = juce::ValueTree::fromXml(document);
    const juce::ValueTree sequencer = full.getChildWithName("SEQUENCER");
    // Counts the children already in place. For an engine parameter, "fill" and another engine
    // parameter, the first moves it to 1, "fill" is inserted at 1 and moves it to 2, and the last
    // makes it 3.
    int position = 0;
    for (const auto& child : full)
    {
        // Value trees compare by node, not by content, so this skips exactly the element that
        // parseState took out.
        if (child == sequencer)
            continue;
        const juce::String id = child.getProperty("id").toString();
        if (!isProcessorOnlyParameter(id))
            ++position;
        else if (child.hasType("PARAM") && loadedValues.contains(id))
            paramTree.addChild(elementFor(id), position++, nullptr);
    }

    // Goes through the processor's own parameter order; looping over the map would append in order
    // of id instead.
    for (const auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            if (loadedValues.contains(ranged->getParameterID()))
                paramTree.appendChild(elementFor(ranged->getParameterID()), nullptr);
}

std::unique_ptr<juce::XmlElement> readStateBinary(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > kMaxStateBytes)
        return nullptr;

    // The text follows an 8-byte header (magic and length) whose bytes may look like anything.
    constexpr size_t kHeaderBytes = 8;
    const auto byteCount = static_cast<size_t>(sizeInBytes);
    // The min matters for data shorter than the header: substr throws when its start lies past the
    // end, and this way the view is empty instead.
    const std::string_view bytes =
        std::string_view(static_cast<const char*>(data), byteCount).substr(std::min(kHeaderBytes, byteCount));
    // The limit counts each "<", so an element with a separate closing tag uses up two.
    if (!isPlainXmlText(bytes, kMaxStateElements))
        return nullptr;

    // JUCE's UTF-8 decoding may read past a multi-byte sequence cut off at the end of the text; zero
    // bytes after our own copy keep that read inside memory we own.
    juce::MemoryBlock padded(data, static_cast<size_t>(sizeInBytes));
    padded.setSize(padded.getSize() + 8, true);
    // Passes the original size, so the added zeros are not taken as part of the document.
    return juce::AudioProcessor::getXmlFromBinary(padded.getData(), sizeInBytes);
}
