/*
 * Runs one clock per lane plus a fill clock, each counting down in toNext the samples left until
 * its next step. realignSequencer sets the clocks from the host position or lets them run on, then
 * updates the fill window. After that, fireDueSteps collects the triggers due now,
 * samplesUntilNextStep tells how far to go, and advanceClocks moves all clocks by that distance.
 * Steps must be fired before the distance is asked for, because firing is what moves a clock on to
 * its next step. Positions and fill state are published through relaxed atomics.
 */
#include "processor/StepSequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The fill clock's absStep is used directly as a sixteenth number, so this rate must be the one
// with four steps to a quarter.
constexpr int kFillRate = 3;
constexpr int kSixteenthsPerBeat = 4;
constexpr int kSixteenthsPerBar = 16;
// A step is due when at most this far ahead: keeps one lying exactly on a block boundary from being
// lost or played twice.
constexpr double kDueSamples = 1e-8;
// Host positions are read as if almost one sample earlier, for the same reason.
constexpr double kAlmostOneSample = 0.9999999;
// Beyond this many quarter notes a position no longer resolves a sample; the clocks then free-run.
constexpr double kLargestHostQuarters = 1e15;
constexpr int kAccentLevelCeiling = 110;
constexpr int kAccentLevelBoost = 17;

// C++ division rounds towards zero, but positions before the start are negative: -1 over 16 has to
// give bar -1, not bar 0. The divisor must be positive.
int64_t floorDivide(int64_t value, int64_t divisor)
{
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Keeps the result in 0..divisor - 1, so step -1 of a 16-step lane is index 15.
int64_t positiveRemainder(int64_t value, int64_t divisor)
{
    const int64_t remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

bool isOdd(int64_t step)
{
    return (step & 1) != 0;
}

struct ClockShape
{
    int32_t stepsPerQuarter;
    int32_t length;
    // How far odd steps are pushed late, as a fraction of a step.
    double swingOffset;
};

ClockShape shapeOf(const Pattern& pattern, int clock)
{
    // Swing 0.5 gives no offset and 0.75 delays odd steps by half a step.
    const double swingOffset = 2.0 * pattern.swing - 1.0;
    if (clock == kFillClock)
        return {kStepsPerQuarter[kFillRate], kFillSteps, swingOffset};
    const int rate = std::clamp(pattern.rate[clock], 0, 5);
    return {kStepsPerQuarter[static_cast<size_t>(rate)], std::clamp(pattern.length[clock], 1, kMaxLaneSteps),
            rateTakesSwing(rate) ? swingOffset : 0.0};
}

bool isFillSixteenth(const StepSequencer& sequencer, int64_t sixteenth)
{
    // The window includes its start but not its end, and a negative start means that none is
    // armed.
    if (sequencer.fillStart >= 0 && sequencer.fillStart <= sixteenth && sixteenth < sequencer.fillEnd)
        return true;
    // The fill takes the last bar of each period: with 4, bars 3, 7 and so on counted from 0, the
    // first being sixteenths 48..63.
    const int64_t every = sequencer.fillEveryBars;
    return every > 0 && sixteenth >= 0 && (sixteenth / kSixteenthsPerBar) % every == every - 1;
}

// Where a step begins, in steps: odd steps are swung late.
double stepStart(int64_t step, double swingOffset)
{
    return static_cast<double>(step) + (isOdd(step) ? swingOffset : 0.0);
}

void lockToHost(StepSequencer& sequencer, int clockIndex, const ClockShape& shape, double samplesPerStep,
                double positionQuarters, LaneStepOutputs& laneStep)
{
    SequencerClock& clock = sequencer.clocks[static_cast<size_t>(clockIndex)];
    const double position = positionQuarters * shape.stepsPerQuarter;
    const double almostOneSampleEarlier = position - kAlmostOneSample / samplesPerStep;
    // This guess begins no later than the position, so the loop only has to climb to the first
    // step after it. At position 5.2 with offset 0.5 it starts from 4, passes it, and stops at 5,
    // which begins at 5.5.
    auto next = static_cast<int64_t>(std::floor(almostOneSampleEarlier - shape.swingOffset));
    while (stepStart(next, shape.swingOffset) <= almostOneSampleEarlier)
        ++next;

    // Because of the earlier reading, the chosen step may lie just behind the position; it is then
    // due at once.
    clock.toNext = std::max(0.0, (stepStart(next, shape.swingOffset) - position) * samplesPerStep);
    clock.absStep = next;
    clock.laneIndex = static_cast<int32_t>(positiveRemainder(next, shape.length));
    int32_t previous = static_cast<int32_t>(positiveRemainder(next - 1, shape.length));
    // The fill clock shows a position only while a fill sounds.
    if (clockIndex == kFillClock && !isFillSixteenth(sequencer, next - 1))
        previous = -1;
    laneStep[static_cast<size_t>(clockIndex)].store(previous, std::memory_order_relaxed);
}

void realignClocks(StepSequencer& sequencer, const Pattern& pattern, const SequencerTiming& timing,
                   LaneStepOutputs& laneStep)
{
    // At 48000 Hz and 120 bpm this is 24000, which makes a sixteenth 6000 samples.
    const double samplesPerQuarter = timing.sampleRate * 60.0 / timing.bpm;
    const bool hostPositionUsable = timing.hostTransport && timing.running
                                    && std::isfinite(timing.hostPositionQuarters)
                                    && std::fabs(timing.hostPositionQuarters) < kLargestHostQuarters;
    // The restart counter matters only on the sequencer's own transport; under a host it does not
    // reset the clocks.
    const bool keepsRunning = timing.running == sequencer.previousRunning
                              && timing.hostTransport == sequencer.previousHostTransport
                              && (timing.hostTransport || pattern.restartGen == sequencer.previousRestartGen);

    for (int j = 0; j < kClockCount; ++j)
    {
        SequencerClock& clock = sequencer.clocks[static_cast<size_t>(j)];
        std::atomic<int32_t>& published = laneStep[static_cast<size_t>(j)];
        const ClockShape shape = shapeOf(pattern, j);
        const double samplesPerStep = samplesPerQuarter / shape.stepsPerQuarter;

        if (hostPositionUsable)
            lockToHost(sequencer, j, shape, samplesPerStep, timing.hostPositionQuarters, laneStep);
        else if (keepsRunning)
        {
            // A tempo change keeps the clock's phase within its step.
            if (clock.perStep > 0.0 && clock.perStep != samplesPerStep)
                clock.toNext *= samplesPerStep / clock.perStep;
        }
        else
        {
            // Zero samples to go makes step 0 due at the next call of fireDueSteps.
            clock.toNext = 0.0;
            clock.laneIndex = 0;
            clock.absStep = 0;
            published.store(-1, std::memory_order_relaxed);
        }

        clock.perStep = samplesPerStep;
        // A lane may have been shortened since the last block: index 11 in a lane cut to 8 steps
        // goes back to 0.
        if (clock.laneIndex >= shape.length)
            clock.laneIndex = 0;
        if (!timing.running || published.load(std::memory_order_relaxed) >= shape.length)
            published.store(-1, std::memory_order_relaxed);
    }
}

void updateFillWindow(StepSequencer& sequencer, const Pattern& pattern, const SequencerTiming& timing)
{
    if (!timing.running || pattern.restartGen != sequencer.previousRestartGen
        || timing.hostTransport != sequencer.previousHostTransport)
        sequencer.fillStart = sequencer.fillEnd = -1;

    // Relies on realignClocks having run first, so that the fill clock already stands at this
    // block's position.
    const int64_t nextSixteenth = sequencer.clocks[kFillClock].absStep;
    // Both counters only need to differ from the last seen sum; the difference is the number of
    // new presses.
    const uint64_t presses = pattern.fillPresses + sequencer.paramPresses;
    if (presses != sequencer.seenPresses)
    {
        // Presses beyond four in one block are dropped.
        const uint64_t newPresses = std::min<uint64_t>(presses - sequencer.seenPresses, 4);
        if (timing.running)
        {
            // Rounds up to a beat: 5 becomes 8, while 8 stays 8.
            const int64_t nextBeat =
                floorDivide(nextSixteenth + kSixteenthsPerBeat - 1, kSixteenthsPerBeat) * kSixteenthsPerBeat;
            bool cancelled = false;
            for (uint64_t press = 0; press < newPresses; ++press)
            {
                // A press before an armed fill has started disarms it; otherwise it arms one.
                cancelled = sequencer.fillStart >= 0 && sequencer.fillStart > nextSixteenth;
                sequencer.fillStart = cancelled ? -1 : nextBeat;
            }
            // The fill ends with the bar it starts in: a start at 8 ends at 16, but a press at 13
            // starts at 16 and fills the whole bar to 32.
            sequencer.fillEnd =
                cancelled ? -1
                          : floorDivide(nextBeat, kSixteenthsPerBar) * kSixteenthsPerBar + kSixteenthsPerBar;
        }
        // Presses made while stopped are used up without effect.
        sequencer.seenPresses = presses;
    }

    // Strictly greater, because at fillEnd itself the last fill step is still the current one, and
    // fillStateOf needs the window to see that.
    if (sequencer.fillEnd >= 0 && nextSixteenth > sequencer.fillEnd)
        sequencer.fillStart = sequencer.fillEnd = -1;
}

uint32_t fillStateOf(const StepSequencer& sequencer, bool running)
{
    if (!running)
        return 0;
    const int64_t next = sequencer.clocks[kFillClock].absStep;
    const int64_t start = sequencer.fillStart;
    const int64_t end = sequencer.fillEnd;
    const int64_t every = sequencer.fillEveryBars;
    // The clock points at the next sixteenth, so the current one is next - 1. A fill from 8 to 16
    // thus reports 2 while next is 8 to 16, and 1 while it is armed but still ahead.
    const bool previousWasFill =
        (start >= 0 && start < next && next <= end)
        || (every > 0 && next > 0 && ((next - 1) / kSixteenthsPerBar) % every == every - 1);
    const bool nextIsFill = (start >= 0 && start <= next && next < end)
                            || (every > 0 && next >= 0 && (next / kSixteenthsPerBar) % every == every - 1);
    if (previousWasFill || nextIsFill)
        return 2;
    return start >= 0 ? 1 : 0;
}

void addTrigger(DueSteps& due, int voice, int velocity, bool accented, double accentAmount)
{
    StepTrigger trigger {voice, velocity, 1.0f};
    if (accented)
    {
        // Velocity 100 becomes 117, and everything from 110 up becomes 127.
        trigger.level = std::min(std::min(velocity, kAccentLevelCeiling) + kAccentLevelBoost, 127);
        trigger.gain = static_cast<float>(1.0 + accentAmount);
    }
    due.triggers[static_cast<size_t>(due.count++)] = trigger;
}

// An odd step's delay is taken back on the way to the following even one: with offset 0.5 and 6000
// samples per step the gaps are 9000 and 3000. Parity comes from absStep, so a lane of odd length
// keeps its swing when it wraps. Adding to toNext, not setting it, carries the fraction of a
// sample over.
void moveToNextStep(SequencerClock& clock, const ClockShape& shape)
{
    clock.laneIndex = (clock.laneIndex + 1) % shape.length;
    clock.toNext +=
        clock.perStep * (isOdd(clock.absStep) ? 1.0 - shape.swingOffset : 1.0 + shape.swingOffset);
    ++clock.absStep;
}

void fireLane(StepSequencer& sequencer, const Pattern& pattern, int lane, LaneStepOutputs& laneStep,
              DueSteps& due)
{
    SequencerClock& clock = sequencer.clocks[static_cast<size_t>(lane)];
    const ClockShape shape = shapeOf(pattern, lane);
    const int32_t step = clock.laneIndex;
    laneStep[static_cast<size_t>(lane)].store(step, std::memory_order_relaxed);

    if (((pattern.steps[lane] >> step) & 1u) != 0)
    {
        // The sixteenth this step falls in; a step inside a fill is silenced by it.
        const auto sixteenth = static_cast<int64_t>(std::floor(
            static_cast<double>(clock.absStep) * kSixteenthsPerBeat / shape.stepsPerQuarter + 1e-9));
        if (!isFillSixteenth(sequencer, sixteenth))
            addTrigger(due, lane, pattern.velocity[lane][step], ((pattern.accents[lane] >> step) & 1u) != 0,
                       pattern.accentAmount);
    }
    // Runs for silent and fill-covered steps too, so a lane comes out of a fill where it would
    // have been without one.
    moveToNextStep(clock, shape);
}

void fireFillClock(StepSequencer& sequencer, const Pattern& pattern, LaneStepOutputs& laneStep, DueSteps& due)
{
    SequencerClock& clock = sequencer.clocks[kFillClock];
    const int64_t sixteenth = clock.absStep;
    if (isFillSixteenth(sequencer, sixteenth))
    {
        // Fill steps are tied to the bar, not to the press: a fill starting at sixteenth 24 begins
        // with fill step 8.
        const auto position = static_cast<int32_t>(positiveRemainder(sixteenth, kFillSteps));
        laneStep[kFillClock].store(position, std::memory_order_relaxed);
        for (int v = 0; v < kLaneCount; ++v)
            if (((pattern.fillSteps[v] >> position) & 1u) != 0)
                addTrigger(due, v, pattern.fillVelocity[v][position],
                           ((pattern.fillAccents[v] >> position) & 1u) != 0, pattern.accentAmount);
    }
    else
        laneStep[kFillClock].store(-1, std::memory_order_relaxed);
    moveToNextStep(clock, shapeOf(pattern, kFillClock));
}
} // namespace

bool rateTakesSwing(int rate)
{
    return rate == 1 || rate == 3 || rate == 5;
}

void realignSequencer(StepSequencer& sequencer, const Pattern& pattern, const SequencerTiming& timing,
                      LaneStepOutputs& laneStep, std::atomic<uint32_t>& fillState)
{
    // The order matters: the fill window reads the realigned clocks, the fill state reads the
    // window, and the previous values are replaced last because both updates compare against them.
    realignClocks(sequencer, pattern, timing, laneStep);
    updateFillWindow(sequencer, pattern, timing);
    fillState.store(fillStateOf(sequencer, timing.running), std::memory_order_relaxed);
    sequencer.previousRestartGen = pattern.restartGen;
    sequencer.previousRunning = timing.running;
    sequencer.previousHostTransport = timing.hostTransport;
}

void fireDueSteps(StepSequencer& sequencer, const Pattern& pattern, LaneStepOutputs& laneStep, DueSteps& due)
{
    due.count = 0;
    // Each lane fires at most one step per call, and lane triggers come before those of the fill
    // clock.
    for (int lane = 0; lane < kLaneCount; ++lane)
        if (sequencer.clocks[static_cast<size_t>(lane)].toNext <= kDueSamples)
            fireLane(sequencer, pattern, lane, laneStep, due);
    if (sequencer.clocks[kFillClock].toNext <= kDueSamples)
        fireFillClock(sequencer, pattern, laneStep, due);
}

int samplesUntilNextStep(const StepSequencer& sequencer, int limit)
{
    double nearest = std::numeric_limits<double>::infinity();
    for (const SequencerClock& clock : sequencer.clocks)
        nearest = std::min(nearest, clock.toNext);
    // Rounds up to a whole sample: 99.3 gives 100. Taking off the tolerance first keeps 100 plus a
    // tiny rounding error from becoming 101.
    const double rounded = std::ceil(nearest - kDueSamples);
    if (!(rounded < static_cast<double>(limit)))
        return limit;
    // At least 1, so that time moves on even if a clock is already due.
    return std::max(1, static_cast<int>(rounded));
}

void advanceClocks(StepSequencer& sequencer, int samples)
{
    // May go below zero: 99.3 less 100 leaves -0.7, which moveToNextStep carries into the next
    // gap.
    for (SequencerClock& clock : sequencer.clocks)
        clock.toNext -= samples;
}

void restartClocks(StepSequencer& sequencer, LaneStepOutputs& laneStep)
{
    // The samples per step stay: a restart in the middle of a block still needs them to move on.
    for (SequencerClock& clock : sequencer.clocks)
    {
        clock.laneIndex = 0;
        clock.absStep = 0;
        clock.toNext = 0.0;
    }
    for (auto& step : laneStep)
        step.store(-1, std::memory_order_relaxed);
}
