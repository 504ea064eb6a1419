// The safe write every writer of the program goes through: whole files only, nothing left behind.
#include "content/SafeFileWrite.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Lists folders as well as files, hidden ones included, so a leftover temporary file would show
// up. The names are sorted because a directory listing has no fixed order.
juce::StringArray everythingIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        names.add(file.getFileName());
    names.sort(false);
    return names;
}
} // namespace

TEST(SafeFileWrite, WritesWholeFilesAndLeavesNothingElse)
{
    TemporaryHome home;
    // Neither "new" nor "folder" exists yet, so the write has to create both.
    const juce::File target = home.folder().getChildFile("new/folder/loop.wav");
    // The size is given because the data contains zero bytes.
    const juce::MemoryBlock bytes("RIFF\0\0\0\0WAVE", 12);
    ASSERT_TRUE(writeDataAtomically(target, bytes).wasOk());
    juce::MemoryBlock read;
    ASSERT_TRUE(target.loadFileAsData(read));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(everythingIn(target.getParentDirectory()), juce::StringArray("loop.wav"));

    // Text is UTF-8 without a byte-order mark, with "\n" line ends only.
    const juce::File text = home.folder().getChildFile("kit.kit");
    // The "\r\n" pair becomes one "\n" and the lone "\r" at the end disappears. Ten bytes remain:
    // five for the first word, whose third letter takes two, one line end and four for "line".
    ASSERT_TRUE(writeTextAtomically(text, juce::String::fromUTF8("Gr\xc3\xbcn\r\nline\r")).wasOk());
    juce::MemoryBlock textBytes;
    ASSERT_TRUE(text.loadFileAsData(textBytes));
    EXPECT_EQ(textBytes.toString(), juce::String::fromUTF8("Gr\xc3\xbcn\nline"));
    EXPECT_EQ(textBytes.getSize(), 10u);
}

TEST(SafeFileWrite, AReplacedFileKeepsItsPermissions)
{
    TemporaryHome home;
    const juce::File target = home.folder().getChildFile("private.vexilpreset");
    ASSERT_TRUE(writeTextAtomically(target, "old").wasOk());
    // Replacing a file by renaming a new one over it would give it the new file's mode, so the old
    // mode has to be carried over.
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(writeTextAtomically(target, "new").wasOk());
    struct stat status;
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &status), 0);
    // The mask drops the file-type bits that st_mode also holds.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(target.loadFileAsString(), "new");
}

TEST(SafeFileWrite, RefusalsSayWhyAndChangeNothing)
{
    TemporaryHome home;
    const juce::File folderTarget = home.folder().getChildFile("a folder");
    ASSERT_TRUE(folderTarget.createDirectory());
    const juce::File notAFolder = home.folder().getChildFile("plain file");
    ASSERT_TRUE(writeTextAtomically(notAFolder, "x").wasOk());
    const juce::File existing = home.folder().getChildFile("old.mid");
    ASSERT_TRUE(writeTextAtomically(existing, "old").wasOk());

    // The three refusals are a target that is a folder, a parent that is a plain file, and empty
    // data, which must not wipe an existing file.
    struct Case
    {
        juce::File target;
        juce::MemoryBlock data;
    };
    const Case cases[] = {
        {folderTarget, juce::MemoryBlock("x", 1)},
        {notAFolder.getChildFile("inside.kit"), juce::MemoryBlock("x", 1)},
        {existing, juce::MemoryBlock()},
    };
    for (const Case& c : cases)
    {
        const juce::Result result = writeDataAtomically(c.target, c.data);
        EXPECT_TRUE(result.failed()) << c.target.getFullPathName();
        EXPECT_TRUE(result.getErrorMessage().isNotEmpty());
    }
    EXPECT_EQ(existing.loadFileAsString(), "old");
    EXPECT_TRUE(folderTarget.isDirectory());
    // The folder holds just what the setup made, so no refused write left a temporary file there.
    EXPECT_EQ(everythingIn(home.folder()), juce::StringArray("a folder", "old.mid", "plain file"));
}
