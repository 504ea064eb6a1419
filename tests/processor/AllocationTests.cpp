// processBlock must never touch the heap. The C allocator is interposed for this test binary and counts
// calls made on a thread while it is inside a measured block.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include <cstdlib>
#include <malloc.h>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace
{
thread_local bool measuring = false;
std::atomic<int> allocations {0};

void noteAllocation()
{
    if (measuring)
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C"
{
void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign(alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}
}

namespace
{
int countAllocationsIn(VexilProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    allocations = 0;
    measuring = true;
    processor.processBlock(buffer, midi);
    measuring = false;
    return allocations.load();
}
} // namespace

TEST(AudioThread, TheAllocationCounterSeesHeapUse)
{
    allocations = 0;
    measuring = true;
    auto* probe = new std::vector<int>(100);
    measuring = false;
    delete probe;
    EXPECT_GE(allocations.load(), 1);
}

TEST(AudioThread, ProcessBlockNeverAllocates)
{
    struct Setup
    {
        double rate;
        int channels;
        bool separate;
    };
    const Setup setups[] = {{44100.0, 2, false}, {48000.0, 2, false}, {44100.0, 1, false},
                            {48000.0, 1, false}, {44100.0, 18, true}, {48000.0, 18, true}};
    for (const Setup& setup : setups)
    {
        ProcessorHarness harness(setup.rate, 512);
        auto& processor = *harness.processor;
        if (setup.separate)
        {
            auto layout = processor.getBusesLayout();
            for (int b = 1; b < layout.outputBuses.size(); ++b)
                layout.outputBuses.getReference(b) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE(processor.setBusesLayout(layout));
            processor.prepareToPlay(setup.rate, 512);
            processor.separateOutputs = true;
        }

        juce::AudioBuffer<float> buffer(setup.channels, 512);
        juce::MidiBuffer midi;
        midi.ensureSize(1024);
        int total = 0;
        for (int block = 0; block < 200; ++block)
        {
            midi.clear();
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + block % 8, static_cast<juce::uint8>(100)), block % 500);
            if (block % 50 == 49)
                midi.addEvent(juce::MidiMessage::allSoundOff(1), 300);
            if (block % 7 == 0)
                processor.auditionVoice(block % 8);
            if (block % 5 == 0)
                harness.setParameter("bd_tune", static_cast<float>(block % 128));
            if (block % 11 == 0)
                harness.setParameter("mute_sd", static_cast<float>(block / 11 % 2));
            total += countAllocationsIn(processor, buffer, midi);
        }
        EXPECT_EQ(total, 0) << setup.rate << " Hz, " << setup.channels << " channels";
    }
}
