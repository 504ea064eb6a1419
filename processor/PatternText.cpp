/*
 * Converts step masks and velocities to fixed-length hexadecimal and back. The writers share
 * hexText, which pads with zeros, so the length depends on the field and not on its value. The
 * readers go through readHex for masks or readHexBytes for byte lists, and both test the exact
 * length first.
 */
#include "processor/PatternText.h"

#include <algorithm>

namespace
{
constexpr char kDigits[] = "0123456789abcdef";

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string hexText(uint64_t value, int digits)
{
    std::string text(static_cast<size_t>(digits), '0');
    // Fills from the right, one low nibble at a time: 0x1a in four digits becomes "001a".
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<size_t>(i)] = kDigits[value & 0xf];
    return text;
}

std::optional<uint64_t> readHex(std::string_view text, size_t digits)
{
    // The callers ask for 4 or 16 digits, so the shifts below cannot push a digit out of the 64
    // bits.
    if (text.size() != digits)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text)
    {
        const int digit = digitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return value;
}

template <size_t N>
bool readVelocityPairs(std::string_view text, uint8_t (&velocities)[N])
{
    // Parsed into a local array first, so a value of 0 or above 127 leaves the caller's velocities
    // as they were.
    uint8_t parsed[N];
    if (!readHexBytes(text, parsed, N)
        || !std::all_of(std::begin(parsed), std::end(parsed), [](uint8_t v) { return v >= 1 && v <= 127; }))
        return false;
    std::copy(std::begin(parsed), std::end(parsed), std::begin(velocities));
    return true;
}
} // namespace

std::string hexBytesText(const uint8_t* bytes, size_t count)
{
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i)
        text += hexText(bytes[i], 2);
    return text;
}

bool readHexBytes(std::string_view text, uint8_t* bytes, size_t count)
{
    if (text.size() != count * 2)
        return false;
    // Every digit is checked before the first byte is written, so a refusal leaves no half-filled
    // output.
    for (size_t i = 0; i < count; ++i)
        if (digitValue(text[i * 2]) < 0 || digitValue(text[i * 2 + 1]) < 0)
            return false;
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(digitValue(text[i * 2]) * 16 + digitValue(text[i * 2 + 1]));
    return true;
}

std::string stepMaskText(uint64_t mask)
{
    return hexText(mask, 16);
}

std::string fillMaskText(uint16_t mask)
{
    return hexText(mask, 4);
}

std::string velocityText(const uint8_t (&velocities)[kMaxLaneSteps])
{
    return hexBytesText(velocities, kMaxLaneSteps);
}

std::string fillVelocityText(const uint8_t (&velocities)[kFillSteps])
{
    return hexBytesText(velocities, kFillSteps);
}

std::optional<uint64_t> readStepMask(std::string_view text)
{
    return readHex(text, 16);
}

std::optional<uint16_t> readFillMask(std::string_view text)
{
    // Four digits reach at most 0xffff, so the cast loses nothing.
    if (const auto value = readHex(text, 4))
        return static_cast<uint16_t>(*value);
    return std::nullopt;
}

bool readVelocities(std::string_view text, uint8_t (&velocities)[kMaxLaneSteps])
{
    return readVelocityPairs(text, velocities);
}

bool readFillVelocities(std::string_view text, uint8_t (&velocities)[kFillSteps])
{
    return readVelocityPairs(text, velocities);
}
