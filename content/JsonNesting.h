// JUCE's JSON parser recurses once per nesting level, so text of nothing but brackets would exhaust the
// stack: every JSON text from outside is measured here before it is parsed.
#pragma once

#include <juce_core/juce_core.h>

// Far deeper than anything the program writes or reads (a kit file nests two levels).
inline constexpr int kMaxJsonNesting = 64;

// True when no array or object in the text nests deeper than maxDepth (brackets inside strings ignored).
bool jsonNestingWithin(const juce::String& text, int maxDepth);

// Parses text from outside: fails, leaving result void, for text nested deeper than maxDepth as for
// text that is not JSON.
juce::Result parseBoundedJson(const juce::String& text, juce::var& result, int maxDepth = kMaxJsonNesting);
