// Kit names, the kit folder, the ".kit" format and atomic writes.
#include "content/KitFiles.h"
#include "content/SafeFileWrite.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

TEST(KitNames, SanitiseKeepsNamesInsideTheFolder)
{
    // Dots and spaces are cut from both ends, while separators, reserved marks and control
    // characters each become one hyphen. "../../etc/passwd" loses its leading dots, then its
    // slashes turn into hyphens and the inner dots stay: "-..-etc-passwd". A name of dots alone
    // ends up empty, which counts as no name.
    const std::pair<const char*, const char*> cases[] = {
        {"  ..My/Kit?  ", "My-Kit-"},
        {"Deep", "Deep"},
        {"Kit...", "Kit"},
        {"...", ""},
        {"..", ""},
        {"../../etc/passwd", "-..-etc-passwd"},
        {"/absolute/path", "-absolute-path"},
        {"tab\there", "tab-here"},
        {"a\\b:c*d\"e<f>g|h", "a-b-c-d-e-f-g-h"},
        {"  . . hidden", "hidden"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(sanitiseKitName(juce::CharPointer_UTF8(input)), juce::String(expected)) << input;

    EXPECT_EQ(sanitiseKitName(juce::String::repeatedString("a", 50)), juce::String::repeatedString("a", 40));
    // Cutting 43 characters to 40 leaves 39 letters and a space, so the end has to be trimmed
    // after the cut as well.
    EXPECT_EQ(sanitiseKitName(juce::String::repeatedString("a", 39) + "   b"),
              juce::String::repeatedString("a", 39));
    // DEL lies above the printable ASCII range, so a test for codes below 32 alone would let it
    // through.
    EXPECT_EQ(sanitiseKitName(juce::String("del") + juce::String::charToString(127)), "del-");
}

TEST(KitNames, TheFolderFollowsTheDataHome)
{
    TemporaryHome home;
    EXPECT_EQ(findKitsFolder(), home.folder().getChildFile(".local/share/Tarnwick/Vexil/Kits"));
    setenv("XDG_DATA_HOME", home.folder().getChildFile("data").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ(findKitsFolder(), home.folder().getChildFile("data/Tarnwick/Vexil/Kits"));
    // A relative data home is ignored and the default under the home folder applies; otherwise the
    // kits would move with the working directory.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(findKitsFolder(), home.folder().getChildFile(".local/share/Tarnwick/Vexil/Kits"));
    unsetenv("XDG_DATA_HOME");
}

TEST(KitFile, WriteThenReadGivesTheSameKit)
{
    const KitValues values = {{"bd_tune", 34.0}, {"bd_decay", 36.0}, {"volume", 82.0}, {"odd", 12.5}};
    const juce::String text = writeKitFile("Deep", values);
    EXPECT_TRUE(text.endsWith("}\n"));
    // bd_tune comes first in the initialiser but second in the text, so the order written is not
    // the order given.
    EXPECT_TRUE(text.indexOf("\"bd_decay\"") < text.indexOf("\"bd_tune\""));

    const KitFileContent read = readKitFile(text);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.name, "Deep");
    EXPECT_EQ(read.overrides, values);

    // A plain JSON parse shows the raw types, which reading back through readKitFile would hide. A
    // whole value such as 34.0 must be written as 34, since 34.0 would parse as a double.
    const juce::var json = juce::JSON::parse(text);
    EXPECT_EQ(json["format"].toString(), "tarnwick-kit");
    EXPECT_TRUE(json["params"]["bd_tune"].isInt64() || json["params"]["bd_tune"].isInt());

    // On disk the kit has LF line ends only.
    TemporaryHome home;
    const juce::File file = home.folder().getChildFile("deep.kit");
    ASSERT_TRUE(writeTextAtomically(file, text));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    EXPECT_FALSE(bytes.toString().containsChar('\r'));
    EXPECT_EQ(readKitFile(bytes.toString()).overrides, values);
}

TEST(KitFile, ReadRefusesWithItsMessage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "Not a kit file"},
        {"[1, 2]", "Not a kit file"},
        {R"({"format": "other", "version": 1, "product": "Vexil", "params": {}})", "Not a kit file"},
        {R"({"version": 1, "product": "Vexil", "params": {}})", "Not a kit file"},
        {R"({"format": "tarnwick-kit", "version": 2, "product": "Vexil", "params": {}})",
         "Made by a newer Vexil"},
        {R"({"format": "tarnwick-kit", "version": 1, "product": "Zebra", "params": {}})",
         "A Zebra kit, not a Vexil kit"},
        {R"({"format": "tarnwick-kit", "version": 1, "product": "Vexil"})", "Damaged kit"},
        {R"({"format": "tarnwick-kit", "version": 1, "product": "Vexil", "params": [1]})", "Damaged kit"},
        {R"({"format": "tarnwick-kit", "version": 1, "product": "Vexil", "params": {"bd_tune": "34"}})",
         "Damaged kit"},
        {R"({"format": "tarnwick-kit", "version": 1, "product": "Vexil", "params": {"bd_tune": true}})",
         "Damaged kit"},
        {R"({"format": "tarnwick-kit", "product": "Vexil", "name": "../x", "params": {"bd_tune": 3}})", ""},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(readKitFile(text).error, juce::String(message)) << text;
    // Case 10 is the last one: a missing version is accepted and "../x" is sanitised to "-x". A
    // case inserted before it would shift this index.
    EXPECT_EQ(readKitFile(cases[10].first).name, "-x");
}

TEST(AtomicWrite, AnInterruptedWriteLeavesTheOldFile)
{
    TemporaryHome home;
    const juce::File target = home.folder().getChildFile("Kits/deep.kit");
    ASSERT_TRUE(writeTextAtomically(target, "old\r\ntext\n"));
    EXPECT_EQ(target.loadFileAsString(), "old\ntext\n");

    {
        // The temporary file is written but never moved over the target.
        juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
        // The destructor of the temporary deletes its file at the end of this block, and without a
        // call to overwrite the target the old text stays.
        ASSERT_TRUE(temporary.getFile().replaceWithText("new", false, false, "\n"));
    }
    EXPECT_EQ(target.loadFileAsString(), "old\ntext\n");
    EXPECT_EQ(target.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories
                                                                | juce::File::ignoreHiddenFiles),
              1);

    // A regular file stands where the parent folder would have to be, so the folder can't be made
    // and the write must report false.
    const juce::File blocked = home.folder().getChildFile("file-not-folder");
    ASSERT_TRUE(blocked.replaceWithText("x"));
    EXPECT_FALSE(writeTextAtomically(blocked.getChildFile("deep.kit"), "text"));
}
