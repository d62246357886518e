// Answers converted into catalogue star records: the fixtures built from real
// stars by the test-data step compared byte for byte, and the line rules of
// each form by hand.
#include "DownloaderTestSupport.h"
#include "TestData.h"

#include "catalog/CatalogStarRecord.h"
#include "downloader/AnswerConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace downloader;
using catalog::CatalogStarRecord;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<CatalogStarRecord> Convert(char code, const std::string& answer, double magMin = -100,
                                       double magMax = 100, ConversionTally* tally = nullptr)
{
    std::vector<CatalogStarRecord> out;
    const ConversionRange range{code, magMin, magMax};
    const RecordSink sink = [&](const CatalogStarRecord& r) { out.push_back(r); };
    const ConversionTally t =
        IsAsciiTableCode(code) ? ConvertAsciiAnswer(answer, range, sink) : ConvertBarAnswer(answer, range, sink);
    if (tally)
        *tally = t;
    return out;
}

std::string Bytes(const std::vector<CatalogStarRecord>& records)
{
    std::string bytes;
    for (const auto& r : records) {
        const auto b = catalog::EncodeCatalogStarRecord(r);
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return bytes;
}

// Where two extracts first differ, for the failure message.
std::string FirstDifference(const std::string& got, const std::string& expected)
{
    if (got.size() != expected.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return "record " + std::to_string(i / 160) + ", byte " + std::to_string(i % 160);
    return "none";
}

const unsigned char kMarker[4] = {0xD2, 0xE0, 0xE4, 0xE9};

// The answer variant gives the one record of the answer plain, byte for byte,
// and counts no line as unread; with plain empty, it gives no star and counts
// one unread line, the line numbered unreadLine.
void ExpectTheRecordOrAnUnreadLine(char code, const std::string& variant, const std::string& plain,
                                   std::size_t unreadLine)
{
    ConversionTally tally;
    const std::string got = Bytes(Convert(code, variant, -100, 100, &tally));
    if (plain.empty()) {
        EXPECT_EQ(got, "");
        EXPECT_EQ(tally.Unread, 1u);
        EXPECT_EQ(tally.FirstUnreadLine, unreadLine);
        return;
    }
    const std::string expected = Bytes(Convert(code, plain));
    ASSERT_EQ(expected.size(), 160u);
    EXPECT_EQ(got, expected) << FirstDifference(got, expected);
    EXPECT_EQ(tally.Unread, 0u);
}

} // namespace

TEST(AnswerFixtures, EveryCatalogueConvertsByteExactly)
{
    const std::string folder = testing_support::TestDataPath("downloader") + "/";
    double magMin = 0, magMax = 0;
    std::ifstream(folder + "range.txt") >> magMin >> magMax;
    for (char code = '2'; code <= '9'; ++code) {
        const std::string answer = ReadFile(folder + "answer-" + code + ".txt");
        const std::string expected = ReadFile(folder + "expected-" + code + ".bin");
        ASSERT_FALSE(answer.empty()) << code;
        ConversionTally tally;
        const std::string got = Bytes(Convert(code, answer, magMin, magMax, &tally));
        EXPECT_EQ(got, expected) << "code " << code << ": first difference at " << FirstDifference(got, expected);
        EXPECT_TRUE(tally.Recognised()) << code;
        EXPECT_GT(tally.StarLines, 0u) << code;
        if (IsAsciiTableCode(code))
            continue;
        // The same answer fed in pieces of any size, as it arrives.
        for (std::size_t piece : {1u, 7u, 160u, 4096u}) {
            std::vector<CatalogStarRecord> records;
            BarAnswerConverter converter({code, magMin, magMax},
                                         [&](const CatalogStarRecord& r) { records.push_back(r); });
            for (std::size_t at = 0; at < answer.size(); at += piece)
                converter.Feed(answer.data() + at, std::min(piece, answer.size() - at));
            converter.Finish();
            EXPECT_EQ(Bytes(records), expected) << "code " << code << " in pieces of " << piece;
        }
    }
}

TEST(BarAnswer, Ucac4LineOfTheRules)
{
    const std::string line = "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n";
    const auto stars = Convert('6', line, 8, 16);
    ASSERT_EQ(stars.size(), 1u);
    const CatalogStarRecord& r = stars[0];
    EXPECT_EQ(r.RaMinutes, 720.0);
    EXPECT_EQ(r.DecArcmin, 3600.0);
    const double sec = 1.0 / std::cos(60.0 * 0.017453292519444445);
    EXPECT_NEAR(sec, 2.0, 1e-9);
    EXPECT_EQ(r.PmRa, 10.0 * sec / 15.0);
    EXPECT_NEAR(r.PmRa, 1.3333333333, 1e-9);
    EXPECT_EQ(r.PmDec, -5.0);
    EXPECT_NEAR(r.ErrRa, 0.0026666667, 1e-9);
    EXPECT_EQ(r.ErrDec, 0.03);
    EXPECT_EQ(r.ErrPmRa, 1.0);
    EXPECT_EQ(r.ErrPmDec, 1.0);
    EXPECT_EQ(r.Mag2, 12.5);
    EXPECT_EQ(r.Mag1, 12.0);
    EXPECT_EQ(std::memcmp(r.StarLabel.data(), kMarker, 4), 0);
    EXPECT_EQ(r.StarLabel[4], '6');
    for (std::size_t i = 5; i < r.StarLabel.size(); ++i)
        ASSERT_EQ(r.StarLabel[i], 0) << i;
    EXPECT_TRUE(Convert('6', line, 13, 16).empty());
    // Both bounds belong to the range.
    EXPECT_EQ(Convert('6', line, 12.0, 12.0).size(), 1u);
    // The secant is taken absolute: a southern star keeps a positive error.
    const auto south = Convert('6', "0.5|180.0|20|-60.0|30|12.0|12.5|10|-5\n");
    ASSERT_EQ(south.size(), 1u);
    EXPECT_GT(south[0].ErrRa, 0.0);
    EXPECT_EQ(south[0].DecArcmin, -3600.0);
}

TEST(BarAnswer, LinesThatAreNotStars)
{
    struct Case {
        const char* line;
        std::size_t stars;
    } cases[] = {
        {"0.5|180.0|20|60.0|30|12.0|12.5|10\n", 1},          // 8 fields: pmDE blank
        {"0.5|180.0|20\n", 0},                               // no declination
        {"0.5|0|20|60.0|30|12.0|12.5|10|-5\n", 0},           // F1 = 0
        {"0.5|-1|20|60.0|30|12.0|12.5|10|-5\n", 0},          // F1 negative
        {"0.5|180.0|20|60.0|30||12.5|10|-5\n", 1},           // f.mag empty: a.mag
        {"0.5|180.0|20|60.0|30|||10|-5\n", 1},               // both empty: 90
        {"0.5|180.0|20|60.0|30|12.0|12.5|10|-5", 1},         // no line end
        {"\r\n\r\n0.5|180.0|20|60.0|30|12.0|12.5|10|-5\r\n", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert('6', c.line).size(), c.stars) << c.line;
    EXPECT_EQ(Convert('6', "0.5|180.0|20|60.0|30||12.5|10|-5\n")[0].Mag1, 12.5);
    EXPECT_EQ(Convert('6', "0.5|180.0|20|60.0|30|||10|-5\n")[0].Mag1, 90.0);
    EXPECT_TRUE(Convert('6', "0.5|180.0|20|60.0|30|||10|-5\n", 8, 89.9).empty());
}

TEST(BarAnswer, EveryFieldAStarTakesReadsWhole)
{
    // Each field up to the last one the catalogue's record reads is there,
    // blank or one whole number; F0 is not read.
    struct Case {
        char code;
        const char* line;
        std::size_t stars;
    } cases[] = {
        {'6', "0.5|180.0|20|60.0|30| 12.0 |12.5|10|-5\n", 1},                  // blanks around a number
        {'6', "0.5x|180.0|20|60.0|30|12.0|12.5|10|-5\n", 1},
        {'6', "0.5|180.0x|20|60.0|30|12.0|12.5|10|-5\n", 0},
        {'6', "0.5|180.0|20|60.0|30|12.0|12.5|1.0.1|-5\n", 0},
        {'6', "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\x01\n", 0},
        {'6', "0.5|180.0|20|60.0|3\xff" "0|12.0|12.5|10|-5\n", 0},
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|-7\n", 1},
        // The fields a line is short of read as missing.
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15\n", 1},      // no F15
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2\n", 1},                  // nine fields
        {'8', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0\n", 1},              // no F11
        {'5', "0.1|30|10|0|20|11|12|15|3|-4\n", 1},                       // no F10
        {'5', "0.1|30|10|0|20|11|12|15|3|-4|2e\n", 0},
        {'5', "0.1|30|10|0|20|11|12|15|3|-4|2e1\n", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.code, c.line).size(), c.stars) << c.code << " " << c.line;
        // The names line of the answer still marks its form.
        ConversionTally tally;
        Convert(c.code, c.line, -100, 100, &tally);
        EXPECT_TRUE(tally.Recognised()) << c.line;
    }
}

TEST(BarAnswer, MissingValuesFlagsAndShortLinesReadAsTheLineWithTheFieldBlank)
{
    // Each variant gives the record of its plain line, byte for byte, or
    // (plain empty) no star and a line counted as unread. A missing value
    // written as a word reads as the blank it stands for; a line short of
    // its last fields reads them as blank; a flag or a no-break space after
    // a number does not hide it; a field the record does not read is not
    // looked at. Junk in a field the record reads stays refused.
    struct Case {
        char code;
        const char* variant;
        const char* plain;
    } cases[] = {
        {'6', "0.5|180.0|20|60.0|30|NaN|12.5|10|-5\n", "0.5|180.0|20|60.0|30||12.5|10|-5\n"},
        {'6', "0.5|180.0|20|60.0|30|12.0|12.5|nan|-5\n", "0.5|180.0|20|60.0|30|12.0|12.5||-5\n"},
        {'6', "0.5|180.0|20|60.0|30|12.0|12.5|10| null \n", "0.5|180.0|20|60.0|30|12.0|12.5|10|\n"},
        {'6', "0.5|180.0|20|60.0|30|12.0|NULL|10|-5\n", "0.5|180.0|20|60.0|30|12.0||10|-5\n"},
        {'6', "0.5|180.0|20|60.0|30|-|12.5|10|-5\n", "0.5|180.0|20|60.0|30||12.5|10|-5\n"},
        {'6', "0.5|180.0|20|60.0|30|12.0|---|10|-5\n", "0.5|180.0|20|60.0|30|12.0||10|-5\n"},
        {'6', "0.5|180.0|20|60.0|30|12.0|12.5|NaN|nAn\r\n", "0.5|180.0|20|60.0|30|12.0|12.5||\r\n"},
        {'5', "0.1|30|10|0|20|11|12|15|3|-4|Null\n", "0.1|30|10|0|20|11|12|15|3|-4|\n"},
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|NaN|-\n", "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0||\n"},
        {'8', "0.1|1|2|30.0|40|-10.0|50|0.3|null|0|NaN|-7\n", "0.1|1|2|30.0|40|-10.0|50|0.3||0||-7\n"},
        // One field short, no trailing empty field.
        {'5', "0.1|30|10|0|20|11|12|15|3|-4\n", "0.1|30|10|0|20|11|12|15|3|-4|\n"},
        {'8', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0\n", "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|\n"},
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15\n", "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|\n"},
        // Flags and no-break spaces after numbers.
        {'6', "0.5|180.0|20|60.0|30|12.0:|12.5?|10|-5\n", "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n"},
        {'6', "0.5|180.0|20|60.0|30|12.0\xC2\xA0|12.5|10|-5\n", "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n"},
        // Fields that no record of the code reads.
        {'9', "0.1|1|x|30.0|40|-10.0|50|n/a|17.2|?|0|0|ab|cd|15|-7\n", "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|-7\n"},
        // What stays refused: a decimal comma, an exponent cut off, letters
        // in a coordinate, a control byte, a word that is no missing value.
        {'6', "0.5|180.0|20|60.0|30|12,0|12.5|10|-5\n", ""},
        {'6', "0.5|180.0|20|60.0|30|12.0|12.5|1.5e|-5\n", ""},
        {'6', "0.5|180.0|20|60.0x|30|12.0|12.5|10|-5\n", ""},
        {'6', "0.5|180.0|20|60.0|30|12.0|12.5|10\x01|-5\n", ""},
        {'6', "0.5|180.0|20|60.0|30|12.0|none|10|-5\n", ""},
        {'6', "0.5|180.0|20|60.0|30|12.0|-NaN|10|-5\n", ""},
        // F1 that does not read, the declination read: a star hidden.
        {'6', "0.5|x|20|60.0|30|12.0|12.5|10|-5\n", ""},
        {'6', "0.5|18O.0|20|60.0|30|12.0|12.5|10|-5\n", ""},
        {'9', "0.1|\x01|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|-7\n", ""},
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|7e\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.code) + " " + c.variant);
        ExpectTheRecordOrAnUnreadLine(c.code, c.variant, c.plain, 1);
    }
}

TEST(BarAnswer, LinesThatLookLikeStarsButDoNotReadAreCountedWithTheFirstOne)
{
    // Lines counted from 1, CR LF or LF; the names, units and rule lines
    // are no star lines.
    const std::string head = "#RESOURCE=yCat_1322\r\n_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE\r\n"
                             "arcmin|deg|mas|deg|mas|mag|mag|mas/yr|mas/yr\r\n---|---|---|---|---|---|---|---|---\r\n";
    const std::string good = "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\r\n";
    const std::string bad = "0.5|180,5|20|60.0|30|12.0|12.5|10|-5\r\n";
    const std::string answer = head + good + bad + good + bad + bad;
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, answer.size()}) {
        BarAnswerConverter converter({'6', -100, 100}, [](const CatalogStarRecord&) {});
        for (std::size_t at = 0; at < answer.size(); at += piece)
            converter.Feed(answer.data() + at, std::min(piece, answer.size() - at));
        converter.Finish();
        EXPECT_EQ(converter.Tally().StarLines, 2u) << piece;
        EXPECT_EQ(converter.Tally().Unread, 3u) << piece;
        EXPECT_EQ(converter.Tally().FirstUnreadLine, 6u) << piece;
    }
}

TEST(BarAnswer, FieldsByCatalogue)
{
    // Gaia DR2: position F3/F5, errors F4/F6, G magnitude F8 for both, proper motions F14/F15.
    const auto dr2 = Convert('9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|-7\n");
    ASSERT_EQ(dr2.size(), 1u);
    EXPECT_EQ(dr2[0].RaMinutes, 120.0);
    EXPECT_EQ(dr2[0].DecArcmin, -600.0);
    EXPECT_EQ(dr2[0].Mag1, 17.2);
    EXPECT_EQ(dr2[0].Mag2, 17.2);
    EXPECT_EQ(dr2[0].PmDec, -7.0);
    EXPECT_EQ(dr2[0].ErrDec, 0.05);
    EXPECT_EQ(dr2[0].StarLabel[4], '9');
    // UCAC3 carries its proper-motion errors in F8 and F10.
    const auto ucac3 = Convert('5', "0.1|30|10|0|20|11|12|15|3|-4|2\n");
    ASSERT_EQ(ucac3.size(), 1u);
    EXPECT_EQ(ucac3[0].ErrPmRa, 3.0 / 15.0);
    EXPECT_EQ(ucac3[0].PmDec, -4.0);
    EXPECT_EQ(ucac3[0].ErrPmDec, 2.0);
}

TEST(BarAnswer, LinesPastTheLimitAreCountedNeverReadInPart)
{
    // A star line whose characters go on past the 1000 split into fields is
    // counted, wherever its fields lie; blanks past the limit are no part of
    // it. The next line starts after its line end either way, and a line
    // past the 3999 characters kept is told by what it held beyond them.
    const std::string star = "0.5|180.0|20|60.0|30|12.0|12.5|10|-5";
    const std::string pmDePast = "0.5|180.0|20|60.0|30|12.0|12.5|" + std::string(990, ' ') + "10|-5";
    struct Case {
        std::string line;
        std::size_t stars, unread;
    } cases[] = {
        {star + "|" + std::string(5000, '7'), 0, 1},
        {pmDePast, 0, 1},
        {star + std::string(1200, ' '), 1, 0},
        {star + std::string(5000, ' '), 1, 0},
        {star + std::string(990, ' ') + "&nbsp;\xC2\xA0&nbsp;", 1, 0},
        {star + std::string(5000, ' ') + "x", 0, 1},
        {"0.5" + std::string(1000, ' ') + star.substr(3), 0, 1}, // its first '|' past the limit
        {"#" + std::string(1000, ' ') + star, 0, 0},             // a comment
        {"_r|" + std::string(2000, 'x'), 0, 0},                  // no star
    };
    for (const Case& c : cases) {
        const std::string answer = c.line + "\n" + star + "\n";
        for (std::size_t piece : {std::size_t{1}, std::size_t{700}, answer.size()}) {
            std::vector<CatalogStarRecord> records;
            BarAnswerConverter converter({'6', -100, 100}, [&](const CatalogStarRecord& r) { records.push_back(r); });
            for (std::size_t at = 0; at < answer.size(); at += piece)
                converter.Feed(answer.data() + at, std::min(piece, answer.size() - at));
            converter.Finish();
            SCOPED_TRACE(c.line.substr(0, 60) + " ... in pieces of " + std::to_string(piece));
            std::string plain;
            for (std::size_t i = 0; i <= c.stars; ++i)
                plain += star + "\n";
            EXPECT_EQ(Bytes(records), Bytes(Convert('6', plain)));
            EXPECT_EQ(converter.Tally().Unread, c.unread);
            if (c.unread > 0)
                EXPECT_EQ(converter.Tally().FirstUnreadLine, 1u);
        }
    }
    // A line made of 150 fields is split at its first 99 separators only.
    std::string wide = star;
    for (int i = 0; i < 150; ++i)
        wide += "|1";
    EXPECT_EQ(Convert('6', wide + "\n").size(), 1u);
}

namespace {

// A USNO-B1.0 table line: _r, the position, errors, motions and the four
// magnitude columns of 6 characters (empty ones blank), padded with a tag so
// that it is longer than 195 characters.
std::string UsnoLine(const char* dec, const char* b1, const char* r1, const char* b2, const char* r2,
                     std::size_t padding = 120)
{
    char text[256];
    std::snprintf(text, sizeof text, " 0.123 06 45 09.25 %s  10  12    -3    -7 %6s %6s %6s %6s", dec, b1, r1, b2, r2);
    return std::string("<A HREF=\"x\">") + text + "</A><!--" + std::string(padding, 'x') + "-->";
}

} // namespace

TEST(AsciiAnswer, UsnoMagnitudesByTheirGaps)
{
    struct Case {
        const char *b1, *r1, *b2, *r2;
        double mag2, mag1;
    } cases[] = {
        {"11.10", "12.20", "13.30", "14.40", (11.1 + 13.3) / 2, (12.2 + 14.4) / 2},
        {"", "12.20", "13.30", "14.40", 13.3, (12.2 + 14.4) / 2},
        {"11.10", "", "13.30", "14.40", (11.1 + 13.3) / 2, 14.4},
        {"11.10", "12.20", "", "14.40", 11.1, (12.2 + 14.4) / 2},
        {"11.10", "12.20", "13.30", "", (11.1 + 13.3) / 2, 12.2},
        {"", "", "13.30", "14.40", 13.3, 14.4},
        {"11.10", "", "", "14.40", 11.1, 14.4},
        {"", "12.20", "", "14.40", 0, (12.2 + 14.4) / 2},
        {"11.10", "", "13.30", "", (11.1 + 13.3) / 2, 0},
        {"11.10", "12.20", "", "", 11.1, 12.2},
        {"", "", "", "14.40", 0, 14.4},
        {"", "", "13.30", "", 13.3, 0},
        {"", "12.20", "", "", 0, 12.2},
        {"11.10", "", "", "", 11.1, 0},
        // Two magnitudes the table cannot tell apart from B1 R1.
        {"", "12.20", "13.30", "", 12.2, 13.3},
        {"", "15.00", "", "16.00", 0, 15.5},
    };
    for (const Case& c : cases) {
        const std::string line = UsnoLine("-16 42 58.0", c.b1, c.r1, c.b2, c.r2);
        const auto stars = Convert('3', line + "\n...");
        ASSERT_EQ(stars.size(), 1u) << line;
        EXPECT_EQ(stars[0].Mag2, c.mag2) << line;
        EXPECT_EQ(stars[0].Mag1, c.mag1) << line;
        EXPECT_EQ(stars[0].RaMinutes, 6 * 60.0 + 45 + 9.25 / 60.0);
        EXPECT_EQ(stars[0].DecArcmin, -(16 * 60.0 + 42 + 58.0 / 60.0));
        EXPECT_EQ(stars[0].ErrPmRa, 1.0);
        for (unsigned char b : stars[0].StarLabel)
            ASSERT_EQ(b, 0);
    }
    // Nothing at all in the magnitude columns: no star.
    EXPECT_TRUE(Convert('3', UsnoLine("-16 42 58.0", "", "", "", "") + "\n...").empty());
}

TEST(AsciiAnswer, UsnoDeclinationAndLength)
{
    // "-00" degrees is south.
    const auto south = Convert('3', UsnoLine("-00 30 00.5", "11.10", "12.20", "13.30", "14.40") + "\n...");
    ASSERT_EQ(south.size(), 1u);
    EXPECT_EQ(south[0].DecArcmin, -(30 + 0.5 / 60.0));
    // Only lines longer than 195 characters, counted with their tags.
    std::string line = UsnoLine("+16 42 58.0", "11.10", "12.20", "13.30", "14.40", 0);
    line += std::string(195 - line.size() - 7, ' ') + "<!-- -->";
    ASSERT_EQ(line.size(), 196u);
    EXPECT_EQ(Convert('3', line + "\n...").size(), 1u);
    line.erase(line.size() - 2, 1); // 195 characters
    EXPECT_TRUE(Convert('3', line + "\n...").empty());
}

TEST(AsciiAnswer, Tycho2AndUcac2Lines)
{
    // Tycho-2: tokens 7 to 16 after _r and the position.
    const std::string tycho =
        "<EM>1</EM>\n  0.5 06 45 09.25 -16 42 58.0 101.288541 -16.713143 -546.01 -1223.07 10 12 1.5 1.75 "
        "-1.08 -1.44\n"
        "  0.5 06 45 09.25 -16 42 58.0 101.288541 -16.713143 -546.01 -1223.07 10 12 1.5 1.75 9.0 8.5\n"
        "  0.5 06 45 09.25 -16 42 58.0 101.288541 -16.713143 -546.01 -1223.07 10 12 1.5 1.75 40.0 8.5\n"
        "  0.5 06 45 09.25 -16 42 58.0 101.288541 -16.713143 -546.01 -1223.07 10 12 1.5 1.75 9.0 0\n"
        "</PRE>";
    const auto stars = Convert('2', tycho);
    // The negative magnitudes of Sirius, BT of 40 and VT of 0 are not stars.
    ASSERT_EQ(stars.size(), 1u);
    const double sec = 1.0 / std::cos(-16.713143 * 0.017453292519444445);
    EXPECT_EQ(stars[0].RaMinutes, 101.288541 * 60.0 / 15.0);
    EXPECT_EQ(stars[0].DecArcmin, -16.713143 * 60.0);
    EXPECT_EQ(stars[0].PmRa, sec * -546.01 / 15.0);
    EXPECT_EQ(stars[0].ErrRa, 10 * sec / 15000.0);
    EXPECT_EQ(stars[0].ErrPmRa, sec * 1.5 / 15.0);
    EXPECT_EQ(stars[0].ErrPmDec, 1.75);
    EXPECT_EQ(stars[0].Mag2, 9.0);
    EXPECT_EQ(stars[0].Mag1, 8.5);
    // Hipparcos (code 1) has no conversion.
    EXPECT_TRUE(Convert('1', tycho).empty());
}

namespace {

// Star lines of the Tycho-2 and UCAC2 tables, tags left out.
const std::string kTychoTableLine =
    "  0.5 06 45 09.25 -16 42 58.0 101.288541 -16.713143 1 2 10 12 1.5 1.75 9.0 8.5";
const std::string kUcac2TableLine = "  0.5 06 45 09.25 -16 42 58.0 2000001 1 2 3 4 101.288541 11 -16.713143 13 5 8.5 "
                                    "6 7 8 9 10 -546.01 1.5 -1223.07 1.75";

// The line with the first occurrence of what replaced by with.
std::string replaced(std::string line, const std::string& what, const std::string& with)
{
    return line.replace(line.find(what), what.size(), with);
}

} // namespace

TEST(AsciiAnswer, EveryColumnAStarTakesReadsWhole)
{
    // Each number a star takes stands between blanks (or the line's ends)
    // and reads whole; a line that lacks one is no star.
    const std::string tycho = kTychoTableLine, ucac2 = kUcac2TableLine;
    const std::string usno = UsnoLine("-16 42 58.0", "11.10", "12.20", "", "14.40");
    struct Case {
        char code;
        std::string line;
        std::size_t stars;
    } cases[] = {
        {'2', tycho, 1},
        {'2', tycho + "\r", 1},                                 // a page of CR LF lines
        {'2', "<TT>" + tycho + "</TT>", 1},                     // tags are no columns
        {'2', replaced(tycho, " 1.5 ", " 1.5.2 "), 0},
        {'2', replaced(tycho, " 1.5 ", " 1-5 "), 0},
        {'2', replaced(tycho, " 9.0 ", " 9.0x "), 0},
        {'2', replaced(tycho, " 1.5 ", " 1.5\x01"), 0},          // a column run into the next
        {'2', replaced(tycho, " 10 ", " \xff" "10 "), 0},
        {'2', replaced(tycho, " 101.288541 ", std::string(" \0" "101.288541 ", 13)), 0},
        {'4', ucac2, 1},
        {'4', ucac2.substr(0, ucac2.rfind(' ')), 0},             // no e_pmDE
        {'4', replaced(ucac2, " 8.5 ", " 8.5\x1f"), 0},
        {'3', usno, 1},
        {'3', replaced(usno, "  10 ", "  10\x9f"), 0},
        {'3', replaced(usno, "14.40", "14.4.0"), 0},            // a magnitude that is there reads whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.code, c.line + "\n...").size(), c.stars) << c.code << " " << c.line;
}

TEST(AsciiAnswer, FlagsSeparatorsAndUnreadColumnsReadAsThePlainLine)
{
    // Each variant gives the record of its plain line, byte for byte, or
    // (expected false) no star and a line counted as unread: a flag after a
    // number, a no-break space or a column rule between columns, a letter in
    // a column the record does not read. Junk in a column it reads stays
    // refused.
    const std::string tycho = kTychoTableLine, ucac2 = kUcac2TableLine;
    const std::string usno = UsnoLine("-16 42 58.0", "11.10", "12.20", "", "14.40");
    auto everywhere = [](std::string line, const std::string& what, const std::string& with) {
        for (std::size_t at = line.find(what, 8); at != std::string::npos; at = line.find(what, at + with.size()))
            line.replace(at, what.size(), with);
        return line;
    };
    struct Case {
        char code;
        std::string variant;
        std::string plain;
        bool read;
    } cases[] = {
        {'2', replaced(tycho, " 9.0 8.5", " 9.0: 8.5:"), tycho, true},
        {'2', replaced(tycho, " 9.0 ", " 9.0? "), tycho, true},
        {'2', everywhere(tycho, " ", "\xC2\xA0"), tycho, true},
        {'2', everywhere(tycho, " ", "&nbsp;"), tycho, true},
        {'2', replaced(tycho, " 1 2 ", " |1 |2 |"), tycho, true},
        {'2', "|" + everywhere(tycho, " ", "|") + "|", tycho, true},
        {'4', replaced(ucac2, " 13 5 8.5 6 ", " 13 5N 8.5: 6A "), ucac2, true},
        {'4', replaced(ucac2, "2000001 1 2", "2000001Q 1x 2"), ucac2, true},
        {'3', replaced(usno, "14.40", "14.40:"), usno, true},
        {'3', replaced(usno, "11.10", "11.10:"), usno, true},
        // Refused: a decimal comma, an exponent, letters in a column the
        // record reads, a control byte.
        {'2', replaced(tycho, " 9.0 ", " 9,0 "), tycho, false},
        {'2', replaced(tycho, " 1.5 ", " 1.5e-3 "), tycho, false},
        {'2', replaced(tycho, " 101.288541 ", " 101.288541h "), tycho, false},
        {'2', replaced(tycho, " 8.5", " 8.5:x"), tycho, false},
        {'2', replaced(tycho, " 1.75 ", " 1.75\x02 "), tycho, false},
        {'4', replaced(ucac2, " 8.5 ", " 8.5mag "), ucac2, false},
        {'3', replaced(usno, "  10 ", "  10a "), usno, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.code) + " " + c.variant);
        ExpectTheRecordOrAnUnreadLine(c.code, "<PRE>\n" + c.variant + "\n...", c.read ? c.plain + "\n..." : "", 2);
    }
}

TEST(AsciiAnswer, AColumnThatDoesNotReadNeverMovesAnother)
{
    // A column holding a non-digit between digits is one column: where the
    // record does not take it, the line reads as its plain line; where it
    // does, the line is counted. Never another star.
    const std::string tycho = kTychoTableLine, ucac2 = kUcac2TableLine;
    const std::string usno = UsnoLine("-16 42 58.0", "11.10", "12.20", "", "14.40");
    struct Case {
        char code;
        std::string variant;
        std::string plain; // empty: the line is counted
    } cases[] = {
        {'4', replaced(ucac2, "2000001", "2O00000"), ucac2},
        {'4', replaced(ucac2, "2000001 1 2", "2000001 1a2 2"), ucac2},
        {'4', replaced(ucac2, " 3 4 ", " 12:34 4 "), ucac2},
        {'4', replaced(ucac2, " 13 5 ", " 13 1/2 "), ucac2},
        {'4', replaced(ucac2, " 6 7 ", " 1,5 7 "), ucac2},
        {'4', replaced(ucac2, " 9 10 ", " 9 1a0 "), ucac2},
        {'2', replaced(tycho, "09.25", "09a25"), tycho},
        {'2', replaced(tycho, "06 45 09.25 -16 42 58.0", "06:45:09.25 -16:42:58.0"), tycho},
        {'3', replaced(usno, "06 45 09.25 -16 42 58.0", "06:45:09.25 -16:42:58.0"), usno},
        // A taken column that does not read.
        {'4', replaced(ucac2, " 101.288541 ", " 101.2a8541 "), ""},
        {'4', replaced(ucac2, " -546.01 ", " -546,01 "), ""},
        {'2', replaced(tycho, " 1 2 ", " 1a2 "), ""},
        {'2', replaced(tycho, " 12 1.5 ", " 12:1.5 "), ""},
        {'3', replaced(usno, "09.25", "09a25"), ""},
        {'3', replaced(usno, "  10 ", "  1/0 "), ""},
        // A column more or less than the record has.
        {'4', replaced(ucac2, " 1 2 ", " 1 x 2 "), ""},
        {'2', tycho + " 7.5", ""},
        {'2', replaced(tycho, " 9.0 8.5", " 9.0"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.code) + " " + c.variant);
        ExpectTheRecordOrAnUnreadLine(c.code, "<PRE>\n" + c.variant + "\n...", c.plain.empty() ? "" : c.plain + "\n...",
                                      2);
    }
}

TEST(AsciiAnswer, UsnoMagnitudeGapsAreCountedInCharacters)
{
    // No-break spaces, UTF-8 or "&nbsp;", count one character each in the
    // gaps that place the magnitudes, and a flag after a number is no part
    // of the gap after it.
    const std::string r2Blank = UsnoLine("-16 42 58.0", "11.10", "12.20", "13.30", "");
    const std::string b1Blank = UsnoLine("-16 42 58.0", "", "12.20", "13.30", "14.40");
    const std::string r1Only = UsnoLine("-16 42 58.0", "", "12.20", "", "");
    const std::string b2R2 = UsnoLine("-16 42 58.0", "", "", "13.30", "14.40");
    struct Case {
        std::string variant, plain;
    } cases[] = {
        {replaced(r2Blank, " 12.20", "&nbsp;12.20"), r2Blank},
        {replaced(r2Blank, "  12.20", "\xC2\xA0\xC2\xA0" "12.20"), r2Blank},
        {replaced(replaced(r2Blank, "11.10", "11.10:"), " 12.20", "\xC2\xA0" "12.20"), r2Blank},
        {replaced(r2Blank, "11.10", "11.10:?"), r2Blank},
        {replaced(b1Blank, " 13.30", "&nbsp;13.30"), b1Blank},
        {replaced(b1Blank, "12.20 ", "12.20* "), b1Blank},
        {replaced(r1Only, "  12.20", "&nbsp;&nbsp;12.20"), r1Only},
        {replaced(replaced(b2R2, "13.30", "13.30!"), " 14.40", "&nbsp;14.40"), b2R2},
        {replaced(b2R2, "    -7", "    -7:"), b2R2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        ExpectTheRecordOrAnUnreadLine('3', c.variant + "\n...", c.plain + "\n...", 1);
    }
}

TEST(AsciiAnswer, MissingValuesReadAsBlankWhereTheRecordAllowsOne)
{
    // NaN, null, '-' and '---' stand for a blank: a motion or an error reads
    // as 0, as the plain line with 0 written there; RA, the magnitudes of
    // Tycho-2 and UCAC2 and the position of USNO-B1.0 cannot be blank, and
    // their line is counted.
    const std::string tycho = kTychoTableLine, ucac2 = kUcac2TableLine;
    const std::string usno = UsnoLine("-16 42 58.0", "11.10", "12.20", "", "14.40");
    struct Case {
        char code;
        std::string variant;
        std::string plain;
    } cases[] = {
        {'2', replaced(tycho, " 1 2 ", " NaN 2 "), replaced(tycho, " 1 2 ", " 0 2 ")},
        {'2', replaced(tycho, " 1 2 ", " 1 null "), replaced(tycho, " 1 2 ", " 1 0 ")},
        {'2', replaced(tycho, " 10 12 ", " - --- "), replaced(tycho, " 10 12 ", " 0 0 ")},
        {'2', replaced(tycho, " -16.713143 ", " NULL "), replaced(tycho, " -16.713143 ", " 0 ")},
        {'4', replaced(ucac2, " -546.01 1.5 ", " nan --- "), replaced(ucac2, " -546.01 1.5 ", " 0 0 ")},
        {'4', replaced(ucac2, " 1 2 3 4 ", " - - - - "), ucac2},
        {'3', replaced(usno, "    -3", "   NaN"), replaced(usno, "    -3", "     0")},
        {'3', replaced(usno, " 10  12", " null ---"), replaced(usno, "  10  12", "   0   0")},
        {'3', replaced(usno, "    -7", "     -"), replaced(usno, "    -7", "     0")},
        {'3', UsnoLine("-16 42 58.0", "11.10", "NaN", "---", "14.40"),
         UsnoLine("-16 42 58.0", "11.10", "", "", "14.40")},
        {'3', UsnoLine("-16 42 58.0", "null", "12.20", "13.30", "14.40"),
         UsnoLine("-16 42 58.0", "", "12.20", "13.30", "14.40")},
        {'2', replaced(tycho, " 101.288541 ", " NaN "), ""},
        {'2', replaced(tycho, " 9.0 ", " null "), ""},
        {'4', replaced(ucac2, " 8.5 ", " --- "), ""},
        {'3', replaced(usno, "-16 42 58.0", "-16 NaN 58.0"), ""},
        {'3', replaced(usno, "-16 42 58.0", "NaN"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.code) + " " + c.variant);
        ExpectTheRecordOrAnUnreadLine(c.code, "<PRE>\n" + c.variant + "\n...", c.plain.empty() ? "" : c.plain + "\n...",
                                      2);
    }
}

TEST(AsciiAnswer, ABlankColumnIsPlacedByThePageLayout)
{
    // A column written blank leaves no word: the page's lines that have all
    // their columns show where each lies, and a line short of one reads it
    // as blank. Without such a line, or where columns run into each other,
    // the short line is counted. The fixed-width lines of the fixtures.
    const std::string tycho = "  0.500 06 45 09.25 -16 42 58.0 101.28854100 -16.71314300  -546.01 -1223.07  11  13  "
                              "1.50  1.75 12.750 12.250";
    const std::string usno = UsnoLine("-16 42 58.0", "11.10", "12.20", "13.30", "14.40");
    const std::string usno3 = UsnoLine("-16 42 58.0", "11.10", "", "13.30", "14.40");
    auto blank = [](std::string line, const std::string& what) {
        return replaced(line, what, std::string(what.size(), ' '));
    };
    auto zero = [](std::string line, const std::string& what) {
        return replaced(line, what, std::string(what.size() - 1, ' ') + "0");
    };
    struct Case {
        char code;
        std::string full, variant, plain; // plain empty: the variant is counted
    } cases[] = {
        {'2', tycho, blank(tycho, " -546.01"), zero(tycho, " -546.01")},
        {'2', tycho, blank(tycho, " -1223.07"), zero(tycho, " -1223.07")},
        {'2', tycho, blank(tycho, "  11  13"), zero(zero(tycho, "  11"), "  13")},
        {'2', tycho, blank(tycho, " -16.71314300"), zero(tycho, " -16.71314300")},
        {'2', tycho, blank(tycho, " 101.28854100"), ""},
        {'2', tycho, blank(tycho, " 12.250"), ""},
        {'3', usno, blank(usno3, "    -3"), zero(usno3, "    -3")},
        {'3', usno, blank(usno3, "  10  12"), zero(zero(usno3, "  10"), "  12")},
        {'3', usno, blank(usno3, " 42"), ""},
        // No line of the page has every column.
        {'2', "", blank(tycho, " -546.01"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.code) + " " + c.variant);
        ConversionTally tally;
        const std::string head = c.full.empty() ? "<PRE>\n" : "<PRE>\n" + c.full + "\n";
        const std::string got = Bytes(Convert(c.code, head + c.variant + "\n...", -100, 100, &tally));
        std::string expected = c.full.empty() ? "" : Bytes(Convert(c.code, c.full + "\n..."));
        if (!c.plain.empty())
            expected += Bytes(Convert(c.code, c.plain + "\n..."));
        EXPECT_EQ(got, expected) << FirstDifference(got, expected);
        EXPECT_EQ(tally.Unread, c.plain.empty() ? 1u : 0u);
    }
    // UCAC2's columns of varying width run into each other: a blank column
    // is counted.
    const std::string ucac2 = kUcac2TableLine;
    ConversionTally tally;
    const std::string narrower = replaced(ucac2, " 101.288541 ", " 9.288541 ");
    Convert('4', "<PRE>\n" + ucac2 + "\n" + narrower + "\n" + blank(ucac2, " -546.01") + "\n...", -100, 100, &tally);
    EXPECT_EQ(tally.StarLines, 2u);
    EXPECT_EQ(tally.Unread, 1u);
    EXPECT_EQ(tally.FirstUnreadLine, 4u);
}

TEST(AnswerFixtures, BytesThatAreNotTextGiveNoStar)
{
    // The Tycho-2 page gzip-compressed: read as text, none of its lines is a
    // star of any form, and nothing marks a form.
    const std::string coded = ReadFile(testing_support::TestDataPath("downloader") + "/answer-2.gz");
    ASSERT_GT(coded.size(), 1000u);
    for (char code = '2'; code <= '9'; ++code) {
        ConversionTally tally;
        EXPECT_TRUE(Convert(code, coded, -100, 100, &tally).empty()) << code;
        EXPECT_EQ(tally.StarLines, 0u) << code;
        EXPECT_FALSE(tally.Recognised()) << code;
    }
}

TEST(AsciiAnswer, TheLastThreeCharactersAreNeverRead)
{
    const std::string line = "  0.5 06 45 09.25 -16 42 58.0 101.288541 -16.713143 1 2 10 12 1.5 1.75 9.0 8.5";
    EXPECT_EQ(Convert('2', line + "\nEND").size(), 1u);
    // With two characters after it, the last number is cut to "8.".
    const auto cut = Convert('2', line + "xy");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].Mag1, 8.0);
}

TEST(AnswerForms, MarksOfEachForm)
{
    ConversionTally tally;
    Convert('6', "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE\n", -100, 100, &tally);
    EXPECT_TRUE(tally.Recognised());
    Convert('6', "_r\tRAJ2000\tDEJ2000\n", -100, 100, &tally);
    EXPECT_FALSE(tally.Recognised());
    Convert('2', "<HTML><EM>0</EM></HTML>", -100, 100, &tally);
    EXPECT_TRUE(tally.Recognised());
    Convert('2', "<HTML>Error</HTML>", -100, 100, &tally);
    EXPECT_FALSE(tally.Recognised());
}

TEST(AnswerForms, AnHtmlPageIsMarkedByANumberAsItsStarCount)
{
    const struct {
        const char* page;
        bool marked;
    } cases[] = {
        {"<EM>97</EM> stars found", true},
        {"<EM>12 </EM> stars", true},
        {"<EM>0</EM> stars found", true},
        {"<p><EM>Query failed</EM>: the service is overloaded.</p>", false},
        {"<EM></EM> stars", false},
        {"<EM> </EM> stars", false},
        {"<EM>17 stars</EM>", false},
        {"</EM> <EM>5 stars", false}, // the end before the start
    };
    for (const auto& c : cases) {
        ConversionTally tally;
        Convert('2', std::string("<HTML><BODY>") + c.page + "</BODY></HTML>\n", -100, 100, &tally);
        EXPECT_EQ(tally.Marked, c.marked) << c.page;
        EXPECT_EQ(tally.Recognised(), c.marked) << c.page;
    }
}
