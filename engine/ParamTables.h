// The engine's two parameter tables: continuous (0..127 mapped to a working value) and discrete choices.
#pragma once

#include <cstdint>

inline constexpr int kContinuousParamCount = 72;
inline constexpr int kDiscreteParamCount = 13;
inline constexpr int kVoiceCount = 8;

enum class ParamCurve : int32_t
{
    linear = 0,
    exponential = 1
};

struct ContinuousParam
{
    const char* id;
    float minimum;
    float maximum;
    ParamCurve curve;
    int32_t defaultRaw;
};

struct DiscreteParam
{
    const char* id;
    int32_t count;
    int32_t defaultValue;
};

extern const ContinuousParam kParamTable[kContinuousParamCount];
extern const DiscreteParam kDiscreteTable[kDiscreteParamCount];
extern const char* const kVoicePrefixes[kVoiceCount];

// Exact, case-sensitive lookups; -1 when the id is not in the table.
int paramIndexOf(const char* id);
int discreteIndexOf(const char* id);

// Working value of continuous row `index` at raw value 0..127.
float mapRawValue(int index, int32_t raw);
