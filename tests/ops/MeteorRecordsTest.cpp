// The meteor list as the review reads it, the ranking of its records, the
// search's default binning from "phw.bin", and the names of levelled copies.
#include "ops/FrameWalks.h"
#include "ops/MeteorRecords.h"

#include "ScopedFolders.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds a list line in fixed columns: 18 for the score, 6 for each coordinate and a blank after
// each field, 18 + 1 + 4 * 7 = 47 characters, so the path starts at index 47. A coordinate wider
// than six characters would shift it.
std::string Record(double score, int x1, int y1, int x2, int y2, const std::string& path)
{
    char head[64];
    std::snprintf(head, sizeof head, "%18.10e %6d %6d %6d %6d ", score, x1, y1, x2, y2);
    return head + path + "\r\n";
}

} // namespace

TEST(MeteorRecords, LinesColumnsAndRanking)
{
    // By index these are 12.5, 40, the short line, 40 and -3. The ranking below keeps the short
    // line too, as if its score were 0, between 12.5 and -3. The tail has no line feed and gives
    // no record.
    const std::string bytes = Record(12.5, 10, 20, 110, 220, "/night/a b.fit") +
                              Record(40.0, 1, 2, 3, 4, "/night/b.fit") + "short line\r\n" +
                              Record(40.0, 5, 6, 7, 8, "/night/c.fit") + Record(-3.0, 0, 0, 0, 0, "/night/d.fit") +
                              "after the last line feed";
    const std::vector<std::string> lines = ops::SplitMeteorLines(bytes);
    ASSERT_EQ(lines.size(), 5u) << "one record per line feed";
    EXPECT_EQ(lines[2], "short line");

    ops::MeteorRecord record;
    ASSERT_TRUE(ops::ParseMeteorRecord(lines[0], record));
    EXPECT_EQ(record.score, 12.5);
    EXPECT_EQ(record.x1, 10);
    EXPECT_EQ(record.y1, 20);
    EXPECT_EQ(record.x2, 110);
    EXPECT_EQ(record.y2, 220);
    EXPECT_EQ(record.path, "/night/a b.fit") << "the path runs to the CR, blanks and all";
    EXPECT_FALSE(ops::ParseMeteorRecord(lines[2], record)) << "shorter than 47 characters";
    // One character less than the 47 that come before the path.
    EXPECT_FALSE(ops::ParseMeteorRecord(std::string(46, ' '), record));

    // Best first; the two equal scores keep their file order (b before c).
    EXPECT_EQ(ops::RankMeteorLines(lines), (std::vector<int>{1, 3, 0, 2, 4}));

    // A lone LF ends a record as well; no CR is needed.
    EXPECT_EQ(ops::SplitMeteorLines("x\ny\r\n"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(ops::SplitMeteorLines("").empty());
}

TEST(MeteorRecords, ScoresReadAsTheOriginalRunTimeReadThem)
{
    // Only decimal numbers count: the list's writer never meant the other
    // forms, and a score that is no number must not outrank real ones.
    const struct {
        // Padded to the full 18 score columns, as the list has it. A plain strtod would read 0x40
        // as 64 and accept inf and nan, where 0 is expected here.
        const char* field;
        double score;
    } cases[] = {
        {"  1.2500000000e+01", 12.5}, {" -3.0000000000e+00", -3.0}, {"               nan", 0.0},
        {"               inf", 0.0},  {"              -inf", 0.0},  {"              0x40", 0.0},
        {"                  ", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ops::MeteorScore(std::string(c.field) + " 1 2 3 4 /p.fit"), c.score) << c.field;

    // The second line is 15 + 3 + 29 = 47 characters before its path, so it is long enough to be a
    // record. Its inf counts as 0 and ranks behind 5 and 2.
    const std::vector<std::string> lines = {Record(2.0, 0, 0, 0, 0, "/a.fit"),
                                            std::string(15, ' ') + "inf" + std::string(29, ' ') + "/b.fit",
                                            Record(5.0, 0, 0, 0, 0, "/c.fit")};
    EXPECT_EQ(ops::RankMeteorLines(lines), (std::vector<int>{2, 0, 1}));

    ops::MeteorRecord record;
    // The 19 blanks cover the score and its separator. Each coordinate then fills its six columns,
    // signs included, so neighbouring fields must be cut by column and not run together.
    ASSERT_TRUE(ops::ParseMeteorRecord(std::string(19, ' ') + "  0x10 999999 -12345 +00042 /d.fit", record));
    EXPECT_EQ(record.x1, 0) << "hexadecimal is no number";
    EXPECT_EQ(record.y1, 999999);
    EXPECT_EQ(record.x2, -12345);
    EXPECT_EQ(record.y2, 42);
    EXPECT_EQ(record.path, "/d.fit");
}

TEST(MeteorRecords, DefaultBinningFromTheLastImageSize)
{
    testing_support::ScopedFolders folders;
    const std::string data = (folders.Root() / "data").string() + "/";
    // Writes phw.bin as two little-endian 32-bit integers, columns first, replacing the size of
    // the case before.
    auto size = [&](std::int32_t cols, std::int32_t rows) {
        std::string bytes;
        platform::AppendLE<std::int32_t>(bytes, cols);
        platform::AppendLE<std::int32_t>(bytes, rows);
        folders.Write("data/phw.bin", bytes);
    };
    // Must come before the first call of size, since phw.bin stays in the folder from then on.
    EXPECT_EQ(ops::DefaultMeteorBinning(data), 3) << "no phw.bin";
    // A negative width gives 1, not the 3 used when no size can be read. 1448 and 1449 squared
    // (2096704 and 2099601) lie on either side of 2097152, and both give 1. 40000 gives 12,
    // although it is about 39 times 1024.
    const struct {
        int cols, rows, binning;
    } cases[] = {
        {3000, 2000, 2}, {1024, 1024, 1}, {2048, 2048, 2}, {4096, 4096, 4}, {100, 100, 1},
        {40000, 40000, 12}, {-5, 100, 1}, {1448, 1448, 1}, {1449, 1449, 1},
    };
    for (const auto& c : cases) {
        size(c.cols, c.rows);
        EXPECT_EQ(ops::DefaultMeteorBinning(data), c.binning) << c.cols << " x " << c.rows;
    }
    // Three bytes of the eight needed: the result is the same 3 as without a file.
    folders.Write("data/phw.bin", "abc");
    EXPECT_EQ(ops::DefaultMeteorBinning(data), 3) << "a file too short for two integers";
}

TEST(LevelledCopies, SuffixGoesBeforeTheExtensionOfTheName)
{
    // The last dot of the name decides, so a.b.fits becomes a.bVF.fits. An empty suffix leaves the
    // path as it was, and a name without a dot gets the suffix at its end.
    const struct {
        const char* path;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"/obs/m31_001.fit", "VF", "/obs/m31_001VF.fit"},
        {"/obs/m31_001.fit", "", "/obs/m31_001.fit"},
        {"/obs/a.b.fits", "VF", "/obs/a.bVF.fits"},
        {"/obs.d/frame", "VF", "/obs.d/frameVF"}, // no dot in the name: never in front of the folder
        {"frame", "X", "frameX"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ops::SuffixedPath(c.path, c.suffix), c.expected) << c.path;
}
