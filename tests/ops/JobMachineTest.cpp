// The rules of the batches' walks that need no view: the series letter, the
// night of a folder, the profile's series marker, the progress lists and the
// error.log lines.
#include "ops/JobMachine.h"
#include "ops/NightSeries.h"

#include "ScopedFolders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedFolders;

TEST(JobNames, SeriesLetterFourPlacesBeforeTheLastDot)
{
    const struct {
        const char* path;
        bool measured;
    } cases[] = {
        {"m12b005.fit", true},         {"m12B005.FIT", true},       {"D:/night/xy12c001.fit", true},
        {"a.b/m12d001.fit", true},     {"m12e005.fit", false},      {"m12b5.fit", false},
        {"m12b005", false},            {"b01.fit", false},          {"abcd.fit", true},
        {"", false},                   {"m12@005.fit", false},      {"q/m12a001.tar.gz", false},
        {"m12a.fit", false},           {"/Q0001/q0001aa1/ro_c001.fit", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ops::IsSeriesFrameFile(c.path), c.measured) << c.path;
}

TEST(JobNames, NightOfAFolder)
{
    const struct {
        const char* folder;
        const char* night;
    } cases[] = {
        {"/data/Q2301/q2301ab1", "2301"},     // the first "/q"
        {"/data/Q2301/n2301ab1", "2301"},     // else the first "/Q"
        {"C:\\data\\Q2301\\q2302ab1", "2302"}, // either separator
        {"/data/q1/Q2301/x", "1/Q2"},         // the first "/q" wins, four characters
        {"/data/x/y", "data"},                // neither: from the second character
        {"/data/Q12", "12"},                  // fewer when the path ends
        {"/q", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ops::NightOfFolder(c.folder), c.night) << c.folder;
}

TEST(JobLists, ListedIsASubstringWithItsLineEnd)
{
    ScopedFolders folders;
    const std::string list = folders.Root().string() + "/data/uge3.txt";
    EXPECT_FALSE(ops::IsListed(list, "/a/b.fit")) << "a missing list is empty";
    ASSERT_TRUE(ops::AppendToList(list, "/a/b.fit"));
    ASSERT_TRUE(ops::AppendToList(list, "/a/c.fit"));
    EXPECT_EQ(folders.Read("data/uge3.txt"), "/a/b.fit\r\n/a/c.fit\r\n");
    EXPECT_TRUE(ops::IsListed(list, "/a/b.fit"));
    EXPECT_TRUE(ops::IsListed(list, "a/c.fit")) << "a plain substring test";
    EXPECT_FALSE(ops::IsListed(list, "/a/B.fit")) << "case-sensitive";
    EXPECT_FALSE(ops::IsListed(list, "/a/b.fi"));
    ASSERT_TRUE(ops::EmptyList(list));
    EXPECT_EQ(folders.Read("data/uge3.txt"), "");
    EXPECT_FALSE(ops::IsListed(list, "/a/b.fit"));
    EXPECT_FALSE(ops::AppendToList(folders.Root().string() + "/none/uge3.txt", "x"));
}

TEST(JobLists, ErrorLogLines)
{
    ScopedFolders folders;
    EXPECT_EQ(ops::OpenFailureLines("/a/m12b005.fit", -21), "Error at loding file '/a/m12b005.fit'\r\nError N-21\r\n");
    folders.Write("data/error.log", "Profile for x not found\r\n");
    ASSERT_TRUE(ops::LogOpenFailure(folders.Root().string() + "/data/error.log", "/a/b.fit", 3));
    EXPECT_EQ(folders.Read("data/error.log"),
              "Profile for x not found\r\nError at loding file '/a/b.fit'\r\nError N3\r\n");
}

// On a full disc a list or log line goes in whole or not at all: the file
// keeps its length, so the next line does not glue onto a torn one.
TEST(JobLists, ALineThatDoesNotFitLeavesTheFileAsItWas)
{
    ScopedFolders folders;
    const std::string data = folders.Root().string() + "/data/";
    const std::string frame = "/night/Q0007/q0007ab1/" + std::string(60, 'm') + "b005.fit";
    const struct {
        const char* file;
        std::function<bool()> append;
        std::string line;
    } cases[] = {
        {"data/uge3.txt", [&] { return ops::AppendToList(data + "uge3.txt", frame); }, frame + "\r\n"},
        {"data/error.log", [&] { return ops::LogOpenFailure(data + "error.log", frame, 3); },
         ops::OpenFailureLines(frame, 3)},
        {"data/error.log", [&] { return ops::AppendToErrorLog("File " + frame + " not read\r\n"); },
         "File " + frame + " not read\r\n"},
    };
    const std::string earlier = "/night/Q0007/q0007ab1/m12b001.fit\r\n";
    for (const auto& c : cases) {
        folders.Write(c.file, earlier);
        {
            testing_support::ScopedFileSizeLimit full(earlier.size() + 20);
            EXPECT_FALSE(c.append()) << c.line;
        }
        EXPECT_EQ(folders.Read(c.file), earlier) << c.line;
        EXPECT_TRUE(c.append()) << c.line;
        EXPECT_EQ(folders.Read(c.file), earlier + c.line);
    }
}

TEST(JobLists, ProfileSeriesMarker)
{
    ScopedFolders folders;
    const std::string base = folders.Root().string() + "/data/";
    const struct {
        const char* bytes;
        bool series;
    } cases[] = {
        {"2\r\n1 2\r\n1001 0 0\r\n", true},
        {"2\r\n1 2\r\n1002 0 0\r\n", false},
        {"1001 0 0\r\n", false},          // not after a line end
        {"2\n1001 0 0\n", false},          // the marker's line end is CR LF
        {"2\r\n1001\r\n", false},          // the blank belongs to it
        {"", false},
    };
    for (const auto& c : cases) {
        folders.Write("data/p.prf", c.bytes);
        EXPECT_EQ(ops::ProfileAsksSeriesProcessing(base + "p.prf"), c.series) << c.bytes;
    }
    EXPECT_FALSE(ops::ProfileAsksSeriesProcessing(base + "none.prf"));
}

} // namespace
