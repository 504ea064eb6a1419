// Turns the signals that end a desktop program (SIGINT from a terminal, SIGTERM and SIGHUP at the end
// of a session) into an orderly quit on the message thread, and SIGUSR1 (sent by a second start of the
// program) into bringing the window to the front.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class QuitSignals final
{
public:
    // Message thread; both functions are called on the message thread.
    QuitSignals(std::function<void()> onQuitRequest, std::function<void()> onFrontRequest);
    ~QuitSignals();

    static constexpr int kFrontSignal = SIGUSR1;

private:
    void readPendingSignals();

    std::function<void()> onQuit;
    std::function<void()> onFront;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuitSignals)
};
