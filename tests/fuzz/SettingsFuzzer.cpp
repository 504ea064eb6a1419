// libFuzzer target for the settings files: the bytes become "UI.settings" and "Files.settings" and are
// read as the panel and the file dialogs read them. Whatever is read, the skin in effect is one the page
// knows and the remembered folder is an absolute path or nothing.
#include "content/ExchangeFolder.h"
#include "panel/UiSettings.h"
#include "tests/fuzz/FuzzWorld.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzWorld();
    const juce::File uiFile = panel::uiSettingsFile();
    const juce::File filesFile = exchangeSettingsFile();
    uiFile.getParentDirectory().createDirectory();
    uiFile.replaceWithData(data, size);
    filesFile.replaceWithData(data, size);

    for (bool standalone : {true, false})
    {
        const juce::var settings = panel::validatedUiSettings(standalone);
        const juce::String skin = settings["iface"].toString();
        if (!juce::StringArray {"drumatic", "exposure", "tyrell", "pucks", "taxi"}.contains(skin)
            || settings.hasProperty("pluginIface"))
            std::abort();
        panel::readStartLast();
    }
    const juce::File folder = rememberedExchangeFolder();
    if (folder != juce::File() && !folder.isDirectory())
        std::abort();
    return 0;
}
