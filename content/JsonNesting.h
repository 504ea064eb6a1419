// JUCE's JSON parser recurses once per nesting level, so text of nothing but brackets would exhaust the
// stack: every JSON text from outside is measured here before it is parsed.
#pragma once

#include <juce_core/juce_core.h>

// True when no array or object in the text nests deeper than maxDepth (brackets inside strings ignored).
bool jsonNestingWithin(const juce::String& text, int maxDepth);
