// Files written whole or not at all. The bytes go to a temporary file beside the target, every write is
// checked, the data is synced to the disk, and only a complete file is renamed over the target; on any
// failure the temporary file is removed and the old file stays as it was. (JUCE 7's replaceWithData and
// replaceWithText ignore write errors, so a full disk would replace a good file with a short one.)
#pragma once

#include <juce_core/juce_core.h>

// Creates the parent folder when needed. On failure the result says why, in the system's own words
// ("No space left on device").
juce::Result writeBytesAtomically(const juce::File& file, const void* data, size_t size);

// An export with no bytes is a failure, never an empty file.
juce::Result writeDataAtomically(const juce::File& file, const juce::MemoryBlock& data);

// UTF-8 without a byte-order mark; line ends are "\n" only (every carriage return is dropped).
juce::Result writeTextAtomically(const juce::File& file, const juce::String& text);
