// The picture of one voice's sound for the panel: a single hit rendered off the audio thread by a
// private processor, as the loop renderer does, reduced to a few hundred min/max pairs. When requests
// come faster than renders, the newest request for a voice wins and older ones complete with nothing.
#pragma once

#include "processor/ControllerInterfaces.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick
{
inline constexpr int kWaveformPoints = 300;
// Enough for the longest decay to show its shape; the rest of a long tail is silence on the picture.
inline constexpr double kWaveformSeconds = 2.0;
inline constexpr double kWaveformSampleRate = 44100.0;

// The hit's mono mix in `points` equal slices, each as its lowest and highest sample: { "voice", "seconds",
// "min": [..], "max": [..] }. An empty hit gives one slice of silence.
juce::var summariseWaveform(const juce::AudioBuffer<float>& hit, int voice, double sampleRate, int points);

class WaveformService final
{
public:
    using Reply = std::function<void(const juce::var&)>;

    explicit WaveformService(Kq8& controller);
    ~WaveformService();

    // Message thread. Completes on the message thread with the picture, or with nothing when the voice is
    // out of range, no renderer could be made, or a newer request for the same voice came first.
    void request(int voice, Reply reply);

private:
    struct Job
    {
        int voice = 0;
        uint64_t serial = 0;
        std::shared_ptr<juce::AudioProcessor> renderer;
        Reply reply;
    };

    void run();
    void complete(Job job, juce::var picture);

    Kq8& controller;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Job> pending;
    std::vector<uint64_t> newestSerial;
    uint64_t nextSerial = 1;
    bool stopping = false;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveformService)
};
} // namespace tarnwick
