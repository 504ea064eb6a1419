// The pattern and the transport as the message thread changes them, and the live values the panel reads.
#include "processor/VexilProcessor.h"

#include "processor/Voices.h"

// Pattern edits are small functions handed to changePattern, which gives them the current pattern
// to modify, while readers take a copy under the lock. Starts, stops and replacements are marked
// by raising restartGen, and fill presses by raising fillPresses. Values from playback come back
// through atomics, so reading them takes no lock.
void VexilProcessor::setPattern(Pattern pattern)
{
    changePattern(
        [&pattern](Pattern& current)
        {
            pattern.playing = false;
            pattern.restartGen = current.restartGen + 1;
            pattern.fillPresses = current.fillPresses;
            current = pattern;
        });
}

void VexilProcessor::startTransport()
{
    changePattern(
        [](Pattern& p)
        {
            // Starting a running transport changes nothing, so the pattern is not restarted.
            if (!p.playing)
            {
                p.playing = true;
                ++p.restartGen;
            }
        });
}

void VexilProcessor::stopTransport()
{
    changePattern(
        [](Pattern& p)
        {
            p.playing = false;
            // Raised even when the transport was already stopped, unlike in startTransport.
            ++p.restartGen;
        });
}

Pattern VexilProcessor::snapshotPattern()
{
    const std::lock_guard lock(patternLock);
    // The copy is complete before the lock is released.
    return editPattern;
}

void VexilProcessor::setSolos(uint32_t mask)
{
    // Keeps the low eight bits, one per voice: 0x1ff becomes 0xff.
    changePattern([mask](Pattern& p) { p.solos = static_cast<uint16_t>(mask & 0xffu); });
}

void VexilProcessor::setTempo(double bpm)
{
    changePattern([bpm](Pattern& p) { p.bpm = bpm; });
}

void VexilProcessor::setSwing(double swing)
{
    changePattern([swing](Pattern& p) { p.swing = swing; });
}

void VexilProcessor::setAccentAmount(double amount)
{
    changePattern([amount](Pattern& p) { p.accentAmount = amount; });
}

void VexilProcessor::setSequencerEnabled(bool enabled)
{
    changePattern([enabled](Pattern& p) { p.enabled = enabled; });
}

void VexilProcessor::pressFill()
{
    changePattern([](Pattern& p) { ++p.fillPresses; });
}

PatternSnapshot VexilProcessor::patternSnapshot()
{
    const Pattern pattern = snapshotPattern();
    const tarnwick::HostTempo host = hostTempo();
    return makePatternSnapshot(pattern, host.valid ? host.bpm : pattern.bpm);
}

tarnwick::HostTempo VexilProcessor::hostTempo() const
{
    // Read once, so the tempo tested is the tempo returned.
    const double bpm = hostBpm.load();
    return {hostTransport.load() && bpm > 0.0, bpm};
}

void VexilProcessor::auditionVoice(int voice)
{
    // Requests gather as bits: voices 0 and 2 give 5, and a repeat before they are collected adds
    // nothing.
    if (voice >= 0 && voice < kVoiceCount)
        pendingTriggers.fetch_or(1u << voice);
}

uint32_t VexilProcessor::takeHitBits()
{
    // Reading and clearing are one step, so no hit is lost in between. A second reader would take
    // hits away from the first.
    return hitBits.exchange(0);
}

float VexilProcessor::takePeakLevel()
{
    return peakLevel.exchange(0.0f);
}

int VexilProcessor::currentLaneStep(int clock) const
{
    return (clock >= 0 && clock < kClockCount) ? laneStep[static_cast<size_t>(clock)].load() : -1;
}

uint32_t VexilProcessor::currentFillState() const
{
    return fillState.load();
}

bool VexilProcessor::isTransportPlaying() const
{
    return transportPlaying.load();
}

bool VexilProcessor::isHostTransport() const
{
    return hostTransport.load();
}

double VexilProcessor::currentHostBpm() const
{
    return hostBpm.load();
}
