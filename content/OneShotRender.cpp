/*
 * Renders single voices offline into trimmed stereo buffers, alone or spread over several threads.
 * Workers take voice numbers from a shared atomic counter, render without holding the lock, and
 * store each result in its voice's slot under the lock. The calling thread waits for the slots in
 * voice order, so delivery order does not depend on which worker finishes first.
 */
#include "content/OneShotRender.h"

#include "content/LoopRender.h"
#include "content/RingOut.h"
#include "processor/RenderTail.h"
#include "processor/VexilProcessor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

juce::AudioBuffer<float> renderOneShot(VexilProcessor& processor, int voice, double sampleRate,
                                       double maxSeconds)
{
    processor.setPlayConfigDetails(0, 2, sampleRate, kLoopRenderBlock);
    processor.prepareToPlay(sampleRate, kLoopRenderBlock);
    processor.stopTransport();
    // Read after prepareToPlay, since the delay can depend on the rate just set.
    const int latency = processor.getLatencySamples();

    // Everything is allocated before rendering: the longest one-shot plus the rate converter's delay.
    const int capacity = static_cast<int>(std::clamp(maxSeconds, 0.0, kMaxOneShotSeconds) * sampleRate)
                         + latency + kLoopRenderBlock;
    juce::AudioBuffer<float> rendered(2, capacity);
    rendered.clear();
    juce::MidiBuffer midi;

    processor.auditionVoice(voice);
    RingOutWatch ringOut(sampleRate);
    int written = 0;
    // Only whole blocks are rendered, so the last one cannot run past the buffer.
    while (written + kLoopRenderBlock <= capacity)
    {
        // This block refers to the memory of `rendered`, so the processor writes straight into its
        // place.
        juce::AudioBuffer<float> block(rendered.getArrayOfWritePointers(), 2, written, kLoopRenderBlock);
        processor.processBlock(block, midi);
        // The same buffer goes into every call, so events left in it would be input to the next
        // block.
        midi.clear();
        written += kLoopRenderBlock;
        if (ringOut.addBlock(block, kLoopRenderBlock))
        {
            if (heldEffectsPeak(processor) < kSilencePeak)
                break;
            ringOut.restart();
        }
    }
    processor.releaseResources();

    // The converter's delay comes off the front so the file starts on the hit; the end is where the
    // sound stops moving (a constant offset far below hearing stays, cut short).
    const int end = lastMovingFrame(rendered, written) + 1;
    // With a delay of 100 and the last moving frame at 1099, end is 1100 and 1000 frames are
    // copied from frame 100 on. If nothing moved, end is 0 and the result is one silent frame.
    const int frames = std::max(1, end - latency);
    juce::AudioBuffer<float> shot(2, frames);
    shot.clear();
    for (int channel = 0; channel < 2; ++channel)
        shot.copyFrom(channel, 0, rendered, channel, latency, std::max(0, std::min(frames, end - latency)));
    return shot;
}

void renderOneShots(const std::function<std::unique_ptr<VexilProcessor>()>& makeProcessor, int threads,
                    double sampleRate,
                    const std::function<bool(int voice, const juce::AudioBuffer<float>& shot)>& ready)
{
    std::vector<std::unique_ptr<VexilProcessor>> processors;
    // The first processor is also the one that tells how many voices there are.
    processors.push_back(makeProcessor());
    const int voices = processors.front()->numVoices();
    // More threads than voices would idle: 8 threads for 5 voices make 5 processors.
    while (static_cast<int>(processors.size()) < std::clamp(threads, 1, voices))
        processors.push_back(makeProcessor());

    struct Finished
    {
        juce::AudioBuffer<float> shot;
        // Read and written only under the lock, and set together with the shot.
        bool done = false;
    };
    std::vector<Finished> finished(static_cast<size_t>(voices));
    std::mutex lock;
    std::condition_variable voiceDone;
    std::atomic<int> nextVoice {0};
    std::atomic<bool> stopping {false};

    auto renderVoices = [&](VexilProcessor& processor)
    {
        // The atomic increment gives each voice to exactly one worker. The stop flag is looked at
        // only between voices, so a render under way runs to its end.
        for (int voice = nextVoice++; voice < voices && !stopping.load(); voice = nextVoice++)
        {
            juce::AudioBuffer<float> shot = renderOneShot(processor, voice, sampleRate);
            {
                const std::lock_guard<std::mutex> guard(lock);
                finished[static_cast<size_t>(voice)] = {std::move(shot), true};
            }
            voiceDone.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (const auto& processor : processors)
        workers.emplace_back(renderVoices, std::ref(*processor));

    for (int voice = 0; voice < voices; ++voice)
    {
        juce::AudioBuffer<float> shot;
        {
            std::unique_lock<std::mutex> guard(lock);
            voiceDone.wait(guard, [&] { return finished[static_cast<size_t>(voice)].done; });
            // Moved out under the lock, so that `ready` can take its time without holding up the
            // workers.
            shot = std::move(finished[static_cast<size_t>(voice)].shot);
        }
        if (!ready(voice, shot))
        {
            stopping = true;
            break;
        }
    }
    // The workers use the locals above by reference, so they must all end before those are
    // destroyed, after an early stop too.
    for (std::thread& worker : workers)
        worker.join();
}
