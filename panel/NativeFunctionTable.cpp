/*
 * Turns the page's calls by name into pattern edits, model queries and host requests. all() pairs
 * each name with a function taking an argument array and a completion. Plain edits go through a
 * wrapper that runs the action and then completes with nothing, queries complete with a value, and
 * longer jobs pass the completion on to the model. The functions hold a pointer to this table, so
 * it must outlive them and whatever kit job is still running.
 */
#include "panel/NativeFunctionTable.h"

#include "panel/ArgumentReaders.h"
#include "panel/PanelSnapshot.h"
#include "panel/PanelTicker.h"
#include "processor/PatternText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace panel
{
// Only references are kept, so the model, host, snapshot and ticker must outlive the table. The
// host is read at the time of each call, so a callback set on it later is still picked up.
NativeFunctionTable::NativeFunctionTable(PanelModel& modelToUse, const PanelHost& hostToUse,
                                         PanelSnapshot& snapshotToSend, PanelTicker& tickerToTell) :
    model(modelToUse),
    host(hostToUse),
    snapshot(snapshotToSend),
    ticker(tickerToTell),
    actions(modelToUse, hostToUse)
{
}

std::vector<std::pair<juce::String, NativeFunction>> NativeFunctionTable::all()
{
    using Arguments = const juce::Array<juce::var>&;
    using Completion = NativeFunctionCompletion;

    // Every native function completes exactly once, whatever it was sent.
    auto simple = [](auto action)
    {
        // The completion follows the action, so the page's call settles only after the edit was
        // handed over. An action that returns early on bad arguments still reaches the completion.
        return [action](Arguments arguments, Completion completion)
        {
            action(arguments);
            completion(juce::var());
        };
    };
    // Wraps an edit that needs one value: the value is taken from the first argument and the edit
    // runs on the pattern inside editPattern(). Without an argument the pattern is not opened at
    // all.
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
                                                // The text is passed as an argument and not as the
                                                // format, so a percent sign in the page's note
                                                // prints as it is.
                                                std::fprintf(stderr, "Tarnwick panel: %s\n",
                                                             text.toRawUTF8());
                                                std::fflush(stderr);
                                            }));
    functions.emplace_back("getState",
                           [this](Arguments, Completion completion) { completion(snapshot.build()); });
    functions.emplace_back("viewState", simple(
                                            [this](Arguments arguments)
                                            {
                                                const juce::var view = argument(arguments, 0);
                                                // A view text over 512 characters is dropped whole,
                                                // not shortened, and the view stored before it
                                                // stays.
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
    // Only the low eight bits are kept: 0x1ff is stored as 0xff.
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
    // A press raises a counter instead of setting a flag, so two presses in a row stay two
    // presses.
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
                                                // Exactly "play" starts the transport and any other
                                                // value stops it; a call without an argument does
                                                // neither.
                                                if (arguments.getReference(0).toString() == "play")
                                                    model.startTransport();
                                                else
                                                    model.stopTransport();
                                            }));
    functions.emplace_back(
        "appAction",
        simple(
            [this](Arguments arguments)
            { actions.run(arguments.isEmpty() ? juce::String() : arguments.getReference(0).toString()); }));
    // The completion moves into the model, which has to call it; nothing here may complete this
    // call as well.
    functions.emplace_back("exchange", [this](Arguments arguments, Completion completion)
                           { model.runExchange(arguments, std::move(completion)); });
    functions.emplace_back("kits", [this](Arguments arguments, Completion completion)
                           { kits(arguments, std::move(completion)); });
    functions.emplace_back("keys", simple(
                                       [this](Arguments arguments)
                                       {
                                           // Key focus is a matter for the plugin only. The
                                           // callback is tested before use because a host may
                                           // leave it unset.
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
                                             if (model.hasUpdateChecker())
                                                 model.openUpdatePage();
                                         }));
    functions.emplace_back("audition",
                           simple(
                               [this](Arguments arguments)
                               {
                                   // The clamp keeps the lane within the model's arrays: -3 plays
                                   // lane 0, and anything too high plays the last lane.
                                   if (!arguments.isEmpty())
                                       model.audition(
                                           std::clamp(readInt(arguments.getReference(0)), 0, kLaneCount - 1));
                               }));
    // Beyond the fixed contract: "waveform" (voice int) completes, after a render off the message thread,
    // with { "voice", "seconds", "min": [..], "max": [..] }, the voice's hit in a few hundred slices; with
    // nothing for a missing or out-of-range voice, or when a newer request for the voice replaced it.
    functions.emplace_back("waveform",
                           [this](Arguments arguments, Completion completion)
                           {
                               // Just one of the two branches gets the completion, which keeps the
                               // call to a single answer.
                               if (arguments.isEmpty())
                                   completion(juce::var());
                               else
                                   model.runWaveform(readInt(arguments.getReference(0)),
                                                     std::move(completion));
                           });
    return functions;
}

juce::RangedAudioParameter*
NativeFunctionTable::namedParameterWithValue(const juce::Array<juce::var>& arguments)
{
    // The size is tested here so that callers holding a non-null parameter can read argument 1
    // without a check of their own. An unknown name has to be caught by their null test.
    return arguments.size() < 2 ? nullptr : model.findParameter(arguments.getReference(0).toString());
}

void NativeFunctionTable::setParam(const juce::Array<juce::var>& arguments)
{
    auto* parameter = namedParameterWithValue(arguments);
    if (parameter == nullptr)
        return;
    const double value = readNumber(arguments.getReference(1));
    // NaN is not a position on the control; it leaves the parameter where it is.
    if (std::isnan(value))
        return;
    // The value is a normalised position, not one in the parameter's own units: 1.7 becomes 1.0.
    // The NaN test has to come first, since std::clamp would hand a NaN straight through.
    parameter->setValueNotifyingHost(static_cast<float>(std::clamp(value, 0.0, 1.0)));
}

// Brackets a drag of a control so that the host sees its changes as one gesture. No count of open
// gestures is kept here, so the page must send a false for each true, with its setParam calls
// between them.
void NativeFunctionTable::gesture(const juce::Array<juce::var>& arguments)
{
    auto* parameter = namedParameterWithValue(arguments);
    if (parameter == nullptr)
        return;
    if (static_cast<bool>(arguments.getReference(1)))
        parameter->beginChangeGesture();
    else
        parameter->endChangeGesture();
}

// Arguments by index: 0 lane, 1 and 2 step mask halves, 3 length, 4 rate, 5 and 6 accent mask
// halves, 7 velocities, 8 fill steps, 9 fill accents, 10 fill velocities. The first five are
// required. Left-out accents are cleared, while left-out velocities and fills keep what the
// pattern has.
void NativeFunctionTable::seqLane(const juce::Array<juce::var>& arguments)
{
    if (arguments.size() < 5)
        return;
    const int lane = std::clamp(readInt(arguments.getReference(0)), 0, kLaneCount - 1);
    // Keeps the low 32 bits whatever the sign: -1 and 4294967295 both give 0xffffffff.
    auto lowBits = [&](int index)
    {
        return static_cast<uint32_t>(static_cast<uint64_t>(readInt64(argument(arguments, index))));
    };
    // The mask comes in two halves because a page number holds only 53 bits exactly. The high half
    // is widened before the shift, as shifting a 32-bit value by 32 is undefined. Halves of 1 and
    // 1 set steps 0 and 32.
    const uint64_t steps = lowBits(1) | (static_cast<uint64_t>(lowBits(2)) << 32);
    const int length = readInt(arguments.getReference(3));
    const int rate = readInt(arguments.getReference(4));
    // Accents count only when both halves were sent; with six arguments the lane's accents become
    // zero.
    const uint64_t accents =
        arguments.size() >= 7 ? (lowBits(5) | (static_cast<uint64_t>(lowBits(6)) << 32)) : uint64_t {0};

    // Velocity texts that do not read whole are ignored; fill velocities are clamped into range.
    auto textOf = [&](int index)
    {
        // Only a real string counts as velocity text, so a number is not turned into digits and
        // read as hex.
        const juce::var value = argument(arguments, index);
        return value.isString() ? value.toString().toStdString() : std::string();
    };
    uint8_t velocities[kMaxLaneSteps] {};
    const bool withVelocities = readVelocities(textOf(7), velocities);
    // Ten arguments cover indexes 8 and 9, so fill steps and fill accents are replaced together or
    // not at all.
    const bool withFills = arguments.size() >= 10;
    uint8_t fillVelocities[kFillSteps] {};
    const bool withFillVelocities = readHexBytes(textOf(10), fillVelocities, kFillSteps);

    // The lambda uses the locals above by reference, so it is only valid while this call runs.
    // Making all changes in one edit keeps a lane's steps, length and rate together.
    model.editPattern(
        [&](Pattern& pattern)
        {
            pattern.steps[lane] = steps;
            pattern.length[lane] = length;
            pattern.rate[lane] = rate;
            pattern.accents[lane] = accents;
            if (withVelocities)
                std::copy(std::begin(velocities), std::end(velocities), pattern.velocity[lane]);
            if (withFills)
            {
                // A fill mask is 16 bits wide, and higher bits are dropped.
                pattern.fillSteps[lane] = static_cast<uint16_t>(lowBits(8) & 0xffff);
                pattern.fillAccents[lane] = static_cast<uint16_t>(lowBits(9) & 0xffff);
            }
            // Each value is clamped by itself: 0 becomes 1 and 200 becomes 127.
            if (withFillVelocities)
                for (int s = 0; s < kFillSteps; ++s)
                    pattern.fillVelocity[lane][s] = std::clamp<uint8_t>(fillVelocities[s], 1, 127);
        });
}

juce::var NativeFunctionTable::outputs(const juce::Array<juce::var>& arguments)
{
    // Only a real boolean switches the outputs, so a call without one is a plain query. Both kinds
    // get the setting in force afterwards.
    if (model.supportsSeparateOutputs() && !host.standalone && !arguments.isEmpty()
        && arguments.getReference(0).isBool())
    {
        const bool on = static_cast<bool>(arguments.getReference(0));
        // Repeating the current setting does not touch the model or report a state change.
        if (on != model.separateOutputs())
        {
            model.setSeparateOutputs(on);
            model.notifyNonParameterStateChanged();
        }
    }
    return model.separateOutputs();
}

void NativeFunctionTable::kits(const juce::Array<juce::var>& arguments, NativeFunctionCompletion completion)
{
    // Every command except "view" and "export" counts as changing the kit, so a new read-only
    // command has to be added to this test.
    bool changesKit = false;
    if (!arguments.isEmpty())
    {
        const juce::String command = arguments.getReference(0).toString();
        changesKit = command != "view" && command != "export";
    }
    // The callback keeps a pointer to the table and owns the completion, so it may run after this
    // method has returned.
    model.runKits(arguments,
                  [this, changesKit, completion = std::move(completion)](juce::var result)
                  {
                      ticker.forgetKitText();
                      // A result without "ok" reads as false, so a failed command is not reported
                      // as a state change.
                      if (changesKit && static_cast<bool>(result["ok"]))
                          model.notifyNonParameterStateChanged();
                      completion(result);
                  });
}

juce::var NativeFunctionTable::dragMidi()
{
    const juce::String path = model.writeDragMidi();
    // The path is tested for being absolute first, because juce::File expects a full path. The
    // page gets false if the file is missing or the host cannot drag.
    if (!juce::File::isAbsolutePath(path) || !juce::File(path).existsAsFile() || !host.dragFile)
        return false;
    return host.dragFile(path);
}
} // namespace panel
