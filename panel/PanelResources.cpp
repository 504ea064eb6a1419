/*
 * Turns a request path into the panel page by reducing it to a name and, for the one known name,
 * descrambling and inflating the packed bytes afresh on each request.
 */
#include "panel/PanelResources.h"

#include "panel/PanelPageData.h"
#include "panel/PanelScramble.h"

namespace panel
{
juce::String resourceNameForPath(const juce::String& path)
{
    const juce::String name =
        path.fromLastOccurrenceOf("/", false, false).upToFirstOccurrenceOf("?", false, false);
    return name.isEmpty() ? juce::String("index.html") : name;
}

std::vector<std::byte> unpackPage(const void* packed, size_t size)
{
    if (packed == nullptr || size == 0)
        return {};
    // Descrambling works in place, so it needs a writable copy of the program's constant data. The
    // stream below reads this copy without taking its own, so it must outlive the inflating.
    juce::MemoryBlock copy(packed, size);
    scrambleBytes(static_cast<uint8_t*>(copy.getData()), copy.getSize());

    juce::MemoryInputStream source(copy, false);
    juce::GZIPDecompressorInputStream inflater(&source, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryOutputStream inflated;
    inflated.writeFromInputStream(inflater, -1);

    const auto* begin = static_cast<const std::byte*>(inflated.getData());
    return {begin, begin + inflated.getDataSize()};
}

std::optional<Resource> providePanelResource(const juce::String& path, const void* packed, size_t size)
{
    if (resourceNameForPath(path) != "index.html")
        return std::nullopt;
    auto page = unpackPage(packed, size);
    // A missing resource arrives as nullptr and 0 and ends here too, as no resource rather than an
    // empty page.
    if (page.empty())
        return std::nullopt;
    return Resource {std::move(page), "text/html"};
}

std::optional<Resource> providePanelResource(const juce::String& path)
{
    size_t size = 0;
    const unsigned char* packed = getNamedResource("webui_bin", size);
    return providePanelResource(path, packed, size);
}
} // namespace panel
