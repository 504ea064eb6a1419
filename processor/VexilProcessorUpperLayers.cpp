// The processor's one reach into the layers above it: JUCE asks the processor for its editor, and the
// processor owns the kit library and its share of the update checker and writes the MIDI file dragged
// out of the window.
#include "processor/VexilProcessor.h"

#include "content/KitFiles.h"
#include "content/KitLibrary.h"
#include "content/MidiExport.h"
#include "content/SafeFileWrite.h"
#include "content/UpdateChecker.h"
#include "panel/VexilEditor.h"
#include "processor/NoteMap.h"

#include <algorithm>
#include <cmath>

VexilProcessor::~VexilProcessor()
{
    unbindParameters();
    if (dragFolder != juce::File() && dragFolder.isDirectory())
        dragFolder.deleteRecursively();
    // The last processor to go stops the checker's thread here.
    updateChecker.reset();
}

void KitLibraryDeleter::operator()(KitLibrary* library) const
{
    delete library;
}

void VexilProcessor::createKitLibrary()
{
    kitLibrary.reset(new KitLibrary(*this, findKitsFolder()));
}

void VexilProcessor::shareUpdateCheckerWhenWrapped()
{
    // A plug-in host or the standalone application made this processor; offline renderers and the
    // processors made for default values are created bare and never ask.
    if (wrapperType != wrapperType_Undefined)
        updateChecker = tarnwick::shareUpdateChecker();
}

void VexilProcessor::writeKitState(juce::ValueTree& state) const
{
    kitLibrary->writeKitState(state);
}

void VexilProcessor::readKitState(const juce::XmlElement& document)
{
    kitLibrary->readKitState(document);
}

juce::AudioProcessorEditor* VexilProcessor::createEditor()
{
    return new VexilEditor(*this);
}

juce::String VexilProcessor::writeDragMidi()
{
    // One private folder per processor, emptied before each drag so the previous drag's file goes.
    if (dragFolder == juce::File())
    {
        const juce::String suffix = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
        dragFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("Tarnwick Vexil " + suffix);
    }
    dragFolder.deleteRecursively();
    if (!dragFolder.createDirectory())
        return {};

    const PatternSnapshot snapshot = patternSnapshot();
    const bool gm = gmNoteMap();
    const juce::MemoryBlock data =
        writePatternMidi(snapshot, [gm](int lane) { return ::noteForLane(lane, gm); });

    // A host tempo can be anything; the name only needs a readable whole number.
    const double bpm = std::isfinite(snapshot.bpm) ? std::clamp(snapshot.bpm, 0.0, 1.0e6) : 0.0;
    const auto roundedBpm = static_cast<juce::int64>(std::nearbyint(bpm));
    const juce::File file = dragFolder.getChildFile("Vexil pattern " + juce::String(roundedBpm) + " BPM.mid");
    if (!writeDataAtomically(file, data))
        return {};
    return file.getFullPathName();
}
