// The message loop that a plug-in's message thread runs on Linux sleeps in the run loop's wait with no
// timeout; whatever another thread does to the loop meanwhile must end that wait. A fault here hangs
// the test (and a host, while it loads or unloads a plug-in).
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace juce
{
// The steps of a plug-in's message thread, from the project's juce_events.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
void waitForNextMessageOnSystemQueue(int timeoutMs);
void wakeUpSystemQueueWait();
} // namespace juce

namespace
{
constexpr int kNoTimeout = -1;

bool isPollCall(long number)
{
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

// Returns once the thread sleeps in poll, so that what the caller does next happens during the wait.
void waitUntilAsleepInPoll(pid_t thread)
{
    const auto path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    for (;;)
    {
        std::ifstream state(path);
        long number = -1;
        state >> number;
        if (isPollCall(number))
            return;
        std::this_thread::yield();
    }
}

// Runs the loop on this (the message) thread as a plug-in's message thread does, until done is set.
void runMessagesUntil(const std::atomic<bool>& done)
{
    while (!done.load())
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::waitForNextMessageOnSystemQueue(kNoTimeout);
}

TEST(PluginMessageLoop, ADescriptorRegisteredFromAnotherThreadWhileTheLoopSleepsIsServed)
{
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    std::atomic<bool> served {false};
    const auto serve = [&](int fd)
    {
        char byte = 0;
        served = read(fd, &byte, 1) == 1;
    };

    std::thread other(
        [&, loopThread = gettid()]
        {
            waitUntilAsleepInPoll(loopThread);
            juce::LinuxEventLoop::registerFdCallback(channel[0], serve);
            const char byte = 1;
            EXPECT_EQ(write(channel[1], &byte, 1), 1);
        });
    runMessagesUntil(served);
    other.join();

    juce::LinuxEventLoop::unregisterFdCallback(channel[0]);
    close(channel[0]);
    close(channel[1]);
}

TEST(PluginMessageLoop, AMessagePostedFromAnotherThreadIsDelivered)
{
    std::atomic<bool> delivered {false};
    std::thread other(
        [&, loopThread = gettid()]
        {
            waitUntilAsleepInPoll(loopThread);
            juce::MessageManager::callAsync([&] { delivered = true; });
        });
    runMessagesUntil(delivered);
    other.join();
}

// Stopping the message thread sets its exit flag, then wakes it: the wake-up must not be lost when it
// comes before the wait.
TEST(PluginMessageLoop, AWakeUpBeforeTheWaitEndsIt)
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
        continue;
    juce::wakeUpSystemQueueWait();
    juce::waitForNextMessageOnSystemQueue(kNoTimeout);
}

TEST(PluginMessageLoop, AWakeUpFromAnotherThreadEndsTheWait)
{
    std::atomic<bool> stop {false};
    std::thread other(
        [&, loopThread = gettid()]
        {
            waitUntilAsleepInPoll(loopThread);
            stop = true;
            juce::wakeUpSystemQueueWait();
        });
    runMessagesUntil(stop);
    other.join();
}
} // namespace
