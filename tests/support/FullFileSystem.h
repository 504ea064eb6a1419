// A folder whose file system really runs out of space, for testing what every writer does on a full
// disk. As root, a small tmpfs is mounted over the folder and filled to the last byte; otherwise the
// process's file-size limit (ulimit -f) makes every write past a few bytes fail. Where neither works,
// available() is false and reason() says why, so the test can skip with a message.
#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

class FullFileSystem final
{
public:
    FullFileSystem()
    {
        folder = juce::File::createTempFile("vexil-full-disk");
        folder.createDirectory();
        if (::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=2m,mode=0755")
            == 0)
        {
            mounted = true;
            return;
        }
        const juce::String mountError = std::strerror(errno);
        if (::getrlimit(RLIMIT_FSIZE, &previousLimit) == 0)
        {
            limitAvailable = true;
            return;
        }
        unavailableReason = "can't mount a small file system (" + mountError + ") nor limit file sizes";
    }

    ~FullFileSystem()
    {
        makeRoom();
        if (mounted)
            ::umount2(folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        folder.deleteRecursively();
    }

    bool available() const { return mounted || limitAvailable; }
    const juce::String& reason() const { return unavailableReason; }
    const juce::File& root() const { return folder; }
    const char* mechanism() const { return mounted ? "a full tmpfs" : "a file-size limit"; }

    // From here on no write can add a byte: the tmpfs is filled to its end, or files are limited to
    // 0 bytes. The files already there stay readable.
    void fill()
    {
        if (mounted)
        {
            const juce::File filler = folder.getChildFile(".filler");
            const int descriptor =
                ::open(filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            std::vector<char> chunk(4096, 'x');
            while (descriptor >= 0 && ::write(descriptor, chunk.data(), chunk.size()) > 0)
            {
            }
            while (descriptor >= 0 && ::write(descriptor, chunk.data(), 1) > 0)
            {
            }
            if (descriptor >= 0)
                ::close(descriptor);
        }
        else if (limitAvailable)
        {
            previousSignal = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = previousLimit;
            limit.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            limited = true;
        }
    }

    void makeRoom()
    {
        if (mounted)
            folder.getChildFile(".filler").deleteFile();
        if (limited)
        {
            ::setrlimit(RLIMIT_FSIZE, &previousLimit);
            std::signal(SIGXFSZ, previousSignal);
            limited = false;
        }
    }

    // Everything in a folder but the filler, hidden files included: what a failed write left behind.
    static juce::StringArray leftovers(const juce::File& where)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator(where, true, "*", juce::File::findFiles))
            if (entry.getFile().getFileName() != ".filler")
                names.add(entry.getFile().getRelativePathFrom(where));
        names.sort(false);
        return names;
    }

private:
    juce::File folder;
    bool mounted = false;
    bool limitAvailable = false;
    bool limited = false;
    struct rlimit previousLimit
    {
    };
    void (*previousSignal)(int) = SIG_DFL;
    juce::String unavailableReason;

    JUCE_DECLARE_NON_COPYABLE(FullFileSystem)
};
