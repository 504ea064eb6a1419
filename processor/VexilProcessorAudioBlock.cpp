// The audio block: the steps of one processBlock, in the order they run, and the rendering below them.
#include "processor/VexilProcessor.h"

#include "processor/NoteMap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace
{
// On the same scale as MIDI velocity, which triggerVoice also receives as its level.
constexpr int kAuditionLevel = 110;
constexpr int kAllSoundOffController = 120;
} // namespace

// The order matters. Parameters supply the mutes, the pattern supplies tempo and solos, and the
// mute mask must be current before auditions fire, because triggerVoice checks it. Auditions come
// before the rest check so that it sees the engine after they have triggered.
void VexilProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    // Channels that no bus renders into stay silent, and the early returns below leave silence
    // behind.
    buffer.clear();
    if (!prepared || buffer.getNumChannels() == 0)
    {
        midi.clear();
        return;
    }

    readChangedParameters();
    followPatternAndTransport(buffer.getNumSamples());
    sendDelayTempo();
    applyMuteMask();
    fireAuditions();
    // Nothing can sound in this block: the cleared buffer is its output, and leaving it untouched lets
    // a host's reused buffer skip the next clear.
    if (!sequencerRuns && midi.isEmpty() && renderer.atRest(*engine))
    {
        // The renderer is still told how many samples went by. The peak is left alone, as silence
        // could not raise it.
        renderer.skipRest(*engine, buffer.getNumSamples());
        return;
    }
    // These pointers belong to this block's buffer, so they are bound again before each rendering.
    bindOutputChannels(buffer);
    renderAroundMidi(buffer.getNumSamples(), midi);
    copyVoiceOutputsToSecondChannels(buffer);
    publishPeak(buffer);
    midi.clear();
}

void VexilProcessor::readHostTransport(bool& playing, double& positionQuarters, int64_t& timelineSample)
{
    bool hasTransport = false;
    double bpm = 0.0;
    // Defaults for every path on which the host gives no position; NaN and -1 mark the values as
    // missing.
    playing = false;
    positionQuarters = std::numeric_limits<double>::quiet_NaN();
    timelineSample = -1;

    if (wrapperType != wrapperType_Standalone)
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
            {
                // Set as soon as a position exists, even if its tempo or time is missing. From
                // then on the host's play state decides whether the sequencer runs.
                hasTransport = true;
                if (const auto hostTempo = position->getBpm();
                    hostTempo && std::isfinite(*hostTempo) && *hostTempo > 0.0)
                    bpm = *hostTempo;
                if (const auto quarters = position->getPpqPosition(); quarters && std::isfinite(*quarters))
                    positionQuarters = *quarters;
                // A negative time, such as a pre-roll, counts as missing.
                if (const auto samples = position->getTimeInSamples(); samples && *samples >= 0)
                    timelineSample = *samples;
                playing = position->getIsPlaying();
            }

    hostTransport = hasTransport;
    hostBpm = bpm;
}

void VexilProcessor::followHostTimeline(bool playing, int64_t timelineSample, int blockLength)
{
    if (!playing || timelineSample < 0)
    {
        nextTimelineSample = -1;
        return;
    }
    // A start or a jump of the host's transport places the rate converter on the timeline.
    if (timelineSample != nextTimelineSample)
        renderer.alignToTimeline(timelineSample);
    // A block of 512 at sample 1000 expects 1512 next. If the host then reports 1512, nothing is
    // realigned; a loop back to 0 differs and is.
    nextTimelineSample = timelineSample + blockLength;
}

void VexilProcessor::followPatternAndTransport(int blockLength)
{
    bool hostPlaying = false;
    double hostPosition = 0.0;
    int64_t timelineSample = -1;
    readHostTransport(hostPlaying, hostPosition, timelineSample);
    // Read after readHostTransport, which has just stored it for this block.
    const bool withHost = hostTransport.load();
    followHostTimeline(hostPlaying, timelineSample, blockLength);

    // Comes before tempo and run state, which both depend on the pattern.
    publishedPattern.read(audioPattern);

    const double tempo = hostBpm.load();
    // A stored tempo of 0 means the host gave none, so the pattern's own tempo applies.
    effectiveBpm = (std::isfinite(tempo) && tempo > 0.0) ? tempo : audioPattern.bpm;
    // With a host transport the pattern's own playing flag is ignored; enabled is required in both
    // cases.
    sequencerRuns = audioPattern.enabled && (withHost ? hostPlaying : audioPattern.playing);
    transportPlaying = sequencerRuns;

    const SequencerTiming timing {sampleRate, effectiveBpm, sequencerRuns, withHost, hostPosition};
    // Called for stopped blocks too, with running false.
    realignSequencer(sequencer, audioPattern, timing, laneStep, fillState);
}

void VexilProcessor::sendDelayTempo()
{
    if (const float bpm = static_cast<float>(effectiveBpm); bpm != sentDelayBpm)
    {
        char text[32];
        // to_chars ignores the locale, so the decimal sign is a point: 120 becomes "120.000000".
        // It writes no terminator, hence the byte held back for it.
        const auto result = std::to_chars(text, text + sizeof text - 1, bpm, std::chars_format::fixed, 6);
        *result.ptr = '\0';
        engineSetParam(*engine, "dly_bpm", text);
        sentDelayBpm = bpm;
    }
}

// Mute parameters and solos together decide which voices sound.
void VexilProcessor::applyMuteMask()
{
    // With solos 0b101 and voice 0 muted, the mask is 0x01 | 0xfa = 0xfb, so voice 2 alone sounds:
    // a solo does not lift a mute.
    uint32_t mask = mutedByParameters;
    if (audioPattern.solos != 0)
        mask |= ~static_cast<uint32_t>(audioPattern.solos);
    // Drops the high bits set by the complement.
    muteMask = mask & 0xffu;
    if (static_cast<int32_t>(muteMask) != sentMuteMask)
    {
        engineSetMuteMask(*engine, static_cast<int32_t>(muteMask));
        sentMuteMask = static_cast<int32_t>(muteMask);
    }
}

void VexilProcessor::fireAuditions()
{
    // Taking and clearing in one step loses no request made meanwhile. Repeated requests for one
    // voice before a block become one hit.
    const uint32_t auditions = pendingTriggers.exchange(0);
    for (int v = 0; v < kVoiceCount; ++v)
        if ((auditions & (1u << v)) != 0)
            triggerVoice(v, kAuditionLevel, 1.0f);
}

// The main output and, while separate outputs are on, the first channel of every enabled voice bus.
void VexilProcessor::bindOutputChannels(juce::AudioBuffer<float>& buffer)
{
    const int c = buffer.getNumChannels();
    outLeft = buffer.getWritePointer(0);
    // A null right channel selects the mono path in renderEngine.
    outRight = (getMainBusNumOutputChannels() >= 2 && c >= 2) ? buffer.getWritePointer(1) : nullptr;
    separateMask = 0;
    separateOut.fill(nullptr);
    if (!separateOutputs.load())
        return;
    // Bus 0 is the main output, so bus b carries voice b - 1.
    for (int b = 1; b <= kVoiceCount && b < getBusCount(false); ++b)
    {
        const auto* bus = getBus(false, b);
        if (bus == nullptr || !bus->isEnabled() || bus->getNumberOfChannels() < 1)
            continue;
        const int index = getChannelIndexInProcessBlockBuffer(false, b, 0);
        if (index > 0 && index < c)
        {
            separateOut[static_cast<size_t>(b - 1)] = buffer.getWritePointer(index);
            separateMask |= 1u << (b - 1);
        }
    }
}

// Renders up to each MIDI event and applies it there: notes trigger voices, All Sound Off resets.
void VexilProcessor::renderAroundMidi(int numSamples, const juce::MidiBuffer& midi)
{
    int position = 0;
    for (const auto event : midi)
    {
        // Keeps events in order and inside the block: at position 100 an event stamped 90 applies
        // at 100, and one stamped 700 in a block of 512 applies at 512.
        const int eventPosition = std::max(position, std::min(event.samplePosition, numSamples));
        renderSpan(position, eventPosition - position);
        position = eventPosition;
        // Skipped after rendering up to it, which splits the span but leaves the sound stream in
        // sequence.
        if (event.numBytes > 3 || event.numBytes < 1)
            continue;
        // Masks off the channel, so all sixteen channels are accepted.
        const uint8_t status = event.data[0] & 0xf0;
        // A note-on with velocity 0 means note-off in MIDI and triggers nothing.
        if (status == 0x90 && event.numBytes == 3 && event.data[2] > 0)
        {
            const int voice = laneForNote(event.data[1], gmNoteMap());
            if (voice >= 0)
                triggerVoice(voice, event.data[2], 1.0f);
        }
        else if (status == 0xb0 && event.numBytes >= 2 && event.data[1] == kAllSoundOffController)
        {
            // Also restarts the sequencer clocks, so the remaining span begins at step 0.
            reset();
            // applyMuteMask has already run for this block, so the reset engine needs the mask now
            // for the remaining samples.
            engineSetMuteMask(*engine, static_cast<int32_t>(muteMask));
        }
    }
    // The rest after the last event, or the whole block when there are none.
    renderSpan(position, numSamples - position);
}

// Voices render into the first channel of their bus; a stereo bus gets the same signal on both.
void VexilProcessor::copyVoiceOutputsToSecondChannels(juce::AudioBuffer<float>& buffer)
{
    const int c = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    for (int v = 0; v < kVoiceCount; ++v)
    {
        // A non-null entry means bindOutputChannels found this bus enabled, so the bus pointer
        // below can be used.
        if (separateOut[static_cast<size_t>(v)] == nullptr)
            continue;
        const auto* bus = getBus(false, v + 1);
        const int index = getChannelIndexInProcessBlockBuffer(false, v + 1, 0);
        for (int k = index + 1; k < index + bus->getNumberOfChannels() && k < c; ++k)
            buffer.copyFrom(k, 0, buffer, index, 0, n);
    }
}

// The panel takes the highest peak since its last look.
void VexilProcessor::publishPeak(const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    float peak = buffer.getMagnitude(0, 0, n);
    if (outRight != nullptr)
        peak = std::max(peak, buffer.getMagnitude(1, 0, n));
    float stored = peakLevel.load();
    // A failed exchange reloads stored, so the loop ends once this peak is written or a value at
    // least as high is there.
    while (peak > stored && !peakLevel.compare_exchange_weak(stored, peak))
    {
    }
}

void VexilProcessor::triggerVoice(int voice, int level, float gain)
{
    // A muted voice neither sounds nor reports a hit, whether a step, a note or an audition asked
    // for it.
    if ((muteMask & (1u << voice)) != 0)
        return;
    engineTrigger(*engine, voice, level, gain);
    hitBits.fetch_or(1u << voice);
}

// Cuts the span at step boundaries. Due steps fire first, then the stretch up to the next step is
// rendered and the clocks advance by exactly that length. With 512 samples left and a step due in
// 200, it renders 200, fires, and goes on with 312.
void VexilProcessor::renderSpan(int start, int count)
{
    while (count > 0)
    {
        int stretch = count;
        if (sequencerRuns)
        {
            DueSteps due;
            fireDueSteps(sequencer, audioPattern, laneStep, due);
            for (int i = 0; i < due.count; ++i)
            {
                const StepTrigger& trigger = due.triggers[static_cast<size_t>(i)];
                triggerVoice(trigger.voice, trigger.level, trigger.gain);
            }
            // At least 1, so the loop makes progress.
            stretch = samplesUntilNextStep(sequencer, count);
        }
        // left and right are already offset by start; start itself is still needed to place the
        // separate outputs.
        renderEngine(start, stretch, outLeft + start, outRight != nullptr ? outRight + start : nullptr);
        if (sequencerRuns)
            advanceClocks(sequencer, stretch);
        start += stretch;
        count -= stretch;
    }
}

void VexilProcessor::renderEngine(int start, int count, float* left, float* right)
{
    std::array<float*, kVoiceCount> separate {};
    // separateOut points at the beginning of the buffer, so each piece needs its own offset
    // pointers.
    auto positionSeparate = [&](int offset)
    {
        for (int v = 0; v < kVoiceCount; ++v)
            separate[static_cast<size_t>(v)] = separateOut[static_cast<size_t>(v)] != nullptr
                                                   ? separateOut[static_cast<size_t>(v)] + offset
                                                   : nullptr;
    };

    if (right != nullptr)
    {
        positionSeparate(start);
        renderer.render(*engine, count, left, right, separate.data(), separateMask);
        return;
    }

    // Mono output: render with a scratch right channel and keep the mean of both sides.
    constexpr int kPiece = static_cast<int>(std::size(decltype(scratch) {}));
    // Works in pieces because scratch holds 256 samples: 600 samples are rendered as 256, 256 and
    // 88.
    for (int done = 0; done < count;)
    {
        const int piece = std::min(kPiece, count - done);
        positionSeparate(start + done);
        renderer.render(*engine, piece, left + done, scratch, separate.data(), separateMask);
        // Halving the sum keeps a centred signal at its level: 0.8 on both sides stays 0.8.
        for (int i = 0; i < piece; ++i)
            left[done + i] = 0.5f * (left[done + i] + scratch[i]);
        done += piece;
    }
}
