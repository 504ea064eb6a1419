// Untrusted XML (host state, preset and sound files) is screened before JUCE's parser sees it: the
// parser recurses once per nesting level and expands entities from a document type declaration, so a
// small hostile file could exhaust the stack or memory.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

// At most maxElements "<", no "<!" other than comments, whole UTF-8 sequences only.
bool isPlainXmlText(std::string_view text, int maxElements);

// The parsed document, or null when the text is not plain XML within the limit or does not parse.
std::unique_ptr<juce::XmlElement> parsePlainXml(std::string_view text, int maxElements);
