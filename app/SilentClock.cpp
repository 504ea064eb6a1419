#include "app/SilentClock.h"

#include "processor/VexilProcessor.h"

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kOutputChannels = 2;
// How often a stopped, silent processor is asked whether it has something to play.
constexpr int kIdlePollMilliseconds = 100;
} // namespace

SilentClock::SilentClock(juce::StandalonePluginHolder& holderToUse) :
    juce::Thread("Vexil silent clock"),
    holder(holderToUse)
{
    deviceRunning = holder.deviceManager.getCurrentAudioDevice() != nullptr
                    && holder.deviceManager.getCurrentAudioDevice()->isPlaying();
    holder.deviceManager.addAudioCallback(this);
    startThread();
}

SilentClock::~SilentClock()
{
    holder.deviceManager.removeAudioCallback(this);
    signalThreadShouldExit();
    deviceStopped.signal();
    stopThread(2000);
}

void SilentClock::audioDeviceAboutToStart(juce::AudioIODevice*)
{
    deviceRunning = true;
}

void SilentClock::audioDeviceStopped()
{
    deviceRunning = false;
    deviceStopped.signal();
}

bool SilentClock::wantsClock()
{
    auto* vexil = dynamic_cast<VexilProcessor*>(holder.processor.get());
    if (vexil == nullptr)
        return false;
    // Playing, asked to play, or an audition waiting (with no device there is no sound to let ring).
    return vexil->isTransportPlaying() || vexil->snapshotPattern().playing || vexil->hasPendingAuditions();
}

void SilentClock::run()
{
    juce::AudioBuffer<float> scratch(kOutputChannels, kBlockSize);
    juce::MidiBuffer noMidi;
    const double blockMilliseconds = 1000.0 * kBlockSize / kSampleRate;
    bool prepared = false;
    double nextBlock = 0.0;

    while (!threadShouldExit())
    {
        if (deviceRunning)
        {
            // A device runs the processor and has prepared it for its own rate.
            prepared = false;
            deviceStopped.wait(-1);
            continue;
        }
        if (!wantsClock())
        {
            wait(kIdlePollMilliseconds);
            nextBlock = 0.0;
            continue;
        }

        auto* processor = holder.processor.get();
        {
            // Held by the device manager around every device callback and while a device starts or
            // stops, so a device that starts meanwhile never meets this thread inside the processor.
            const juce::ScopedLock lock(holder.deviceManager.getAudioCallbackLock());
            if (deviceRunning)
                continue;
            if (!prepared)
            {
                processor->setRateAndBufferSizeDetails(kSampleRate, kBlockSize);
                processor->prepareToPlay(kSampleRate, kBlockSize);
                prepared = true;
            }
            scratch.clear();
            noMidi.clear();
            const juce::ScopedLock processorLock(processor->getCallbackLock());
            processor->processBlock(scratch, noMidi);
        }

        const double now = juce::Time::getMillisecondCounterHiRes();
        nextBlock = nextBlock > 0.0 ? nextBlock + blockMilliseconds : now + blockMilliseconds;
        if (nextBlock > now)
            wait(static_cast<int>(nextBlock - now));
        else if (now - nextBlock > 100.0 * blockMilliseconds)
            nextBlock = now; // Far behind (the machine was suspended): start counting again.
    }
}
