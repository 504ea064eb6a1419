#include "VoiceOutput.h"

#include "DrumEngine.h"

const float kVoiceTrim[8] = {0.751f, 0.446f, 0.308f, 0.309f, 0.183f, 0.251f, 0.203f, 0.46f};

PanGains panGains(int32_t rawPan)
{
    const float pan = rawPan < 64 ? static_cast<float>(rawPan - 64) / 64.0f : static_cast<float>(rawPan - 64) / 63.0f;
    return {pan > 0.0f ? 1.0f - pan : 1.0f, pan < 0.0f ? 1.0f + pan : 1.0f};
}

void advanceFade(VoiceOutput& out)
{
    if (out.fadeSlope < 0.0f)
    {
        out.fadeGain += out.fadeSlope;
        if (out.fadeGain <= 0.0f)
        {
            out.fadeGain = 0.0f;
            out.fadeSlope = 0.0f;
        }
    }
}

void startChokeFade(VoiceOutput& out, float sampleRate)
{
    if (out.fadeGain > 0.0f && out.fadeSlope == 0.0f)
        out.fadeSlope = -1.0f / (0.002f * sampleRate);
}

// Until the drive stage exists the voice passes undistorted: level x trim x hit gain x fade.
float voiceOutputStage(DrumEngine& engine, int voice, float x)
{
    VoiceOutput& out = engine.voiceOut[voice];
    advanceFade(out);
    if (out.fadeGain <= 0.0f)
        return 0.0f;
    const float level = engine.value[engine.voiceParamIndex[voice].level];
    return x * level * kVoiceTrim[voice] * out.hitGain * out.fadeGain;
}

bool finishedVoiceKeepsFlowing(DrumEngine&, int)
{
    return false;
}
