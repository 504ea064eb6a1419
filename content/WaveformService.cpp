/*
 * Renders a hit of one voice on a worker thread and hands its min/max outline back through a
 * callback. A request makes its renderer on the calling thread and queues it as a job; the worker
 * takes jobs in order, renders without holding the lock, and posts the completion to the message
 * thread. Serial numbers per voice decide whether a finished picture is still wanted, and a shared
 * flag tells late completions that the service is gone.
 */
#include "content/WaveformService.h"

#include "content/OneShotRender.h"
#include "processor/VexilProcessor.h"

#include <algorithm>
#include <limits>

namespace tarnwick
{
juce::var summariseWaveform(const juce::AudioBuffer<float>& hit, int voice, double sampleRate, int points)
{
    const int frames = hit.getNumSamples();
    // No more slices than frames, so a slice of a non-empty hit holds at least one frame.
    const int slices = std::max(1, frames > 0 ? std::min(points, frames) : 1);
    juce::Array<juce::var> minima;
    juce::Array<juce::var> maxima;
    for (int slice = 0; slice < slices; ++slice)
    {
        // Multiplying before dividing, in 64 bits, spreads the remainder without gaps or overlap:
        // 10 frames in 4 slices start at 0, 2, 5 and 7.
        const int from = static_cast<int>(static_cast<int64_t>(frames) * slice / slices);
        const int to = static_cast<int>(static_cast<int64_t>(frames) * (slice + 1) / slices);
        float low = frames > 0 ? std::numeric_limits<float>::max() : 0.0f;
        float high = frames > 0 ? std::numeric_limits<float>::lowest() : 0.0f;
        for (int frame = from; frame < to; ++frame)
        {
            float mix = 0.0f;
            for (int channel = 0; channel < hit.getNumChannels(); ++channel)
                mix += hit.getSample(channel, frame);
            mix /= static_cast<float>(std::max(1, hit.getNumChannels()));
            low = std::min(low, mix);
            high = std::max(high, mix);
        }
        // Four decimals are finer than the picture's pixels and keep the reply small.
        minima.add(std::round(low * 10000.0f) / 10000.0);
        maxima.add(std::round(high * 10000.0f) / 10000.0);
    }
    auto* picture = new juce::DynamicObject();
    picture->setProperty("voice", voice);
    picture->setProperty("seconds", sampleRate > 0.0 ? frames / sampleRate : 0.0);
    picture->setProperty("min", minima);
    picture->setProperty("max", maxima);
    return juce::var(picture);
}

WaveformService::WaveformService(Kq8& controllerToUse) : controller(controllerToUse)
{
    // Serials handed out start at 1, so 0 stands for a voice not yet requested.
    newestSerial.assign(static_cast<size_t>(std::max(0, controller.numVoices())), 0);
}

WaveformService::~WaveformService()
{
    // Completions still in the message queue check this flag before they touch the service.
    alive->store(false);
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        const std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
    // Renderers of jobs that never ran are processors: they go here, on the message thread.
    pending.clear();
}

void WaveformService::request(int voice, Reply reply)
{
    if (voice < 0 || voice >= static_cast<int>(newestSerial.size()))
    {
        reply({});
        return;
    }
    // The private processor copies the live state here, on the message thread where it is edited.
    std::shared_ptr<juce::AudioProcessor> renderer = controller.createLoopRenderer(120.0);
    if (renderer == nullptr)
    {
        reply({});
        return;
    }
    controller.stopLoopRenderer(renderer.get());

    // Replies to these jobs run after the lock is released: a reply may call request() again, and
    // the mutex is not recursive.
    std::vector<Job> superseded;
    {
        const std::lock_guard<std::mutex> guard(lock);
        const uint64_t serial = nextSerial++;
        newestSerial[static_cast<size_t>(voice)] = serial;
        // A request not yet started for the same voice is outdated by this one.
        const auto stale = std::stable_partition(pending.begin(), pending.end(),
                                                 [voice](const Job& job) { return job.voice != voice; });
        superseded.assign(std::make_move_iterator(stale), std::make_move_iterator(pending.end()));
        pending.erase(stale, pending.end());
        pending.push_back({voice, serial, std::move(renderer), std::move(reply)});
        // The thread starts with the first accepted request; it can take the job only once this
        // lock is released.
        if (!worker.joinable())
            worker = std::thread([this] { run(); });
    }
    wake.notify_one();
    for (Job& job : superseded)
        job.reply({});
}

void WaveformService::run()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return stopping || !pending.empty(); });
            // Stopping comes before pending work, so jobs left in the queue are not rendered.
            if (stopping)
                return;
            job = std::move(pending.front());
            pending.erase(pending.begin());
        }
        juce::var picture;
        // If the cast fails the picture stays void, but the job is still completed and its caller
        // gets a reply.
        if (auto* processor = dynamic_cast<VexilProcessor*>(job.renderer.get()))
        {
            const juce::AudioBuffer<float> hit =
                renderOneShot(*processor, job.voice, kWaveformSampleRate, kWaveformSeconds);
            picture = summariseWaveform(hit, job.voice, kWaveformSampleRate, kWaveformPoints);
        }
        complete(std::move(job), std::move(picture));
    }
}

void WaveformService::complete(Job job, juce::var picture)
{
    // Copies of the callback share one Job, so the reset below drops the renderer for all of them.
    auto completion = [this, alive = alive, job = std::make_shared<Job>(std::move(job)),
                       picture = std::move(picture)]() mutable
    {
        // Released before the flag is checked, so the renderer goes here even when the service no
        // longer exists.
        job->renderer.reset();
        if (!alive->load())
            return;
        // Catches a job that had already left the queue when a newer request came: if serial 1 is
        // rendering when serial 2 arrives for that voice, 1 completes with nothing.
        const bool newest = newestSerial[static_cast<size_t>(job->voice)] == job->serial;
        job->reply(newest ? picture : juce::var());
    };
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync(std::move(completion));
    else
        completion();
}
} // namespace tarnwick
