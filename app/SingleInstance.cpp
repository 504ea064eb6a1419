#include "app/SingleInstance.h"

#include "app/QuitSignals.h"

#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <unistd.h>

namespace
{
constexpr int kPidReadAttempts = 20;
constexpr int kPidReadPauseMilliseconds = 25;

// The running program's id from the lock file; 0 while it has not been written yet.
pid_t readRunningPid(int descriptor)
{
    char text[32] = {};
    const auto length = pread(descriptor, text, sizeof(text) - 1, 0);
    if (length <= 0)
        return 0;
    const auto pid = juce::String(text, static_cast<size_t>(length)).trim().getLargeIntValue();
    return pid > 0 && pid < std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}

// Whether the process runs this same program: an id read while a new holder was still writing its own
// could name a process that ended, or an unrelated one that reuses the id.
bool runsThisProgram(pid_t pid)
{
    const juce::File ownExecutable("/proc/self/exe");
    const juce::File otherExecutable("/proc/" + juce::String(pid) + "/exe");
    return otherExecutable.isSymbolicLink()
           && otherExecutable.getLinkedTarget() == ownExecutable.getLinkedTarget();
}
} // namespace

SingleInstance::SingleInstance(const juce::File& lockFileToUse) : lockFile(lockFileToUse)
{
}

SingleInstance::~SingleInstance()
{
    if (descriptor >= 0)
        close(descriptor);
}

bool SingleInstance::acquire()
{
    lockFile.getParentDirectory().createDirectory();
    descriptor = open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return true; // Without a lock file, starting is better than refusing to start.

    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
    {
        const auto pidText = juce::String(static_cast<juce::int64>(getpid())) + "\n";
        if (ftruncate(descriptor, 0) == 0) [[maybe_unused]]
            const auto written = pwrite(descriptor, pidText.toRawUTF8(), pidText.length(), 0);
        return true;
    }

    // The holder writes its id right after locking; wait a moment for it.
    for (int attempt = 0; attempt < kPidReadAttempts; ++attempt)
    {
        if (const pid_t running = readRunningPid(descriptor); running > 0 && runsThisProgram(running))
        {
            kill(running, QuitSignals::kFrontSignal);
            break;
        }
        juce::Thread::sleep(kPidReadPauseMilliseconds);
    }
    close(descriptor);
    descriptor = -1;
    return false;
}
