// The outside catalogue module's answer cat.txt into vyb3.bin: the columns,
// the record's byte layout, the line ends, the centre and the failures.
#include "tests/catalog/CatalogWorkspace.h"
#include "TestFiles.h"

#include "catalog/CatalogModuleAnswer.h"
#include "catalog/CatalogStarRecord.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::Slurp;
using testing_support::Spit;
using testing_support::Workspace;

namespace {

// text placed at column (counted from 1) of line, blank-padded.
void Put(std::string& line, int column, const std::string& text)
{
    // Column 1 is index 0, so the field needs column - 1 + text.size() characters. Placing "34" at
    // column 4 of "12" grows the line from 2 to 5 and leaves a blank at index 2.
    if (line.size() < column - 1 + text.size())
        line.resize(column - 1 + text.size(), ' ');
    // Replaces as many characters as it writes, so later columns do not shift and fields can be
    // put in any order.
    line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
}

// A full answer line: 12 34 56.789, -05 06 07.89 and every number column.
std::string FullLine()
{
    std::string line;
    Put(line, 1, "12");
    Put(line, 4, "34");
    Put(line, 7, "56.789000");
    Put(line, 17, "-");
    Put(line, 18, "05");
    Put(line, 21, "06");
    Put(line, 24, "07.89000");
    // The leading blanks belong to the value: this text fills columns 33 to 41, with the number at
    // the right end of its field.
    Put(line, 33, " -12.3456");
    Put(line, 43, "   45.678");
    Put(line, 53, " 11.234");
    Put(line, 61, " 12.345");
    Put(line, 69, "    0.012");
    Put(line, 80, "   0.150");
    Put(line, 90, "  1.50");
    Put(line, 98, "  2.50");
    return line;
}

// A line with RA h m, sign, Dec d '.
std::string Place(const char* h, const char* m, const char* sign, const char* d, const char* dm)
{
    std::string line;
    Put(line, 1, h);
    Put(line, 4, m);
    Put(line, 7, "00.000000");
    Put(line, 17, sign);
    Put(line, 18, d);
    Put(line, 21, dm);
    Put(line, 24, "00.00000");
    return line;
}

std::string LittleEndian(double value)
{
    // Shifting the bit pattern, rather than copying memory, gives low byte first on any host. For
    // 1.50, whose bits are 0x3FF8000000000000, bytes 6 and 7 come out as F8 and 3F and the others
    // as zero.
    unsigned char bytes[8];
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    return std::string(reinterpret_cast<const char*>(bytes), 8);
}

std::vector<catalog::CatalogStarRecord> Convert(Workspace& w, const std::string& text,
                                                catalog::CatalogAnswerCentre* centre = nullptr)
{
    // Goes through the real files in both directions: the text is written, converted, and the
    // records are read back from the extract. The removal check below holds for successful
    // conversions only, so the failure test calls ImportCatalogAnswer itself.
    Spit(w.Data("cat.txt"), text);
    const catalog::CatalogAnswerCentre c =
        catalog::ImportCatalogAnswer(w.Data("cat.txt"), w.Data("vyb3.bin"));
    if (centre)
        *centre = c;
    EXPECT_FALSE(fs::exists(w.Data("cat.txt"))) << "the answer is removed after the conversion";
    return catalog::ReadCatalogExtract(w.Data("vyb3.bin"));
}

} // namespace

TEST(CatalogModuleAnswer, FullLineGivesTheRecordBytes)
{
    Workspace w;
    catalog::CatalogAnswerCentre centre;
    const std::vector<catalog::CatalogStarRecord> records = Convert(w, FullLine() + "\r\n", &centre);
    ASSERT_EQ(records.size(), 1u);
    // 12 h 34 m 56.789 s is 720 + 34 + 0.94648 minutes of time; the declination is -(300 + 6 +
    // 0.1315) arcminutes.
    EXPECT_NEAR(records[0].RaMinutes, 754.94648333333333, 1e-10);
    EXPECT_NEAR(records[0].DecArcmin, -306.1315, 1e-10);

    // RA, Dec, the numbers 7, 8, 10, 9, 11 to 14, then 80 zero bytes.
    const double ra = (12 + 34 / 60.0 + 56.789 / 3600.0) * 60.0;
    // The sign applies to the whole sum. Adding minutes and seconds to -5 degrees would give
    // -293.8685 instead of -306.1315.
    const double dec = -((5 + 6 / 60.0 + 7.89 / 3600.0) * 60.0);
    std::string expected;
    // 12.345 from column 61 comes before 11.234 from column 53, so the two are swapped against the
    // line's order.
    for (double v : {ra, dec, -12.3456, 45.678, 12.345, 11.234, 0.012, 0.150, 1.50, 2.50})
        expected += LittleEndian(v);
    expected += std::string(80, '\0');
    // Comparing the whole file also catches surplus bytes: one record is 10 doubles plus 80 zeros,
    // 160 bytes.
    EXPECT_EQ(Slurp(w.Data("vyb3.bin")), expected);
    // With a single star both extremes are the same, so the centre is the star itself.
    EXPECT_DOUBLE_EQ(centre.RaMinutes, ra);
    EXPECT_DOUBLE_EQ(centre.DecArcmin, dec);
}

TEST(CatalogModuleAnswer, LineEndsSeparateAlike)
{
    const std::string a = FullLine();
    std::string b;
    Put(b, 1, "01");
    Put(b, 4, "02");
    Put(b, 7, "03.5");
    Put(b, 17, "+");
    Put(b, 18, "10");
    Put(b, 53, "  9.000");
    const struct {
        const char* what;
        std::string text;
        std::size_t records;
    } cases[] = {
        {"CR LF", a + "\r\n" + b + "\r\n", 2},
        {"LF", a + "\n" + b + "\n", 2},
        {"blank lines between", a + "\r\n\r\n\n\r\n" + b, 2},
        {"no final line end", a + "\r\n" + b, 2},
        {"CR alone", a + "\r" + b + "\r", 2},
        {"100 line ends are one separator", a + std::string(100, '\n') + b, 2},
        {"the 101st line end starts an empty line", a + std::string(101, '\n') + b, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace w;
        const std::vector<catalog::CatalogStarRecord> got = Convert(w, c.text);
        // Must come before front() and back(), which are undefined on an empty vector; a failure
        // here leaves the test and skips the remaining cases.
        ASSERT_EQ(got.size(), c.records);
        const catalog::CatalogStarRecord& first = got.front();
        const catalog::CatalogStarRecord& last = got.back();
        EXPECT_NEAR(first.RaMinutes, 754.94648333333333, 1e-10);
        // 01 02 03.5 is 60 + 2 + 3.5 / 60 minutes. The declination has only "+" and "10", so its
        // blank minutes and seconds count as zero and give 600.
        EXPECT_NEAR(last.RaMinutes, 62.058333333333333, 1e-10);
        EXPECT_NEAR(last.DecArcmin, 600, 1e-12);
        EXPECT_EQ(last.Mag1, 9.0);
        // The empty line becomes a record of its own, with zeros for its place, between the two
        // real stars.
        if (c.records == 3) {
            EXPECT_EQ(got[1].RaMinutes, 0);
            EXPECT_EQ(got[1].DecArcmin, 0);
        }
    }
}

// A short line reads blanks past its end, never what the longer line
// before it held there.
TEST(CatalogModuleAnswer, ShortLineDoesNotTakeTheColumnsOfTheLineBefore)
{
    Workspace w;
    // The second line ends at column 12, before the sign in column 17, so everything from the
    // declination on has to read as zero.
    const std::vector<catalog::CatalogStarRecord> got = Convert(w, FullLine() + "\r\n02 00 00.000\r\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[1].RaMinutes, 120, 1e-12);
    EXPECT_EQ(got[1].DecArcmin, 0) << "no sign nor degrees from the line before";
    EXPECT_EQ(got[1].PmRa, 0);
    EXPECT_EQ(got[1].Mag1, 0);
    EXPECT_EQ(got[1].Mag2, 0);
    EXPECT_EQ(got[1].ErrPmDec, 0);
}

TEST(CatalogModuleAnswer, CentreFromTheNumericExtremes)
{
    Workspace w;
    catalog::CatalogAnswerCentre centre;
    // RA 0h 2m and 23h 58m: the centre is 720, not the wrapped 0.
    Convert(w, Place("00", "02", "+", "10", "00") + "\r\n" + Place("23", "58", "-", "10", "30") + "\r\n", &centre);
    EXPECT_DOUBLE_EQ(centre.RaMinutes, 720);
    // +600 and -630 arcminutes are the extremes, and half their sum is -15.
    EXPECT_DOUBLE_EQ(centre.DecArcmin, -15);

    Workspace empty;
    // centre still holds 720 and -15 from the call above, so the zeros checked below must come
    // from this conversion. An empty answer also still produces an extract, with no bytes in it.
    const auto none = Convert(empty, "", &centre);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(fs::exists(empty.Data("vyb3.bin")));
    EXPECT_EQ(fs::file_size(empty.Data("vyb3.bin")), 0u);
    EXPECT_EQ(centre.RaMinutes, 0);
    EXPECT_EQ(centre.DecArcmin, 0);
}

TEST(CatalogModuleAnswer, OverlongLineContinuesAsTheNextLine)
{
    Workspace w;
    // Pads the first line to exactly 100000 characters, so "03" is the first text beyond that
    // length and is expected as column 1 of a second record, at 180 minutes.
    std::string text = FullLine() + std::string(100000 - FullLine().size(), ' ') + "03 00 00.000\n";
    const auto got = Convert(w, text);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[1].RaMinutes, 180, 1e-12);
}

TEST(CatalogModuleAnswer, ExtractThatCannotBeWrittenThrowsAndKeepsTheAnswer)
{
    Workspace w;
    Spit(w.Data("cat.txt"), FullLine() + "\r\n");
    // A folder under the extract's name makes it impossible to open that path as a file for
    // writing.
    fs::create_directories(w.Data("vyb3.bin"));
    EXPECT_THROW(catalog::ImportCatalogAnswer(w.Data("cat.txt"), w.Data("vyb3.bin")), platform::FileError);
    EXPECT_TRUE(fs::exists(w.Data("cat.txt")));
    // A missing answer must fail without leaving an extract behind, not even an empty one.
    EXPECT_THROW(catalog::ImportCatalogAnswer(w.Data("none.txt"), w.Data("out.bin")), platform::FileError);
    EXPECT_FALSE(fs::exists(w.Data("out.bin")));
}
