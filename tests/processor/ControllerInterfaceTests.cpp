// The controller and kit interfaces the panel and the content services use.
#include "processor/ParameterLayout.h"
#include "processor/PluginState.h"
#include "tests/processor/StateFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
// Records what a host would see: parameter changes and gesture begins and ends, in order.
class HostRecorder final : public juce::AudioProcessorListener
{
public:
    enum class Kind
    {
        begin,
        change,
        end
    };
    struct Event
    {
        Kind kind;
        int index;
    };

    // The value is dropped because the tests look only at which parameter an event names and at
    // the order of events. Values are read from the processor with plainValue instead.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        events.push_back({Kind::change, index});
    }
    // Pure virtual in the JUCE listener, so it has to be overridden. As it records nothing, an
    // empty `events` says nothing about such general change notices.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({Kind::begin, index});
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({Kind::end, index});
    }

    // Filters by index and keeps call order, so one parameter's begin, change and end can be
    // compared as a whole even when events of other parameters lie between them. An index without
    // events gives an empty vector.
    std::vector<Kind> kindsFor(int index) const
    {
        std::vector<Kind> kinds;
        for (const Event& event : events)
            if (event.index == index)
                kinds.push_back(event.kind);
        return kinds;
    }

    std::vector<Event> events;
};

// The index is the number the listener callbacks receive, so it can be matched with Event::index.
// The id must exist: getParameter returns null for an unknown one and the result is dereferenced
// at once.
int parameterIndex(VexilProcessor& processor, const juce::String& id)
{
    return processor.parameters.getParameter(id)->getParameterIndex();
}

// As a std::vector, a whole id list can be compared with a braced list in one check, order and
// length included.
std::vector<juce::String> toVector(const juce::StringArray& ids)
{
    return {ids.begin(), ids.end()};
}
} // namespace

TEST(ControllerInterface, ApplyStateXmlSetsEachParameterInsideAGestureAndKeepsTheTransportRunning)
{
    VexilProcessor source;
    // The four values are set after scramble so that its random values cannot disturb them.
    // bd_tune, mute_ch and fill_every must differ from what a fresh processor holds, or no change
    // event would come. mute_sd is set to 0, which a fresh processor already holds, to test the
    // case without events.
    scramble(source, 41);
    setPlainValue(source, "bd_tune", 3.0f);
    setPlainValue(source, "mute_ch", 1.0f);
    setPlainValue(source, "mute_sd", 0.0f);
    setPlainValue(source, "fill_every", 4.0f);
    const auto preset = source.createStateXml();

    VexilProcessor processor;
    // The transport runs and one fill press is counted before the snapshot, so `before` holds
    // values that a reset by applyStateXml would visibly alter.
    processor.startTransport();
    processor.pressFill();
    const Pattern before = processor.snapshotPattern();
    // A preset carries neither of these two settings, so both must read the same after it is
    // applied.
    processor.uiW = 700;
    processor.separateOutputs = true;
    HostRecorder host;
    // The recorder listens only around applyStateXml, so events from startTransport and pressFill
    // cannot mix in. It must be removed again because it is destroyed before the processor, which
    // would otherwise keep a dangling pointer.
    processor.addListener(&host);
    ASSERT_TRUE(processor.applyStateXml(*preset));
    processor.removeListener(&host);

    const Pattern after = processor.snapshotPattern();
    EXPECT_TRUE(after.playing);
    // setPattern stops the transport and raises restartGen by one, and startTransport on a stopped
    // transport raises it too. An unchanged count therefore shows that the preset came in without
    // a stop and restart.
    EXPECT_EQ(after.restartGen, before.restartGen);
    EXPECT_EQ(after.fillPresses, before.fillPresses);
    expectSamePatternContent(source.snapshotPattern(), after);
    EXPECT_EQ(processor.uiW.load(), 700);
    EXPECT_TRUE(processor.separateOutputs.load());

    using Kind = HostRecorder::Kind;
    const std::vector<Kind> changedInsideAGesture {Kind::begin, Kind::change, Kind::end};
    EXPECT_EQ(host.kindsFor(parameterIndex(processor, "bd_tune")), changedInsideAGesture);
    EXPECT_EQ(host.kindsFor(parameterIndex(processor, "mute_ch")), changedInsideAGesture);
    EXPECT_EQ(host.kindsFor(parameterIndex(processor, "fill_every")), changedInsideAGesture);
    // A mute that does not change is not touched.
    EXPECT_TRUE(host.kindsFor(parameterIndex(processor, "mute_sd")).empty());
    EXPECT_TRUE(host.kindsFor(parameterIndex(processor, "fill")).empty());

    for (auto* parameter : source.getParameters())
    {
        // The cast result is used unchecked. It relies on the whole layout consisting of ranged
        // parameters, which ParameterIdTests.cpp asserts.
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        // The preset does not touch fill, as the empty event list above shows, so its two values
        // need not agree.
        if (ranged->getParameterID() == "fill")
            continue;
        const juce::String id = ranged->getParameterID();
        EXPECT_EQ(plainValue(source, id), plainValue(processor, id)) << id;
        // These parameters get a begin and an end even if the value stays the same, so two events
        // are the minimum and the change between them is optional. A processor-only parameter that
        // keeps its value gets no event at all, like mute_sd above.
        if (!isProcessorOnlyParameter(ranged->getParameterID()))
        {
            const auto kinds = host.kindsFor(parameterIndex(processor, ranged->getParameterID()));
            // Must be an ASSERT: front and back on an empty vector are undefined.
            ASSERT_GE(kinds.size(), 2u) << ranged->getParameterID();
            EXPECT_EQ(kinds.front(), Kind::begin);
            EXPECT_EQ(kinds.back(), Kind::end);
        }
    }
}

TEST(ControllerInterface, ApplyStateXmlRefusesABadPresetAndChangesNothing)
{
    VexilProcessor source;
    auto preset = source.createStateXml();
    // 400 is above the limit of 300 that normalisePattern holds bpm to. In a document such a value
    // is not corrected but makes the whole preset fail.
    preset->getChildByName("SEQUENCER")->setAttribute("bpm", 400);

    VexilProcessor processor;
    // Scrambled values and a running transport make the processor differ from the preset, so even
    // a partly applied preset would alter the saved bytes.
    scramble(processor, 42);
    processor.startTransport();
    const juce::MemoryBlock before = saveState(processor);
    HostRecorder host;
    processor.addListener(&host);
    EXPECT_FALSE(processor.applyStateXml(*preset));
    processor.removeListener(&host);
    // Not even a gesture begin may appear, so the refusal has to be decided before the first
    // parameter is touched.
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(before == saveState(processor));
}

TEST(ControllerInterface, PresetStateHasNoPanelOutputOrKitFields)
{
    VexilProcessor source;
    auto document = savedDocument(source);
    // The fields are put into the live state by loading a document that has them, so their absence
    // from the preset shows that createStateXml leaves them out.
    for (const char* attribute : {"view", "kitSource", "kitName", "kitEdited", "kitRef", "melodicToms"})
        document->setAttribute(attribute, "x");
    VexilProcessor processor;
    loadDocument(processor, *document);
    processor.uiW = 640;
    processor.uiH = 480;
    processor.midiOut = true;

    const auto preset = processor.createStateXml();
    EXPECT_EQ(preset->getNumAttributes(), 1);
    EXPECT_EQ(preset->getStringAttribute("version"), "2");
    // 95 parameters at indices 0 to 94, then SEQUENCER at index 95.
    EXPECT_EQ(preset->getNumChildElements(), 96);
    EXPECT_EQ(preset->getChildElement(95)->getTagName(), "SEQUENCER");
    // getChildByName returns the first match. That it is also the last child rules out a second
    // SEQUENCER further up.
    EXPECT_EQ(preset->getChildByName("SEQUENCER"), preset->getChildElement(95));
    // Saving the preset did not strip the live state.
    EXPECT_EQ(processor.parameters.state.getProperty("view").toString(), "x");
}

TEST(ControllerInterface, VoiceTexts)
{
    VexilProcessor processor;
    // The position in these tables is the voice index, and the same number picks the pattern lane
    // and the mute bit: oh is voice 5, and its mute is bit 5.
    const char* codes[] = {"bd", "sd", "lt", "ht", "ch", "oh", "cy", "cp"};
    const char* names[] = {"Bass Drum",  "Snare Drum", "Low Tom", "Hi Tom",
                           "Closed Hat", "Open Hat",   "Cymbal",  "Hand Clap"};
    EXPECT_EQ(processor.numVoices(), 8);
    for (int v = 0; v < 8; ++v)
    {
        EXPECT_EQ(processor.voiceCode(v), codes[v]);
        EXPECT_EQ(processor.voiceName(v), names[v]);
    }
    // One below the first voice, one past the last, and far outside: an invalid index has to give
    // empty results instead of reading beyond a table.
    for (const int outside : {-1, 8, 1000})
    {
        EXPECT_EQ(processor.voiceCode(outside), "");
        EXPECT_EQ(processor.voiceName(outside), "");
        EXPECT_TRUE(processor.voiceParameterIds(outside).isEmpty());
    }
}

TEST(ControllerInterface, VoiceParameterIdsFollowParameterOrder)
{
    VexilProcessor processor;
    EXPECT_EQ(toVector(processor.voiceParameterIds(0)),
              (std::vector<juce::String> {"bd_tune", "bd_decay", "bd_attack", "bd_drive", "bd_dist_type",
                                          "bd_level", "bd_rev", "bd_dly", "bd_pan"}));
    // bd_decay stands second in its list, but sd_decay comes ninth, after sd_dly. The order is
    // taken from the parameter layout, so code must not assume that the same position means the
    // same control for two voices.
    const juce::StringArray snare = processor.voiceParameterIds(1);
    ASSERT_EQ(snare.size(), 10);
    EXPECT_EQ(snare[7], "sd_dly");
    EXPECT_EQ(snare[8], "sd_decay");
    EXPECT_EQ(toVector(processor.voiceParameterIds(3)),
              (std::vector<juce::String> {"ht_tune", "ht_decay", "ht_drive", "ht_dist_type", "ht_level",
                                          "ht_rev", "ht_dly", "ht_pan"}));
    // hh_choke is a kit parameter, as the factory kits override it, but it belongs to no single
    // voice's list.
    for (int v = 0; v < 8; ++v)
        EXPECT_FALSE(processor.voiceParameterIds(v).contains("hh_choke"));
}

TEST(ControllerInterface, KitParametersAreTheEngineParametersWithoutTheNoteMap)
{
    VexilProcessor processor;
    const juce::StringArray ids = processor.kitParameterIds();
    // One fewer than the 85 parameters that parseState leaves in its tree; the difference is
    // note_map.
    EXPECT_EQ(ids.size(), 84);
    EXPECT_FALSE(ids.contains("note_map"));
    EXPECT_EQ(ids[0], "bd_tune");
    EXPECT_EQ(ids[83], "dly_pp");
    for (const auto& id : ids)
        EXPECT_FALSE(isProcessorOnlyParameter(id)) << id;
    // Both interfaces hand out the processor itself, not a copy, so a change made through either
    // reaches the live plugin.
    EXPECT_EQ(processor.kitProcessor(), &processor);
    EXPECT_EQ(processor.controllerProcessor(), &processor);
}

TEST(ControllerInterface, FactoryKitsOverrideOnlyKitParametersWithinTheirRanges)
{
    VexilProcessor processor;
    ASSERT_EQ(processor.numFactoryKits(), 5);
    const char* names[] = {"Silver Box", "Acid Party", "Toy Box", "Tight Electro", "Crushed"};
    // A kit lists only what it overrides. Silver Box overrides nothing, so its map is as empty as
    // that of an invalid index, and only the name tells the two apart.
    const int overrideCounts[] = {0, 30, 34, 23, 24};
    const juce::StringArray kitIds = processor.kitParameterIds();
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(processor.factoryKitName(k), names[k]);
        const KitValues overrides = processor.factoryKitOverrides(k);
        EXPECT_EQ(static_cast<int>(overrides.size()), overrideCounts[k]) << names[k];
        for (const auto& [id, value] : overrides)
        {
            // An ASSERT, because the next line dereferences getParameter for the same id.
            ASSERT_TRUE(kitIds.contains(id)) << names[k] << " " << id;
            // The range is in plain units, like the override values, not in the host's 0 to 1.
            const auto& range = processor.parameters.getParameter(id)->getNormalisableRange();
            EXPECT_GE(value, range.start) << id;
            EXPECT_LE(value, range.end) << id;
        }
    }
    EXPECT_EQ(processor.factoryKitOverrides(1).at("bd_tune"), 34.0);
    EXPECT_EQ(processor.factoryKitOverrides(3).at("hh_choke"), 2.0);
    EXPECT_EQ(processor.factoryKitOverrides(4).at("master_dist"), 7.0);
    for (const int outside : {-1, 5})
    {
        EXPECT_EQ(processor.factoryKitName(outside), "");
        EXPECT_TRUE(processor.factoryKitOverrides(outside).empty());
    }
}

TEST(ControllerInterface, PatternSnapshotIsTheExportForm)
{
    VexilProcessor processor;
    processor.changePattern(
        [](Pattern& p)
        {
            // Lanes 0 to 5 take rates 0 to 5, which covers the whole range normalisePattern
            // allows.
            for (int v = 0; v < 6; ++v)
                p.rate[v] = v;
            // Bit 0 is the first step. Steps 0 to 2 are on and step 2 is accented, which the
            // snapshot merges into one number per step: 0 off, 1 on, 2 accented, hence 1, 1, 2, 0
            // below.
            p.steps[2] = 0b0111;
            p.accents[2] = 0b0100;
            p.velocity[2][1] = 42;
            p.length[2] = 12;
            p.bpm = 133.0;
            p.swing = 0.6;
        });
    const PatternSnapshot snapshot = processor.patternSnapshot();
    EXPECT_EQ(snapshot.capacity, 64);
    EXPECT_EQ(snapshot.bpm, 133.0);
    EXPECT_EQ(snapshot.swing, 0.6);

    const LaneSnapshot& lane = snapshot.lanes[2];
    EXPECT_EQ(lane.length, 12);
    EXPECT_EQ((std::vector<int> {lane.steps[0], lane.steps[1], lane.steps[2], lane.steps[3]}),
              (std::vector<int> {1, 1, 2, 0}));
    EXPECT_EQ(lane.velocities[1], 42);
    EXPECT_EQ(lane.velocities[0], 110);

    // Indexed by rate, as lane v has rate v. Only the rates of 1/2, 1/4 and 1/8 beat are swung;
    // the whole beat and the triplet lengths 1/3 and 1/6 stay straight.
    const double stepBeats[] = {1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0, 1.0 / 6.0, 1.0 / 8.0};
    const bool swung[] = {false, true, false, true, false, true};
    for (int v = 0; v < 6; ++v)
    {
        EXPECT_DOUBLE_EQ(snapshot.lanes[static_cast<size_t>(v)].stepBeats, stepBeats[v]) << v;
        EXPECT_EQ(snapshot.lanes[static_cast<size_t>(v)].swung, swung[v]) << v;
    }
}

TEST(ControllerInterface, HostTempoAndNoteMaps)
{
    VexilProcessor processor;
    processor.setRateAndBufferSizeDetails(44100.0, 256);
    processor.prepareToPlay(44100.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // One block has to run before hostTempo means anything, since JUCE lets a processor query its
    // play head only inside processBlock.
    processor.processBlock(buffer, midi);
    // A bare processor has no play head, so no host tempo.
    EXPECT_FALSE(processor.hostTempo().valid);

    EXPECT_FALSE(processor.usesGmNoteMap());
    setPlainValue(processor, "note_map", 1.0f);
    EXPECT_TRUE(processor.usesGmNoteMap());

    EXPECT_EQ(processor.noteForLane(0, false), 36);
    EXPECT_EQ(processor.noteForLane(2, true), 41);
    // A lane outside 0 to 7 and a note without a lane both give -1, so a caller must check for it
    // before using the result as an index or a note.
    EXPECT_EQ(processor.noteForLane(8, false), -1);
    EXPECT_EQ(processor.noteForLane(-1, true), -1);
    EXPECT_EQ(processor.laneForNote(43, false), 7);
    EXPECT_EQ(processor.laneForNote(38, true), 1);
    EXPECT_EQ(processor.laneForNote(60, true), -1);
}

TEST(ControllerInterface, LoopRendererPlaysACopyOfThePatternAtTheAskedTempo)
{
    VexilProcessor processor;
    scramble(processor, 51);
    // The live processor gets the opposite of what the renderer needs in three settings, so the
    // checks below fail if the renderer merely copies them.
    processor.setSequencerEnabled(false);
    processor.separateOutputs = true;
    processor.midiOut = true;
    const juce::MemoryBlock liveBefore = saveState(processor);

    const auto renderer = processor.createLoopRenderer(97.5);
    // A borrowed pointer: `renderer` keeps ownership, so `loop` is valid only as long as it lives.
    auto* loop = dynamic_cast<VexilProcessor*>(renderer.get());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->wrapperType, juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_FALSE(loop->separateOutputs.load());
    EXPECT_FALSE(loop->midiOut.load());

    const Pattern played = loop->snapshotPattern();
    EXPECT_TRUE(played.playing);
    EXPECT_TRUE(played.enabled);
    EXPECT_EQ(played.bpm, 97.5);
    // Only tempo and the enabled flag may differ from the live pattern; replacing just these two
    // makes the comparison cover the rest.
    Pattern expected = processor.snapshotPattern();
    expected.bpm = 97.5;
    expected.enabled = true;
    expectSamePatternContent(expected, played);
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (const juce::String id = ranged->getParameterID(); id != "fill")
        {
            EXPECT_EQ(plainValue(processor, id), plainValue(*loop, id)) << id;
        }
    }
    // Creating the renderer must only read the live processor, so its saved bytes are the same as
    // before.
    EXPECT_TRUE(liveBefore == saveState(processor));

    processor.stopLoopRenderer(loop);
    EXPECT_FALSE(loop->snapshotPattern().playing);
    // Null has to be accepted; the check is that the call returns.
    processor.stopLoopRenderer(nullptr);
}
