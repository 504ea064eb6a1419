/*
 * Compares the live model with what was last put in an event and builds the next one. Positions,
 * transport and levels go into every event; parameters, kit, update text and audio device only
 * when they differ from the remembered value. After a second without change, tick() thins the
 * events out and isResting() turns true. Values are remembered as the event is built, so one that
 * never reaches the page is not repeated until a forget method is called.
 */
#include "panel/PanelTicker.h"

#include "processor/Pattern.h"

#include <algorithm>

namespace panel
{
// Normalised values lie from 0 to 1, so -1 matches none of them and the first tick sends every
// ranged parameter. The list size is read once, here.
PanelTicker::PanelTicker(PanelModel& modelToUse, const PanelHost& hostToUse) :
    model(modelToUse),
    host(hostToUse),
    lastParameterValues(static_cast<size_t>(model.parameterList().size()), -1.0f)
{
}

// The kit text stays: resent parameters make tick() rebuild the kit object, but an unchanged text
// is not sent again unless forgetKitText() is called as well.
void PanelTicker::forgetSentValues()
{
    std::fill(lastParameterValues.begin(), lastParameterValues.end(), -1.0f);
    lastUpdateSerial = -1;
    lastAudioDevice.reset();
}

std::optional<juce::var> PanelTicker::tick(uint32_t now, int ticksElapsed)
{
    juce::Array<juce::var> positions;
    for (int lane = 0; lane < kLaneCount; ++lane)
        positions.add(model.laneStep(lane));

    auto* changedParams = new juce::DynamicObject();
    const auto& parameterList = model.parameterList();
    for (int i = 0; i < parameterList.size() && i < static_cast<int>(lastParameterValues.size()); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameterList[i]);
        if (ranged == nullptr)
            continue;
        const float value = ranged->getValue();
        float& last = lastParameterValues[static_cast<size_t>(i)];
        if (!(value == last))
        {
            changedParams->setProperty(ranged->paramID, value);
            last = value;
        }
    }

    const double hostTempo = model.hostBpm();
    const bool playing = model.transportPlaying();
    const int fill = model.fillState();
    // The index one past the last lane gives the fill's position; -1 stands for none, and 0 or
    // more counts as a change below.
    const int fillPosition = (model.sequencerRuns() && fill == 2) ? model.laneStep(kLaneCount) : -1;
    const double bpm = hostTempo > 0.0 ? hostTempo : model.copyPattern().bpm;
    const float peak = model.takePeakLevel();
    const int hits = static_cast<int>(model.takeHitBits());

    auto* event = new juce::DynamicObject();
    // The var takes ownership at once, so the throttled return below also frees the event.
    const juce::var eventVar(event);
    event->setProperty("pos", positions);
    event->setProperty("playing", playing);
    event->setProperty("fill", fill);
    event->setProperty("fpos", fillPosition);
    event->setProperty("host", hostTempo > 0.0 && model.hostTransport());
    event->setProperty("bpm", bpm);
    event->setProperty("peak", peak);
    event->setProperty("hits", hits);
    event->setProperty("params", juce::var(changedParams));

    // The kit object follows from the current kit and the parameter values: building and comparing it
    // is most of an idle tick's cost, so it happens only when one of them moved or the page asked again.
    bool kitAdded = false;
    const uint32_t kitSerial = model.kitSerial();
    if (lastKitText.isEmpty() || kitSerial != lastKitSerial || changedParams->getProperties().size() > 0)
    {
        lastKitSerial = kitSerial;
        const juce::var kitObject = model.kitJson(false);
        // Compared as text because vars holding objects compare by identity, so a newly built
        // object would always look different.
        const juce::String kitText = juce::JSON::toString(kitObject, true);
        if (kitText != lastKitText)
        {
            lastKitText = kitText;
            event->setProperty("kit", kitObject["cur"]);
            kitAdded = true;
        }
    }
    bool updateAdded = false;
    if (model.hasUpdateChecker())
    {
        const int serial = model.updateChangeCount();
        if (serial != lastUpdateSerial)
        {
            lastUpdateSerial = serial;
            event->setProperty("upd", model.latestUpdateVersion());
            updateAdded = true;
        }
    }

    // Standalone only: the open audio device's name, "" while none is open (the page then says so and
    // offers the audio settings), sent when it changes.
    bool deviceAdded = false;
    if (host.audioDeviceName)
    {
        const juce::String device = host.audioDeviceName();
        if (device != lastAudioDevice)
        {
            lastAudioDevice = device;
            event->setProperty("audioDevice", device);
            deviceAdded = true;
        }
    }

    const bool changed = peak > 0.0f || changedParams->getProperties().size() > 0 || playing != lastPlaying
                         || positions != lastPositions || bpm != lastTempo || hits != 0 || fill != lastFill
                         || fillPosition >= 0 || kitAdded || updateAdded || deviceAdded || playing;

    lastPlaying = playing;
    lastPositions = positions;
    lastFill = fill;
    lastTempo = bpm;

    resting = false;
    if (changed)
    {
        idleTicks = 0;
        // The unsigned subtraction from this time stays right when the millisecond counter wraps:
        // from 0xFFFFFF00 to 0x100 is 512 ms.
        lastChangeTime = now;
    }
    else if (now - lastChangeTime > 1000u)
    {
        resting = true;
        // One event per 15 ticks of the 60 Hz clock, however many ticks this step stands for.
        const int before = idleTicks;
        idleTicks += std::max(1, ticksElapsed);
        // Sends only when the count crosses a multiple of 15: 14 to 15 sends, 15 to 16 does not,
        // and a step of 4 from 12 to 16 does. A peak or hit is never dropped here, since either
        // counts as a change.
        if (idleTicks / 15 == before / 15)
            return std::nullopt;
    }
    return eventVar;
}
} // namespace panel
