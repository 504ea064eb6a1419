// Hands the pattern from the message thread to the audio thread without a lock: every field is stored
// atomically between two increments of a sequence counter, and a reader keeps its copy only when the
// counter was even and unchanged across the copy.
#pragma once

#include "processor/Pattern.h"

#include <atomic>
#include <cstdint>

class PatternMailbox
{
public:
    // Message thread, with the pattern lock held so publishes never overlap.
    void publish(const Pattern& pattern);

    // Audio thread. Returns false, leaving `into` untouched, when a publish overlapped the copy.
    bool read(Pattern& into) const;

private:
    static constexpr int kVelocityWords = kLaneCount * kMaxLaneSteps / 8;
    static constexpr int kFillVelocityWords = kLaneCount * kFillSteps / 8;

    std::atomic<uint64_t> publishSeq {0};
    std::atomic<uint64_t> steps[kLaneCount] {};
    std::atomic<uint64_t> accents[kLaneCount] {};
    std::atomic<int32_t> length[kLaneCount] {};
    std::atomic<int32_t> rate[kLaneCount] {};
    std::atomic<uint64_t> velocityWords[kVelocityWords] {};
    // Fill steps in the low half, fill accents in the high half: a lane's two masks travel together.
    std::atomic<uint64_t> fillMasks[kLaneCount] {};
    std::atomic<uint64_t> fillVelocityWords[kFillVelocityWords] {};
    std::atomic<uint32_t> fillPresses {0};
    std::atomic<uint16_t> mutes {0};
    std::atomic<uint16_t> solos {0};
    std::atomic<double> bpm {120.0};
    std::atomic<double> accentAmount {0.5};
    std::atomic<double> swing {0.5};
    std::atomic<bool> playing {false};
    std::atomic<bool> enabled {true};
    std::atomic<uint64_t> restartGen {0};
};
