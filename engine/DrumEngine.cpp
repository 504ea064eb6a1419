/*
 * Turns triggers and parameter changes into stereo audio. Rendering runs in chunks of at most
 * kEngineChunkFrames: each voice fills the leading samples it has, then mixChunk sums them and
 * runs the shared reverbs, delay and master bus. engineRender and engineRenderSplit do both stages
 * in one call; engineBeginVoiceSlice, engineRenderVoiceSlice and engineMixVoiceSlice do them
 * separately and must run in that order. The atRest flag links the calls: a settled silent chunk
 * sets it, triggers and changes to parameters or mutes clear it, and renderMix then skips the mix
 * while it holds. engineInit must come first.
 */
#include "engine/DrumEngine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{
// The float nearest 253/127: full velocity at full depth gives about +6 dB, velocity 64 about unity.
constexpr float kVelocityGainScale = 1.992126f;

// Reads decimal text like the C library's atof, but independent of the process locale.
double readNumber(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    // std::from_chars accepts no leading plus, so it is skipped here. In "+-5" it is left in
    // place, which makes the parse fail and give 0 instead of -5.
    if (*text == '+' && text[1] != '-')
        ++text;
    double number = 0.0;
    const char* end = text + std::strlen(text);
    // Text without a number, or with one out of range, gives 0. Anything after the number is
    // ignored: "12abc" reads as 12.
    if (std::from_chars(text, end, number).ec != std::errc())
        return 0.0;
    return number;
}

// Integer part of (number + 0.5), clamped; NaN counts as 0.
int32_t roundedClamped(double number, int32_t lowest, int32_t highest)
{
    const double shifted = number + 0.5;
    if (std::isnan(shifted))
        return std::clamp(0, lowest, highest);
    // Limits the value while it is still a double, because converting an out-of-range double to
    // int32_t is undefined. For 0 to 127, an input of 200 becomes 200.5, then 127.5, then 127;
    // 63.5 becomes 64.
    const double limited =
        std::clamp(shifted, static_cast<double>(lowest), static_cast<double>(highest) + 0.5);
    return std::clamp(static_cast<int32_t>(limited), lowest, highest);
}

void fillVoiceParamIndexes(DrumEngine& engine)
{
    for (int v = 0; v < kVoiceCount; ++v)
    {
        char id[64];
        auto lookup = [&](const char* suffix, bool discrete)
        {
            std::snprintf(id, sizeof id, "%s%s", kVoicePrefixes[v], suffix);
            return discrete ? discreteIndexOf(id) : paramIndexOf(id);
        };
        // A name missing from the tables yields a negative index, which is stored as it is. Code
        // that reads a parameter some voices lack, such as decay or pan, has to test for that.
        VoiceParamIndex& index = engine.voiceParamIndex[v];
        index.tune = lookup("_tune", false);
        index.decay = lookup("_decay", false);
        index.drive = lookup("_drive", false);
        index.level = lookup("_level", false);
        index.distType = lookup("_dist_type", true);
        index.rev = lookup("_rev", false);
        index.dly = lookup("_dly", false);
        index.pan = lookup("_pan", false);
    }
}

// Resolves the names once at initialisation, so that rendering and triggering index arrays instead
// of comparing strings.
void fillNamedIndexes(NamedParamIndex& named)
{
    named.bassDrumAttack = paramIndexOf("bd_attack");
    named.snareSnappy = paramIndexOf("sd_snappy");
    named.snareTone = paramIndexOf("sd_tone");
    named.clapNoise = paramIndexOf("cp_noise");
    named.masterDrive = paramIndexOf("master_drive");
    named.volume = paramIndexOf("volume");
    named.velocityDepth = paramIndexOf("vel_depth");
    named.comp = paramIndexOf("comp");
    named.reverbDecay = paramIndexOf("rev_decay");
    named.reverbTone = paramIndexOf("rev_tone");
    named.reverbHighPass = paramIndexOf("rev_hpf");
    named.reverbLevel = paramIndexOf("rev_level");
    named.delayFeedback = paramIndexOf("dly_fdbk");
    named.delayTone = paramIndexOf("dly_tone");
    named.delayHighPass = paramIndexOf("dly_hpf");
    named.delayLevel = paramIndexOf("dly_level");
    named.masterDistortion = discreteIndexOf("master_dist");
    named.hatChoke = discreteIndexOf("hh_choke");
    named.noteMap = discreteIndexOf("note_map");
    named.delayTime = discreteIndexOf("dly_time");
    named.delayPingPong = discreteIndexOf("dly_pp");
}

void resetVoiceOutput(VoiceOutput& out, float hitGain)
{
    out.hitGain = hitGain;
    // Gain 1 with slope 0 means no fade. Setting both on a trigger is what brings back a voice
    // that a choke or mute had faded out.
    out.fadeGain = 1.0f;
    out.fadeSlope = 0.0f;
    out.holdValue = 0.0f;
    out.holdCounter = 0.0f;
}

// Renders one sample even from a finished generator, for voices whose output stage must keep
// flowing. Only the snare is guarded here and gives 0 once inactive.
float renderGenerator(DrumEngine& engine, int voice)
{
    switch (voice)
    {
        case kBassDrum: return bassDrumRender(engine.bassDrum);
        case kSnare: return engine.snare.active ? snareRender(engine.snare) : 0.0f;
        case kLowTom: return tomRender(engine.lowTom);
        case kHighTom: return tomRender(engine.highTom);
        case kClosedHat: return metalRender(engine.closedHat);
        case kOpenHat: return metalRender(engine.openHat);
        case kCymbal: return metalRender(engine.cymbal);
        default: return clapRender(engine.clap);
    }
}

template <typename Generator, typename Render>
int renderWhileActive(Generator& generator, Render render, float* raw, int frames)
{
    int done = 0;
    // The flag is tested before each sample, so the sample during which the generator switches
    // itself off is still counted.
    while (done < frames && generator.active)
        raw[done++] = render(generator);
    return done;
}

// Runs a voice's generator for up to `frames` samples, stopping where it finishes; returns the number
// of samples it ran.
int renderActiveGenerator(DrumEngine& engine, int voice, float* raw, int frames)
{
    switch (voice)
    {
        case kBassDrum: return bassDrumRenderBlock(engine.bassDrum, raw, frames);
        case kSnare: return snareRenderBlock(engine.snare, raw, frames);
        case kLowTom: return renderWhileActive(engine.lowTom, tomRender, raw, frames);
        case kHighTom: return renderWhileActive(engine.highTom, tomRender, raw, frames);
        case kClosedHat: return metalRenderBlock(engine.closedHat, raw, frames);
        case kOpenHat: return metalRenderBlock(engine.openHat, raw, frames);
        case kCymbal: return metalRenderBlock(engine.cymbal, raw, frames);
        default: return clapRenderBlock(engine.clap, raw, frames);
    }
}

bool generatorActive(const DrumEngine& engine, int voice)
{
    switch (voice)
    {
        case kBassDrum: return engine.bassDrum.active;
        case kSnare: return engine.snare.active;
        case kLowTom: return engine.lowTom.active;
        case kHighTom: return engine.highTom.active;
        case kClosedHat: return engine.closedHat.active;
        case kOpenHat: return engine.openHat.active;
        case kCymbal: return engine.cymbal.active;
        default: return engine.clap.active;
    }
}

// Samples of the coming `frames` at whose start the voice's fade gain is still above 0.
int samplesBeforeFadeEnds(const VoiceOutput& out, int frames)
{
    if (out.fadeGain > 0.0f && out.fadeSlope == 0.0f)
        return frames;
    // Runs the fade on a copy, using the same advanceFade steps as the real one, so the count
    // agrees with its rounding. The voice's own fade has not moved yet when this returns. A gain
    // already at 0 gives 0.
    VoiceOutput fade = out;
    int alive = 0;
    while (alive < frames && fade.fadeGain > 0.0f)
    {
        ++alive;
        advanceFade(fade);
    }
    return alive;
}

// One voice over a chunk, exactly as sample by sample: returns how many leading samples it adds to the
// mix (their values in y); later samples only advance its fade.
int renderVoiceChunk(DrumEngine& engine, int voice, const VoiceStageSettings& stage, float* y, int frames)
{
    VoiceOutput& out = engine.voiceOut[voice];
    // The fade's end is found first because it bounds everything below: the generator is not run
    // for samples that a finished fade would silence.
    const int alive = samplesBeforeFadeEnds(out, frames);
    int contributing = renderActiveGenerator(engine, voice, y, alive);
    if (stage.keepsFlowingWhenFinished)
    {
        // A curve that does not map silence to +0 keeps the finished generator's output flowing.
        for (; contributing < alive; ++contributing)
            y[contributing] = renderGenerator(engine, voice);
    }
    if (contributing > 0)
        voiceOutputStageBlock(out, stage, y, contributing);
    // Only a running fade changes as it advances.
    if (out.fadeSlope < 0.0f)
        for (int i = contributing; i < alive; ++i)
            advanceFade(out);
    return contributing;
}

// Whether a voice has anything to do: a faded-out voice, or a finished one with no fade running and no
// offset flowing, adds nothing and changes nothing until its next trigger.
bool voiceSounds(const DrumEngine& engine, int voice, const VoiceStageSettings& stage)
{
    const VoiceOutput& out = engine.voiceOut[voice];
    // This comes before the generator test on purpose: a generator may still be active behind a
    // finished fade, and it then stays where it stopped until the next trigger.
    if (out.fadeGain <= 0.0f)
        return false;
    return generatorActive(engine, voice) || out.fadeSlope != 0.0f || stage.keepsFlowingWhenFinished;
}

bool anyVoiceSounds(const DrumEngine& engine, const VoiceStageSettings* stages)
{
    for (int v = 0; v < kVoiceCount; ++v)
        if (voiceSounds(engine, v, stages[v]))
            return true;
    return false;
}

bool isPlusZero(float x)
{
    // -0.0f compares equal to 0.0f, so the sign bit is tested as well. Rest is rendered as +0, and
    // a bus that settled on -0 would otherwise change its output bits on entering it.
    return x == 0.0f && !std::signbit(x);
}

// Each voice's settings built in place in the array: copying them in after the call costs more than
// reading them, in a short render.
template <size_t... voice>
std::array<VoiceStageSettings, kVoiceCount> everyVoiceStageSettings(DrumEngine& engine,
                                                                    std::index_sequence<voice...>)
{
    return {voiceStageSettings(engine, static_cast<int>(voice))...};
}

// What the mix reads besides the voices' samples, taken once per render call.
struct MixSettings
{
    PanGains pans[kVoiceCount];
    MasterBusSettings master;
    bool pingPong;
    double rate;
};

MixSettings mixSettings(const DrumEngine& engine)
{
    MixSettings mix {};
    for (int v = 0; v < kVoiceCount; ++v)
    {
        const int32_t panIndex = engine.voiceParamIndex[v].pan;
        // Panning works from the raw value, not the mapped one. A voice without a pan parameter
        // has a negative index and takes 64.
        mix.pans[v] = panGains(panIndex >= 0 ? engine.rawValue[panIndex] : 64);
    }
    mix.master = masterBusSettings(engine);
    mix.pingPong = engine.pingPong != 0;
    mix.rate = engine.sampleRate;
    return mix;
}

// One chunk's voices, each as the leading `contributing[v]` samples of voiceSamples[v], summed in VoiceId
// order (so every sample's sums are taken in the same order as ever), then the effects and the master
// bus. split is null for the plain mix; otherwise it holds the chunk's slots, frame by frame.
void mixChunk(DrumEngine& engine, const MixSettings& mix, const VoiceStageSettings* stages,
              const float* const* voiceSamples, const int32_t* contributing, float* left, float* right,
              float* splitSlots, uint32_t splitMask, int chunk)
{
    // Cleared only when something reads them: a silent chunk into idle effects never does.
    float dryLeft[kEngineChunkFrames], dryRight[kEngineChunkFrames];
    float reverbSend[kEngineChunkFrames], delaySend[kEngineChunkFrames];
    auto clearSums = [&]
    {
        for (float* sums : {dryLeft, dryRight, reverbSend, delaySend})
            std::fill(sums, sums + chunk, 0.0f);
    };
    // Every slot is cleared, including those of voices outside splitMask, because the volume pass
    // at the end reads them all.
    if (splitSlots != nullptr)
        std::fill(splitSlots, splitSlots + static_cast<size_t>(chunk) * kVoiceCount, 0.0f);

    bool anySound = false;
    for (int v = 0; v < kVoiceCount; ++v)
    {
        const int count = contributing[v];
        if (count <= 0)
            continue;
        // The sums are cleared at the first voice that contributes, and only once; clearing them
        // again would erase the voices already added.
        if (!anySound)
        {
            anySound = true;
            clearSums();
        }
        const float* y = voiceSamples[v];
        const VoiceStageSettings& stage = stages[v];
        // A voice in splitMask goes to its own slot, unpanned, and is left out of the dry stereo
        // sum. Other voices go to the sum, and their slots stay empty.
        if (splitSlots != nullptr && (splitMask & (1u << v)) != 0)
        {
            for (int i = 0; i < count; ++i)
                splitSlots[static_cast<size_t>(i) * kVoiceCount + static_cast<size_t>(v)] = y[i];
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                dryLeft[i] += y[i] * mix.pans[v].left;
                dryRight[i] += y[i] * mix.pans[v].right;
            }
        }
        // Split voices feed the sends too, so their reverb and echo remain in the stereo output
        // even though their dry signal does not.
        for (int i = 0; i < count; ++i)
        {
            reverbSend[i] += y[i] * stage.reverbSend;
            delaySend[i] += y[i] * stage.delaySend;
        }
    }

    const bool effectsIdle = !mix.pingPong && reverbIdle(engine.reverb[0]) && reverbIdle(engine.reverb[1])
                             && delayIdle(engine.delayLine[0]);
    // Cleared for every chunk, so after a render the flag describes the last chunk alone.
    engine.atRest = 0;
    if (!anySound && effectsIdle)
    {
        // Nothing sounds and the effects hold only zeros: the chunk is the bus's answer to silence.
        reverbSkipSilence(engine.reverb[0], chunk);
        reverbSkipSilence(engine.reverb[1], chunk);
        const bool delaySettled = delaySkipSilence(engine.delayLine[0], chunk, mix.rate);
        const bool busSettled = masterBusSilence(engine, mix.master, left, right, chunk);
        // Rest means that further silence would change nothing but the positions in the effects.
        // The voices are checked again because a finished generator with a running fade
        // contributes no samples, yet its fade still has to be advanced.
        engine.atRest = delaySettled && busSettled && isPlusZero(left[chunk - 1])
                        && isPlusZero(right[chunk - 1]) && !anyVoiceSounds(engine, stages);
    }
    else
    {
        // No voice has cleared the sums, but the tails of the effects are about to read them.
        if (!anySound)
            clearSums();
        for (int i = 0; i < chunk; ++i)
        {
            // Both reverbs take the same mono send; the stereo difference comes from how
            // engineInit set them up, with 0 and 23 as the last argument.
            const float reverbLeft = reverbProcess(engine.reverb[0], reverbSend[i]);
            const float reverbRight = reverbProcess(engine.reverb[1], reverbSend[i]);

            StereoSample echo;
            if (mix.pingPong)
            {
                echo = delayProcessPingPong(engine.delayLine[0], engine.delayLine[1], delaySend[i], mix.rate);
            }
            else
            {
                const float mono = delayProcessMono(engine.delayLine[0], delaySend[i], mix.rate);
                echo = {mono, mono};
            }

            float mixLeft = dryLeft[i] + reverbLeft + echo.left;
            float mixRight = dryRight[i] + reverbRight + echo.right;
            masterBus(engine, mix.master, mixLeft, mixRight);
            left[i] = mixLeft;
            right[i] = mixRight;
        }
    }

    // Slots skip pan, effects and the master bus. They get just the volume and the output guard,
    // applied after the sums and sends have used the voice samples.
    if (splitSlots != nullptr)
        for (size_t slot = 0; slot < static_cast<size_t>(chunk) * kVoiceCount; ++slot)
            splitSlots[slot] = outputGuard(splitSlots[slot] * mix.master.volume);
}

// One render path for the plain and the split mix; split is null for the plain one.
void renderMix(DrumEngine& engine, float* left, float* right, float* split, uint32_t splitMask, int frames)
{
    if (frames <= 0)
        return;
    if (engineAtRest(engine))
    {
        // The effects' positions and the delay's glide must move on by the frames skipped, so that
        // the next hit finds them where a full render would have left them.
        engineSkipRest(engine, frames);
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        // What the mix makes of an empty slot at the current volume.
        if (split != nullptr)
            std::fill(split, split + static_cast<size_t>(frames) * kVoiceCount,
                      outputGuard(0.0f * engine.value[engine.named.volume]));
        return;
    }
    const dsp::ScopedFlushDenormals flushDenormals;

    // Stage and mix settings are taken once for the whole call and hold for all of its chunks.
    const std::array<VoiceStageSettings, kVoiceCount> stages =
        everyVoiceStageSettings(engine, std::make_index_sequence<kVoiceCount> {});
    const MixSettings mix = mixSettings(engine);

    for (int chunkStart = 0; chunkStart < frames; chunkStart += kEngineChunkFrames)
    {
        const int chunk = std::min(kEngineChunkFrames, frames - chunkStart);
        // Left uninitialised: `contributing` tells mixChunk how many leading samples of each row
        // may be read.
        float y[kVoiceCount][kEngineChunkFrames];
        const float* voiceSamples[kVoiceCount];
        int32_t contributing[kVoiceCount];
        for (int v = 0; v < kVoiceCount; ++v)
        {
            voiceSamples[v] = y[v];
            contributing[v] =
                voiceSounds(engine, v, stages[v]) ? renderVoiceChunk(engine, v, stages[v], y[v], chunk) : 0;
        }
        float* splitSlots =
            split != nullptr ? split + static_cast<size_t>(chunkStart) * kVoiceCount : nullptr;
        mixChunk(engine, mix, stages.data(), voiceSamples, contributing, left + chunkStart,
                 right + chunkStart, splitSlots, splitMask, chunk);
    }
}
} // namespace

// Sets parameters and starting states but does not zero the whole structure; engineReset clears
// the memory itself before calling this.
void engineInit(DrumEngine& engine, float sampleRate)
{
    engine.sampleRate = sampleRate;
    for (int i = 0; i < kContinuousParamCount; ++i)
    {
        engine.rawValue[i] = kParamTable[i].defaultRaw;
        engine.value[i] = mapRawValue(i, engine.rawValue[i]);
    }
    for (int k = 0; k < kDiscreteParamCount; ++k)
        engine.discrete[k] = kDiscreteTable[k].defaultValue;

    fillVoiceParamIndexes(engine);
    for (VoiceOutput& out : engine.voiceOut)
        resetVoiceOutput(out, 1.0f);
    // Must come before the delay set-up and engineApplyParams below, which find their parameters
    // through these indexes.
    fillNamedIndexes(engine.named);

    const double rate = sampleRate;
    bassDrumInit(engine.bassDrum, rate);
    snareInit(engine.snare, rate);
    tomInit(engine.lowTom, rate, kLowTomSeeds);
    tomInit(engine.highTom, rate, kHighTomSeeds);
    metalInit(engine.closedHat, rate, kClosedHatSeeds);
    metalInit(engine.openHat, rate, kOpenHatSeeds);
    metalInit(engine.cymbal, rate, kCymbalSeeds);
    clapInit(engine.clap, rate);

    reverbInit(engine.reverb[0], rate, 0);
    reverbInit(engine.reverb[1], rate, 23);

    for (DelayLine& line : engine.delayLine)
        delayInit(line, rate);
    DelayLine& a = engine.delayLine[0];
    // Storing the choice here means engineApplyParams sees no change of time. The time is worked
    // out from the tempo delayInit has just set, and the length starts on target instead of
    // gliding up from its old value.
    a.timeChoice = engine.discrete[engine.named.delayTime];
    a.timeMs = delayTimeMs(a.timeChoice, a.tempo, rate);
    delaySnapToTarget(a);

    engineApplyParams(engine);
}

// Silences the engine but keeps its sample rate, parameters, tempo and mute mask. They are copied
// out first because the memset wipes the whole structure.
void engineReset(DrumEngine& engine)
{
    const float rate = engine.sampleRate;
    int32_t raw[kContinuousParamCount];
    int32_t discrete[kDiscreteParamCount];
    std::memcpy(raw, engine.rawValue, sizeof raw);
    std::memcpy(discrete, engine.discrete, sizeof discrete);
    const float tempo = engine.delayLine[0].tempo;
    const int32_t muteMask = engine.muteMask;

    // Zeroing raw bytes is valid only while DrumEngine stays trivially copyable; a member that
    // owns memory would break this.
    std::memset(static_cast<void*>(&engine), 0, sizeof engine);
    engineInit(engine, rate);

    std::memcpy(engine.rawValue, raw, sizeof raw);
    // The mapped values are rebuilt from the raw ones, since engineInit has just filled both
    // arrays with defaults.
    for (int i = 0; i < kContinuousParamCount; ++i)
        engine.value[i] = mapRawValue(i, raw[i]);
    std::memcpy(engine.discrete, discrete, sizeof discrete);
    DelayLine& a = engine.delayLine[0];
    a.tempo = tempo;
    engineApplyParams(engine);

    // No glide after a reset: the delay starts at its length.
    a.timeChoice = engine.discrete[engine.named.delayTime];
    // engineApplyParams recomputes the time only if the choice differs from the default engineInit
    // stored. With an unchanged choice of one beat and a tempo of 60, it would stay at 500 ms
    // instead of 1000, so it is computed here in any case.
    a.timeMs = delayTimeMs(a.timeChoice, a.tempo, a.sampleRate);
    delaySnapToTarget(a);
    // Written directly, not through engineSetMuteMask, so no fades are started; engineTrigger
    // ignores the muted voices from here on.
    engine.muteMask = muteMask;
}

void engineApplyParams(DrumEngine& engine)
{
    // A new setting can change what the engine makes of silence, so the next render has to go
    // through the full path and establish rest again.
    engine.atRest = 0;
    reverbApplyParams(engine);
    delayApplyParams(engine);
}

int engineSetParam(DrumEngine& engine, const char* id, const char* valueText)
{
    // The tempo is in neither parameter table and is matched by name. The result is 1 even if
    // delaySetTempo refuses the value: it reports that the id is known, not that anything changed.
    if (std::strcmp(id, "dly_bpm") == 0)
    {
        engine.atRest = 0;
        delaySetTempo(engine, static_cast<float>(readNumber(valueText)));
        return 1;
    }

    const bool useDefault = std::strcmp(valueText, "default") == 0;
    if (const int i = paramIndexOf(id); i >= 0)
    {
        const int32_t raw =
            useDefault ? kParamTable[i].defaultRaw : roundedClamped(readNumber(valueText), 0, 127);
        engine.rawValue[i] = raw;
        engine.value[i] = mapRawValue(i, raw);
        engineApplyParams(engine);
        return 1;
    }
    if (const int k = discreteIndexOf(id); k >= 0)
    {
        // Discrete values are positions from 0 to count - 1, so a row with three choices turns an
        // input of 9 into 2.
        const DiscreteParam& row = kDiscreteTable[k];
        engine.discrete[k] =
            useDefault ? row.defaultValue : roundedClamped(readNumber(valueText), 0, row.count - 1);
        engineApplyParams(engine);
        return 1;
    }
    return 0;
}

void engineTrigger(DrumEngine& engine, int voice, int velocity, float gain)
{
    // A muted voice drops the hit entirely: its generator is not started, so nothing is waiting
    // when the mute is lifted.
    if (velocity < 1 || voice < 0 || voice >= kVoiceCount || (engine.muteMask & (1 << voice)) != 0)
        return;
    engine.atRest = 0;

    const float level = static_cast<float>(std::min(velocity, 127));
    const float depth = engine.value[engine.named.velocityDepth];
    // Depth scales how far low velocity pulls the gain down; at depth 0 velocity makes no
    // difference. Velocity 64 at depth 0.5 and gain 1 gives (1 - 0.496 * 0.5) * 1.992, about
    // 1.498.
    resetVoiceOutput(engine.voiceOut[voice],
                     gain * (1.0f - (1.0f - level / 127.0f) * depth) * kVelocityGainScale);

    const VoiceParamIndex& index = engine.voiceParamIndex[voice];
    // Each voice needs a tune parameter, as its index is used unchecked. Decay may be missing and
    // then counts as 0.
    const float tune = engine.value[index.tune];
    const float decay = index.decay >= 0 ? engine.value[index.decay] : 0.0f;

    // At 1 a closed hat cuts the open one; at 2 the cut also works the other way. Only the other
    // hat's fade is touched, so the new hit keeps the full gain set above.
    const int32_t choke = engine.discrete[engine.named.hatChoke];
    if (voice == kClosedHat && choke >= 1)
        startChokeFade(engine.voiceOut[kOpenHat], engine.sampleRate);
    if (voice == kOpenHat && choke == 2)
        startChokeFade(engine.voiceOut[kClosedHat], engine.sampleRate);

    switch (voice)
    {
        // Mind the argument order: the bass drum takes tune before decay, the other voices decay
        // before tune.
        case kBassDrum:
            bassDrumTrigger(engine, tune, decay, engine.value[engine.named.bassDrumAttack]);
            break;
        case kSnare:
            snareTrigger(engine.snare, decay, tune, engine.value[engine.named.snareSnappy],
                         engine.value[engine.named.snareTone]);
            break;
        case kLowTom: tomTrigger(engine.lowTom, kLowTomPreset, decay, tune); break;
        case kHighTom: tomTrigger(engine.highTom, kHighTomPreset, decay, tune); break;
        case kClosedHat: metalTrigger(engine.closedHat, kClosedHatPreset, decay, tune); break;
        case kOpenHat: metalTrigger(engine.openHat, kOpenHatPreset, decay, tune); break;
        case kCymbal: metalTrigger(engine.cymbal, kCymbalPreset, decay, tune); break;
        default: clapTrigger(engine.clap, decay, tune, engine.value[engine.named.clapNoise]); break;
    }
}

void engineSetMuteMask(DrumEngine& engine, int32_t mask)
{
    engine.atRest = 0;
    engine.muteMask = mask & 0xff;
    for (int v = 0; v < kVoiceCount; ++v)
    {
        VoiceOutput& out = engine.voiceOut[v];
        // Muting fades a sounding voice out instead of cutting it. Unmuting halts the fade at the
        // gain it has reached, and a voice already at 0 stays silent until its next trigger
        // restores the gain to 1.
        if ((engine.muteMask & (1 << v)) != 0)
            startChokeFade(out, engine.sampleRate);
        else if (out.fadeSlope < 0.0f)
            out.fadeSlope = 0.0f;
    }
}

// Meant for an engine at rest, where only positions and the delay's glide still move. One delay
// line is enough, because rest is not reached in ping-pong mode.
void engineSkipRest(DrumEngine& engine, int frames)
{
    if (frames <= 0)
        return;
    reverbSkipSilence(engine.reverb[0], frames);
    reverbSkipSilence(engine.reverb[1], frames);
    delaySkipSilence(engine.delayLine[0], frames, engine.sampleRate);
}

void engineRender(DrumEngine& engine, float* left, float* right, int frames)
{
    renderMix(engine, left, right, nullptr, 0, frames);
}

void engineRenderSplit(DrumEngine& engine, float* left, float* right, float* split, uint32_t splitMask,
                       int frames)
{
    renderMix(engine, left, right, split, splitMask, frames);
}

void engineBeginVoiceSlice(DrumEngine& engine, VoiceSlice& slice, int frames)
{
    // A longer request is cut to kVoiceSliceFrames, so the caller must read slice.frames to learn
    // how much will be rendered.
    slice.frames = std::clamp(frames, 0, kVoiceSliceFrames);
    slice.soundingMask = 0;
    for (int v = 0; v < kVoiceCount; ++v)
    {
        slice.stage[v] = voiceStageSettings(engine, v);
        if (voiceSounds(engine, v, slice.stage[v]))
            slice.soundingMask |= 1u << v;
        // Zero counts make a voice that is skipped, or that stops early, read as silence when the
        // slice is mixed.
        std::fill(std::begin(slice.contributing[v]), std::end(slice.contributing[v]), 0);
    }
}

// Touches just this voice's generator, output state and rows of the slice, so the voices may be
// rendered in any order. The mask dates from engineBeginVoiceSlice: a voice triggered after that
// call is not rendered in this slice if it was silent then.
void engineRenderVoiceSlice(DrumEngine& engine, VoiceSlice& slice, int voice)
{
    if ((slice.soundingMask & (1u << voice)) == 0)
        return;
    const dsp::ScopedFlushDenormals flushDenormals;
    const VoiceStageSettings& stage = slice.stage[voice];
    for (int chunkStart = 0, c = 0; chunkStart < slice.frames; chunkStart += kEngineChunkFrames, ++c)
    {
        // A voice that has gone quiet needs a new trigger to sound again, so the later chunks can
        // keep their zero counts.
        if (!voiceSounds(engine, voice, stage))
            break;
        const int chunk = std::min(kEngineChunkFrames, slice.frames - chunkStart);
        slice.contributing[voice][c] =
            renderVoiceChunk(engine, voice, stage, slice.samples[voice] + chunkStart, chunk);
    }
}

void engineMixVoiceSlice(DrumEngine& engine, const VoiceSlice& slice, float* left, float* right, float* split,
                         uint32_t splitMask)
{
    const dsp::ScopedFlushDenormals flushDenormals;
    // Pan, volume and ping-pong are read now, while the stage settings date from
    // engineBeginVoiceSlice. Parameters should not change between the two calls, or the slice
    // mixes old and new settings.
    const MixSettings mix = mixSettings(engine);
    for (int chunkStart = 0, c = 0; chunkStart < slice.frames; chunkStart += kEngineChunkFrames, ++c)
    {
        // The chunks must be divided exactly as in engineRenderVoiceSlice, because
        // contributing[v][c] counts samples from the start of chunk c.
        const int chunk = std::min(kEngineChunkFrames, slice.frames - chunkStart);
        const float* voiceSamples[kVoiceCount];
        int32_t contributing[kVoiceCount];
        for (int v = 0; v < kVoiceCount; ++v)
        {
            voiceSamples[v] = slice.samples[v] + chunkStart;
            contributing[v] = slice.contributing[v][c];
        }
        float* splitSlots =
            split != nullptr ? split + static_cast<size_t>(chunkStart) * kVoiceCount : nullptr;
        mixChunk(engine, mix, slice.stage, voiceSamples, contributing, left + chunkStart, right + chunkStart,
                 splitSlots, splitMask, chunk);
    }
}
