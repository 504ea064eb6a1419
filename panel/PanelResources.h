// Serves the panel page, stored packed inside the program, to the web view.
#pragma once

#include "panel/PanelOptions.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace panel
{
// The name a request path asks for: the last path segment without its query, "index.html" when empty.
juce::String resourceNameForPath(const juce::String& path);

// Descrambles and inflates a packed page; empty when the bytes do not inflate.
std::vector<std::byte> unpackPage(const void* packed, size_t size);

// The resource provider of the panel: only "index.html" exists, and it is the whole panel.
std::optional<Resource> providePanelResource(const juce::String& path);
std::optional<Resource> providePanelResource(const juce::String& path, const void* packed, size_t size);
} // namespace panel
