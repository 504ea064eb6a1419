#include "MasterBus.h"

#include "DrumEngine.h"

MasterBusSettings masterBusSettings(const DrumEngine& engine)
{
    MasterBusSettings s {};
    s.distortion = engine.discrete[engine.named.masterDistortion];
    s.drive = engine.value[engine.named.masterDrive];
    s.driveRaw = engine.rawValue[engine.named.masterDrive];
    s.volume = engine.value[engine.named.volume];
    s.comp = engine.value[engine.named.comp];
    return s;
}

// Distortion and compressor are not built yet: volume and the guard only.
void masterBus(DrumEngine&, const MasterBusSettings& settings, float& left, float& right)
{
    left = outputGuard(left * settings.volume);
    right = outputGuard(right * settings.volume);
}
