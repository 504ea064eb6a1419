// The processor's state: the host's binary state and the XML the panel and the preset files exchange.
#include "processor/VexilProcessor.h"

#include "processor/PluginState.h"
#include "processor/Voices.h"

#include <cmath>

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
    writeKitState(state);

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

    readKitState(*document);
}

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
