// The keystream that hides the stored panel page from casual reading of the binary. Shared by the build
// tool that packs the page and by the resource provider that unpacks it, so both use the same seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace panel
{
inline constexpr uint64_t kPageScrambleSeed = 0x7a3c9e15d2b84f61ull;

// XORs every byte with the top byte of an xorshift64* output; applying it twice restores the input.
inline void scrambleBytes(uint8_t* bytes, size_t count, uint64_t seed = kPageScrambleSeed) noexcept
{
    uint64_t state = seed;
    for (size_t i = 0; i < count; ++i)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const uint64_t product = state * 0x2545F4914F6CDD1Dull;
        bytes[i] ^= static_cast<uint8_t>(product >> 56);
    }
}
} // namespace panel
