/*
 * Connects the page with the model in both directions. Calls from the page arrive as loosely typed
 * values, which the readers turn into numbers or bytes before they become model edits. State goes
 * back as a full snapshot on request and as tick() events that carry only the parameters that
 * changed. tick() remembers what it last reported, and forgetSentValues() makes it report every
 * parameter again. The functions handed out point to this object, so it must outlive them.
 */
#include "panel/PanelBridge.h"

#include "processor/Voices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace panel
{
namespace
{
// A missing argument reads as void, which readNumber() turns into 0 and readHexBytes() into no
// value. That lets seqLane() read optional indexes without testing the size each time.
juce::var argument(const juce::Array<juce::var>& arguments, int index)
{
    return index < arguments.size() ? arguments.getReference(index) : juce::var();
}

// Goes through 64 bits because a 32-bit integer in a var is signed: 0xffffffff has to reach the
// page as 4294967295, not as -1.
juce::var unsignedNumber(uint32_t value)
{
    return juce::var(static_cast<juce::int64>(value));
}

// Builds an array whose index is the lane number, with one entry per lane even when its value is
// zero.
template <typename Fill>
juce::var laneArray(Fill fill)
{
    juce::Array<juce::var> values;
    for (int lane = 0; lane < kLaneCount; ++lane)
        values.add(fill(lane));
    return values;
}

bool isHexDigit(juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

// Cuts the fraction off towards zero and holds the result within int: 3.9 gives 3, -3.9 gives -3
// and 1e12 gives 2147483647. NaN and infinities give 0.
int readInt(const juce::var& value)
{
    const double number = readNumber(value);
    if (!std::isfinite(number))
        return 0;
    // The clamp comes before the cast, because casting a double outside int's range is undefined.
    // Both limits are exact as doubles.
    return static_cast<int>(std::clamp(std::trunc(number),
                                       static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

int64_t readInt64(const juce::var& value)
{
    // Integers skip the way through double, which would lose low bits above 2^53, and in a mask
    // each bit is a step.
    if (value.isInt() || value.isInt64() || value.isBool())
        return static_cast<juce::int64>(value);
    const double number = readNumber(value);
    // Beyond 2^63 a cast is undefined; such masks carry no meaningful low bits anyway.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<int64_t>(std::trunc(number));
}

// Values with no numeric meaning here read as 0, and a boolean reads as 0 or 1. The result may
// still be NaN or infinite, so callers that cannot use those have to test for them.
double readNumber(const juce::var& value)
{
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray())
        return 0.0;
    return static_cast<double>(value);
}

// Reads exactly count bytes of two hex digits each, or nothing at all: with a count of 2, "7f01"
// gives 127 and 1, while "7f0" gives no value.
std::optional<std::vector<int>> readHexBytes(const juce::var& value, int count)
{
    if (!value.isString())
        return std::nullopt;
    const juce::String text = value.toString();
    // The exact length also makes every index in the loop below valid.
    if (text.length() != count * 2)
        return std::nullopt;
    std::vector<int> bytes;
    bytes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const juce::juce_wchar high = text[i * 2];
        const juce::juce_wchar low = text[i * 2 + 1];
        // Digits are checked before conversion, since getHexDigitValue() returns -1 for other
        // characters and that would slip into the sum.
        if (!isHexDigit(high) || !isHexDigit(low))
            return std::nullopt;
        bytes.push_back(juce::CharacterFunctions::getHexDigitValue(high) * 16
                        + juce::CharacterFunctions::getHexDigitValue(low));
    }
    return bytes;
}

// The reverse of readHexBytes(): 127 and 1 become "7f01". Small values keep their leading zero, so
// byte i is always found at position 2 * i.
juce::String hexBytes(const uint8_t* bytes, int count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i)
    {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return juce::String(text);
}

//======================================================================================================
PanelBridge::PanelBridge(PanelModel& modelToUse, BridgeHost hostToUse) :
    model(modelToUse),
    host(std::move(hostToUse)),
    lastParameterValues(static_cast<size_t>(model.parameterList().size()), -1.0f)
{
}

void PanelBridge::forgetSentValues()
{
    // Parameter values lie between 0 and 1, so -1 equals none of them and the next tick() sends
    // them all.
    std::fill(lastParameterValues.begin(), lastParameterValues.end(), -1.0f);
    lastUpdateSerial = -1;
}

std::vector<std::pair<juce::String, NativeFunction>> PanelBridge::nativeFunctions()
{
    using Arguments = const juce::Array<juce::var>&;
    using Completion = NativeFunctionCompletion;

    // Every native function completes exactly once, whatever it was sent.
    auto simple = [](auto action)
    {
        // Completes after the action has returned, even when the action ignored its arguments, so
        // the page is never left waiting by a bad call.
        return [action](Arguments arguments, Completion completion)
        {
            action(arguments);
            completion(juce::var());
        };
    };
    // Builds a function for edits that need one value. An empty call leaves the pattern closed,
    // and the value is copied out of the arguments before the edit uses it.
    auto patternEdit = [this, simple](auto edit)
    {
        return simple(
            [this, edit](Arguments arguments)
            {
                if (arguments.isEmpty())
                    return;
                const juce::var value = arguments.getReference(0);
                model.editPattern([&](Pattern& pattern) { edit(pattern, value); });
            });
    };

    std::vector<std::pair<juce::String, NativeFunction>> functions;
    functions.emplace_back("panelNote", simple(
                                            [](Arguments arguments)
                                            {
                                                const juce::String text = argument(arguments, 0).toString();
                                                std::fprintf(stderr, "Tarnwick panel: %s\n",
                                                             text.toRawUTF8());
                                                std::fflush(stderr);
                                            }));
    // The page gets the whole state at once here; later changes reach it through tick().
    functions.emplace_back("getState",
                           [this](Arguments, Completion completion) { completion(buildSnapshot()); });
    functions.emplace_back("viewState", simple(
                                            [this](Arguments arguments)
                                            {
                                                const juce::var view = argument(arguments, 0);
                                                // The length limit rejects the text as a whole, so a
                                                // cut-off view is never stored.
                                                if (view.isString() && view.toString().length() <= 512)
                                                    model.storeView(view.toString());
                                            }));
    functions.emplace_back("setParam", simple([this](Arguments arguments) { setParam(arguments); }));
    functions.emplace_back("gesture", simple([this](Arguments arguments) { gesture(arguments); }));
    functions.emplace_back("seqLane", simple([this](Arguments arguments) { seqLane(arguments); }));
    functions.emplace_back("seqMutes", simple(
                                           [this](Arguments arguments)
                                           {
                                               if (!arguments.isEmpty())
                                                   model.setMuteMask(readInt(arguments.getReference(0)));
                                           }));
    // Bits above the low eight are dropped, so 0x102 is stored as 2.
    functions.emplace_back("seqSolos", patternEdit([](Pattern& p, const juce::var& v)
                                                   { p.solos = static_cast<uint16_t>(readInt(v) & 0xff); }));
    functions.emplace_back("seqBpm",
                           patternEdit([](Pattern& p, const juce::var& v) { p.bpm = readNumber(v); }));
    functions.emplace_back("seqSwing",
                           patternEdit([](Pattern& p, const juce::var& v) { p.swing = readNumber(v); }));
    functions.emplace_back(
        "seqAccent", patternEdit([](Pattern& p, const juce::var& v) { p.accentAmount = readNumber(v); }));
    functions.emplace_back(
        "seqEnabled", patternEdit([](Pattern& p, const juce::var& v) { p.enabled = static_cast<bool>(v); }));
    // Counts presses, so one that follows quickly on another is not lost as a repeated flag would
    // be.
    functions.emplace_back(
        "fillPress", simple([this](Arguments) { model.editPattern([](Pattern& p) { ++p.fillPresses; }); }));
    functions.emplace_back("fillEvery", simple(
                                            [this](Arguments arguments)
                                            {
                                                if (!arguments.isEmpty())
                                                    model.setFillEvery(readInt(arguments.getReference(0)));
                                            }));
    functions.emplace_back("transport", simple(
                                            [this](Arguments arguments)
                                            {
                                                if (arguments.isEmpty())
                                                    return;
                                                // Any text other than "play" means stop.
                                                if (arguments.getReference(0).toString() == "play")
                                                    model.startTransport();
                                                else
                                                    model.stopTransport();
                                            }));
    // Unlike the wrapped functions, this one and the exchange leave the completion to the model,
    // which may answer with a result.
    functions.emplace_back("appAction", [this](Arguments arguments, Completion completion)
                           { model.runAppAction(arguments, std::move(completion)); });
    functions.emplace_back("exchange", [this](Arguments arguments, Completion completion)
                           { model.runExchange(arguments, std::move(completion)); });
    functions.emplace_back("kits", [this](Arguments arguments, Completion completion)
                           { kits(arguments, std::move(completion)); });
    functions.emplace_back("keys", simple(
                                       [this](Arguments arguments)
                                       {
                                           // Standalone ignores the request, and so does a host
                                           // that gave no callback.
                                           if (!host.standalone && !arguments.isEmpty() && host.setKeyFocus)
                                               host.setKeyFocus(static_cast<bool>(arguments.getReference(0)));
                                       }));
    functions.emplace_back("outputs", [this](Arguments arguments, Completion completion)
                           { completion(outputs(arguments)); });
    functions.emplace_back("midiOut",
                           [this](Arguments, Completion completion) { completion(model.midiOut()); });
    functions.emplace_back("dragMidi", [this](Arguments, Completion completion) { completion(dragMidi()); });
    functions.emplace_back("update", simple(
                                         [this](Arguments)
                                         {
                                             // Without an update checker the call does nothing but
                                             // still completes.
                                             if (model.hasUpdateChecker())
                                                 model.openUpdatePage();
                                         }));
    functions.emplace_back("audition",
                           simple(
                               [this](Arguments arguments)
                               {
                                   // An out-of-range lane is moved to the nearest valid one
                                   // instead of being ignored.
                                   if (!arguments.isEmpty())
                                       model.audition(
                                           std::clamp(readInt(arguments.getReference(0)), 0, kLaneCount - 1));
                               }));
    return functions;
}

juce::RangedAudioParameter* PanelBridge::namedParameterWithValue(const juce::Array<juce::var>& arguments)
{
    // Non-null means that the parameter exists and that argument 1 is there to be read, which both
    // callers rely on.
    return arguments.size() < 2 ? nullptr : model.findParameter(arguments.getReference(0).toString());
}

void PanelBridge::setParam(const juce::Array<juce::var>& arguments)
{
    auto* parameter = namedParameterWithValue(arguments);
    if (parameter == nullptr)
        return;
    const double value = readNumber(arguments.getReference(1));
    // NaN is not a position on the control; it leaves the parameter where it is.
    if (std::isnan(value))
        return;
    // The page sends a normalised position, the same scale as "value" in the snapshot. Infinities
    // end up at 0 or 1 through the clamp; a NaN would pass it, hence the test above.
    parameter->setValueNotifyingHost(static_cast<float>(std::clamp(value, 0.0, 1.0)));
}

void PanelBridge::gesture(const juce::Array<juce::var>& arguments)
{
    auto* parameter = namedParameterWithValue(arguments);
    if (parameter == nullptr)
        return;
    // True opens a gesture and false closes it. The page has to pair them for each parameter,
    // because no state is kept here.
    if (static_cast<bool>(arguments.getReference(1)))
        parameter->beginChangeGesture();
    else
        parameter->endChangeGesture();
}

// Replaces one lane. Lane, two step halves, length and rate are required, followed by optional
// accent halves, velocities, fill steps, fill accents and fill velocities. Everything except the
// fill masks is read before the pattern is opened, and a call with fewer than five arguments
// changes nothing.
void PanelBridge::seqLane(const juce::Array<juce::var>& arguments)
{
    if (arguments.size() < 5)
        return;
    const int lane = std::clamp(readInt(arguments.getReference(0)), 0, kLaneCount - 1);
    // Goes through readInt64() and keeps the low 32 bits, so a half sent as signed -1 equals one
    // sent as 4294967295.
    auto lowBits = [&](int index)
    {
        return static_cast<uint32_t>(static_cast<uint64_t>(readInt64(argument(arguments, index))));
    };
    // Bit s of the joined mask is step s: a low half of 5 and a high half of 1 set steps 0, 2 and
    // 32. Widening the high half first keeps the shift defined.
    const uint64_t steps = lowBits(1) | (static_cast<uint64_t>(lowBits(2)) << 32);
    const int length = readInt(arguments.getReference(3));
    const int rate = readInt(arguments.getReference(4));
    // Both halves are needed. Without them the accents are zero, and since they are written in
    // every case, a short call clears the lane's accents.
    const uint64_t accents =
        arguments.size() >= 7 ? (lowBits(5) | (static_cast<uint64_t>(lowBits(6)) << 32)) : uint64_t {0};

    std::optional<std::vector<int>> velocities;
    // Velocities are taken all together or not at all: a single "00" or "80" among them leaves the
    // lane's old ones in place. The argument may be missing, since void is not a string.
    if (auto parsed = readHexBytes(argument(arguments, 7), kMaxLaneSteps))
        if (std::all_of(parsed->begin(), parsed->end(), [](int v) { return v >= 1 && v <= 127; }))
            velocities = std::move(parsed);
    // Tests for indexes 8 and 9 together. Without this, a missing mask would read as 0 and wipe
    // the lane's fill.
    const bool withFills = arguments.size() >= 10;
    const auto fillVelocities = readHexBytes(argument(arguments, 10), kFillSteps);

    // All fields change within one edit. The lambda refers to locals of this call and cannot be
    // kept for later.
    model.editPattern(
        [&](Pattern& pattern)
        {
            pattern.steps[lane] = steps;
            pattern.length[lane] = length;
            pattern.rate[lane] = rate;
            pattern.accents[lane] = accents;
            if (velocities)
                for (int s = 0; s < kMaxLaneSteps; ++s)
                    pattern.velocity[lane][s] = static_cast<uint8_t>((*velocities)[static_cast<size_t>(s)]);
            if (withFills)
            {
                // Fill masks keep 16 bits, so bit 16 and above have no effect.
                pattern.fillSteps[lane] = static_cast<uint16_t>(lowBits(8) & 0xffff);
                pattern.fillAccents[lane] = static_cast<uint16_t>(lowBits(9) & 0xffff);
            }
            // Unlike the step velocities, these are corrected one by one: 0 is stored as 1 and 255
            // as 127.
            if (fillVelocities)
                for (int s = 0; s < kFillSteps; ++s)
                    pattern.fillVelocity[lane][s] =
                        static_cast<uint8_t>(std::clamp((*fillVelocities)[static_cast<size_t>(s)], 1, 127));
        });
}

juce::var PanelBridge::outputs(const juce::Array<juce::var>& arguments)
{
    // A missing or non-boolean argument changes nothing and just asks for the current setting, as
    // does any call in standalone.
    if (model.supportsSeparateOutputs() && !host.standalone && !arguments.isEmpty()
        && arguments.getReference(0).isBool())
    {
        const bool on = static_cast<bool>(arguments.getReference(0));
        // The state change is reported only for a real switch, so a repeated click does not mark
        // the state as altered.
        if (on != model.separateOutputs())
        {
            model.setSeparateOutputs(on);
            model.notifyNonParameterStateChanged();
        }
    }
    return model.separateOutputs();
}

void PanelBridge::kits(const juce::Array<juce::var>& arguments, NativeFunctionCompletion completion)
{
    bool changesKit = false;
    if (!arguments.isEmpty())
    {
        const juce::String command = arguments.getReference(0).toString();
        // Any command not listed here is taken to change the kit, and a new command that only
        // reads belongs in this test.
        changesKit = command != "view" && command != "export";
    }
    // The bridge is captured by pointer and must still exist when the model answers. The
    // completion runs last, after the bridge's own bookkeeping.
    model.runKits(arguments,
                  [this, changesKit, completion = std::move(completion)](juce::var result)
                  {
                      forgetKitText();
                      // Both conditions are needed: a failed load leaves the state as it was, and
                      // a successful export does not alter it.
                      if (changesKit && static_cast<bool>(result["ok"]))
                          model.notifyNonParameterStateChanged();
                      completion(result);
                  });
}

juce::var PanelBridge::dragMidi()
{
    const juce::String path = model.writeDragMidi();
    // Each test guards the next: juce::File wants an absolute path, and only an existing file is
    // worth dragging. Failing any of them gives the page false.
    if (!juce::File::isAbsolutePath(path) || !juce::File(path).existsAsFile() || !host.dragFile)
        return false;
    return host.dragFile(path);
}

//======================================================================================================
float PanelBridge::plainValue(const juce::String& id)
{
    // Returns the value in the parameter's own range, not the normalised one. An unknown id gives
    // 0, which callers read as off or as the first choice.
    if (auto* parameter = model.findParameter(id))
        return parameter->convertFrom0to1(parameter->getValue());
    return 0.0f;
}

juce::var PanelBridge::patternObject()
{
    // One copy serves all the fields, so they describe the same moment even if the pattern is
    // edited meanwhile.
    const Pattern p = model.copyPattern();
    auto* seq = new juce::DynamicObject();
    // 64-bit masks go out as two unsigned halves, "lo" and "hi", because a page number is exact
    // only up to 53 bits. seqLane() joins them again in the same order.
    seq->setProperty("lo",
                     laneArray([&](int v) { return unsignedNumber(static_cast<uint32_t>(p.steps[v])); }));
    seq->setProperty(
        "hi", laneArray([&](int v) { return unsignedNumber(static_cast<uint32_t>(p.steps[v] >> 32)); }));
    seq->setProperty("length", laneArray([&](int v) { return juce::var(p.length[v]); }));
    seq->setProperty("rate", laneArray([&](int v) { return juce::var(p.rate[v]); }));
    // Mutes come from the parameters and not from the pattern. Bit v stands for voice v, so muting
    // voices 0 and 2 gives 5.
    int mutes = 0;
    for (int v = 0; v < kVoiceCount; ++v)
        if (plainValue(juce::String("mute_") + kVoicePrefixes[v]) >= 0.5f)
            mutes |= 1 << v;
    seq->setProperty("mutes", mutes);
    seq->setProperty("solos", static_cast<int>(p.solos));
    seq->setProperty("bpm", p.bpm);
    seq->setProperty("swing", p.swing);
    seq->setProperty("alo",
                     laneArray([&](int v) { return unsignedNumber(static_cast<uint32_t>(p.accents[v])); }));
    seq->setProperty(
        "ahi", laneArray([&](int v) { return unsignedNumber(static_cast<uint32_t>(p.accents[v] >> 32)); }));
    seq->setProperty("accent", p.accentAmount);
    seq->setProperty("vel",
                     laneArray([&](int v) { return juce::var(hexBytes(p.velocity[v], kMaxLaneSteps)); }));
    seq->setProperty("enabled", p.enabled);
    seq->setProperty("playing", model.transportPlaying());
    seq->setProperty("fill", laneArray([&](int v) { return juce::var(static_cast<int>(p.fillSteps[v])); }));
    seq->setProperty("facc", laneArray([&](int v) { return juce::var(static_cast<int>(p.fillAccents[v])); }));
    seq->setProperty("fvel",
                     laneArray([&](int v) { return juce::var(hexBytes(p.fillVelocity[v], kFillSteps)); }));
    const float every = plainValue("fill_every");
    // Turns the index of the choice into a number of bars: index 3 gives 8. A value that matches
    // no index leaves 0, the same as the first choice.
    static constexpr int kEveryBars[] = {0, 2, 4, 8, 16};
    int everyBars = 0;
    for (int choice = 0; choice < 5; ++choice)
        if (every == static_cast<float>(choice))
            everyBars = kEveryBars[choice];
    seq->setProperty("every", everyBars);
    return juce::var(seq);
}

// Collects the complete state without touching what tick() remembers, so asking for it does not
// hold back any later event.
juce::var PanelBridge::buildSnapshot()
{
    juce::Array<juce::var> params;
    for (auto* parameter : model.parameterList())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        // Only ranged parameters have the id and value range used here; others are left out, just
        // as in tick().
        if (ranged == nullptr)
            continue;
        auto* entry = new juce::DynamicObject();
        entry->setProperty("id", ranged->paramID);
        entry->setProperty("name", ranged->getName(64));
        entry->setProperty("value", ranged->getValue());
        entry->setProperty("def", ranged->getDefaultValue());
        // Only choice parameters carry "options", so its absence tells the page that there is no
        // list of texts.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged))
        {
            juce::Array<juce::var> options;
            for (const auto& text : choice->choices)
                options.add(text);
            entry->setProperty("options", options);
        }
        params.add(juce::var(entry));
    }

    auto* snapshot = new juce::DynamicObject();
    snapshot->setProperty("params", params);
    snapshot->setProperty("seq", patternObject());
    // Without a width callback the panel counts as shown at its natural size, which gives a zoom
    // of 1. A width of twice kPanelWidth gives 2.
    const int width = host.editorWidth ? host.editorWidth() : kPanelWidth;
    snapshot->setProperty("zoom", static_cast<double>(width) / kPanelWidth);
    // The fallback is an empty object, so the page can look up settings without testing for a
    // missing "ui".
    snapshot->setProperty("ui", host.uiSettings ? host.uiSettings() : juce::var(new juce::DynamicObject()));
    const juce::var view = model.storedView();
    snapshot->setProperty("view", view.isVoid() ? juce::var() : view);
    snapshot->setProperty("touch", false);
    snapshot->setProperty("kits", model.kitJson(true));
    snapshot->setProperty("standalone", host.standalone);
    snapshot->setProperty("gm", plainValue("note_map") >= 0.5f);
    // "outputs" is present only where outputs() would accept a change.
    if (model.supportsSeparateOutputs() && !host.standalone)
    {
        auto* outputsObject = new juce::DynamicObject();
        outputsObject->setProperty("on", model.separateOutputs());
        snapshot->setProperty("outputs", juce::var(outputsObject));
    }
    snapshot->setProperty("dragMidi", true);
    if (model.hasUpdateChecker())
        snapshot->setProperty("update", model.latestUpdateVersion());
    return juce::var(snapshot);
}

// Builds one event from the current state and compares it with the last one. It returns nothing
// only when the state has been quiet for a while, so the caller needs no comparison of its own.
// What it records counts as delivered: an event that gets lost takes its parameter changes with it
// unless forgetSentValues() is called.
std::optional<juce::var> PanelBridge::tick(uint32_t now)
{
    juce::Array<juce::var> positions;
    for (int lane = 0; lane < kLaneCount; ++lane)
        positions.add(model.laneStep(lane));

    auto* changedParams = new juce::DynamicObject();
    const auto& parameterList = model.parameterList();
    // The second bound matters because the remembered values were sized once, at construction.
    for (int i = 0; i < parameterList.size() && i < static_cast<int>(lastParameterValues.size()); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameterList[i]);
        if (ranged == nullptr)
            continue;
        const float value = ranged->getValue();
        float& last = lastParameterValues[static_cast<size_t>(i)];
        // Compares exactly, so the smallest move is sent. A NaN equals nothing and would be sent
        // on every tick.
        if (!(value == last))
        {
            changedParams->setProperty(ranged->paramID, value);
            // Recording the value here is sound because a changed parameter also forces the event
            // out below.
            last = value;
        }
    }

    const double hostTempo = model.hostBpm();
    const bool playing = model.transportPlaying();
    const int fill = model.fillState();
    // The fill's step is read from the index just past the last lane. Outside a running fill it is
    // -1, which the change test below relies on.
    const int fillPosition = (model.sequencerRuns() && fill == 2) ? model.laneStep(kLaneCount) : -1;
    // A positive host tempo wins; otherwise the pattern's own tempo is shown.
    const double bpm = hostTempo > 0.0 ? hostTempo : model.copyPattern().bpm;
    // Peak and hits are read once and held, because the event and the change test have to see the
    // same reading.
    const float peak = model.takePeakLevel();
    const int hits = static_cast<int>(model.takeHitBits());

    auto* event = new juce::DynamicObject();
    // Wrapping the object at once gives it a counted owner, so it is freed when the tick ends
    // without returning it.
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

    bool kitAdded = false;
    const juce::var kitObject = model.kitJson(false);
    // The kit state is compared as text, so a difference anywhere in it is noticed, though only
    // its "cur" part is sent.
    const juce::String kitText = juce::JSON::toString(kitObject, true);
    if (kitText != lastKitText)
    {
        lastKitText = kitText;
        event->setProperty("kit", kitObject["cur"]);
        kitAdded = true;
    }
    bool updateAdded = false;
    if (model.hasUpdateChecker())
    {
        const int serial = model.updateChangeCount();
        // Comparing a change count avoids comparing versions. After forgetSentValues() the -1
        // makes the version go out again.
        if (serial != lastUpdateSerial)
        {
            lastUpdateSerial = serial;
            event->setProperty("upd", model.latestUpdateVersion());
            updateAdded = true;
        }
    }

    // Some conditions are states and not changes: while the transport plays, a fill runs or sound
    // is heard, every tick sends an event.
    const bool changed = peak > 0.0f || changedParams->getProperties().size() > 0 || playing != lastPlaying
                         || positions != lastPositions || bpm != lastTempo || hits != 0 || fill != lastFill
                         || fillPosition >= 0 || kitAdded || updateAdded || playing;

    // These are stored only after the comparison above, which would otherwise find no difference.
    lastPlaying = playing;
    lastPositions = positions;
    lastFill = fill;
    lastTempo = bpm;

    if (changed)
    {
        // Any change restarts the quiet period, so ticks go out in full for a while afterwards.
        idleTicks = 0;
        lastChangeTime = now;
    }
    else if (now - lastChangeTime > 1000u)
    {
        // After more than 1000 units of now without a change, only every fifteenth tick is sent: 1
        // to 14 return nothing and 15 returns the event. The unsigned subtraction survives a wrap
        // of the counter: 5 minus 4294967290 gives 11.
        ++idleTicks;
        if (idleTicks % 15 != 0)
            return std::nullopt;
    }
    return eventVar;
}
} // namespace panel
