#include "processor/PlainXml.h"

namespace
{
// Whole UTF-8 sequences only. JUCE decodes a stray byte one way when it parses and another way when it
// trims text, so the reader could check one value while the parameter took another.
bool isWellFormedUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xe  ? 3
                              : (lead >> 3) == 0x1e ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}
} // namespace

bool isPlainXmlText(std::string_view text, int maxElements)
{
    int openings = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
    {
        if (++openings > maxElements)
            return false;
        if (text.substr(at + 1, 1) == "!" && text.substr(at + 1, 3) != "!--")
            return false;
    }
    return isWellFormedUtf8(text);
}

std::unique_ptr<juce::XmlElement> parsePlainXml(std::string_view text, int maxElements)
{
    if (!isPlainXmlText(text, maxElements))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}
