// JSON from outside the program (kit files, host state, the page's calls, settings files). JUCE's parser
// recurses once per nesting level, so a text of nothing but brackets would exhaust the stack: the nesting
// is counted before the parser sees the text.
#pragma once

#include <juce_core/juce_core.h>

// Far deeper than anything the program writes or reads (a kit file nests two levels).
inline constexpr int kMaxJsonNesting = 64;

bool jsonNestingWithin(const juce::String& text, int maxDepth);

// Fails for text nested deeper than maxDepth as for text that is not JSON; result is void then.
juce::Result parseBoundedJson(const juce::String& text, juce::var& result, int maxDepth = kMaxJsonNesting);
