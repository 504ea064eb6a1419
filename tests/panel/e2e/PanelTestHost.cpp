// A windowless host for the panel's browser test: a real VexilProcessor rendering at real-time pace,
// the editor's contract and endpoint serving the packed page, and the 60 Hz "tick" the editor sends.
//
// Protocol on stdout, one line each: first "url <address of the page>", then one JSON object per
// request. Requests on stdin, one per line: "state" (the processor's pattern, velocities and fills
// included, and its parameters as the processor holds them) and "quit". The host also quits when stdin closes
// or its parent dies, so a test that crashes leaves nothing running.
#include "content/ExchangeService.h"
#include "content/FileDialog.h"
#include "content/KitService.h"
#include "content/WaveformService.h"
#include "panel/PageSession.h"
#include "panel/PanelContract.h"
#include "panel/ProcessorPanelModel.h"
#include "panel/UiSettings.h"
#include "panel/VexilEditor.h"
#include "processor/PatternText.h"
#include "processor/VexilProcessor.h"

#include <juce_events/juce_events.h>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;

void writeLine(const juce::String& line)
{
    std::fputs((line + "\n").toRawUTF8(), stdout);
    std::fflush(stdout);
}

// Renders blocks on its own thread at the pace a sound card would ask for them, so the sequencer moves.
class RealTimeRenderer final
{
public:
    explicit RealTimeRenderer(VexilProcessor& processorToRun) : processor(processorToRun)
    {
        processor.setPlayConfigDetails(0, processor.getTotalNumOutputChannels(), kSampleRate, kBlockSize);
        processor.prepareToPlay(kSampleRate, kBlockSize);
        worker = std::thread([this] { run(); });
    }

    ~RealTimeRenderer()
    {
        running = false;
        worker.join();
        processor.releaseResources();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlockSize);
        juce::MidiBuffer midi;
        const auto blockTime = std::chrono::duration<double>(kBlockSize / kSampleRate);
        auto due = std::chrono::steady_clock::now();
        while (running)
        {
            buffer.clear();
            midi.clear();
            processor.processBlock(buffer, midi);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
            std::this_thread::sleep_until(due);
        }
    }

    VexilProcessor& processor;
    std::atomic<bool> running {true};
    std::thread worker;
};

// There is no desktop to show a file dialog on: every dialog is cancelled, answering later as a real one.
class CancellingFileDialog final : public tarnwick::FileDialog
{
public:
    void launch(const tarnwick::FileDialogRequest&, std::function<void(const juce::File&)> answer) override
    {
        juce::MessageManager::callAsync([answer = std::move(answer)] { answer(juce::File()); });
    }
};

tarnwick::FileDialogFactory cancellingDialogs()
{
    return []
    {
        return std::make_unique<CancellingFileDialog>();
    };
}

// The editor's 60 Hz timer without the editor: the page is always "visible" here.
class TickSender final : private juce::Timer
{
public:
    TickSender(panel::PanelContract& contractToTick, panel::PageSession& channelToUse) :
        contract(contractToTick),
        channel(channelToUse)
    {
        startTimerHz(60);
    }

    ~TickSender() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (const auto event = contract.ticker.tick(juce::Time::getMillisecondCounter()))
            channel.emitEvent("tick", *event);
    }

    panel::PanelContract& contract;
    panel::PageSession& channel;
};

juce::String hex64(uint64_t value)
{
    return juce::String::toHexString(static_cast<juce::int64>(value)).paddedLeft('0', 16);
}

// What the processor holds, read on the message thread where the panel edits it.
juce::String stateJson(VexilProcessor& processor)
{
    const Pattern pattern = processor.snapshotPattern();
    juce::Array<juce::var> steps;
    juce::Array<juce::var> accents;
    juce::Array<juce::var> lengths;
    juce::Array<juce::var> velocities;
    juce::Array<juce::var> fills;
    juce::Array<juce::var> fillAccents;
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        steps.add(hex64(pattern.steps[lane]));
        accents.add(hex64(pattern.accents[lane]));
        lengths.add(pattern.length[lane]);
        velocities.add(juce::String(velocityText(pattern.velocity[lane])));
        fills.add(static_cast<int>(pattern.fillSteps[lane]));
        fillAccents.add(static_cast<int>(pattern.fillAccents[lane]));
    }
    auto* parameterValues = new juce::DynamicObject();
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            parameterValues->setProperty(ranged->paramID, ranged->getValue());

    auto* state = new juce::DynamicObject();
    state->setProperty("steps", steps);
    state->setProperty("accents", accents);
    state->setProperty("length", lengths);
    state->setProperty("vel", velocities);
    state->setProperty("fill", fills);
    state->setProperty("facc", fillAccents);
    state->setProperty("bpm", pattern.bpm);
    state->setProperty("playing", processor.isTransportPlaying());
    state->setProperty("params", juce::var(parameterValues));
    return juce::JSON::toString(juce::var(state), true);
}

// Reads request lines on its own thread and runs them on the message thread. It polls so that it can
// be stopped while no input arrives.
class RequestReader final
{
public:
    explicit RequestReader(VexilProcessor& processorToReport) :
        processor(processorToReport),
        worker([this] { run(); })
    {
    }

    ~RequestReader()
    {
        running = false;
        worker.join();
    }

private:
    void run()
    {
        std::string pending;
        while (running)
        {
            pollfd input {STDIN_FILENO, POLLIN, 0};
            if (::poll(&input, 1, 100) <= 0)
                continue;
            char bytes[256];
            const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (got <= 0)
            {
                quit();
                return;
            }
            pending.append(bytes, static_cast<size_t>(got));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
            {
                const juce::String request = juce::String(pending.substr(0, end)).trim();
                pending.erase(0, end + 1);
                if (request == "quit")
                {
                    quit();
                    return;
                }
                juce::MessageManager::callAsync(
                    [this, request]
                    {
                        if (request == "state")
                            writeLine(stateJson(processor));
                        else
                            writeLine("{\"error\":\"unknown request\"}");
                    });
            }
        }
    }

    static void quit()
    {
        juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }

    VexilProcessor& processor;
    std::atomic<bool> running {true};
    std::thread worker;
};
} // namespace

int main()
{
    // A test runner that dies without cleaning up takes this host with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    {
        VexilProcessor processor;
        tarnwick::Kq9 exchangeService(processor, cancellingDialogs());
        tarnwick::Kq23 kitService(*processor.kitLibrary, cancellingDialogs());
        tarnwick::WaveformService waveformService(processor);
        panel::ProcessorPanelModel model(processor, &exchangeService, &kitService, &waveformService);
        panel::PanelContract contract(
            model, panel::PanelHost {false, [] { return panel::kPanelWidth; },
                                     [] { return panel::validatedUiSettings(false); }, [](bool) {},
                                     [](const juce::String&)
                                     {
                                         return false;
                                     }});
        panel::PageSession channel(VexilEditor::makeOptions(contract), panel::messageThreadPost());
        if (!channel.start())
        {
            std::fprintf(stderr, "the panel endpoint could not start\n");
            return 1;
        }
        const RealTimeRenderer renderer(processor);
        const TickSender ticks(contract, channel);
        const RequestReader requests(processor);

        // The editor's own start address with the provider's root swapped for the endpoint's, as PanelWebView
        // does when it navigates.
        const juce::String startUrl = VexilEditor::startUrl(panel::validatedUiSettings(false));
        writeLine("url " + channel.rootUrl()
                  + startUrl.substring(PanelWebView::getResourceProviderRoot().length()));

        juce::MessageManager::getInstance()->runDispatchLoop();
        channel.stop();
    }
    return 0;
}
