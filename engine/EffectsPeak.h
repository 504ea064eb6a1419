// What the delay and the reverb still hold. An echo can be on its way while the output is quiet, so an
// offline render ends only when this is negligible too.
#pragma once

struct DrumEngine;

// The largest magnitude held in the delay lines and the reverb networks.
float engineEffectsPeak(const DrumEngine& engine);
