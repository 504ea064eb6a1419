/*
 * Tracks which kit the parameters stand for and whether they have moved away from it.
 * resolveKitValues() completes a partial kit, and the full set serves applyValues() as its target
 * and setCurrentKit() as the reference that isEdited() compares with the live values. After
 * construction the current record is read and replaced under the lock. readKitState() sets that
 * record but no parameters, and its fallback compares live values, so parameters must be restored
 * before it is called.
 */
#include "content/KitLibrary.h"

#include "content/JsonNesting.h"
#include "content/KitFiles.h"
#include "processor/ControllerInterfaces.h"

#include <cmath>

namespace
{
// Wider than the 0.0005 that the rounding in currentValues() can add, so rounding alone does not
// count as an edit.
constexpr double kKitTolerance = 0.001;
constexpr int kJsonDecimalPlaces = 15;

double plainValue(const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getValue());
}

bool isJsonNumber(const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}
} // namespace

juce::String kitSourceText(KitSource source)
{
    // readKitState() compares saved states with these words; after a change to one, older states
    // would no longer be recognised by their source.
    switch (source)
    {
        case KitSource::factory: return "factory";
        case KitSource::user: return "user";
        default: return "custom";
    }
}

KitLibrary::KitLibrary(tarnwick::Kq21& kitInterface, juce::File kitsFolderToUse) :
    kits(kitInterface),
    kitsFolder(std::move(kitsFolderToUse))
{
    // The pointers belong to the processor, which must outlive their use here. Parameters of other
    // types are left out, and their ids are skipped later.
    for (auto* parameter : kits.kitProcessor()->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            kitParams.emplace(ranged->getParameterID(), ranged);

    if (kits.numFactoryKits() > 0)
    {
        current.name = kits.factoryKitName(0);
        // Needs the map filled above, since resolving looks every id up in it.
        current.referenceValues = factoryKitResolved(0);
    }
    else
    {
        current.name = "Custom";
    }
}

KitValues KitLibrary::resolveKitValues(const KitValues& partial) const
{
    KitValues resolved;
    for (const auto& id : kits.kitParameterIds())
    {
        const auto found = kitParams.find(id);
        if (found == kitParams.end())
            continue;
        const auto& parameter = *found->second;
        const auto range = parameter.getNormalisableRange();
        // In a range of 0 to 10, a given 12 becomes 10. An id the kit does not mention gets its
        // default, so nothing of the previous kit stays behind when the result is applied.
        if (const auto given = partial.find(id); given != partial.end())
            resolved[id] =
                juce::jlimit(static_cast<double>(range.start), static_cast<double>(range.end), given->second);
        else
            resolved[id] = parameter.convertFrom0to1(parameter.getDefaultValue());
    }
    return resolved;
}

KitValues KitLibrary::currentValues() const
{
    KitValues values;
    // Rounded to three decimals: 0.123456 becomes 123.456, then 123, then 0.123.
    for (const auto& id : kits.kitParameterIds())
        if (const auto found = kitParams.find(id); found != kitParams.end())
            values[id] = std::round(plainValue(*found->second) * 1000.0) / 1000.0;
    return values;
}

void KitLibrary::applyValues(const KitValues& values)
{
    for (const auto& [id, value] : resolveKitValues(values))
    {
        // at() cannot fail, because resolveKitValues() returns only ids that are in kitParams.
        auto& parameter = *kitParams.at(id);
        // Leaves parameters already in place alone, so the host sees no gesture for them: 0.5
        // against a target of 0.5005 is skipped.
        if (std::abs(plainValue(parameter) - value) <= kKitTolerance)
            continue;
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost(parameter.convertTo0to1(static_cast<float>(value)));
        parameter.endChangeGesture();
    }
}

void KitLibrary::setCurrentKit(KitSource source, const juce::String& name, const KitValues& reference,
                               bool hasReference, bool storedEdited)
{
    const juce::ScopedLock scope(lock);
    // Replaced as a whole under the lock, so no reader sees the new name with the old reference.
    current = {source, name, reference, hasReference, storedEdited};
    // Goes up even when the same kit is set again.
    ++currentSerial;
}

KitLibrary::CurrentKit KitLibrary::copyCurrent() const
{
    const juce::ScopedLock scope(lock);
    return current;
}

bool KitLibrary::isEdited() const
{
    const CurrentKit kit = copyCurrent();
    if (kit.source == KitSource::custom)
        return true;
    // With no reference to compare against, the flag from the saved state is all there is to go
    // by.
    if (!kit.hasReference)
        return kit.storedEdited;
    for (const auto& [id, value] : currentValues())
    {
        const auto reference = kit.referenceValues.find(id);
        // A parameter absent from the reference counts as an edit.
        if (reference == kit.referenceValues.end() || std::abs(reference->second - value) > kKitTolerance)
            return true;
    }
    return false;
}

juce::String KitLibrary::currentKitName() const
{
    const juce::ScopedLock scope(lock);
    return current.name;
}

KitSource KitLibrary::currentKitSource() const
{
    const juce::ScopedLock scope(lock);
    return current.source;
}

juce::String KitLibrary::kitFileText() const
{
    return writeKitFile(currentKitName(), currentValues());
}

juce::File KitLibrary::findKitFile(const juce::String& name) const
{
    const juce::String safeName = sanitiseKitName(name);
    // Ignoring case finds "Kick.kit" for "kick", so a file system that tells case apart does not
    // end up with both. Without a match the returned file does not exist yet.
    for (const auto& file : kitsFolder.findChildFiles(juce::File::findFiles, false, "*" + kitExtension,
                                                      juce::File::FollowSymlinks::yes))
        if (file.getFileNameWithoutExtension().equalsIgnoreCase(safeName))
            return file;
    return kitsFolder.getChildFile(safeName + kitExtension);
}

juce::StringArray KitLibrary::userKitNames() const
{
    juce::StringArray names;
    for (const auto& file :
         kitsFolder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                   "*" + kitExtension, juce::File::FollowSymlinks::yes))
        if (!file.isHidden())
            names.add(file.getFileNameWithoutExtension());
    // Natural order puts "Kit 2" before "Kit 10".
    names.sortNatural();
    return names;
}

juce::var KitLibrary::kitJson(bool withLists) const
{
    const CurrentKit kit = copyCurrent();
    auto* cur = new juce::DynamicObject();
    cur->setProperty("name", kit.name);
    cur->setProperty("src", kitSourceText(kit.source));
    cur->setProperty("edited", isEdited());

    auto* object = new juce::DynamicObject();
    object->setProperty("cur", juce::var(cur));
    // The user list scans the kits folder on disk, which callers that need just the current kit
    // avoid.
    if (withLists)
    {
        juce::Array<juce::var> factory;
        for (int i = 0; i < kits.numFactoryKits(); ++i)
            factory.add(kits.factoryKitName(i));
        juce::Array<juce::var> user;
        for (const auto& name : userKitNames())
            user.add(name);
        object->setProperty("factory", factory);
        object->setProperty("user", user);
    }
    return juce::var(object);
}

juce::var KitLibrary::kitReply(const juce::String& message, bool ok) const
{
    juce::var reply = kitJson(true);
    reply.getDynamicObject()->setProperty("msg", message);
    reply.getDynamicObject()->setProperty("ok", ok);
    return reply;
}

void KitLibrary::writeKitState(juce::ValueTree& state) const
{
    const CurrentKit kit = copyCurrent();
    state.setProperty("kitSource", kitSourceText(kit.source), nullptr);
    state.setProperty("kitName", kit.name, nullptr);
    state.setProperty("kitEdited", isEdited() ? 1 : 0, nullptr);
    // A factory reference can be rebuilt from the kit's name and a custom kit has none, so only a
    // user kit stores its values. Its edited state can then be worked out without the kit file.
    if (kit.source == KitSource::user)
    {
        auto* reference = new juce::DynamicObject();
        for (const auto& [id, value] : kit.referenceValues)
            reference->setProperty(id, value);
        state.setProperty("kitRef", juce::JSON::toString(juce::var(reference), true, kJsonDecimalPlaces),
                          nullptr);
    }
    else
    {
        // The tree may still hold the reference of a user kit written earlier.
        state.removeProperty("kitRef", nullptr);
    }
}

KitValues KitLibrary::factoryKitResolved(int index) const
{
    return resolveKitValues(kits.factoryKitOverrides(index));
}

void KitLibrary::readKitState(const juce::XmlElement& state)
{
    const juce::String source = state.getStringAttribute("kitSource");
    const juce::String name = state.getStringAttribute("kitName");
    // A state without the attribute counts as edited.
    const bool edited = state.getIntAttribute("kitEdited", 1) == 1;

    if (source == "factory")
    {
        // Matched by name, not position, so the factory list can be reordered. An unknown name
        // falls through to the comparison of values below.
        for (int i = 0; i < kits.numFactoryKits(); ++i)
            if (kits.factoryKitName(i) == name)
            {
                setCurrentKit(KitSource::factory, name, factoryKitResolved(i), true, edited);
                return;
            }
    }
    else if (source == "user" && sanitiseKitName(name).isNotEmpty())
    {
        juce::var reference;
        // The result can be ignored: on failure reference is void, which leaves partial empty.
        parseBoundedJson(state.getStringAttribute("kitRef"), reference);
        KitValues partial;
        if (auto* object = reference.getDynamicObject(); object != nullptr && !reference.isArray())
            for (const auto& member : object->getProperties())
                if (isJsonNumber(member.value))
                    partial[member.name.toString()] = static_cast<double>(member.value);
        const KitValues resolved =
            reference.isObject() && !reference.isArray() ? resolveKitValues(partial) : KitValues {};
        // An empty object would resolve to all defaults, which is no real reference, so
        // hasReference depends on partial and the stored flag decides instead.
        setCurrentKit(KitSource::user, sanitiseKitName(name), resolved, !partial.empty(), edited);
        return;
    }
    else if (source == "custom")
    {
        setCurrentKit(KitSource::custom, "Custom", {}, false, true);
        return;
    }

    // Nothing usable stored: name the state after the factory kit it equals, if any.
    const KitValues now = currentValues();
    for (int i = 0; i < kits.numFactoryKits(); ++i)
    {
        const KitValues factory = factoryKitResolved(i);
        // Equal sizes plus a match for each factory id mean the two sets hold the same ids. The
        // first kit that fits wins.
        bool matches = factory.size() == now.size();
        for (auto it = factory.begin(); matches && it != factory.end(); ++it)
        {
            const auto found = now.find(it->first);
            matches = found != now.end() && std::abs(found->second - it->second) <= kKitTolerance;
        }
        if (matches)
        {
            setCurrentKit(KitSource::factory, kits.factoryKitName(i), factory, true, false);
            return;
        }
    }
    setCurrentKit(KitSource::custom, "Custom", {}, false, true);
}

void KitLibrary::resetToFirstFactoryKit()
{
    // Changes the record but not the parameters; while those hold other values, isEdited() returns
    // true. Without factory kits the record stays as it was.
    if (kits.numFactoryKits() > 0)
        setCurrentKit(KitSource::factory, kits.factoryKitName(0), factoryKitResolved(0), true, false);
}
