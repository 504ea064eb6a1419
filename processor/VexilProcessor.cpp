#include "processor/VexilProcessor.h"

#include "content/KitFiles.h"
#include "content/MidiExport.h"
#include "content/SafeFileWrite.h"
#include "panel/VexilEditor.h"
#include "processor/FactoryKits.h"
#include "processor/NoteMap.h"
#include "processor/ParameterLayout.h"
#include "processor/PluginState.h"
#include "processor/Voices.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace
{
constexpr int kMaxOutputBuses = 1 + kVoiceCount;
constexpr int kAuditionLevel = 110;
constexpr int kAllSoundOffController = 120;

bool runsAsStandalone()
{
    return juce::PluginHostType::jucePlugInClientCurrentWrapperType
           == juce::AudioProcessor::wrapperType_Standalone;
}

bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

// Parameter values reach the engine as integers rounded half to even.
void sendInteger(DrumEngine& engine, const char* id, float value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(std::nearbyint(value)));
    engineSetParam(engine, id, text);
}
} // namespace

juce::AudioProcessor::BusesProperties VexilProcessor::makeBusesProperties()
{
    auto buses = BusesProperties().withOutput("Main", juce::AudioChannelSet::stereo(), true);
    // A standalone application has one device output; hosts get a stereo bus per voice on request.
    if (!runsAsStandalone())
        for (const char* name : kVoiceBusNames)
            buses = buses.withOutput(name, juce::AudioChannelSet::stereo(), false);
    return buses;
}

VexilProcessor::VexilProcessor() :
    juce::AudioProcessor(makeBusesProperties()),
    parameters(*this, nullptr, "VexilState", createParameterLayout())
{
    normalisePattern(editPattern);
    audioPattern = editPattern;
    {
        const std::lock_guard lock(patternLock);
        publishedPattern.publish(editPattern);
    }

    uiScale = 1.0f;
    for (auto& step : laneStep)
        step = -1;

    engine = std::make_unique<DrumEngine>();
    engineInit(*engine, static_cast<float>(EngineRenderer::kEngineRate));
    sampleRate = EngineRenderer::kEngineRate;
    supportsSeparateOutputs = !runsAsStandalone();

    bindParameters();
    kitLibrary = std::make_unique<KitLibrary>(*this, findKitsFolder());
}

VexilProcessor::~VexilProcessor()
{
    if (dragFolder != juce::File() && dragFolder.isDirectory())
        dragFolder.deleteRecursively();
}

void VexilProcessor::bindParameters()
{
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        if (withId == nullptr)
            continue;
        const juce::String id = withId->paramID;
        std::atomic<float>* value = parameters.getRawParameterValue(id);
        if (id == "note_map")
            noteMapParam = value;
        if (id == "fill")
            fillParam = value;
        else if (id == "fill_every")
            fillEveryParam = value;
        else if (id.startsWith("mute_"))
        {
            for (int v = 0; v < kVoiceCount; ++v)
                if (id.substring(5) == kVoicePrefixes[v])
                    muteParams[static_cast<size_t>(v)] = value;
        }
        else
            bindings.push_back({id.toStdString(), value, value->load()});
    }
}

//======================================================================================================
const juce::String VexilProcessor::getName() const
{
    return "Vexil";
}

void VexilProcessor::prepareToPlay(double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : EngineRenderer::kEngineRate;
    reset();
    prepared = true;
    // The interpolating converter delays the engine by up to one device sample per engine frame.
    setLatencySamples(sampleRate == EngineRenderer::kEngineRate
                          ? 0
                          : static_cast<int>(std::ceil(sampleRate / EngineRenderer::kEngineRate)));
}

void VexilProcessor::releaseResources()
{
}

void VexilProcessor::reset()
{
    engineReset(*engine);
    for (EngineParamBinding& binding : bindings)
    {
        const float value = binding.value->load();
        sendInteger(*engine, binding.id.c_str(), value);
        binding.lastSent = value;
    }
    sentMuteMask = -1;
    sentDelayBpm = 0.0f;
    renderer.prepare(sampleRate);
    pendingTriggers = 0;
    restartClocks(sequencer, laneStep);
}

void VexilProcessor::forwardChangedParameters()
{
    for (EngineParamBinding& binding : bindings)
    {
        const float value = binding.value->load();
        if (!(value == binding.lastSent))
        {
            sendInteger(*engine, binding.id.c_str(), value);
            binding.lastSent = value;
        }
    }
}

void VexilProcessor::readHostTransport(bool& playing, double& positionQuarters)
{
    bool hasTransport = false;
    double bpm = 0.0;
    playing = false;
    positionQuarters = std::numeric_limits<double>::quiet_NaN();

    if (wrapperType != wrapperType_Standalone)
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
            {
                hasTransport = true;
                if (const auto hostTempo = position->getBpm();
                    hostTempo && std::isfinite(*hostTempo) && *hostTempo > 0.0)
                    bpm = *hostTempo;
                if (const auto quarters = position->getPpqPosition(); quarters && std::isfinite(*quarters))
                    positionQuarters = *quarters;
                playing = position->getIsPlaying();
            }

    hostTransport = hasTransport;
    hostBpm = bpm;
}

void VexilProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    buffer.clear();
    if (!prepared || c == 0)
    {
        midi.clear();
        return;
    }

    forwardChangedParameters();

    bool hostPlaying = false;
    double hostPosition = 0.0;
    readHostTransport(hostPlaying, hostPosition);
    const bool withHost = hostTransport.load();

    readFillInputs();
    publishedPattern.read(audioPattern);

    const double tempo = hostBpm.load();
    effectiveBpm = (std::isfinite(tempo) && tempo > 0.0) ? tempo
                   : renderTempo > 0.0                   ? renderTempo
                                                         : audioPattern.bpm;
    sequencerRuns = audioPattern.enabled && (withHost ? hostPlaying : audioPattern.playing);
    transportPlaying = sequencerRuns;

    const SequencerTiming timing {sampleRate, effectiveBpm, sequencerRuns, withHost, hostPosition};
    realignSequencer(sequencer, audioPattern, timing, laneStep, fillState);

    if (const float bpm = static_cast<float>(effectiveBpm); bpm != sentDelayBpm)
    {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text - 1, bpm, std::chars_format::fixed, 6);
        *result.ptr = '\0';
        engineSetParam(*engine, "dly_bpm", text);
        sentDelayBpm = bpm;
    }

    uint32_t mask = 0;
    for (int v = 0; v < kVoiceCount; ++v)
        if (muteParams[static_cast<size_t>(v)]->load() >= 0.5f)
            mask |= 1u << v;
    if (audioPattern.solos != 0)
        mask |= ~static_cast<uint32_t>(audioPattern.solos);
    muteMask = mask & 0xffu;
    if (static_cast<int32_t>(muteMask) != sentMuteMask)
    {
        engineSetMuteMask(*engine, static_cast<int32_t>(muteMask));
        sentMuteMask = static_cast<int32_t>(muteMask);
    }

    const uint32_t auditions = pendingTriggers.exchange(0);
    for (int v = 0; v < kVoiceCount; ++v)
        if ((auditions & (1u << v)) != 0)
            triggerVoice(v, kAuditionLevel, 1.0f);

    outLeft = buffer.getWritePointer(0);
    outRight = (getMainBusNumOutputChannels() >= 2 && c >= 2) ? buffer.getWritePointer(1) : nullptr;
    separateMask = 0;
    separateOut.fill(nullptr);
    if (separateOutputs.load())
    {
        for (int b = 1; b <= kVoiceCount && b < getBusCount(false); ++b)
        {
            const auto* bus = getBus(false, b);
            if (bus == nullptr || !bus->isEnabled() || bus->getNumberOfChannels() < 1)
                continue;
            const int index = getChannelIndexInProcessBlockBuffer(false, b, 0);
            if (index > 0 && index < c)
            {
                separateOut[static_cast<size_t>(b - 1)] = buffer.getWritePointer(index);
                separateMask |= 1u << (b - 1);
            }
        }
    }

    int position = 0;
    for (const auto event : midi)
    {
        const int eventPosition = std::max(position, std::min(event.samplePosition, n));
        renderSpan(position, eventPosition - position);
        position = eventPosition;
        if (event.numBytes > 3 || event.numBytes < 1)
            continue;
        const uint8_t status = event.data[0] & 0xf0;
        if (status == 0x90 && event.numBytes == 3 && event.data[2] > 0)
        {
            const int voice = laneForNote(event.data[1], gmNoteMap());
            if (voice >= 0)
                triggerVoice(voice, event.data[2], 1.0f);
        }
        else if (status == 0xb0 && event.numBytes >= 2 && event.data[1] == kAllSoundOffController)
        {
            reset();
            engineSetMuteMask(*engine, static_cast<int32_t>(muteMask));
        }
    }
    renderSpan(position, n - position);

    for (int v = 0; v < kVoiceCount; ++v)
    {
        if (separateOut[static_cast<size_t>(v)] == nullptr)
            continue;
        const auto* bus = getBus(false, v + 1);
        const int index = getChannelIndexInProcessBlockBuffer(false, v + 1, 0);
        for (int k = index + 1; k < index + bus->getNumberOfChannels() && k < c; ++k)
            buffer.copyFrom(k, 0, buffer, index, 0, n);
    }

    float peak = buffer.getMagnitude(0, 0, n);
    if (outRight != nullptr)
        peak = std::max(peak, buffer.getMagnitude(1, 0, n));
    float stored = peakLevel.load();
    while (peak > stored && !peakLevel.compare_exchange_weak(stored, peak))
    {
    }

    midi.clear();
}

void VexilProcessor::readFillInputs()
{
    sequencer.fillEveryBars = fillEveryBarsForChoice(static_cast<int>(std::lroundf(fillEveryParam->load())));
    const bool fillOn = fillParam->load() >= 0.5f;
    if (fillOn && !previousFillOn)
        ++sequencer.paramPresses;
    previousFillOn = fillOn;
}

void VexilProcessor::triggerVoice(int voice, int level, float gain)
{
    if ((muteMask & (1u << voice)) != 0)
        return;
    engineTrigger(*engine, voice, level, gain);
    hitBits.fetch_or(1u << voice);
}

bool VexilProcessor::gmNoteMap() const
{
    return noteMapParam != nullptr && noteMapParam->load() >= 0.5f;
}

void VexilProcessor::renderSpan(int start, int count)
{
    while (count > 0)
    {
        int stretch = count;
        if (sequencerRuns)
        {
            DueSteps due;
            fireDueSteps(sequencer, audioPattern, laneStep, due);
            for (int i = 0; i < due.count; ++i)
            {
                const StepTrigger& trigger = due.triggers[static_cast<size_t>(i)];
                triggerVoice(trigger.voice, trigger.level, trigger.gain);
            }
            stretch = samplesUntilNextStep(sequencer, count);
        }
        renderEngine(start, stretch, outLeft + start, outRight != nullptr ? outRight + start : nullptr);
        if (sequencerRuns)
            advanceClocks(sequencer, stretch);
        start += stretch;
        count -= stretch;
    }
}

void VexilProcessor::renderEngine(int start, int count, float* left, float* right)
{
    std::array<float*, kVoiceCount> separate {};
    auto positionSeparate = [&](int offset)
    {
        for (int v = 0; v < kVoiceCount; ++v)
            separate[static_cast<size_t>(v)] = separateOut[static_cast<size_t>(v)] != nullptr
                                                   ? separateOut[static_cast<size_t>(v)] + offset
                                                   : nullptr;
    };

    if (right != nullptr)
    {
        positionSeparate(start);
        renderer.render(*engine, count, left, right, separate.data(), separateMask);
        return;
    }

    // Mono output: render with a scratch right channel and keep the mean of both sides.
    constexpr int kPiece = static_cast<int>(std::size(decltype(scratch) {}));
    for (int done = 0; done < count;)
    {
        const int piece = std::min(kPiece, count - done);
        positionSeparate(start + done);
        renderer.render(*engine, piece, left + done, scratch, separate.data(), separateMask);
        for (int i = 0; i < piece; ++i)
            left[done + i] = 0.5f * (left[done + i] + scratch[i]);
        done += piece;
    }
}

//======================================================================================================
bool VexilProcessor::canAddBus(bool isInput) const
{
    return !isInput && supportsSeparateOutputs && getBusCount(false) < kMaxOutputBuses;
}

bool VexilProcessor::canRemoveBus(bool isInput) const
{
    return !isInput && supportsSeparateOutputs && getBusCount(false) > 1;
}

double VexilProcessor::getTailLengthSeconds() const
{
    return 20.0;
}

bool VexilProcessor::acceptsMidi() const
{
    return true;
}

bool VexilProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* VexilProcessor::createEditor()
{
    return new VexilEditor(*this);
}

bool VexilProcessor::hasEditor() const
{
    return true;
}

int VexilProcessor::getNumPrograms()
{
    return 1;
}

int VexilProcessor::getCurrentProgram()
{
    return 0;
}

void VexilProcessor::setCurrentProgram(int)
{
}

const juce::String VexilProcessor::getProgramName(int)
{
    return "Default";
}

void VexilProcessor::changeProgramName(int, const juce::String&)
{
}

void VexilProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::ValueTree state = stateWithSequencer();
    state.setProperty("version", kStateVersion, nullptr);
    state.setProperty("uiScale", static_cast<double>(uiScale.load()), nullptr);
    if (const int width = uiW.load(); width > 0)
    {
        state.setProperty("uiW", width, nullptr);
        state.setProperty("uiH", uiH.load(), nullptr);
    }
    else
    {
        // A size kept from an earlier load would otherwise outlive the panel's reset to no size.
        state.removeProperty("uiW", nullptr);
        state.removeProperty("uiH", nullptr);
    }
    state.setProperty("separateOutputs", separateOutputs.load() ? 1 : 0, nullptr);
    state.setProperty("midiOut", midiOut.load() ? 1 : 0, nullptr);
    kitLibrary->writeKitState(state);

    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void VexilProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto document = readStateBinary(data, sizeInBytes);
    juce::ValueTree paramTree;
    Pattern pattern;
    if (document == nullptr || !parseState(*document, *this, paramTree, pattern))
        return;

    setPattern(pattern);

    const double scale = document->getDoubleAttribute("uiScale", 1.0);
    uiScale = static_cast<float>(std::isfinite(scale) ? juce::jlimit(0.5, 2.0, scale) : 1.0);
    uiW = juce::jlimit(0, 8192, document->getIntAttribute("uiW", 0));
    uiH = juce::jlimit(0, 8192, document->getIntAttribute("uiH", 0));
    separateOutputs = document->getIntAttribute("separateOutputs") == 1;
    midiOut = document->getIntAttribute("midiOut") == 1;

    // The mutes, "fill" and "fill_every" take their loaded values with the rest of the tree: mutes and
    // period from the sequencer, "fill" never restored.
    restoreProcessorOnlyElements(paramTree, *document, pattern, *this);
    parameters.replaceState(paramTree);

    kitLibrary->readKitState(*document);
}

bool VexilProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainInputChannels() != 0 || layouts.outputBuses.isEmpty())
        return false;
    const int maxBuses = supportsSeparateOutputs ? kMaxOutputBuses : 1;
    if (layouts.outputBuses.size() > maxBuses || !isMonoOrStereo(layouts.outputBuses[0]))
        return false;
    for (int b = 1; b < layouts.outputBuses.size(); ++b)
        if (!isMonoOrStereo(layouts.outputBuses[b]) && !layouts.outputBuses[b].isDisabled())
            return false;
    return true;
}

bool VexilProcessor::canApplyBusCountChange(bool isInput, bool isAddingBuses, BusProperties& outProperties)
{
    if (isInput || !supportsSeparateOutputs)
        return false;
    const int busCount = getBusCount(false);
    if (!isAddingBuses)
        return busCount > 1;
    if (busCount >= kMaxOutputBuses)
        return false;
    outProperties.busName = kVoiceBusNames[static_cast<size_t>(busCount - 1)];
    outProperties.defaultLayout = juce::AudioChannelSet::stereo();
    outProperties.isActivatedByDefault = true;
    return true;
}

//======================================================================================================
void VexilProcessor::setPattern(Pattern pattern)
{
    changePattern(
        [&pattern](Pattern& current)
        {
            pattern.playing = false;
            pattern.restartGen = current.restartGen + 1;
            pattern.fillPresses = current.fillPresses;
            current = pattern;
        });
}

void VexilProcessor::startTransport()
{
    changePattern(
        [](Pattern& p)
        {
            if (!p.playing)
            {
                p.playing = true;
                ++p.restartGen;
            }
        });
}

void VexilProcessor::stopTransport()
{
    changePattern(
        [](Pattern& p)
        {
            p.playing = false;
            ++p.restartGen;
        });
}

Pattern VexilProcessor::snapshotPattern()
{
    const std::lock_guard lock(patternLock);
    return editPattern;
}

void VexilProcessor::setSolos(uint32_t mask)
{
    changePattern([mask](Pattern& p) { p.solos = static_cast<uint16_t>(mask & 0xffu); });
}

void VexilProcessor::setTempo(double bpm)
{
    changePattern([bpm](Pattern& p) { p.bpm = bpm; });
}

void VexilProcessor::setSwing(double swing)
{
    changePattern([swing](Pattern& p) { p.swing = swing; });
}

void VexilProcessor::setAccentAmount(double amount)
{
    changePattern([amount](Pattern& p) { p.accentAmount = amount; });
}

void VexilProcessor::setSequencerEnabled(bool enabled)
{
    changePattern([enabled](Pattern& p) { p.enabled = enabled; });
}

void VexilProcessor::pressFill()
{
    changePattern([](Pattern& p) { ++p.fillPresses; });
}

void VexilProcessor::setMuteMask(uint32_t mask)
{
    for (int v = 0; v < kVoiceCount; ++v)
    {
        auto* parameter = parameters.getParameter(juce::String("mute_") + kVoicePrefixes[v]);
        const bool wanted = (mask & (1u << v)) != 0;
        if ((parameter->getValue() >= 0.5f) == wanted)
            continue;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(wanted ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    }
}

void VexilProcessor::setFillEvery(int bars, bool gesture)
{
    auto* parameter = parameters.getParameter("fill_every");
    const float normalised = parameter->convertTo0to1(static_cast<float>(fillEveryChoiceForBars(bars)));
    if (gesture)
        parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    if (gesture)
        parameter->endChangeGesture();
}

juce::String VexilProcessor::writeDragMidi()
{
    // One private folder per processor, emptied before each drag so the previous drag's file goes.
    if (dragFolder == juce::File())
    {
        const juce::String suffix = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
        dragFolder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("Tarnwick Vexil " + suffix);
    }
    dragFolder.deleteRecursively();
    if (!dragFolder.createDirectory())
        return {};

    const PatternSnapshot snapshot = patternSnapshot();
    const bool gm = gmNoteMap();
    const juce::MemoryBlock data =
        writePatternMidi(snapshot, [gm](int lane) { return ::noteForLane(lane, gm); });

    // A host tempo can be anything; the name only needs a readable whole number.
    const double bpm = std::isfinite(snapshot.bpm) ? std::clamp(snapshot.bpm, 0.0, 1.0e6) : 0.0;
    const auto roundedBpm = static_cast<juce::int64>(std::nearbyint(bpm));
    const juce::File file = dragFolder.getChildFile("Vexil pattern " + juce::String(roundedBpm) + " BPM.mid");
    if (!writeDataAtomically(file, data))
        return {};
    return file.getFullPathName();
}

//======================================================================================================
void VexilProcessor::auditionVoice(int voice)
{
    if (voice >= 0 && voice < kVoiceCount)
        pendingTriggers.fetch_or(1u << voice);
}

uint32_t VexilProcessor::takeHitBits()
{
    return hitBits.exchange(0);
}

float VexilProcessor::takePeakLevel()
{
    return peakLevel.exchange(0.0f);
}

int VexilProcessor::currentLaneStep(int clock) const
{
    return (clock >= 0 && clock < kClockCount) ? laneStep[static_cast<size_t>(clock)].load() : -1;
}

uint32_t VexilProcessor::currentFillState() const
{
    return fillState.load();
}

bool VexilProcessor::isTransportPlaying() const
{
    return transportPlaying.load();
}

bool VexilProcessor::isHostTransport() const
{
    return hostTransport.load();
}

double VexilProcessor::currentHostBpm() const
{
    return hostBpm.load();
}

//======================================================================================================
Pattern VexilProcessor::patternForExchange()
{
    Pattern pattern = snapshotPattern();
    pattern.mutes = 0;
    for (int v = 0; v < kVoiceCount; ++v)
        if (muteParams[static_cast<size_t>(v)]->load() >= 0.5f)
            pattern.mutes |= static_cast<uint16_t>(1u << v);
    pattern.fillEvery = fillEveryBarsForChoice(static_cast<int>(std::lround(fillEveryParam->load())));
    return pattern;
}

juce::ValueTree VexilProcessor::stateWithSequencer()
{
    juce::ValueTree state = parameters.copyState();
    state.removeChild(state.getChildWithName("SEQUENCER"), nullptr);
    state.appendChild(sequencerState(patternForExchange()), nullptr);
    return state;
}

juce::AudioProcessor* VexilProcessor::controllerProcessor()
{
    return this;
}

std::unique_ptr<juce::XmlElement> VexilProcessor::createStateXml()
{
    juce::ValueTree state = stateWithSequencer();
    for (const char* attribute : sessionOnlyAttributes())
        state.removeProperty(attribute, nullptr);
    state.setProperty("version", kStateVersion, nullptr);
    return state.createXml();
}

bool VexilProcessor::applyStateXml(const juce::XmlElement& state)
{
    juce::ValueTree paramTree;
    Pattern loaded;
    if (!parseState(state, *this, paramTree, loaded))
        return false;

    // One gesture per parameter, so a host records the change like a user's.
    for (const auto& element : paramTree)
    {
        auto* parameter = parameters.getParameter(element.getProperty("id").toString());
        const auto value = static_cast<float>(static_cast<double>(element.getProperty("value")));
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        parameter->endChangeGesture();
    }
    setMuteMask(loaded.mutes);
    setFillEvery(loaded.fillEvery, true);

    // The transport keeps running: the play flag and the counters stay the live pattern's.
    changePattern(
        [&loaded](Pattern& current)
        {
            loaded.playing = current.playing;
            loaded.fillPresses = current.fillPresses;
            loaded.restartGen = current.restartGen;
            current = loaded;
        });
    return true;
}

int VexilProcessor::numVoices() const
{
    return kVoiceCount;
}

juce::String VexilProcessor::voiceCode(int index) const
{
    return (index >= 0 && index < kVoiceCount) ? juce::String(kVoicePrefixes[index]) : juce::String();
}

juce::String VexilProcessor::voiceName(int index) const
{
    return (index >= 0 && index < kVoiceCount) ? juce::String(kVoiceFullNames[static_cast<size_t>(index)])
                                               : juce::String();
}

juce::StringArray VexilProcessor::voiceParameterIds(int index) const
{
    juce::StringArray ids;
    if (index < 0 || index >= kVoiceCount)
        return ids;
    const juce::String prefix = juce::String(kVoicePrefixes[index]) + "_";
    for (const auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID().startsWith(prefix))
                ids.add(ranged->getParameterID());
    return ids;
}

PatternSnapshot VexilProcessor::patternSnapshot()
{
    const Pattern pattern = snapshotPattern();
    const tarnwick::HostTempo host = hostTempo();
    return makePatternSnapshot(pattern, host.valid ? host.bpm : pattern.bpm);
}

tarnwick::HostTempo VexilProcessor::hostTempo() const
{
    const double bpm = hostBpm.load();
    return {hostTransport.load() && bpm > 0.0, bpm};
}

bool VexilProcessor::usesGmNoteMap() const
{
    return gmNoteMap();
}

int VexilProcessor::noteForLane(int lane, bool gm) const
{
    return ::noteForLane(lane, gm);
}

int VexilProcessor::laneForNote(int note, bool gm) const
{
    return ::laneForNote(note, gm);
}

std::unique_ptr<juce::AudioProcessor> VexilProcessor::createLoopRenderer(double bpm)
{
    // Built bare, without a wrapper, so it shares nothing process-wide with the live processor.
    auto loopRenderer = std::make_unique<VexilProcessor>();
    juce::MemoryBlock state;
    getStateInformation(state);
    loopRenderer->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    loopRenderer->separateOutputs = false;
    loopRenderer->midiOut = false;
    loopRenderer->changePattern(
        [bpm](Pattern& pattern)
        {
            pattern.bpm = bpm;
            pattern.enabled = true;
        });
    // The pattern's tempo is held to 30..300 BPM; a host's may not be, and the loop is measured in it.
    loopRenderer->renderTempo = std::isfinite(bpm) && bpm > 0.0 ? bpm : 0.0;
    loopRenderer->startTransport();
    return loopRenderer;
}

void VexilProcessor::stopLoopRenderer(juce::AudioProcessor* loopRenderer)
{
    if (auto* vexil = dynamic_cast<VexilProcessor*>(loopRenderer))
        vexil->stopTransport();
}

float VexilProcessor::loopRendererEffectsPeak(juce::AudioProcessor* loopRenderer)
{
    if (auto* vexil = dynamic_cast<VexilProcessor*>(loopRenderer))
        return vexil->heldEffectsPeak();
    return 0.0f;
}

float VexilProcessor::heldEffectsPeak() const
{
    return engineEffectsPeak(*engine);
}

juce::AudioProcessor* VexilProcessor::kitProcessor()
{
    return this;
}

juce::StringArray VexilProcessor::kitParameterIds() const
{
    juce::StringArray ids;
    for (const auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
        {
            const juce::String id = ranged->getParameterID();
            if (!isProcessorOnlyParameter(id) && id != "note_map")
                ids.add(id);
        }
    return ids;
}

int VexilProcessor::numFactoryKits() const
{
    return static_cast<int>(factoryKits().size());
}

juce::String VexilProcessor::factoryKitName(int index) const
{
    if (index < 0 || index >= numFactoryKits())
        return {};
    return factoryKits()[static_cast<size_t>(index)].name;
}

KitValues VexilProcessor::factoryKitOverrides(int index) const
{
    return factoryKitValues(index);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VexilProcessor();
}
