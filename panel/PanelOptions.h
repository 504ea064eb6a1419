// What a panel web view is built with: the native functions the page may call, the provider that serves
// the page from memory, and how the page lives while hidden.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace panel
{
struct Resource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

using ResourceProvider = std::function<std::optional<Resource>(const juce::String& path)>;
using NativeFunctionCompletion = std::function<void(juce::var)>;
using NativeFunction = std::function<void(const juce::Array<juce::var>&, NativeFunctionCompletion)>;

class Options final
{
public:
    [[nodiscard]] Options withNativeIntegrationEnabled(bool enabled = true) const
    {
        auto copy = *this;
        copy.nativeIntegration = enabled;
        return copy;
    }

    [[nodiscard]] Options withKeepPageLoadedWhenBrowserIsHidden() const
    {
        auto copy = *this;
        copy.keepPageLoaded = true;
        return copy;
    }

    // The page is served only to its own web view, so no other origin is ever allowed.
    [[nodiscard]] Options withResourceProvider(ResourceProvider provider,
                                               std::optional<juce::String> originToAllow = std::nullopt) const
    {
        auto copy = *this;
        copy.resourceProvider = std::move(provider);
        copy.allowedOrigin = std::move(originToAllow);
        return copy;
    }

    [[nodiscard]] Options withNativeFunction(const juce::String& name, NativeFunction function) const
    {
        auto copy = *this;
        copy.nativeFunctions.emplace_back(name, std::move(function));
        return copy;
    }

    bool nativeIntegration = false;
    bool keepPageLoaded = false;
    ResourceProvider resourceProvider;
    std::optional<juce::String> allowedOrigin;
    std::vector<std::pair<juce::String, NativeFunction>> nativeFunctions;
};
} // namespace panel
