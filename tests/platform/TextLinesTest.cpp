/*
 * Checks line reading, line writing and whole-file reading on real files in a temporary folder.
 * The reading cases write exact bytes, then call ReadTextLine until it returns false. The writing
 * test compares raw bytes, so that the line ends themselves are checked.
 */
#include "platform/TextLines.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace platform;
using testing_support::TempFolder;

TEST(TextLines, ReadsCrLfAndLoneLfAlike)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},           // last line without a line end
        {"\r\n\n", {"", ""}},             // empty lines count
        {"x\ry\n", {"x\ry"}},             // a lone CR is not a line end
        {"a\r\r\n", {"a\r"}},             // only the CR right before LF goes
        {"", {}},
        {std::string("n\0ul\n", 5), {std::string("n\0ul", 4)}},
    };
    TempFolder dir("lines");
    for (const auto& c : cases) {
        const std::string path = dir.Write("t.txt", c.bytes);
        File f(path, File::Mode::Read);
        std::vector<std::string> got;
        // Filled beforehand so that the empty-file case shows a failed first read clearing the
        // line; no earlier read could have emptied it.
        std::string line = "stale";
        while (ReadTextLine(f, line))
            got.push_back(line);
        EXPECT_EQ(line, "");
        EXPECT_EQ(got, c.lines) << "bytes \"" << c.bytes << "\"";
    }
}

TEST(TextLines, WritesCrLfAndReadsWholeFiles)
{
    TempFolder dir("lines-w");
    const std::string path = dir / "out.txt";
    {
        // Leaving this block destroys the File before its path is read again.
        File f(path, File::Mode::Create);
        WriteTextLine(f, "Error=    -1");
        WriteTextLine(f, "");
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, "Error=    -1\r\n\r\n");
    std::string big(300000, 'q');
    // A different last byte reveals a tail that is lost or repeated.
    big[299999] = 'z';
    ASSERT_TRUE(ReadWholeFile(dir.Write("big.bin", big), bytes));
    EXPECT_EQ(bytes, big);
    bytes = "stale";
    EXPECT_FALSE(ReadWholeFile(dir / "missing", bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(ReadWholeFile(dir.Folder(), bytes)); // a folder is no file
}
