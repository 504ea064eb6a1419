/*
 * Carries signals from a handler, where little is allowed, to the message loop through a
 * non-blocking pipe. The loop's callback drains the pipe and then calls the front and quit
 * functions. The pipe is global to the file, so only one object may exist at a time.
 */
#include "app/QuitSignals.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr std::array<int, 4> kHandledSignals {SIGINT, SIGTERM, SIGHUP, QuitSignals::kFrontSignal};

// The handler only writes the signal's number into a pipe (async-signal-safe); the message loop reads it.
int signalPipe[2] = {-1, -1};

void forwardSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals(std::function<void()> onQuitRequest, std::function<void()> onFrontRequest) :
    onQuit(std::move(onQuitRequest)),
    onFront(std::move(onFrontRequest))
{
    // Non-blocking, so that a full pipe can't stall the handler and the read loop ends when the
    // pipe is empty. On failure the signals keep their previous actions.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(signalPipe[0], [this](int) { readPendingSignals(); });

    struct sigaction action
    {
    };
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kHandledSignals)
        sigaction(signalNumber, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (signalPipe[0] < 0)
        return;
    // Back to the default actions: a signal during the rest of shutdown ends the program as usual.
    for (const int signalNumber : kHandledSignals)
        std::signal(signalNumber, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback(signalPipe[0]);
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void QuitSignals::readPendingSignals()
{
    unsigned char signalNumber = 0;
    bool quit = false;
    bool front = false;
    // Several waiting signals collapse into at most one call of each function; any number other
    // than kFrontSignal means quit.
    while (read(signalPipe[0], &signalNumber, 1) == 1)
    {
        if (signalNumber == kFrontSignal)
            front = true;
        else
            quit = true;
    }
    if (front && onFront)
        onFront();
    if (quit && onQuit)
        onQuit();
}
