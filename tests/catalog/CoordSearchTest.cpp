/*
 * Checks the remembered coordinate search from two sides: its fixed 28-byte record in SCoor.prp,
 * and the helpers that pad, validate, convert and print a position. One sample record serves as
 * the expected result of encoding and saving, and its first 27 bytes as the truncated input. Tests
 * that touch the file create a ScopedFolders before any save or load, because the path follows the
 * platform's data folder. The position tests need no file: they go from a centre line to hours and
 * degrees, and from such values back to a line.
 */
#include "catalog/CoordSearch.h"

#include "platform/Folders.h"

#include <gtest/gtest.h>

#include "ScopedFolders.h"
#include "TestFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace catalog;
namespace fs = std::filesystem;

using testing_support::Slurp;
using testing_support::FromHex;

namespace {

// "00433", "02019KT", 5.5 h, -0.5 degrees as Python's struct packs them.
const char* kSampleHex = "303034333330323031394b540000000000001640000000000000e0bf";

} // namespace

TEST(CoordSearchFile, WritesTheTwentyEightBytesAndReadsThemBack)
{
    testing_support::ScopedFolders folders;
    const CoordSearchSettings sample{"00433", "02019KT", 5.5, -0.5};
    const auto encoded = EncodeCoordSearchSettings(sample);
    // The record is 5 + 7 + 8 + 8 = 28 bytes with no gap before the doubles. It holds zero bytes,
    // so the string is built from the iterator range; a C string would end at the first zero.
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), FromHex(kSampleHex));

    // Short texts are padded on the writing side as well.
    SaveCoordSearchSettings({"433", "2019KT", 5.5, -0.5});
    EXPECT_EQ(Slurp(CoordSearchSettingsPath()), FromHex(kSampleHex));
    EXPECT_EQ(CoordSearchSettingsPath(), platform::DataFolder() + "SCoor.prp");

    CoordSearchSettings read;
    ASSERT_TRUE(LoadCoordSearchSettings(read));
    EXPECT_EQ(read.Number, "00433");
    EXPECT_EQ(read.Designation, "02019KT");
    // Exact comparison works because 5.5 and -0.5 have exact binary forms.
    EXPECT_EQ(read.Ra, 5.5);
    EXPECT_EQ(read.Dec, -0.5);
}

TEST(CoordSearchFile, MissingOrShortFileGivesTheDefaults)
{
    testing_support::ScopedFolders folders;
    // Starts from non-default values, so a failed load that left its argument untouched would be
    // noticed.
    CoordSearchSettings read{"12345", "1234567", 1, 2};
    EXPECT_FALSE(LoadCoordSearchSettings(read));
    EXPECT_EQ(read.Number, "00000");
    EXPECT_EQ(read.Designation, "0000000");
    EXPECT_EQ(read.Ra, 0);
    EXPECT_EQ(read.Dec, 0);

    // 27 bytes hold the number, the designation and the RA but not the Dec:
    // no half position is taken.
    folders.Write("data/SCoor.prp", FromHex(kSampleHex).substr(0, 27));
    // The failed load above already reset the fields, so they are filled again to make the second
    // check meaningful.
    read = {"12345", "1234567", 1, 2};
    EXPECT_FALSE(LoadCoordSearchSettings(read));
    EXPECT_EQ(read.Number, "00000");
    EXPECT_EQ(read.Designation, "0000000");
    EXPECT_EQ(read.Ra, 0);
    EXPECT_EQ(read.Dec, 0);
}

TEST(CoordSearchFile, RussianLettersTakeOneByteEach)
{
    testing_support::ScopedFolders folders;
    SaveCoordSearchSettings({"Б1", "Ж", 0, 0});
    const std::string bytes = Slurp(CoordSearchSettingsPath());
    ASSERT_EQ(bytes.size(), 28u);
    // The literal is split after \xC1 because a hex escape swallows every hex digit that follows,
    // including the "1". Padding counts letters, not UTF-8 bytes: "Б1" gets three zeros to fill 5,
    // "Ж" six to fill 7.
    EXPECT_EQ(bytes.substr(0, 12), std::string("000\xC1" "1" "000000\xC6", 12));
    CoordSearchSettings read;
    ASSERT_TRUE(LoadCoordSearchSettings(read));
    EXPECT_EQ(read.Number, "000Б1");
    EXPECT_EQ(read.Designation, "000000Ж");
}

TEST(CoordSearchPadding, PrependsZerosAndCuts)
{
    struct Row {
        const char* text;
        std::size_t width;
        const char* padded;
    };
    // Text that is too long keeps its start: "123456" at width 5 becomes "12345". Empty text
    // becomes all zeros.
    const Row rows[] = {
        {"433", 5, "00433"},     {"0", 5, "00000"},         {"00000", 5, "00000"}, {"", 5, "00000"},
        {"123456", 5, "12345"},  {"2019KT", 7, "02019KT"}, {"K19A01B", 7, "K19A01B"},
        {"", 7, "0000000"},      {"Б1", 5, "000Б1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(PadWithZeros(r.text, r.width), r.padded);
    }
}

TEST(CoordSearchChecks, ReportTheFirstFailingPart)
{
    struct Row {
        const char* line;
        const char* message;
    };
    // An empty message means the position is accepted. The limits are inclusive, even together: 24
    // h, 60 minutes, 60 seconds and 90 degrees pass. The row with 61, 61 and +91 has three bad
    // parts and must name the minutes, which fixes the order of the checks.
    const Row rows[] = {
        {"05 34 31.9 +22 00 52", ""},
        {"24 60 60 -90 60 60", ""},
        {"25 00 00 +10 00 00", "Invalid R. a. hour"},
        {"-1 00 00 +10 00 00", "Invalid R. a. hour"},
        {"10 61 00 +10 00 00", "Invalid R. a. minutes"},
        {"10 61 61 +91 00 00", "Invalid R. a. minutes"},
        {"10 00 61 +10 00 00", "Invalid R. a. seconds"},
        {"10 00 00 +91 00 00", "Invalid Dec. deg."},
        {"10 00 00 +10 61 00", "Invalid Dec. minutes"},
        {"10 00 00 +10 00 61", "Invalid Dec. seconds"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(CheckCoordSearchPosition(ParseCentreLine(r.line)), r.message);
    }
}

TEST(CoordSearchValues, PositionInHoursAndDegrees)
{
    double ra = 0, dec = 0;
    // The blank after the sign makes the lone "-" the degrees field, so this reads as south 0
    // degrees, 22 minutes, 30 seconds, or -0.375. The RA is 5 + 30/60 + 36/3600 = 5.51.
    CoordSearchPositionValue(ParseCentreLine("05 30 36 - 22 30 00"), ra, dec);
    EXPECT_DOUBLE_EQ(ra, 5.51);
    EXPECT_DOUBLE_EQ(dec, -(22 / 60.0 + 30 / 3600.0));
    // The upper limits are converted as they stand: 24 h is not folded to 0, and 60 seconds count
    // as a full minute.
    CoordSearchPositionValue(ParseCentreLine("24 00 00 +89 59 60"), ra, dec);
    EXPECT_DOUBLE_EQ(ra, 24.0);
    EXPECT_DOUBLE_EQ(dec, 89 + 59 / 60.0 + 60 / 3600.0);

    // A Dec between -1 and 0 degrees keeps its south sign.
    const CentrePosition p = CoordSearchPositionFromValues(5.5, -0.5);
    // The whole degrees are 0 here and cannot show a sign, so the flag has to carry it.
    EXPECT_TRUE(p.South);
    EXPECT_EQ(FormatCentreLine(p), "05 30 00.000 -00 30 00.000");
    EXPECT_EQ(FormatCentreLine(CoordSearchPositionFromValues(23.75, 45.25)), "23 45 00.000 +45 15 00.000");
    EXPECT_EQ(FormatCentreLine(CoordSearchPositionFromValues(0, -12.5)), "00 00 00.000 -12 30 00.000");
}

// Remembered values whose seconds lie just below a whole minute carry into
// the minutes, the hours (the RA into 0 h past 24 h) and the degrees at the
// millisecond the centre line prints, and never read 60.
TEST(CoordSearchPosition, SecondsCarryAtThePrintedMillisecond)
{
    // In the last case 59.9994 s still prints as 59.999, while 59.9995001 s rounds to 60.000 and
    // turns 42 minutes into 43.
    struct Case {
        double raHours, decDegrees;
        const char* line;
    } cases[] = {
        {5 + 59 / 60.0 + 59.9996 / 3600, 22 + 59 / 60.0 + 59.9997 / 3600, "06 00 00.000 +23 00 00.000"},
        {23 + 59 / 60.0 + 59.9998 / 3600, -(59 / 60.0 + 59.9996 / 3600), "00 00 00.000 -01 00 00.000"},
        {12 + 59.9994 / 3600, -(16 + 42 / 60.0 + 59.9995001 / 3600), "12 00 59.999 -16 43 00.000"},
    };
    for (const Case& c : cases) {
        const CentrePosition p = CoordSearchPositionFromValues(c.raHours, c.decDegrees);
        EXPECT_EQ(FormatCentreLine(p), c.line);
        // The fields are checked as well as the text, so the carry must be made in the position
        // itself and not just when it is printed.
        EXPECT_LT(p.RaSeconds, 60);
        EXPECT_LT(p.DecSeconds, 60);
    }
}
