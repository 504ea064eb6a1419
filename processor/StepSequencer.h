// The step sequencer's run-time state on the audio thread: nine clocks (the eight lanes and the fill
// clock) and the fill window, with the rules that realign them per block, fire due steps and advance them.
#pragma once

#include "processor/Pattern.h"

#include <array>
#include <atomic>
#include <cstdint>

inline constexpr int kClockCount = kLaneCount + 1;
inline constexpr int kFillClock = kLaneCount;

// Lane positions published for the panel; -1 while the sequencer does not run.
using LaneStepOutputs = std::array<std::atomic<int32_t>, kClockCount>;

struct SequencerClock
{
    // Position within the lane of the next step to fire.
    int32_t laneIndex = 0;
    // Absolute number of that step since the clock's origin.
    int64_t absStep = 0;
    double toNext = 0.0;
    double perStep = 0.0;
};

struct StepSequencer
{
    std::array<SequencerClock, kClockCount> clocks {};
    int32_t fillEveryBars = 0;
    // Rising edges of the "fill" parameter.
    uint64_t paramPresses = 0;
    uint64_t seenPresses = 0;
    // The pressed fill covers sixteenths [fillStart, fillEnd) of the fill clock; -1 when none.
    int64_t fillStart = -1;
    int64_t fillEnd = -1;
    uint64_t previousRestartGen = 0;
    bool previousRunning = false;
    bool previousHostTransport = false;
};

// What the block knows about time before it renders.
struct SequencerTiming
{
    double sampleRate;
    double bpm;
    bool running;
    bool hostTransport;
    // NaN when the host gave no position.
    double hostPositionQuarters;
};

struct StepTrigger
{
    int32_t voice;
    int32_t level;
    float gain;
};

// The triggers of one sample, in firing order: at most one lane step and one fill step per voice.
struct DueSteps
{
    std::array<StepTrigger, 2 * kLaneCount> triggers {};
    int count = 0;
};

inline constexpr std::array<int32_t, 6> kStepsPerQuarter = {1, 2, 3, 4, 6, 8};

// Steps of rate 1, 3 and 5 are swung; triplets and quarter notes never are.
bool rateTakesSwing(int rate);

// Once per block, before rendering: clocks, fill window and fill state for this block.
void realignSequencer(StepSequencer& sequencer, const Pattern& pattern, const SequencerTiming& timing,
                      LaneStepOutputs& laneStep, std::atomic<uint32_t>& fillState);

// Fires every clock whose step is due at the current sample, lanes first and the fill clock last.
void fireDueSteps(StepSequencer& sequencer, const Pattern& pattern, LaneStepOutputs& laneStep, DueSteps& due);

// Samples until the next clock's step, between 1 and limit.
int samplesUntilNextStep(const StepSequencer& sequencer, int limit);

void advanceClocks(StepSequencer& sequencer, int samples);

// Every clock starts again at step 0, due at once.
void restartClocks(StepSequencer& sequencer, LaneStepOutputs& laneStep);
