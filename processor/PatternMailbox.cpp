/*
 * Passes a pattern between threads without a lock, using publishSeq as a sequence number that is
 * odd while a write is under way. read copies the fields and accepts the copy only if the number
 * was even before it and unchanged after it. The fields are relaxed atomics, so overlapping access
 * is no data race, and the fences supply the ordering. Publishes must not overlap each other, or
 * the number could turn even in the middle of a write.
 */
#include "processor/PatternMailbox.h"

#include <cstring>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

uint64_t packBytes(const uint8_t* bytes)
{
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void unpackBytes(uint64_t word, uint8_t* bytes)
{
    std::memcpy(bytes, &word, sizeof word);
}
} // namespace

void PatternMailbox::publish(const Pattern& p)
{
    publishSeq.fetch_add(1, relaxed);
    // Keeps the field stores from becoming visible ahead of the odd number.
    std::atomic_thread_fence(std::memory_order_release);

    for (int v = 0; v < kLaneCount; ++v)
    {
        steps[v].store(p.steps[v], relaxed);
        accents[v].store(p.accents[v], relaxed);
        length[v].store(p.length[v], relaxed);
        rate[v].store(p.rate[v], relaxed);
        // Both masks share one word, with the steps in the low 16 bits: steps 0x0011 and accents
        // 0x0001 give 0x10011.
        fillMasks[v].store(
            static_cast<uint64_t>(p.fillSteps[v]) | (static_cast<uint64_t>(p.fillAccents[v]) << 16), relaxed);
    }
    for (int w = 0; w < kVelocityWords; ++w)
        velocityWords[w].store(packBytes(&p.velocity[0][0] + w * 8), relaxed);
    for (int w = 0; w < kFillVelocityWords; ++w)
        fillVelocityWords[w].store(packBytes(&p.fillVelocity[0][0] + w * 8), relaxed);
    fillPresses.store(p.fillPresses, relaxed);
    mutes.store(p.mutes, relaxed);
    solos.store(p.solos, relaxed);
    bpm.store(p.bpm, relaxed);
    accentAmount.store(p.accentAmount, relaxed);
    swing.store(p.swing, relaxed);
    playing.store(p.playing, relaxed);
    enabled.store(p.enabled, relaxed);
    restartGen.store(p.restartGen, relaxed);

    // The number is even again, and release lets a reader that sees it see the fields too.
    publishSeq.fetch_add(1, std::memory_order_release);
}

bool PatternMailbox::read(Pattern& into) const
{
    const uint64_t before = publishSeq.load(std::memory_order_acquire);
    if ((before & 1u) != 0)
        return false;

    Pattern copy;
    for (int v = 0; v < kLaneCount; ++v)
    {
        copy.steps[v] = steps[v].load(relaxed);
        copy.accents[v] = accents[v].load(relaxed);
        copy.length[v] = length[v].load(relaxed);
        copy.rate[v] = rate[v].load(relaxed);
        const uint64_t masks = fillMasks[v].load(relaxed);
        copy.fillSteps[v] = static_cast<uint16_t>(masks & 0xffff);
        copy.fillAccents[v] = static_cast<uint16_t>(masks >> 16);
    }
    for (int w = 0; w < kVelocityWords; ++w)
        unpackBytes(velocityWords[w].load(relaxed), &copy.velocity[0][0] + w * 8);
    for (int w = 0; w < kFillVelocityWords; ++w)
        unpackBytes(fillVelocityWords[w].load(relaxed), &copy.fillVelocity[0][0] + w * 8);
    copy.fillPresses = fillPresses.load(relaxed);
    copy.mutes = mutes.load(relaxed);
    copy.solos = solos.load(relaxed);
    copy.bpm = bpm.load(relaxed);
    copy.accentAmount = accentAmount.load(relaxed);
    copy.swing = swing.load(relaxed);
    copy.playing = playing.load(relaxed);
    copy.enabled = enabled.load(relaxed);
    copy.restartGen = restartGen.load(relaxed);

    // Keeps the second look at the number from moving ahead of the field loads.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (publishSeq.load(relaxed) != before)
        return false;
    // Only a consistent copy reaches the caller; when read returns false, into is unchanged.
    into = copy;
    return true;
}
