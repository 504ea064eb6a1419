/*
 * Replaces a file through a temporary one in the same folder. The order is what protects the old
 * file: write, sync, close, rename, then sync the folder. The text and data variants only prepare
 * their bytes and pass them to writeBytesAtomically, and failures are reported through errno.
 */
#include "content/SafeFileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The system's own words for what went wrong ("No space left on device").
juce::Result failure()
{
    // Must run before any other system call can overwrite errno.
    return juce::Result::fail(juce::String(std::strerror(errno)));
}

// A single write may take only part of the data, so the loop goes on from where it stopped. When
// it returns false, errno holds the reason.
bool writeAll(int descriptor, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0)
        {
            // A signal came before anything was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
        {
            // A write of zero bytes sets no errno, so one is supplied for failure() to report.
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The rename itself is only durable once the folder's entry is on the disk too. Some file systems
// cannot sync a folder; the file's own data is already safe then, so this is best effort.
void syncFolder(const juce::File& folder)
{
    const int descriptor = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
    {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

juce::File temporaryBeside(const juce::File& file)
{
    const juce::String suffix = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
    // Being in the target's folder keeps both names on one file system, which rename needs.
    return file.getSiblingFile("." + file.getFileName() + "." + suffix + ".part");
}
} // namespace

juce::Result writeBytesAtomically(const juce::File& file, const void* data, size_t size)
{
    if (file.getFullPathName().isEmpty())
        return juce::Result::fail("no file name");
    if (file.isDirectory())
        return juce::Result::fail("a folder of that name exists");
    const juce::File folder = file.getParentDirectory();
    if (const juce::Result created = folder.createDirectory(); created.failed())
        return created;

    juce::File temporary;
    int descriptor = -1;
    // O_EXCL refuses a name that exists, so no other file is overwritten. Only that clash is
    // retried, with a new random suffix.
    for (int attempt = 0; attempt < 8 && descriptor < 0; ++attempt)
    {
        temporary = temporaryBeside(file);
        descriptor =
            ::open(temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0)
        return failure();

    // A replaced file keeps who may read it.
    struct stat existing;
    // Unlike the mode given to open, fchmod is not narrowed by the umask. The mask keeps the
    // permission bits and drops the file type.
    if (::stat(file.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(descriptor, existing.st_mode & 07777);

    const auto giveUp = [&]
    {
        // Taken first, because close and unlink may change errno.
        const juce::Result result = failure();
        if (descriptor >= 0)
            ::close(descriptor);
        ::unlink(temporary.getFullPathName().toRawUTF8());
        return result;
    };

    if (!writeAll(descriptor, static_cast<const char*>(data), size))
        return giveUp();
    // Without this sync, a crash after the rename could leave the new name on incomplete data.
    if (::fsync(descriptor) != 0)
        return giveUp();
    const int closed = ::close(descriptor);
    // Cleared before the result is tested, so giveUp does not close a number that may already
    // belong to another file.
    descriptor = -1;
    if (closed != 0)
        return giveUp();
    if (::rename(temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return giveUp();
    syncFolder(folder);
    return juce::Result::ok();
}

juce::Result writeDataAtomically(const juce::File& file, const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return juce::Result::fail("nothing to write");
    return writeBytesAtomically(file, data.getData(), data.getSize());
}

juce::Result writeTextAtomically(const juce::File& file, const juce::String& text)
{
    // "a\r\nb" becomes "a\nb", while a lone carriage return vanishes and joins its two lines.
    const juce::String unixText = text.removeCharacters("\r");
    return writeBytesAtomically(file, unixText.toRawUTF8(), unixText.getNumBytesAsUTF8());
}
