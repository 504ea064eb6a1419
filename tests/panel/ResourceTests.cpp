/*
 * Checks how the panel page is stored and served: which paths return it, and how its bytes are
 * unpacked. The pack helper builds stored data by compressing text with gzip and then scrambling
 * it in place; unpackPage must undo both in reverse order. Data that gives no page must come back
 * as an empty optional.
 */
#include "panel/PanelResources.h"
#include "panel/PanelScramble.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock pack(const juce::String& text)
{
    juce::MemoryOutputStream packed;
    {
        // The inner scope destroys the compressor before the bytes are taken, because its
        // destructor writes the end of the gzip stream. Without the scope the block would be cut
        // short.
        juce::GZIPCompressorOutputStream gzip(packed, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        gzip.writeText(text, false, false, nullptr);
    }
    juce::MemoryBlock bytes = packed.getMemoryBlock();
    panel::scrambleBytes(static_cast<uint8_t*>(bytes.getData()), bytes.getSize());
    return bytes;
}

juce::String asText(const std::vector<std::byte>& bytes)
{
    // The size is passed along because the bytes have no terminating zero.
    return juce::String::fromUTF8(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
}
} // namespace

TEST(PanelResources, OnlyIndexHtmlIsServed)
{
    struct Case
    {
        const char* path;
        bool served;
    };
    // Folders before index.html and a slash after it make no difference, but a slash inside the
    // query does: ?ui=x is served and ?a=/b is not.
    const Case cases[] = {{"/", true},
                          {"", true},
                          {"index.html?ui=x", true},
                          {"/sub/index.html", true},
                          {"/index.html?a=/b", false},
                          {"/style.css", false},
                          {"/index.htm", false},
                          {"/index.html/", true},
                          {"/../index.html.map", false}};
    for (const auto& c : cases)
    {
        const auto resource = panel::providePanelResource(c.path);
        EXPECT_EQ(resource.has_value(), c.served) << c.path;
        if (resource)
        {
            EXPECT_EQ(resource->mimeType, "text/html");
            EXPECT_TRUE(asText(resource->data).containsIgnoreCase("<html")) << c.path;
        }
    }
}

TEST(PanelResources, ThePageCarriesItsLoopbackBackend)
{
    const auto page = panel::providePanelResource("/index.html");
    ASSERT_TRUE(page.has_value());
    const juce::String text = asText(page->data);
    EXPECT_TRUE(text.contains("__JUCE__"));
    EXPECT_TRUE(text.contains("EventSource"));
}

TEST(PanelResources, PackAndUnpackRoundTrip)
{
    // About 33 kB of text with accented letters, so both a longer stream and multi-byte UTF-8 are
    // covered.
    juce::String page = "<!doctype html><html><body>";
    for (int i = 0; i < 2000; ++i)
        page << "<p>" << i << " é ü</p>";
    const juce::MemoryBlock packed = pack(page);
    EXPECT_EQ(asText(panel::unpackPage(packed.getData(), packed.getSize())), page);
}

TEST(PanelResources, ScrambledBytesDoNotLookLikeGzip)
{
    const juce::MemoryBlock packed = pack("<html></html>");
    const auto* bytes = static_cast<const uint8_t*>(packed.getData());
    // 1f 8b is the signature that opens a gzip stream.
    EXPECT_FALSE(bytes[0] == 0x1f && bytes[1] == 0x8b);
}

TEST(PanelResources, KeystreamStartsAsTheXorshiftStarGenerator)
{
    // First output byte of xorshift64* (13, 7, 17) from seed 1, worked out by hand.
    uint64_t state = 1;
    // From 1 the state becomes 0x2001, then 0x2041, then 0x40822041.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const auto expected = static_cast<uint8_t>((state * 0x2545F4914F6CDD1Dull) >> 56);
    // A zero input byte makes the result the keystream byte itself.
    uint8_t byte = 0;
    panel::scrambleBytes(&byte, 1, 1);
    EXPECT_EQ(byte, expected);
}

TEST(PanelResources, BytesThatDoNotInflateGiveNoResource)
{
    const char garbage[] = "not a gzip stream at all";
    EXPECT_FALSE(panel::providePanelResource("/", garbage, sizeof garbage).has_value());
    EXPECT_FALSE(panel::providePanelResource("/", nullptr, 0).has_value());
    // This is a valid stream with no content, and an empty page counts as no resource.
    const juce::MemoryBlock empty = pack("");
    EXPECT_FALSE(panel::providePanelResource("/", empty.getData(), empty.getSize()).has_value());
}
