// Reading a file the user chose, refused when it is larger than the caller allows.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

inline constexpr juce::int64 kMaxExchangeFileBytes = 4 * 1024 * 1024;
inline constexpr juce::int64 kMaxKitFileBytes = 1024 * 1024;

// The file's bytes, or nothing when it is not a readable file or holds more than maxBytes. The size is
// checked before reading and the read stops after maxBytes + 1, so a file that grows meanwhile, or a
// device that never ends, is refused too.
std::optional<juce::MemoryBlock> readFileUpTo(const juce::File& file, juce::int64 maxBytes);

// A text file's bytes as text: UTF-8, without the byte-order mark that some editors write first.
juce::String textOfFile(const juce::MemoryBlock& bytes);
