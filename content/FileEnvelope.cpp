/*
 * Writes and checks the root element around stored content. openEnvelope() tests identity before
 * format, so a foreign file is called foreign rather than newer or damaged.
 */
#include "content/FileEnvelope.h"

#include "content/VersionInfo.h"
#include "processor/PlainXml.h"

std::unique_ptr<juce::XmlElement> makeEnvelope(const juce::String& kind)
{
    auto root = std::make_unique<juce::XmlElement>("Tarnwick");
    root->setAttribute("format", 1);
    root->setAttribute("product", "Vexil");
    root->setAttribute("kind", kind);
    // Not looked at by openEnvelope(), which judges compatibility by "format" alone.
    root->setAttribute("version", kProgramVersion);
    return root;
}

std::unique_ptr<juce::XmlElement> openEnvelope(const juce::String& text, const juce::String& expectedKind,
                                               const juce::String& label, juce::String& error)
{
    auto root = parsePlainXml(text.toStdString(), kMaxEnvelopeElements);
    if (root == nullptr || !root->hasTagName("Tarnwick") || root->getStringAttribute("product") != "Vexil"
        || root->getStringAttribute("kind") != expectedKind)
    {
        error = "Not a Vexil " + label;
        return nullptr;
    }
    // A missing or non-numeric format reads as 0 and ends as damaged, so 1 is the one value
    // accepted.
    const int format = root->getIntAttribute("format", 0);
    if (format >= 2)
    {
        error = "Made by a newer Vexil";
        return nullptr;
    }
    if (format <= 0)
    {
        error = "Damaged " + label;
        return nullptr;
    }
    // Clears a message left in the caller's string by an earlier call.
    error.clear();
    return root;
}

juce::String envelopeText(const juce::XmlElement& root)
{
    return root.toString(juce::XmlElement::TextFormat());
}
