/*
 * Loads a whole file into memory under a size limit, and turns such bytes into text.
 */
#include "content/BoundedFileRead.h"

std::optional<juce::MemoryBlock> readFileUpTo(const juce::File& file, juce::int64 maxBytes)
{
    if (!file.existsAsFile() || file.getSize() > maxBytes)
        return std::nullopt;
    juce::FileInputStream input(file);
    if (!input.openedOk())
        return std::nullopt;
    juce::MemoryBlock bytes;
    {
        // The inner scope ends the stream before the size is checked, since its destructor trims
        // the block to the bytes really written.
        juce::MemoryOutputStream output(bytes, false);
        output.writeFromInputStream(input, maxBytes + 1);
    }
    if (input.getStatus().failed() || static_cast<juce::int64>(bytes.getSize()) > maxBytes)
        return std::nullopt;
    return bytes;
}

juce::String textOfFile(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*>(bytes.getData());
    size_t size = bytes.getSize();
    // The size test must come first because the mark check reads three bytes.
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark(data))
    {
        data += 3;
        size -= 3;
    }
    return juce::String::fromUTF8(data, static_cast<int>(size));
}
