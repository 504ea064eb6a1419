// The two MIDI note maps between notes and voices: "Rack 36" (36 + voice) and "GM".
#pragma once

// Voice 0..7 for an incoming note, or -1 when the note plays nothing.
int laneForNote(int note, bool gm);

// The note written for a voice, or -1 for a voice outside 0..7.
int noteForLane(int voice, bool gm);
