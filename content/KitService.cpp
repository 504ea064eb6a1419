/*
 * Carries out the panel's kit commands on the kit library and the kit folder, and answers each one
 * with a kit reply. The first argument picks the command; export and import keep their reply in a
 * dialog callback, the others answer at once. File work comes before any change to the library's
 * current kit, so a command that fails on the way returns with that kit as it was. Imported files
 * pass through a second reader for presets and a search for a free name before they are stored.
 */
#include "content/KitService.h"

#include "content/BoundedFileRead.h"
#include "content/ExchangeFolder.h"
#include "content/FileEnvelope.h"
#include "content/KitLibrary.h"
#include "content/SafeFileWrite.h"
#include "processor/ControllerInterfaces.h"
#include "processor/PlainXml.h"
#include "processor/PluginState.h"

namespace tarnwick
{
namespace
{
// Numbered names keep room for " " and a number within the 40 characters of a kit name.
constexpr int kNumberedNameStem = 37;
// Far more kits of one name than anyone keeps; past it the import gives up instead of searching on.
constexpr int kMaxNameNumber = 9999;

// A missing argument reads as empty text, so a command sent without its name fails in its own
// checks instead of indexing past the array.
juce::String argumentText(const juce::Array<juce::var>& arguments, int index)
{
    return index < arguments.size() ? arguments.getReference(index).toString() : juce::String();
}

// A preset file read as a kit: every PARAM of its stored state becomes an override.
KitFileContent readPresetAsKit(const juce::String& text, const juce::String& baseName)
{
    KitFileContent content;
    const auto root = parsePlainXml(text.toStdString(), kMaxEnvelopeElements);
    if (root == nullptr || !root->hasTagName("Tarnwick") || root->getStringAttribute("kind") != "preset")
    {
        content.error = "Not a kit file";
        return content;
    }
    // Checked before any value is read, so a preset of another product is refused by name rather
    // than loaded with ids that may not fit.
    const juce::String product = root->getStringAttribute("product");
    if (product != "Vexil")
    {
        content.error = "A " + product + " preset, not a Vexil kit";
        return content;
    }
    const auto* state = root->getFirstChildElement();
    if (state != nullptr)
    {
        for (const auto* param : state->getChildWithTagNameIterator("PARAM"))
        {
            const juce::String id = param->getStringAttribute("id");
            const auto value = readNumber(param->getStringAttribute("value"));
            // One unreadable PARAM drops everything collected so far, and the empty map then ends
            // in "Damaged preset" below. A preset is taken whole or not at all. When an id occurs
            // twice, the later value wins.
            if (id.isEmpty() || !value)
            {
                content.overrides.clear();
                break;
            }
            content.overrides[id] = *value;
        }
    }
    // Catches three cases at once: no state element, a state without PARAM children, and a PARAM
    // that could not be read.
    if (content.overrides.empty())
    {
        content.error = "Damaged preset";
        return content;
    }
    // This name may come out empty; imported() then tries its own fallbacks.
    content.name = sanitiseKitName(baseName);
    return content;
}
} // namespace

// The library is held by reference and must outlive this object.
Kq23::Kq23(KitLibrary& libraryToUse, FileDialogFactory dialogFactory) :
    library(libraryToUse),
    dialogs(std::move(dialogFactory))
{
}

Kq23::~Kq23()
{
    // The token turns false before the dialog closes, so an answer set off by the closing already
    // finds it false.
    aliveToken->store(false);
    dialogs.close();
}

void Kq23::run(const juce::Array<juce::var>& arguments, Reply reply)
{
    const juce::String action = argumentText(arguments, 0);
    // The dialog launcher holds the busy flag by reference. While it is set, only "view" gets
    // through, since it changes nothing: a "save" sent while an export is busy is answered with
    // "Busy".
    if (busy != 0 && action != "view")
    {
        reply(library.kitReply("Busy", false));
        return;
    }
    // The reply is moved only into the two dialog commands; the rest call it here. "view" and
    // unknown actions reach the last branch, which just sends the current kit state.
    if (action == "load")
        reply(load(argumentText(arguments, 1), argumentText(arguments, 2)));
    else if (action == "save")
        reply(save());
    else if (action == "saveAs")
        reply(saveAs(argumentText(arguments, 1)));
    else if (action == "delete")
        reply(deleteKit(argumentText(arguments, 1)));
    else if (action == "export")
        exportKit(std::move(reply));
    else if (action == "import")
        importKit(std::move(reply));
    else
        reply(library.kitReply({}, true));
}

juce::var Kq23::load(const juce::String& sourceText, const juce::String& name)
{
    // Factory names must match exactly, unlike user kits, whose file lookup ignores case.
    if (sourceText == "factory")
    {
        const int count = library.kitInterface().numFactoryKits();
        for (int i = 0; i < count; ++i)
            if (library.kitInterface().factoryKitName(i) == name)
            {
                // Resolving fills in the default of each parameter the kit leaves out, so nothing
                // of the previous kit remains in the sound.
                const KitValues values =
                    library.resolveKitValues(library.kitInterface().factoryKitOverrides(i));
                library.applyValues(values);
                library.setCurrentKit(KitSource::factory, name, values, true, false);
                return library.kitReply("Loaded " + name, true);
            }
        return library.kitReply("No factory kit " + name, false);
    }
    if (sourceText != "user")
        return library.kitReply("Nothing to load", false);

    // The lookup also returns a file for a name that has none yet, hence the existence check that
    // follows.
    const juce::File file = library.findKitFile(name);
    if (!file.existsAsFile())
        return library.kitReply("No kit " + name, false);
    const auto bytes = readFileUpTo(file, kMaxKitFileBytes);
    if (!bytes)
        return library.kitReply("Can't read the file", false);
    // The content is checked before any parameter moves, so a damaged file leaves the sound alone.
    const KitFileContent content = readKitFile(textOfFile(*bytes));
    if (content.error.isNotEmpty())
        return library.kitReply(content.error, false);
    const KitValues values = library.resolveKitValues(content.overrides);
    library.applyValues(values);
    // The current name comes from the file, not from the request: asking for "deep" when the file
    // is called "Deep" makes "Deep" the current kit.
    library.setCurrentKit(KitSource::user, file.getFileNameWithoutExtension(), values, true, false);
    return library.kitReply("Loaded " + name, true);
}

juce::var Kq23::save()
{
    // Factory and custom kits have no file of their own to write back to; they go through saveAs.
    if (library.currentKitSource() != KitSource::user)
        return library.kitReply("Only your own kits can be saved", false);
    const juce::String name = library.currentKitName();
    // Read once and used for both the file and the reference, so the two agree even if a parameter
    // moves during the write.
    const KitValues values = library.currentValues();
    if (!writeTextAtomically(library.findKitFile(name), writeKitFile(name, values)))
        return library.kitReply("Can't write the kit", false);
    library.setCurrentKit(KitSource::user, name, values, true, false);
    return library.kitReply("Saved " + name, true);
}

juce::var Kq23::saveAs(const juce::String& requestedName)
{
    const juce::String name = sanitiseKitName(requestedName);
    if (name.isEmpty())
        return library.kitReply("Give the kit a name", false);
    // A kit already stored under this name is overwritten.
    juce::File file = library.findKitFile(name);
    const KitValues values = library.currentValues();
    // The match ignores case, so the file found may differ in letter case only: it takes the new case.
    if (file.existsAsFile() && file.getFileNameWithoutExtension() != name)
    {
        // Renaming comes before writing: saving "Deep" over "deep" first moves the old file to the
        // new spelling, then writes into it, so no second file appears where file names are
        // case-sensitive.
        const juce::File renamed = library.folder().getChildFile(name + kitExtension);
        if (!file.moveFileTo(renamed))
            return library.kitReply("Can't write the kit", false);
        file = renamed;
    }
    if (!writeTextAtomically(file, writeKitFile(name, values)))
        return library.kitReply("Can't write the kit", false);
    library.setCurrentKit(KitSource::user, name, values, true, false);
    return library.kitReply("Saved " + library.currentKitName(), true);
}

// Deleting the current kit leaves the parameters as they are. The kit only loses its name and
// reference and becomes "Custom", marked as edited.
juce::var Kq23::deleteKit(const juce::String& name)
{
    const juce::File file = library.findKitFile(name);
    if (!file.existsAsFile())
        return library.kitReply("No kit " + name, false);
    if (!file.deleteFile())
        return library.kitReply("Can't delete the kit", false);
    // Compared with the file actually deleted, so a name typed with extra spaces still frees the kit.
    if (library.currentKitSource() == KitSource::user
        && library.currentKitName().equalsIgnoreCase(file.getFileNameWithoutExtension()))
        library.setCurrentKit(KitSource::custom, "Custom", {}, false, true);
    return library.kitReply("Deleted " + name, true);
}

void Kq23::exportKit(Reply reply)
{
    // Text and file name are taken before the dialog opens, so the export holds the kit as it was
    // when asked for, whatever changes while the dialog is up.
    const juce::String text = library.kitFileText();
    const juce::String fileName = library.currentKitName() + kitExtension;
    openDialog({"Export kit", defaultExchangeFolder().getChildFile(fileName), "*" + kitExtension, true},
               [this, text, reply = std::move(reply)](const juce::File& chosen)
               { reply(exported(chosen, text)); });
}

juce::var Kq23::exported(const juce::File& chosen, const juce::String& text)
{
    // An empty file means that nothing was chosen, which counts as success without a message.
    if (chosen == juce::File())
        return library.kitReply({}, true);
    // Another extension is replaced, not added to: "Beat.txt" is written as "Beat" with the kit
    // extension.
    const juce::File file =
        chosen.hasFileExtension(kitExtension) ? chosen : chosen.withFileExtension(kitExtension);
    rememberExchangeFolder(file.getParentDirectory().getFullPathName());
    if (!writeTextAtomically(file, text))
        return library.kitReply("Can't write the file", false);
    return library.kitReply("Exported " + file.getFileNameWithoutExtension(), true);
}

void Kq23::importKit(Reply reply)
{
    juce::File folder = rememberedExchangeFolder();
    // With no folder remembered, the dialog starts in the user's documents.
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    openDialog({"Import kit", folder, "*" + kitExtension + ";*" + presetExtension, false},
               [this, reply = std::move(reply)](const juce::File& chosen) { reply(imported(chosen)); });
}

juce::var Kq23::imported(const juce::File& chosen)
{
    if (chosen == juce::File())
        return library.kitReply({}, true);
    const juce::String baseName = chosen.getFileNameWithoutExtension();
    rememberExchangeFolder(chosen.getParentDirectory().getFullPathName());
    const auto bytes = readFileUpTo(chosen, kMaxKitFileBytes);
    if (!bytes)
        return library.kitReply("Can't read the file", false);

    const juce::String text = textOfFile(*bytes);
    KitFileContent content = readKitFile(text);
    // Only this exact text leads on to the preset reader, so it must stay the same as the one
    // readKitFile gives. Any other error is reported as it stands.
    if (content.error == "Not a kit file")
        content = readPresetAsKit(text, baseName);
    if (content.error.isNotEmpty())
        return library.kitReply(content.error, false);

    juce::String name = content.name;
    // The name stored in the file comes first, then the file's own name, then a fixed one.
    if (name.isEmpty())
        name = sanitiseKitName(baseName);
    if (name.isEmpty())
        name = "Imported kit";
    // Resolved before the name is chosen, because uniqueKitName compares complete sets of values.
    const KitValues values = library.resolveKitValues(content.overrides);
    name = uniqueKitName(name, values);
    // The kit is stored before it is applied, so a failed import changes neither the sound nor the
    // current kit.
    if (name.isEmpty() || !writeTextAtomically(library.findKitFile(name), writeKitFile(name, values)))
        return library.kitReply("Can't write the kit", false);
    library.applyValues(values);
    library.setCurrentKit(KitSource::user, name, values, true, false);
    return library.kitReply("Loaded " + name, true);
}

// Each pass tests one candidate and only then builds the next. Stored kits are resolved before
// comparing, so a file that omits a parameter equals one that spells out its default.
juce::String Kq23::uniqueKitName(const juce::String& name, const KitValues& values) const
{
    juce::String candidate = name;
    for (int number = 2; number <= kMaxNameNumber; ++number)
    {
        const juce::File file = library.findKitFile(candidate);
        if (!file.existsAsFile())
            return candidate;
        // A kit that holds these very values is the same kit imported again: it keeps its name.
        if (const auto bytes = readFileUpTo(file, kMaxKitFileBytes))
            if (const KitFileContent existing = readKitFile(textOfFile(*bytes)); existing.error.isEmpty())
                if (library.resolveKitValues(existing.overrides) == values)
                    return candidate;
        // The number added in the previous pass is removed first, so "Deep" leads to "Deep 2" and
        // then "Deep 3", not "Deep 2 3". In the first pass nothing has been added yet: an import
        // named "Deep 2" keeps its own number and becomes "Deep 2 2".
        const juce::String base = number == 2 ? candidate
                                              : sanitiseKitName(candidate.upToLastOccurrenceOf(
                                                  " " + juce::String(number - 1), false, false));
        // A name of 40 characters is cut to 37 here and becomes 39 long with " 2".
        candidate = sanitiseKitName(base.substring(0, kNumberedNameStem) + " " + juce::String(number));
    }
    // The caller takes the empty name as a failed write.
    return {};
}

void Kq23::openDialog(const FileDialogRequest& request, std::function<void(const juce::File&)> onAnswer)
{
    dialogs.open(request, busy, aliveToken, std::move(onAnswer));
}
} // namespace tarnwick
