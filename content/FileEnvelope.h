// The envelope shared by preset and sound files: a "Tarnwick" root naming the product, the kind of
// content, a format number and the program version.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A preset holds about a hundred elements; far more is a damaged or hostile file.
inline constexpr int kMaxEnvelopeElements = 1024;

inline const juce::String presetExtension = juce::String(".") + "vexil" + "preset";
inline const juce::String soundExtension = juce::String(".") + "vexil" + "sound";

// A new root element with "format", "product", "kind" and "version".
std::unique_ptr<juce::XmlElement> makeEnvelope(const juce::String& kind);

// Parses and checks the envelope; on failure returns null and sets error ("Not a Vexil " + label,
// "Made by a newer Vexil" or "Damaged " + label).
std::unique_ptr<juce::XmlElement> openEnvelope(const juce::String& text, const juce::String& expectedKind,
                                               const juce::String& label, juce::String& error);

// The text form both kinds are stored in: the default XML text format, UTF-8 without a byte-order mark.
juce::String envelopeText(const juce::XmlElement& root);
