/*
 * Translates between MIDI notes and lanes, by offset from 36 or through the GM tables.
 */
#include "processor/NoteMap.h"

namespace
{
constexpr int kRackBaseNote = 36;
// Each note here maps back to its own lane, but not the reverse: 48 and 50 also play lane 3, which
// is written as 45.
constexpr int kGmOutputNotes[8] = {36, 38, 41, 45, 42, 46, 49, 39};
} // namespace

int laneForNote(int note, bool gm)
{
    if (!gm)
        return (note >= kRackBaseNote && note < kRackBaseNote + 8) ? note - kRackBaseNote : -1;

    switch (note)
    {
        case 35:
        case 36: return 0;
        case 38:
        case 40: return 1;
        case 41: return 2;
        case 45:
        case 48:
        case 50: return 3;
        case 42:
        case 44: return 4;
        case 46: return 5;
        case 49:
        case 51:
        case 57: return 6;
        case 39: return 7;
        default: return -1;
    }
}

int noteForLane(int voice, bool gm)
{
    if (voice < 0 || voice > 7)
        return -1;
    return gm ? kGmOutputNotes[voice] : kRackBaseNote + voice;
}
