// The plugin state document: the parameter tree with the pattern appended as its "SEQUENCER" child, and
// the checking reader that accepts a document whole or not at all.
#pragma once

#include "processor/Pattern.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <span>

inline constexpr int kStateVersion = 2;

// A real state is about 10 kB with under a hundred elements; anything far beyond is damaged or hostile
// and is refused before it reaches the XML parser, whose recursion follows the element nesting.
inline constexpr int kMaxStateBytes = 1 << 20;
inline constexpr int kMaxStateElements = 512;

// A number that is the whole text of a value (surrounding spaces allowed) and finite; "16abc" and "abc"
// are refused rather than read as 16 and 0.
std::optional<double> readNumber(const juce::var& value);

// Root attributes that belong to the panel, the outputs and the kit, left out of a preset state.
std::span<const char* const> sessionOnlyAttributes();

// The "SEQUENCER" element for a pattern. Its mutes and fill period are the pattern's exchange fields,
// which the caller fills from the parameters.
juce::ValueTree sequencerState(const Pattern& pattern);

// Checks every rule of the document against the processor's parameters. On success paramTree is the
// document without its SEQUENCER child and without the PARAM elements of the processor-only parameters
// (mutes, "fill", "fill_every"), and pattern holds the sequencer; on failure neither is touched.
bool parseState(const juce::XmlElement& document, const juce::AudioProcessor& processor,
                juce::ValueTree& paramTree, Pattern& pattern);

// Puts PARAM elements for the processor-only parameters back into a parsed tree, at the places the
// document had them and with the values a load gives them (mutes from the pattern, "fill" off, the fill
// period from the pattern), so that a state saved after loading has the same bytes as the one loaded.
void restoreProcessorOnlyElements(juce::ValueTree& paramTree, const juce::XmlElement& document,
                                  const Pattern& pattern, const juce::AudioProcessor& processor);

// Unwraps the binary form, refusing oversized input, too many elements and document type declarations
// (which would let the parser expand entities) before parsing.
std::unique_ptr<juce::XmlElement> readStateBinary(const void* data, int sizeInBytes);
