// The editor built without a display, as hosts and tools build it.
#include "panel/VexilEditor.h"
#include "processor/VexilProcessor.h"

#include <gtest/gtest.h>

// Builds the editor and its panel directly, with no window, and checks how they exchange size,
// scale and settings with the processor. The processor's stored values are read when an editor is
// constructed, and later resizing writes them back. In each test the processor is declared before
// the editor, so it outlives it. The last tests cover the replacement of a panel whose web process
// has ended, and the error text that announces it.
TEST(VexilEditor, ConstructionStartsNoWebViewWithoutADisplay)
{
    VexilProcessor processor;
    VexilEditor editor(processor);
    ASSERT_NE(editor.getPanel(), nullptr);
    EXPECT_FALSE(editor.getPanel()->isStarted());
    EXPECT_EQ(editor.getPanel()->getBounds(), editor.getLocalBounds());
}

TEST(VexilEditor, OpensAtTheStoredSizeOrAtTheClampedScale)
{
    struct Case
    {
        int storedW;
        int storedH;
        float scale;
        int width;
        int height;
    };
    // The first two sizes miss the minimum of 576 by 360 by one pixel, so the scale decides: 1.0
    // gives 1152 by 720. Scales are held to 0.5 to 2, so 3.0 opens at 2304 by 1440. In the last
    // case an acceptable stored size wins over its scale.
    const Case cases[] = {{575, 800, 1.0f, 1152, 720}, {1000, 359, 1.0f, 1152, 720},
                          {0, 0, 3.0f, 2304, 1440},    {0, 0, 0.1f, 576, 360},
                          {0, 0, 1.25f, 1440, 900},    {1300, 700, 2.0f, 1300, 700}};
    for (const auto& c : cases)
    {
        VexilProcessor processor;
        // Must be set before the editor is built, because the constructor picks the opening size.
        processor.uiW = c.storedW;
        processor.uiH = c.storedH;
        processor.uiScale = c.scale;
        VexilEditor editor(processor);
        EXPECT_EQ(editor.getWidth(), c.width) << c.storedW << "x" << c.storedH << " @" << c.scale;
        EXPECT_EQ(editor.getHeight(), c.height);
    }
}

TEST(VexilEditor, ResizingStoresSizeAndScale)
{
    VexilProcessor processor;
    VexilEditor editor(processor);
    editor.setSize(1500, 800);
    EXPECT_EQ(processor.uiW.load(), 1500);
    EXPECT_EQ(processor.uiH.load(), 800);
    // The scale follows the width alone: 1500 / 1152 is about 1.30, while the height would give
    // 800 / 720, about 1.11.
    EXPECT_FLOAT_EQ(processor.uiScale.load(), 1500.0f / 1152.0f);
}

TEST(VexilEditor, SetScaleClamps)
{
    VexilProcessor processor;
    VexilEditor editor(processor);
    const std::pair<float, int> cases[] = {{0.2f, 576}, {2.5f, 2304}, {1.5f, 1728}};
    for (const auto& [scale, width] : cases)
    {
        editor.setScale(scale);
        EXPECT_EQ(editor.getWidth(), width) << scale;
    }
}

TEST(VexilEditor, StartUrlCarriesTheUiSettings)
{
    VexilProcessor processor;
    VexilEditor editor(processor);
    const juce::String url = editor.startUrl();
    EXPECT_TRUE(url.startsWith(PanelWebView::getResourceProviderRoot() + "index.html?ui=")) << url;
    const juce::String query = url.fromFirstOccurrenceOf("?ui=", false, false);
    // Braces, quotes and spaces of the JSON must arrive escaped. Unescaping the query gives back
    // text that parses.
    EXPECT_FALSE(query.containsAnyOf("{}\" "));
    const juce::var settings = juce::JSON::parse(juce::URL::removeEscapeChars(query));
    EXPECT_TRUE(settings["iface"].isString());
}

TEST(VexilEditor, RebuildsTheEndedPanelAtMostThreeTimes)
{
    VexilProcessor processor;
    VexilEditor editor(processor);
    int fresh = 0;
    for (int report = 0; report < 5; ++report)
    {
        // Every view has its own endpoint and so its own token.
        const juce::String before = editor.getPanel()->getSession().getServer().token();
        editor.rebuildPanel();
        // Compares by value with a copy taken before the call, since the old panel may be gone by
        // now.
        fresh += editor.getPanel()->getSession().getServer().token() != before ? 1 : 0;
        ASSERT_NE(editor.getPanel(), nullptr);
        EXPECT_EQ(editor.getPanel()->getBounds(), editor.getLocalBounds());
    }
    // Five reports give three new panels. The last two keep the third one in place, still laid
    // out, while the counter goes on to 5.
    EXPECT_EQ(fresh, 3);
    EXPECT_EQ(editor.getPanelRebuilds(), 5);
}

TEST(PanelWebView, OnlyTheProcessEndedTextIsHandledQuietly)
{
    PanelWebView view(PanelWebView::Options {});
    int ended = 0;
    view.onProcessEnded = [&]
    {
        ++ended;
    };
    EXPECT_FALSE(view.pageLoadHadNetworkError(PanelWebView::kProcessEndedText));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(view.pageLoadHadNetworkError("Could not connect"));
    // The trailing space makes this another text, so it is treated as an ordinary network error
    // and does not raise the count.
    EXPECT_TRUE(view.pageLoadHadNetworkError("tarn:webview-process-ended "));
    EXPECT_EQ(ended, 1);
}

TEST(VexilProcessor, CreatesTheWebPanelEditor)
{
    VexilProcessor processor;
    // The caller owns the editor that createEditor returns. Declared after the processor, it is
    // deleted first.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    EXPECT_NE(dynamic_cast<VexilEditor*>(editor.get()), nullptr);
}
