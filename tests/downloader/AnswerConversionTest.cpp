// Answers converted into catalogue star records: the fixtures built from real
// stars by the test-data step compared byte for byte, and the rules of each
// form's tables by hand, each table under its own header.
#include "AnswerTables.h"
#include "DownloaderTestSupport.h"
#include "TestData.h"

#include "catalog/CatalogStarRecord.h"
#include "downloader/AnswerConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>

using namespace downloader;
using namespace downloader_test;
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

// A '|' list of code under its header: its star lines are numbered from 4.
std::string List(char code, const std::string& lines)
{
    return ListHeader(code) + lines;
}

// The first star row of a page (CataloguePage) is its line 7.
constexpr std::size_t kFirstPageRow = 7;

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
        EXPECT_TRUE(got == expected) << "code " << code << ": first difference at " << FirstDifference(got, expected);
        EXPECT_TRUE(tally.Recognised()) << code;
        EXPECT_GT(tally.StarLines, 0u) << code;
        EXPECT_EQ(tally.Unread + tally.Headerless, 0u) << code;
        // The same answer fed in pieces of any size, as it arrives.
        for (std::size_t piece : {1u, 7u, 160u, 4096u}) {
            std::vector<CatalogStarRecord> records;
            const RecordSink sink = [&](const CatalogStarRecord& r) { records.push_back(r); };
            const ConversionRange range{code, magMin, magMax};
            if (IsAsciiTableCode(code)) {
                AsciiAnswerConverter converter(range, sink);
                for (std::size_t at = 0; at < answer.size(); at += piece)
                    converter.Feed(answer.data() + at, std::min(piece, answer.size() - at));
                converter.Finish();
            } else {
                BarAnswerConverter converter(range, sink);
                for (std::size_t at = 0; at < answer.size(); at += piece)
                    converter.Feed(answer.data() + at, std::min(piece, answer.size() - at));
                converter.Finish();
            }
            EXPECT_TRUE(Bytes(records) == expected) << "code " << code << " in pieces of " << piece;
        }
    }
}

TEST(BarAnswer, Ucac4LineOfTheRules)
{
    const std::string line = List('6', "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n");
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
    const auto south = Convert('6', List('6', "0.5|180.0|20|-60.0|30|12.0|12.5|10|-5\n"));
    ASSERT_EQ(south.size(), 1u);
    EXPECT_GT(south[0].ErrRa, 0.0);
    EXPECT_EQ(south[0].DecArcmin, -3600.0);
}

TEST(BarAnswer, LinesThatAreNotStars)
{
    // Each line under the header: a star, or counted.
    struct Case {
        const char* line;
        std::size_t stars;
    } cases[] = {
        {"0.5|180.0|20|60.0|30|12.0|12.5|10\n", 0},          // 8 fields: short of its header
        {"0.5|180.0|20\n", 0},                               // no declination
        {"0.5|0|20|60.0|30|12.0|12.5|10|-5\n", 0},           // RA 0
        {"0.5|-1|20|60.0|30|12.0|12.5|10|-5\n", 0},          // RA negative
        {"0.5|180.0|20|60.0|30||12.5|10|-5\n", 1},           // f.mag empty: a.mag
        {"0.5|180.0|20|60.0|30|||10|-5\n", 1},               // both empty: 90
        {"0.5|180.0|20|60.0|30|12.0|12.5|10|-5", 1},         // no line end
        {"\r\n\r\n0.5|180.0|20|60.0|30|12.0|12.5|10|-5\r\n", 1},
    };
    for (const Case& c : cases) {
        ConversionTally tally;
        EXPECT_EQ(Convert('6', List('6', c.line), -100, 100, &tally).size(), c.stars) << c.line;
        EXPECT_EQ(tally.Unread, 1 - c.stars) << c.line;
    }
    EXPECT_EQ(Convert('6', List('6', "0.5|180.0|20|60.0|30||12.5|10|-5\n"))[0].Mag1, 12.5);
    EXPECT_EQ(Convert('6', List('6', "0.5|180.0|20|60.0|30|||10|-5\n"))[0].Mag1, 90.0);
    EXPECT_TRUE(Convert('6', List('6', "0.5|180.0|20|60.0|30|||10|-5\n"), 8, 89.9).empty());
}

TEST(BarAnswer, EveryFieldAStarTakesReadsWhole)
{
    // Each field the catalogue's record takes is blank or one whole number;
    // the others, F0 among them, are not read.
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
        // A line short of its header's fields is counted.
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15\n", 0},      // no F15
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2\n", 0},                  // nine fields
        {'8', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0\n", 0},              // no F11
        {'5', "0.1|30|10|0|20|11|12|15|3|-4\n", 0},                       // no F10
        {'5', "0.1|30|10|0|20|11|12|15|3|-4|2e\n", 0},
        {'5', "0.1|30|10|0|20|11|12|15|3|-4|2e1\n", 1},
    };
    for (const Case& c : cases) {
        ConversionTally tally;
        EXPECT_EQ(Convert(c.code, List(c.code, c.line), -100, 100, &tally).size(), c.stars) << c.code << " " << c.line;
        EXPECT_EQ(tally.Unread, 1 - c.stars) << c.code << " " << c.line;
        // The names line of the answer marks its form.
        EXPECT_TRUE(tally.Recognised()) << c.line;
    }
}

TEST(BarAnswer, MissingValuesAndFlagsReadAsTheLineWithTheFieldBlank)
{
    // Each variant gives the record of its plain line, byte for byte, or
    // (plain empty) no star and a line counted as unread. A missing value
    // written as a word reads as the blank it stands for; a flag or a
    // no-break space after a number does not hide it; a field the record
    // does not take is not looked at. Junk in a field the record takes, and
    // a line short of its header's fields, are counted.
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
        // Flags and no-break spaces after numbers.
        {'6', "0.5|180.0|20|60.0|30|12.0:|12.5?|10|-5\n", "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n"},
        {'6', "0.5|180.0|20|60.0|30|12.0\xC2\xA0|12.5|10|-5\n", "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n"},
        // Fields that no record of the code takes: Gaia's F1 and F2 are
        // _RAJ2000 and _DEJ2000, its position RA_ICRS and DE_ICRS.
        {'9', "0.1|1|x|30.0|40|-10.0|50|n/a|17.2|?|0|0|ab|cd|15|-7\n", "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|-7\n"},
        {'9', "0.1|\x01|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|-7\n", "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|-7\n"},
        // What stays refused: a decimal comma, an exponent cut off, letters
        // in a coordinate, a control byte, a word that is no missing value,
        // a position written blank.
        {'6', "0.5|180.0|20|60.0|30|12,0|12.5|10|-5\n", ""},
        {'6', "0.5|180.0|20|60.0|30|12.0|12.5|1.5e|-5\n", ""},
        {'6', "0.5|180.0|20|60.0x|30|12.0|12.5|10|-5\n", ""},
        {'6', "0.5|180.0|20|60.0|30|12.0|12.5|10\x01|-5\n", ""},
        {'6', "0.5|180.0|20|60.0|30|12.0|none|10|-5\n", ""},
        {'6', "0.5|180.0|20|60.0|30|12.0|-NaN|10|-5\n", ""},
        {'6', "0.5|x|20|60.0|30|12.0|12.5|10|-5\n", ""},
        {'6', "0.5|18O.0|20|60.0|30|12.0|12.5|10|-5\n", ""},
        {'6', "0.5||20|60.0|30|12.0|12.5|10|-5\n", ""},
        {'6', "0.5|180.0|20|NaN|30|12.0|12.5|10|-5\n", ""},
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|7e\n", ""},
        // Short of its header's last fields.
        {'5', "0.1|30|10|0|20|11|12|15|3|-4\n", ""},
        {'8', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0\n", ""},
        {'9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.code) + " " + c.variant);
        ExpectTheRecordOrAnUnreadLine(c.code, List(c.code, c.variant), *c.plain ? List(c.code, c.plain) : "", 4);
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

TEST(BarAnswer, LinesAreNumberedWhateverTheirEnds)
{
    // LF, CR LF or a CR alone ends a line: the first line that does not
    // read is told by its own number, here 13, however the answer is cut
    // into pieces.
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        std::string answer;
        for (const char* line : {"#", "#RESOURCE=yCat_1322", "", "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE",
                                 "arcmin|deg|mas|deg|mas|mag|mag|mas/yr|mas/yr", "------|-|-|-|-|-|-|-|-"})
            answer += line + end;
        for (int i = 0; i < 6; ++i)
            answer += "0.5|180.0|20|60.0|30|12.0|12.5|10|-5" + end;
        answer += "0.5|180,0|20|60.0|30|12.0|12.5|10|-5" + end;
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, answer.size()}) {
            BarAnswerConverter converter({'6', -100, 100}, [](const CatalogStarRecord&) {});
            for (std::size_t at = 0; at < answer.size(); at += piece)
                converter.Feed(answer.data() + at, std::min(piece, answer.size() - at));
            converter.Finish();
            SCOPED_TRACE(std::to_string(end.size()) + " " + std::to_string(static_cast<int>(end[0])) + " in pieces of " +
                         std::to_string(piece));
            EXPECT_EQ(converter.Tally().StarLines, 6u);
            EXPECT_EQ(converter.Tally().Unread, 1u);
            EXPECT_EQ(converter.Tally().FirstUnreadLine, 13u);
        }
    }
}

TEST(BarAnswer, FieldsByCatalogue)
{
    // Gaia DR2: position RA_ICRS/DE_ICRS, errors beside them, G magnitude for both, proper motions.
    const auto dr2 = Convert('9', List('9', "0.1|1|2|30.0|40|-10.0|50|0.3|17.2|0|0|0|0|0|15|-7\n"));
    ASSERT_EQ(dr2.size(), 1u);
    EXPECT_EQ(dr2[0].RaMinutes, 120.0);
    EXPECT_EQ(dr2[0].DecArcmin, -600.0);
    EXPECT_EQ(dr2[0].Mag1, 17.2);
    EXPECT_EQ(dr2[0].Mag2, 17.2);
    EXPECT_EQ(dr2[0].PmDec, -7.0);
    EXPECT_EQ(dr2[0].ErrDec, 0.05);
    EXPECT_EQ(dr2[0].StarLabel[4], '9');
    // UCAC3 carries its proper-motion errors.
    const auto ucac3 = Convert('5', List('5', "0.1|30|10|0|20|11|12|15|3|-4|2\n"));
    ASSERT_EQ(ucac3.size(), 1u);
    EXPECT_EQ(ucac3[0].ErrPmRa, 3.0 / 15.0);
    EXPECT_EQ(ucac3[0].PmDec, -4.0);
    EXPECT_EQ(ucac3[0].ErrPmDec, 2.0);
    // UCAC5: Gmag the main magnitude, f.mag the second.
    const auto ucac5 = Convert('7', List('7', "0.1|30|10|0|20|11|12|15|3\n"));
    ASSERT_EQ(ucac5.size(), 1u);
    EXPECT_EQ(ucac5[0].Mag1, 11.0);
    EXPECT_EQ(ucac5[0].Mag2, 12.0);
}

TEST(BarAnswer, LinesPastTheLimitAreCountedNeverReadInPart)
{
    // A line under the header whose characters go on past the 1000 split
    // into fields is counted, wherever its fields lie; blanks past the
    // limit are no part of it. The next line starts after its line end
    // either way, and a line past the 3999 characters kept is told by what
    // it held beyond them. A line of another kind under the header is
    // counted too; a comment is not.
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
        {"_r|" + std::string(2000, 'x'), 0, 1},                  // no star
    };
    for (const Case& c : cases) {
        const std::string answer = ListHeader('6') + c.line + "\n" + star + "\n";
        for (std::size_t piece : {std::size_t{1}, std::size_t{700}, answer.size()}) {
            std::vector<CatalogStarRecord> records;
            BarAnswerConverter converter({'6', -100, 100}, [&](const CatalogStarRecord& r) { records.push_back(r); });
            for (std::size_t at = 0; at < answer.size(); at += piece)
                converter.Feed(answer.data() + at, std::min(piece, answer.size() - at));
            converter.Finish();
            SCOPED_TRACE(c.line.substr(0, 60) + " ... in pieces of " + std::to_string(piece));
            std::string plain = ListHeader('6');
            for (std::size_t i = 0; i <= c.stars; ++i)
                plain += star + "\n";
            EXPECT_EQ(Bytes(records), Bytes(Convert('6', plain)));
            EXPECT_EQ(converter.Tally().Unread, c.unread);
            if (c.unread > 0) {
                EXPECT_EQ(converter.Tally().FirstUnreadLine, 4u);
            }
        }
    }
    // A line with more fields than its header, not blank, does not fit it.
    std::string wide = star;
    for (int i = 0; i < 150; ++i)
        wide += "|1";
    ConversionTally tally;
    EXPECT_TRUE(Convert('6', List('6', wide + "\n"), -100, 100, &tally).empty());
    EXPECT_EQ(tally.Unread, 1u);
    EXPECT_EQ(Convert('6', List('6', star + "|||\n")).size(), 1u);
}

TEST(BarAnswer, ColumnsAreFoundByTheirNames)
{
    // Other orders, columns added anywhere, trailing flag columns, a header
    // repeated, two tables with headers of their own: each line reads as
    // the plain one, whose columns stand as the query asks.
    const std::string plain = List('5', "0.1|30|10|-5|20|11|12|15|3|-4|2\n");
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"swapped columns",
         "_r|DEJ2000|RAJ2000|e_DEJ2000|e_RAJ2000|a.mag|f.mag|pmDE|pmRA|e_pmDE|e_pmRA\n"
         "0.1|-5|30|20|10|12|11|-4|15|2|3\n"},
        {"a column before e_RAJ2000", "_r|RAJ2000|Ncat|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|e_pmRA|pmDE|e_pmDE\n"
                                      "0.1|30|7|10|-5|20|11|12|15|3|-4|2\n"},
        {"two trailing flag columns", "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|e_pmRA|pmDE|e_pmDE|catflg|g\n"
                                      "0.1|30|10|-5|20|11|12|15|3|-4|2|0|N\n"},
        {"a header repeated", ListHeader('5') + "#\n" + ListHeader('5') + "0.1|30|10|-5|20|11|12|15|3|-4|2\n"},
        {"two tables", "_r|pmRA|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|e_pmRA|pmDE|e_pmDE\n"
                       "#\n" + ListHeader('5') + "0.1|30|10|-5|20|11|12|15|3|-4|2\n"},
        {"units given", "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|e_pmRA|pmDE|e_pmDE\n"
                        "arcmin|\"deg\"|mas|deg|mas|mag|mag|mas/a|mas/yr|mas/yr|mas/yr\n"
                        "0.1|30|10|-5|20|11|12|15|3|-4|2\n"},
    };
    const std::string expected = Bytes(Convert('5', plain));
    ASSERT_EQ(expected.size(), 160u);
    for (const auto& c : cases) {
        ConversionTally tally;
        EXPECT_EQ(Bytes(Convert('5', c.answer, -100, 100, &tally)), expected) << c.name;
        EXPECT_EQ(tally.Unread + tally.Headerless, 0u) << c.name;
        EXPECT_TRUE(tally.HeaderProblem.empty()) << c.name << ": " << tally.HeaderProblem;
    }
}

TEST(BarAnswer, AHeaderThatCannotBeReadIsTold)
{
    // No names line, a column missing, named twice or in another unit: the
    // lines are counted, never placed, and what is wrong is said.
    const std::string row = "0.1|30|10|-5|20|11|12|15|3|-4|2\n";
    const struct {
        const char* name;
        std::string answer;
        std::size_t headerless, unread;
        const char* problem;
    } cases[] = {
        {"no names line", "#RESOURCE=yCat_1315\n" + row + row, 2, 0, ""},
        {"names not of the catalogue", "a|b|c|d|e|f|g|h|i|j|k\n" + row, 1, 0, ""},
        {"pmDE missing", "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|e_pmRA|pmDEx|e_pmDE\n" + row, 0, 1,
         "нет столбцов pmDE"},
        {"pmRA twice", "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|e_pmRA|pmRA|e_pmDE\n" + row, 0, 1,
         "нет столбцов pmDE; дважды названы столбцы pmRA"},
        {"pmRA in arcsec/yr", "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|e_pmRA|pmDE|e_pmDE\n"
                              "arcmin|deg|mas|deg|mas|mag|mag|arcsec/yr|mas/yr|mas/yr|mas/yr\n" + row,
         0, 1, "столбцы в других единицах: pmRA в arcsec/yr, а не в mas/yr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionTally tally;
        EXPECT_TRUE(Convert('5', c.answer, -100, 100, &tally).empty());
        EXPECT_EQ(tally.Headerless, c.headerless);
        EXPECT_EQ(tally.Unread, c.unread);
        EXPECT_EQ(tally.HeaderProblem, c.problem);
        if (*c.problem) {
            EXPECT_EQ(tally.HeaderProblemLine, 1u);
        }
        if (c.headerless) {
            EXPECT_EQ(tally.FirstHeaderlessLine, 2u);
        }
    }
}

TEST(BarAnswer, ALineWrappedOrCutIsCountedNeverAStar)
{
    // A row wrapped over two lines, and a last line cut at a field's end:
    // no part is written as a star, and the row before stays a star.
    const std::string star = "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n";
    const struct {
        const char* name;
        std::string lines;
        std::size_t unread;
    } cases[] = {
        {"wrapped", "0.5|180.0|20|60.0|30|12.0\n|12.5|10|-5\n", 2},
        {"wrapped after a separator", "0.5|180.0|20|60.0|30|\n12.0|12.5|10|-5\n", 2},
        // Wrapped in or before its last field, its first part has every
        // field: the rest on the next line makes it doubtful.
        {"wrapped inside pmDE", "0.5|180.0|20|60.0|30|12.0|12.5|10|-\n5\n", 2},
        {"wrapped before pmDE", "0.5|180.0|20|60.0|30|12.0|12.5|10|\n-5\n", 2},
        {"cut after pmRA", "0.5|180.0|20|60.0|30|12.0|12.5|10", 1},
        {"cut after its magnitudes", "0.5|180.0|20|60.0|30|12.0|12.5|", 1},
    };
    for (const auto& c : cases) {
        ConversionTally tally;
        const auto stars = Convert('6', List('6', star + c.lines), -100, 100, &tally);
        EXPECT_EQ(stars.size(), 1u) << c.name;
        EXPECT_EQ(tally.Unread, c.unread) << c.name;
        EXPECT_EQ(tally.FirstUnreadLine, 5u) << c.name;
    }
}

TEST(BarAnswer, ANamesLineRuleOrUnitsLineUnderTheRowsEndsTheHeaderInForce)
{
    // A second table whose names line names fewer than two of the record's
    // columns, a rule or a units line of another table under the rows: the
    // header in force ends there, and the lines after it are read by their
    // own header (which tells what it lacks) or counted, never read by its
    // columns. The second table's row would read as a star at RA 1 degree,
    // Dec 6.75 degrees under the first header.
    const std::string star = "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n";
    const std::string second = "0.1|1|2|6.75|12|13|14|1|2\n";
    const std::string lacks = "нет столбцов RAJ2000, e_RAJ2000, DEJ2000, e_DEJ2000, f.mag, a.mag, pmRA, pmDE";
    const struct {
        const char* name;
        std::string lines;
        std::size_t stars, counted;
        std::string problem;
    } cases[] = {
        {"a second table", star + "\n#Table\tII/x/out\n_r|recno|RA|DE|Vmag|Bmag|Rmag|Imag|Jmag\n"
                                  "arcmin||deg|deg|mag|mag|mag|mag|mag\n------|-|-|-|-|-|-|-|-\n" + second,
         1, 1, lacks},
        {"a second table naming RAJ2000", star + "_r|recno|RAJ2000|DE|Vmag|Bmag|Rmag|Imag|Jmag\n" + second, 1, 1,
         "нет столбцов e_RAJ2000, DEJ2000, e_DEJ2000, f.mag, a.mag, pmRA, pmDE"},
        {"a second table's names alone", star + "_r|recno|RA|DE|Vmag|Bmag|Rmag|Imag|Jmag\n" + second, 1, 1, lacks},
        {"a rule under the rows", star + "------|-|-|-|-|-|-|-|-\n" + star, 1, 1, ""},
        {"another units line under the rows", star + "arcmin|rad|mas|rad|mas|mag|mag|mas/yr|mas/yr\n" + star, 1, 1,
         lacks},
        // The header in force again: the rows go on under it.
        {"its units line again", star + "arcmin|deg|mas|deg|mas|mag|mag|mas/yr|mas/yr\n" + star, 2, 0, ""},
        {"its whole header again", star + "\n#\n" + ListHeader('6') + star, 2, 0, ""},
    };
    const std::string expected = Bytes(Convert('6', List('6', star)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionTally tally;
        const std::string got = Bytes(Convert('6', List('6', c.lines), -100, 100, &tally));
        std::string stars;
        for (std::size_t i = 0; i < c.stars; ++i)
            stars += expected;
        EXPECT_EQ(got, stars) << FirstDifference(got, stars);
        EXPECT_EQ(tally.Unread + tally.Headerless, c.counted);
        EXPECT_EQ(tally.HeaderProblem, c.problem);
    }
}

TEST(BarAnswer, PaddingReadsAsBlankAndQuotedFieldsAreCounted)
{
    // A numeric no-break space entity or a Latin-1 no-break space around a
    // number is a blank; a field in quotes is no number.
    const std::string plain = List('6', "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n");
    const struct {
        std::string line;
        bool read;
    } cases[] = {
        {"0.5|&#160;180.0|20|&#xA0;60.0&#160;|30|12.0|12.5|10|-5\n", true},
        {"0.5|\xA0" "180.0|20|60.0\xA0|30|12.0|12.5|10|-5\n", true},
        {"0.5|\xE2\x80\x89" "180.0|20|60.0\xE3\x80\x80|30|12.0|12.5\xE2\x80\xAF|10|-5\n", true},
        {"0.5|\"180.0\"|20|\"60.0\"|30|12.0|12.5|10|-5\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ExpectTheRecordOrAnUnreadLine('6', List('6', c.line), c.read ? plain : "", 4);
    }
}

TEST(BarAnswer, OnlyCommentLinesAreToldFromAList)
{
    const struct {
        const char* answer;
        bool comments;
    } cases[] = {
        {"", true},
        {"#\r\n#RESOURCE=yCat_1322\n\n  #Table\n#Col", true},
        {"#\n_r|RAJ2000\n", false},
        {"Error\n", false},
    };
    for (const auto& c : cases) {
        BarAnswerConverter converter({'6', -100, 100}, [](const CatalogStarRecord&) {});
        converter.Feed(c.answer, std::strlen(c.answer));
        converter.Finish();
        EXPECT_EQ(converter.OnlyCommentLines(), c.comments) << c.answer;
    }
}

TEST(AsciiAnswer, UsnoMagnitudesByTheirColumns)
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
        {"", "12.20", "13.30", "", 13.3, 12.2},
        {"", "15.00", "", "16.00", 0, 15.5},
    };
    for (const Case& c : cases) {
        // With a row that has all four, as a page has, and alone.
        for (bool alone : {false, true}) {
            std::vector<TableRow> rows = {UsnoRow("-16 42 58.0", c.b1, c.r1, c.b2, c.r2)};
            if (!alone)
                rows.push_back(UsnoRow("-16 42 58.0", "1.00", "2.00", "3.00", "4.00"));
            const std::string page = CataloguePage('3', rows);
            const auto stars = Convert('3', page);
            ASSERT_EQ(stars.size(), rows.size()) << page;
            EXPECT_EQ(stars[0].Mag2, c.mag2) << page;
            EXPECT_EQ(stars[0].Mag1, c.mag1) << page;
            EXPECT_EQ(stars[0].RaMinutes, 6 * 60.0 + 45 + 9.25 / 60.0);
            EXPECT_EQ(stars[0].DecArcmin, -(16 * 60.0 + 42 + 58.0 / 60.0));
            EXPECT_EQ(stars[0].ErrPmRa, 1.0);
            for (unsigned char b : stars[0].StarLabel)
                ASSERT_EQ(b, 0);
        }
    }
    // Nothing at all in the magnitude columns: no star, and nothing to count.
    ConversionTally tally;
    EXPECT_TRUE(Convert('3', CataloguePage('3', {UsnoRow("-16 42 58.0", "", "", "", "")}), -100, 100, &tally).empty());
    EXPECT_EQ(tally.Unread, 0u);
}

TEST(AsciiAnswer, UsnoMagnitudesStayInTheirColumnsHoweverTheCellsAreSet)
{
    // Only R1 and B2: R1 is the red magnitude, B2 the blue, whatever the
    // width of the cells, their alignment, a sign, a ruled table, tabs or
    // entities between the cells.
    const TableRow row = UsnoRow("-16 42 58.0", "", "12.20", "13.30", "");
    const auto with = [&](auto&& edit) {
        TableRow r = row;
        edit(r);
        return r;
    };
    const struct {
        const char* name;
        TableRow row;
        TableSetting setting;
    } cases[] = {
        {"cells of 6", with([](TableRow& r) { r[8] = " 12.20"; r[9] = " 13.30"; }), {}},
        {"cells of 8", with([](TableRow& r) { r[8] = "   12.20"; r[9] = "   13.30"; }), {}},
        {"left aligned", row, {" ", " ", true}},
        {"a sign", with([](TableRow& r) { r[8] = "+12.20"; r[9] = "+13.30"; }), {}},
        {"ruled by ' | '", row, {" | ", " | ", false}},
        {"tabs", row, {"\t", "\t", false}},
        {"&#160; between the cells", row, {" ", "&#160;", false}},
        {"no-break spaces", row, {" ", "\xC2\xA0", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = TablePage(FixedTable(UsnoColumns(), {c.row}, UsnoSetting(c.setting)));
        ConversionTally tally;
        const auto stars = Convert('3', page, -100, 100, &tally);
        ASSERT_EQ(stars.size(), 1u) << page << tally.Unread;
        EXPECT_EQ(stars[0].Mag1, 12.2) << page;
        EXPECT_EQ(stars[0].Mag2, 13.3) << page;
    }
}

TEST(AsciiAnswer, UsnoPositionsWhereverTheirSeconds)
{
    // Zero seconds of RA or Dec, "-00" degrees, colons: each a star.
    const struct {
        const char *ra, *dec;
        double raMinutes, decArcmin;
    } cases[] = {
        {"06 45 00.00", "-16 42 58.0", 6 * 60.0 + 45, -(16 * 60.0 + 42 + 58.0 / 60.0)},
        {"06 45 09.25", "-16 42 00.0", 6 * 60.0 + 45 + 9.25 / 60.0, -(16 * 60.0 + 42)},
        {"00 00 00.00", "+00 00 00.0", 0, 0},
        {"06 45 09.25", "-00 30 00.5", 6 * 60.0 + 45 + 9.25 / 60.0, -(30 + 0.5 / 60.0)},
        {"06:45:09.25", "-16:42:58.0", 6 * 60.0 + 45 + 9.25 / 60.0, -(16 * 60.0 + 42 + 58.0 / 60.0)},
    };
    for (const auto& c : cases) {
        TableRow row = UsnoRow(c.dec, "11.10", "12.20", "13.30", "14.40");
        row[1] = c.ra;
        const std::string page = CataloguePage('3', {row});
        const auto stars = Convert('3', page);
        ASSERT_EQ(stars.size(), 1u) << page;
        EXPECT_EQ(stars[0].RaMinutes, c.raMinutes) << page;
        EXPECT_EQ(stars[0].DecArcmin, c.decArcmin) << page;
    }
    // Positions out of their ranges are counted.
    for (const auto& [ra, dec] : {std::pair{"24 00 00.00", "-16 42 58.0"}, std::pair{"06 60 00.00", "-16 42 58.0"},
                                  std::pair{"06 45 09.25", "-90 00 00.1"}, std::pair{"06 45 09.25", "-16 42"}}) {
        TableRow row = UsnoRow(dec, "11.10", "12.20", "13.30", "14.40");
        row[1] = ra;
        ConversionTally tally;
        EXPECT_TRUE(Convert('3', CataloguePage('3', {row}), -100, 100, &tally).empty()) << ra << " " << dec;
        EXPECT_EQ(tally.Unread, 1u) << ra << " " << dec;
    }
}

TEST(AsciiAnswer, UsnoLinesOfAnyLength)
{
    // Rows of 195 bytes or fewer, with LF or CR LF: each a star, as the same
    // rows made long by a comment.
    const TableRow row = UsnoRow("-16 42 58.0", "11.10", "12.20", "", "14.40");
    const std::string expected = Bytes(Convert('3', CataloguePage('3', {row})));
    ASSERT_EQ(expected.size(), 160u);
    for (const char* end : {"\n", "\r\n"}) {
        std::string page;
        for (const std::string& line : FixedTable(UsnoColumns(), {row}))
            page += line + end;
        page = "<HTML><BODY><EM>1</EM><PRE>" + std::string(end) + page + "</PRE></BODY></HTML>";
        ASSERT_LT(page.size(), 500u);
        EXPECT_EQ(Bytes(Convert('3', page)), expected) << page;
    }
}

TEST(AsciiAnswer, Tycho2AndUcac2Lines)
{
    TableRow sirius = Tycho2Row(), bt40 = Tycho2Row(), vt0 = Tycho2Row();
    sirius[11] = "-1.08";
    sirius[12] = "-1.44";
    bt40[11] = "40.0";
    vt0[12] = "0";
    const std::string page = CataloguePage('2', {sirius, Tycho2Row(), bt40, vt0});
    ConversionTally tally;
    const auto stars = Convert('2', page, -100, 100, &tally);
    // The negative magnitudes of Sirius, BT of 40 and VT of 0 are not stars,
    // and none of them is counted.
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_EQ(tally.Unread, 0u);
    const double sec = 1.0 / std::cos(-16.713143 * 0.017453292519444445);
    EXPECT_EQ(stars[0].RaMinutes, 101.288541 * 60.0 / 15.0);
    EXPECT_EQ(stars[0].DecArcmin, -16.713143 * 60.0);
    EXPECT_EQ(stars[0].PmRa, sec * 1 / 15.0);
    EXPECT_EQ(stars[0].PmDec, 2.0);
    EXPECT_EQ(stars[0].ErrRa, 10 * sec / 15000.0);
    EXPECT_EQ(stars[0].ErrPmRa, sec * 1.5 / 15.0);
    EXPECT_EQ(stars[0].ErrPmDec, 1.75);
    EXPECT_EQ(stars[0].Mag2, 9.0);
    EXPECT_EQ(stars[0].Mag1, 8.5);
    // UCAC2: one magnitude for both.
    const auto ucac2 = Convert('4', CataloguePage('4', {Ucac2Row()}));
    ASSERT_EQ(ucac2.size(), 1u);
    EXPECT_EQ(ucac2[0].Mag1, 8.5);
    EXPECT_EQ(ucac2[0].Mag2, 8.5);
    EXPECT_EQ(ucac2[0].ErrDec, 0.013);
    EXPECT_EQ(ucac2[0].PmDec, -1223.07);
    EXPECT_EQ(ucac2[0].ErrPmDec, 1.75);
    // Hipparcos (code 1) has no conversion.
    EXPECT_TRUE(Convert('1', page).empty());
}

namespace {

// The row with cell i replaced by text.
TableRow Cell(TableRow row, std::size_t i, const std::string& text)
{
    row[i] = text;
    return row;
}

// The page of a row, under the header of its catalogue.
std::string RowPage(char code, const TableRow& row, const TableSetting& setting = {})
{
    return CataloguePage(code, {row}, setting);
}

// The catalogue's row: Tycho-2, USNO-B1.0 or UCAC2.
TableRow RowOf(char code)
{
    return code == '2' ? Tycho2Row() : code == '4' ? Ucac2Row() : UsnoRow("-16 42 58.0", "11.10", "12.20", "", "14.40");
}

} // namespace

TEST(AsciiAnswer, EveryColumnAStarTakesReadsWhole)
{
    // Each cell a star takes reads whole; a row where one does not is
    // counted. Cells: Tycho-2 RAmdeg 3, pmRA 5, e_RAmdeg 7, e_pmRA 9, BTmag
    // 11; USNO-B1.0 e_RAdeg 3, R2mag 10; UCAC2 UCmag 13.
    struct Case {
        char code;
        std::size_t cell;
        std::string text; // empty: the row itself
        bool star;
    } cases[] = {
        {'2', 0, "", true},
        {'2', 9, "1.5.2", false},
        {'2', 9, "1-5", false},
        {'2', 11, "9.0x", false},
        {'2', 9, std::string("1.5\x01", 4), false},
        {'2', 7, "\xff" "10", false},
        {'2', 3, std::string("\0" "101.288541", 11), false},
        {'4', 0, "", true},
        {'4', 13, std::string("8.5\x1f", 4), false},
        {'3', 0, "", true},
        {'3', 3, "10\x9f", false},
        {'3', 10, "14.4.0", false}, // a magnitude that is there reads whole
    };
    for (const Case& c : cases) {
        const TableRow row = c.text.empty() ? RowOf(c.code) : Cell(RowOf(c.code), c.cell, c.text);
        ConversionTally tally;
        EXPECT_EQ(Convert(c.code, RowPage(c.code, row), -100, 100, &tally).size(), c.star ? 1u : 0u)
            << c.code << " " << c.text;
        EXPECT_EQ(tally.Unread, c.star ? 0u : 1u) << c.code << " " << c.text;
    }
    // A page of CR LF lines, tags around a row: the same star.
    const std::string page = RowPage('2', Tycho2Row());
    std::string crlf;
    for (char ch : page)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string tagged = page;
    tagged.insert(tagged.find("   0.5"), "<TT>");
    tagged.insert(tagged.find("8.5\n") + 3, "</TT>");
    for (const std::string& variant : {crlf, tagged})
        ExpectTheRecordOrAnUnreadLine('2', variant, page, 0);
}

TEST(AsciiAnswer, FlagsSeparatorsAndUnreadColumnsReadAsThePlainLine)
{
    // Each variant gives the record of its plain row, byte for byte, or
    // (read false) no star and the row counted: a flag after a number, a
    // no-break space or a ruled table, a letter in a column the record
    // does not take. Junk in a column it takes stays refused.
    const TableSetting nbsp{" ", "\xC2\xA0", false}, entity{" ", "&nbsp;", false}, ruled{" | ", " | ", false},
        edges{"|", "|", false};
    struct Case {
        char code;
        TableRow row;
        TableSetting setting;
        bool read;
    } cases[] = {
        {'2', Cell(Cell(Tycho2Row(), 11, "9.0:"), 12, "8.5:"), {}, true},
        {'2', Cell(Tycho2Row(), 11, "9.0?"), {}, true},
        {'2', Tycho2Row(), nbsp, true},
        {'2', Tycho2Row(), entity, true},
        {'2', Tycho2Row(), ruled, true},
        {'2', Tycho2Row(), edges, true},
        {'4', Cell(Cell(Cell(Ucac2Row(), 12, "5N"), 13, "8.5:"), 14, "6A"), {}, true},
        {'4', Cell(Cell(Ucac2Row(), 3, "2000001Q"), 4, "1x"), {}, true},
        {'3', Cell(RowOf('3'), 10, "14.40:"), {}, true},
        {'3', Cell(RowOf('3'), 7, "11.10:"), {}, true},
        // Refused: a decimal comma, an exponent, letters in a column the
        // record takes, a control byte.
        {'2', Cell(Tycho2Row(), 11, "9,0"), {}, false},
        {'2', Cell(Tycho2Row(), 9, "1.5e-3"), {}, false},
        {'2', Cell(Tycho2Row(), 3, "101.288541h"), {}, false},
        {'2', Cell(Tycho2Row(), 12, "8.5:x"), {}, false},
        {'2', Cell(Tycho2Row(), 10, "1.75\x02"), {}, false},
        {'4', Cell(Ucac2Row(), 13, "8.5mag"), {}, false},
        {'3', Cell(RowOf('3'), 3, "10a"), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.code) + " " + c.row[3]);
        ExpectTheRecordOrAnUnreadLine(c.code, RowPage(c.code, c.row, c.setting), c.read ? RowPage(c.code, RowOf(c.code)) : "",
                                      kFirstPageRow);
    }
}

TEST(AsciiAnswer, AColumnThatDoesNotReadNeverMovesAnother)
{
    // A cell holding a non-digit between digits is one cell: where the
    // record does not take it, the row reads as its plain row; where it
    // does, the row is counted. Never another star.
    struct Case {
        char code;
        TableRow row;
        bool read;
    } cases[] = {
        {'4', Cell(Ucac2Row(), 3, "2O00000"), true},
        {'4', Cell(Ucac2Row(), 5, "1a2"), true},
        {'4', Cell(Ucac2Row(), 6, "12:34"), true},
        {'4', Cell(Ucac2Row(), 12, "1/2"), true},
        {'4', Cell(Ucac2Row(), 14, "1,5"), true},
        {'4', Cell(Ucac2Row(), 18, "1a0"), true},
        {'2', Cell(Tycho2Row(), 1, "06 45 09a25"), true},
        {'2', Cell(Cell(Tycho2Row(), 1, "06:45:09.25"), 2, "-16:42:58.0"), true},
        {'3', Cell(Cell(RowOf('3'), 1, "06:45:09.25"), 2, "-16:42:58.0"), true},
        // A taken cell that does not read.
        {'4', Cell(Ucac2Row(), 8, "101.2a8541"), false},
        {'4', Cell(Ucac2Row(), 19, "-546,01"), false},
        {'2', Cell(Tycho2Row(), 5, "1a2"), false},
        {'2', Cell(Tycho2Row(), 8, "12:1.5"), false},
        {'3', Cell(RowOf('3'), 1, "06 45 09a25"), false},
        {'3', Cell(RowOf('3'), 3, "1/0"), false},
        {'2', Cell(Tycho2Row(), 12, ""), false}, // VT blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.code));
        ExpectTheRecordOrAnUnreadLine(c.code, RowPage(c.code, c.row), c.read ? RowPage(c.code, RowOf(c.code)) : "",
                                      kFirstPageRow);
    }
    // A word more than the header has: in the blanks between two columns, or
    // past the last one; a word across two columns.
    const std::string page = RowPage('2', Tycho2Row());
    const std::string row = page.substr(page.find("   0.5"), page.find('\n', page.find("   0.5")) - page.find("   0.5"));
    for (const std::string& variant : {std::string(row).replace(row.find(" 10 ") + 3, 1, "x"), row + " 7.5",
                                       std::string(row).replace(row.rfind("9.0   8.5"), 9, "9.0000008.5")}) {
        std::string p = page;
        p.replace(p.find(row), row.size(), variant);
        SCOPED_TRACE(variant);
        ExpectTheRecordOrAnUnreadLine('2', p, "", kFirstPageRow);
    }
}

TEST(AsciiAnswer, EntitiesAndSpacesCountAsTheCharactersThePageShows)
{
    // An entity is one character, a tag none, a no-break or other Unicode
    // space a blank, a tab reaches the next multiple of 8: cells keep their
    // columns. A line end inside the link's tag joins the row.
    const std::string plain = RowPage('3', UsnoRow("-16 42 58.0", "", "12.20", "", "14.40"));
    ASSERT_EQ(Convert('3', plain).size(), 1u);
    const auto edited = [&](const std::string& what, const std::string& with) {
        std::string p = plain;
        const std::size_t row = p.find("0.123");
        p.replace(p.find(what, row), what.size(), with);
        return p;
    };
    const std::string variants[] = {
        edited("  12.20", "&nbsp;&nbsp;12.20"),
        edited("  12.20", "\xC2\xA0\xC2\xA0" "12.20"),
        edited(" 12.20", "&#160;12.20"),
        edited(" 06 45", "\xE2\x80\x89" "06 45"),      // thin space
        edited(" 06 45", "\xE2\x80\x87" "06 45"),      // figure space
        edited(" 06 45", "\xE2\x80\xAF" "06 45"),      // narrow no-break space
        edited(" 06 45", "\xE3\x80\x80" "06 45"),      // ideographic space
        edited("0.123", "<A HREF=\"x\ny\">0.123</A>"), // a line end inside the link's tag
        edited("0.123", "<A\r\nHREF=x>0.123</A><!-- a\ncomment -->"),
        edited("14.40", "14.4&#48;"),
    };
    for (const std::string& v : variants) {
        SCOPED_TRACE(v);
        ConversionTally tally;
        const std::string got = Bytes(Convert('3', v, -100, 100, &tally));
        EXPECT_EQ(got, Bytes(Convert('3', plain)));
        EXPECT_EQ(tally.Unread + tally.Headerless, 0u);
    }
    // Tabs in the header and the rows alike: the blanks before each tab
    // stop that two or more of them reach.
    std::string tabbed;
    for (const std::string& line : FixedTable(Tycho2Columns(), {Tycho2Row()})) {
        std::string t;
        for (std::size_t at = 0; at < line.size(); at += 8) {
            std::string segment = line.substr(at, 8);
            const std::size_t kept = segment.find_last_not_of(' ') + 1;
            if (segment.size() == 8 && segment.size() - kept >= 2)
                segment = segment.substr(0, kept) + "\t";
            t += segment;
        }
        tabbed += t + "\n";
    }
    ASSERT_NE(tabbed.find('\t'), std::string::npos);
    EXPECT_EQ(Bytes(Convert('2', TablePage({tabbed.substr(0, tabbed.size() - 1)}))), Bytes(Convert('2', RowPage('2', Tycho2Row()))));
}

TEST(AsciiAnswer, MissingValuesReadAsBlankWhereTheRecordAllowsOne)
{
    // NaN, null, '-', '---' and a blank cell stand for a missing value: a
    // motion or an error reads as 0, as the plain row with 0 written there;
    // the position (RA and Dec) and the magnitudes of Tycho-2 and UCAC2
    // cannot be blank, and their row is counted.
    struct Case {
        char code;
        TableRow row;
        TableRow plain; // empty: counted
    } cases[] = {
        {'2', Cell(Tycho2Row(), 5, "NaN"), Cell(Tycho2Row(), 5, "0")},
        {'2', Cell(Tycho2Row(), 6, "null"), Cell(Tycho2Row(), 6, "0")},
        {'2', Cell(Cell(Tycho2Row(), 7, "-"), 8, "---"), Cell(Cell(Tycho2Row(), 7, "0"), 8, "0")},
        {'2', Cell(Tycho2Row(), 5, ""), Cell(Tycho2Row(), 5, "0")},
        {'2', Cell(Cell(Tycho2Row(), 7, ""), 8, ""), Cell(Cell(Tycho2Row(), 7, "0"), 8, "0")},
        {'4', Cell(Cell(Ucac2Row(), 19, "nan"), 20, "---"), Cell(Cell(Ucac2Row(), 19, "0"), 20, "0")},
        {'4', Cell(Ucac2Row(), 22, ""), Cell(Ucac2Row(), 22, "0")},
        {'4', Cell(Cell(Cell(Cell(Ucac2Row(), 4, "-"), 5, "-"), 6, "-"), 7, "-"), Ucac2Row()},
        {'3', Cell(RowOf('3'), 5, "NaN"), Cell(RowOf('3'), 5, "0")},
        {'3', Cell(Cell(RowOf('3'), 3, "null"), 4, "---"), Cell(Cell(RowOf('3'), 3, "0"), 4, "0")},
        {'3', Cell(RowOf('3'), 6, ""), Cell(RowOf('3'), 6, "0")},
        {'3', UsnoRow("-16 42 58.0", "11.10", "NaN", "---", "14.40"), UsnoRow("-16 42 58.0", "11.10", "", "", "14.40")},
        {'3', UsnoRow("-16 42 58.0", "null", "12.20", "13.30", "14.40"), UsnoRow("-16 42 58.0", "", "12.20", "13.30", "14.40")},
        {'2', Cell(Tycho2Row(), 3, "NaN"), {}},
        {'2', Cell(Tycho2Row(), 4, "NULL"), {}},
        {'2', Cell(Tycho2Row(), 4, ""), {}},
        {'2', Cell(Tycho2Row(), 3, ""), {}},
        {'2', Cell(Tycho2Row(), 11, "null"), {}},
        {'4', Cell(Ucac2Row(), 13, "---"), {}},
        {'3', Cell(RowOf('3'), 2, "-16 NaN 58.0"), {}},
        {'3', Cell(RowOf('3'), 2, "NaN"), {}},
        {'3', Cell(RowOf('3'), 1, ""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.code));
        ExpectTheRecordOrAnUnreadLine(c.code, RowPage(c.code, c.row), c.plain.empty() ? "" : RowPage(c.code, c.plain),
                                      kFirstPageRow);
    }
}

TEST(AsciiAnswer, ABlankCellIsPlacedByTheHeader)
{
    // A cell written blank leaves its column blank, whatever the other rows
    // hold: each row reads as it would alone with 0 written there, in pages
    // whose rows never have every column and whose columns vary in width.
    const std::vector<TableRow> rows = {
        Cell(Tycho2Row(), 6, ""),                           // pmDE blank
        Cell(Cell(Tycho2Row(), 5, ""), 3, "9.288541"),      // pmRA blank, a narrower RA
        Cell(Tycho2Row(), 8, ""),                           // e_DEmdeg blank
    };
    const std::string page = CataloguePage('2', rows);
    ConversionTally tally;
    const std::string got = Bytes(Convert('2', page, -100, 100, &tally));
    std::string expected;
    for (const TableRow& r : rows) {
        TableRow zero = r;
        for (std::size_t i = 5; i <= 10; ++i)
            if (zero[i].empty())
                zero[i] = "0";
        expected += Bytes(Convert('2', RowPage('2', zero)));
    }
    EXPECT_EQ(got, expected) << FirstDifference(got, expected);
    EXPECT_EQ(tally.Unread, 0u);
    // USNO-B1.0 with a blank motion, no row having its four magnitudes.
    const std::vector<TableRow> usno = {Cell(UsnoRow("-16 42 58.0", "", "12.20", "13.30", ""), 6, ""),
                                        UsnoRow("-16 42 58.0", "11.10", "", "", "14.40")};
    const auto stars = Convert('3', CataloguePage('3', usno));
    ASSERT_EQ(stars.size(), 2u);
    EXPECT_EQ(stars[0].PmDec, 0.0);
    EXPECT_EQ(stars[0].Mag1, 12.2);
    EXPECT_EQ(stars[0].Mag2, 13.3);
    EXPECT_EQ(stars[1].PmDec, -7.0);
}

TEST(AsciiAnswer, ColumnsAreFoundByTheirNamesWhereverTheyStand)
{
    // Swapped columns, a column added before e_RAdeg, a trailing extra
    // column, a header repeated inside the table, two tables on a page with
    // headers of their own, an empty table: every row reads as the plain
    // page's, none is counted.
    const std::string plain = CataloguePage('3', {RowOf('3')});
    const std::string expected = Bytes(Convert('3', plain));
    ASSERT_EQ(expected.size(), 160u);
    std::vector<TableColumn> swapped = UsnoColumns();
    TableRow swappedRow = RowOf('3');
    std::swap(swapped[7], swapped[8]);
    std::swap(swappedRow[7], swappedRow[8]);
    std::swap(swapped[5], swapped[6]);
    std::swap(swappedRow[5], swappedRow[6]);
    std::vector<TableColumn> added = UsnoColumns();
    TableRow addedRow = RowOf('3');
    added.insert(added.begin() + 3, {"Epoch", "yr"});
    addedRow.insert(addedRow.begin() + 3, "1985.5");
    std::vector<TableColumn> trailing = UsnoColumns();
    TableRow trailingRow = RowOf('3');
    trailing.push_back({"Ndet", ""});
    trailingRow.push_back("4");
    const std::vector<std::string> lines = FixedTable(UsnoColumns(), {RowOf('3')}, UsnoSetting());
    const std::vector<std::string> empty = FixedTable(Tycho2Columns(), {});
    std::vector<std::string> twoTables = empty;
    twoTables.insert(twoTables.end(), lines.begin(), lines.end());
    const struct {
        const char* name;
        std::string page;
    } cases[] = {
        {"swapped", TablePage(FixedTable(swapped, {swappedRow}, UsnoSetting()))},
        {"added", TablePage(FixedTable(added, {addedRow}, UsnoSetting()))},
        {"trailing", TablePage(FixedTable(trailing, {trailingRow}, UsnoSetting()))},
        {"repeated header", TablePage({lines[0], lines[1], lines[2], lines[0], lines[1], lines[2], lines[3]})},
        {"header repeated after the row", TablePage({lines[0], lines[1], lines[2], lines[3], lines[0], lines[1], lines[2]})},
        {"two blocks", "<HTML><BODY><EM>1</EM><PRE>\n" + empty[0] + "\n" + empty[1] + "\n" + empty[2] + "\n</PRE><PRE>\n" +
                           lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n</PRE></BODY></HTML>\n"},
        {"names and rule only", TablePage({lines[0], lines[2], lines[3]})},
        {"comments before the table", TablePage({"#   -c=06 45 09.25 -16 42 58.0, r=10.0 arcmin", "#   0.5 1 2 3 4",
                                                 lines[0], lines[1], lines[2], lines[3]})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionTally tally;
        EXPECT_EQ(Bytes(Convert('3', c.page, -100, 100, &tally)), expected) << c.page;
        EXPECT_EQ(tally.Unread + tally.Headerless, 0u);
        EXPECT_TRUE(tally.HeaderProblem.empty()) << tally.HeaderProblem;
    }
    // Tycho-2 with a trailing flag column and its columns in another order.
    std::vector<TableColumn> tycho = Tycho2Columns();
    TableRow tychoRow = Tycho2Row();
    tycho.push_back({"prox", ""});
    tychoRow.push_back("999");
    std::swap(tycho[11], tycho[12]);
    std::swap(tychoRow[11], tychoRow[12]);
    EXPECT_EQ(Bytes(Convert('2', TablePage(FixedTable(tycho, {tychoRow})))), Bytes(Convert('2', RowPage('2', Tycho2Row()))));
    // An empty table: no star, nothing counted.
    ConversionTally tally;
    EXPECT_TRUE(Convert('2', TablePage(empty, 0), -100, 100, &tally).empty());
    EXPECT_EQ(tally.Unread + tally.Headerless, 0u);
    EXPECT_TRUE(tally.Recognised());
}

TEST(AsciiAnswer, ATableWithoutAHeaderToReadIsTold)
{
    // Rows with no header above them, a header that lacks a taken column or
    // gives it in another unit, names that do not stand over the rule: the
    // rows are counted and the reason kept.
    const std::vector<std::string> lines = FixedTable(UsnoColumns(), {RowOf('3')}, UsnoSetting());
    std::vector<TableColumn> noR2 = UsnoColumns();
    noR2[10].name = "R2";
    std::vector<TableColumn> arcsec = UsnoColumns();
    arcsec[5].unit = "arcsec/yr";
    const struct {
        const char* name;
        std::string page;
        std::size_t headerless, unread;
        const char* problem;
        std::size_t first = 0; // the first line without a header
    } cases[] = {
        {"no header", TablePage({lines[3], lines[3]}), 2, 0, "", 4},
        {"names without a rule", TablePage({lines[0], lines[1], lines[3]}), 1, 0, "", 6},
        {"a rule without names", TablePage({lines[2], lines[3]}), 1, 0, "", 5},
        {"R2mag missing", TablePage(FixedTable(noR2, {RowOf('3')}, UsnoSetting())), 0, 1, "нет столбцов R2mag"},
        {"pmRA in arcsec/yr", TablePage(FixedTable(arcsec, {RowOf('3')}, UsnoSetting())), 0, 1,
         "столбцы в других единицах: pmRA в arcsec/yr, а не в mas/yr"},
        {"names astride the rule", TablePage({"  _r" + lines[0], lines[1], lines[2], lines[3]}), 0, 1,
         "имена или единицы столбцов не стоят над линейкой из чёрточек"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionTally tally;
        EXPECT_TRUE(Convert('3', c.page, -100, 100, &tally).empty()) << c.page;
        EXPECT_EQ(tally.Headerless, c.headerless);
        EXPECT_EQ(tally.Unread, c.unread);
        EXPECT_EQ(tally.HeaderProblem, c.problem);
        if (c.headerless) {
            EXPECT_EQ(tally.FirstHeaderlessLine, c.first);
        }
        if (*c.problem) {
            EXPECT_EQ(tally.HeaderProblemLine, 4u);
        }
    }
}

namespace {

// The records of the rows, each read alone under its catalogue's header.
std::string PlainStars(char code, const std::vector<TableRow>& rows)
{
    std::string bytes;
    for (const TableRow& row : rows)
        bytes += Bytes(Convert(code, RowPage(code, row)));
    return bytes;
}

} // namespace

TEST(AsciiAnswer, AHeaderThatChangesInsideABlockStartsItsOwnTableOrEndsTheOneInForce)
{
    // Inside one <PRE>: a names line, units line or rule that is not the
    // header in force starts the next header (with the units and rule
    // under it) or ends the table; the rows after it are read by their own
    // header or counted, never by the header before. The header in another
    // order has the units and the rule of the first (BTmag and VTmag are as
    // wide), so only its names tell it apart; so has the second table, which
    // names one column of the record.
    const TableRow a = Tycho2Row();
    const TableRow b = Cell(Cell(Cell(Tycho2Row(), 3, "101.275000"), 11, "9.375"), 12, "8.875");
    const auto swapped = [](TableRow r) {
        std::swap(r[11], r[12]);
        return r;
    };
    std::vector<TableColumn> swappedColumns = Tycho2Columns(), otherUnit = Tycho2Columns();
    std::swap(swappedColumns[11], swappedColumns[12]);
    otherUnit[5].unit = "deg/yr";
    const std::vector<std::string> t = FixedTable(Tycho2Columns(), {a, b});
    const std::vector<std::string> s = FixedTable(swappedColumns, {swapped(a), swapped(b)});
    const std::vector<std::string> u = FixedTable(otherUnit, {a, b});
    // The second table: names as wide as the first's, pmRA the one of the
    // record's among them, and a row of RA 1 and Dec 6.75.
    std::vector<std::string> o = FixedTable(Tycho2Columns(), {a, Cell(Cell(Tycho2Row(), 3, "1"), 4, "6.75")});
    for (const auto& [name, other] : {std::pair{"RAmdeg", " RAdeg"}, {"DEmdeg", " DEdeg"}, {"  pmDE", " pmDec"},
                                      {"e_RAmdeg", "  eRAmas"}, {"e_DEmdeg", "  eDEmas"}, {"e_pmRA", "epm_RA"},
                                      {"e_pmDE", "epm_DE"}, {"BTmag", " Bmag"}, {"VTmag", " Vmag"}})
        o[0].replace(o[0].find(name), std::strlen(name), other);
    for (const std::vector<std::string>* h : {&s, &u, &std::as_const(o)}) {
        ASSERT_EQ((*h)[2], t[2]); // the same rule
        ASSERT_NE((*h)[0] + (*h)[1], t[0] + t[1]);
    }
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::vector<TableRow> stars;
        std::size_t counted;
        const char* problem = "";
    } cases[] = {
        {"the header again, in another order", {t[0], t[1], t[2], t[3], s[0], s[1], s[2], s[4]}, {a, b}, 0},
        {"names and rule in another order", {t[0], t[1], t[2], t[3], s[0], s[2], s[4]}, {a, b}, 0},
        {"names alone in another order", {t[0], t[1], t[2], t[3], s[0], s[4]}, {a}, 1},
        {"names alone in the same order", {t[0], t[1], t[2], t[3], t[0], t[4]}, {a, b}, 0},
        {"the header again, a unit changed", {t[0], t[1], t[2], t[3], u[0], u[1], u[2], u[4]}, {a}, 1,
         "столбцы в других единицах: pmRA в deg/yr, а не в mas/yr"},
        {"a units line alone, a unit changed", {t[0], t[1], t[2], t[3], u[1], t[4]}, {a}, 1},
        // Read by its own header, which tells what it lacks.
        {"a second table naming one column of the record", {t[0], t[1], t[2], t[3], o[0], o[1], o[2], o[4]}, {a}, 1,
         "нет столбцов RAmdeg, DEmdeg, pmDE, e_RAmdeg, e_DEmdeg, e_pmRA, e_pmDE, BTmag, VTmag"},
        {"a rule of another table", {t[0], t[1], t[2], t[3], std::string(40, '-'), t[4]}, {a}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionTally tally;
        const std::string page = TablePage(c.lines, 2);
        const std::string got = Bytes(Convert('2', page, -100, 100, &tally));
        const std::string expected = PlainStars('2', c.stars);
        EXPECT_EQ(got, expected) << FirstDifference(got, expected) << "\n" << page;
        EXPECT_EQ(tally.Unread + tally.Headerless, c.counted);
        EXPECT_EQ(tally.HeaderProblem, c.problem);
    }
}

TEST(AsciiAnswer, ARowFollowedByALineThatDoesNotReadIsNoStarAndAFooterIsNoRow)
{
    // A row wrapped onto two lines reads, in its first part, as a row whose
    // last cells are blank: a line right after a row that falls short of
    // its header's last column and does not read makes that row doubtful,
    // and both are counted, never a star, wherever the wrap and however the
    // rest is set. After a whole row, such a line is counted alone. A footer
    // that is plainly no row is passed over, and leaves the rows before it
    // as they are.
    const TableRow usno = UsnoRow("-16 42 58.0", "11.10", "12.20", "13.30", "14.40");
    const TableRow a = Tycho2Row(), b = Cell(Tycho2Row(), 3, "101.275000"), c = Cell(Tycho2Row(), 3, "101.3");
    const std::vector<std::string> un = FixedTable(UsnoColumns(), {usno}, UsnoSetting());
    const std::vector<std::string> uc = FixedTable(Ucac2Columns(), {Ucac2Row()});
    const std::vector<std::string> ty = FixedTable(Tycho2Columns(), {a, b, c});
    // Tycho-2 has stars without BT: the row between two whole ones.
    const std::vector<std::string> noBt = FixedTable(Tycho2Columns(), {a, Cell(b, 11, ""), c});
    const std::vector<std::string> nanBt = FixedTable(Tycho2Columns(), {a, Cell(b, 11, "NaN"), c});
    // The line cut at `at`: its first part, and its rest as it stands or
    // from the start of the next line.
    const auto first = [](const std::string& line, std::size_t at) { return line.substr(0, at); };
    const auto rest = [](const std::string& line, std::size_t at, bool fromStart) {
        const std::string r = line.substr(at);
        return fromStart ? r.substr(r.find_first_not_of(' ')) : r;
    };
    const std::size_t afterB1 = un[3].find("11.10") + 5, beforeEpmDe = uc[3].rfind(' '), insideVt = ty[4].size() - 1;
    std::string astride = ty[3];
    astride.replace(astride.rfind("9.0   8.5"), 9, "9.0000008.5");
    const struct {
        const char* name;
        char code;
        std::vector<std::string> lines;
        std::vector<TableRow> stars;
        std::size_t counted;
        std::size_t firstCounted = 0;
    } cases[] = {
        {"USNO-B1.0 wrapped after B1mag", '3', {un[0], un[1], un[2], first(un[3], afterB1), rest(un[3], afterB1, false)},
         {}, 2, kFirstPageRow},
        {"USNO-B1.0 wrapped after B1mag, the rest from the start", '3',
         {un[0], un[1], un[2], first(un[3], afterB1), rest(un[3], afterB1, true)}, {}, 2, kFirstPageRow},
        {"UCAC2 wrapped before e_pmDE", '4',
         {uc[0], uc[1], uc[2], first(uc[3], beforeEpmDe), rest(uc[3], beforeEpmDe, false)}, {}, 2, kFirstPageRow},
        {"UCAC2 wrapped before e_pmDE, the rest from the start", '4',
         {uc[0], uc[1], uc[2], first(uc[3], beforeEpmDe), rest(uc[3], beforeEpmDe, true)}, {}, 2, kFirstPageRow},
        {"Tycho-2 wrapped inside VTmag, between two rows", '2',
         {ty[0], ty[1], ty[2], ty[3], first(ty[4], insideVt), rest(ty[4], insideVt, true), ty[5]}, {a, c}, 2,
         kFirstPageRow + 1},
        // A whole row is never doubted for the line after it.
        {"a row and a word astride two columns", '2', {ty[0], ty[1], ty[2], ty[3], astride, ty[4]}, {a, b}, 1,
         kFirstPageRow + 1},
        {"a row without BTmag between two", '2', {noBt[0], noBt[1], noBt[2], noBt[3], noBt[4], noBt[5]}, {a, c}, 1,
         kFirstPageRow + 1},
        {"a row with BTmag NaN between two", '2', {nanBt[0], nanBt[1], nanBt[2], nanBt[3], nanBt[4], nanBt[5]},
         {a, c}, 1, kFirstPageRow + 1},
        {"a footer of the count", '2', {ty[0], ty[1], ty[2], ty[3], ty[4], ty[5], "3 rows"}, {a, b, c}, 0},
        {"a footer in words", '2', {ty[0], ty[1], ty[2], ty[3], ty[4], "Total: 2 stars (of 3)"}, {a, b}, 0},
        {"a footer under USNO-B1.0", '3', {un[0], un[1], un[2], un[3], "(1 row)"}, {usno}, 0},
        {"a footer that carries numbers", '2', {ty[0], ty[1], ty[2], ty[3], ty[4], "Showing rows 1 to 2 of 2"},
         {a, b}, 0},
        {"a footer that carries numbers under USNO-B1.0", '3', {un[0], un[1], un[2], un[3], "Showing rows 1 to 1 of 1"},
         {usno}, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ConversionTally tally;
        const std::string page = TablePage(k.lines, 3);
        const std::string got = Bytes(Convert(k.code, page, -100, 100, &tally));
        const std::string expected = PlainStars(k.code, k.stars);
        EXPECT_EQ(got, expected) << FirstDifference(got, expected) << "\n" << page;
        EXPECT_EQ(tally.Unread + tally.Headerless, k.counted);
        if (k.counted) {
            EXPECT_EQ(tally.FirstUnreadLine, k.firstCounted);
        }
    }
}

TEST(AnswerConversion, ARowIsNoStarWhereTheServiceStoppedTheAnswerInsideIt)
{
    // A service that stops at its time limit leaves its last row cut, then
    // an error heading, a "#ERROR" or "#INFO" line, or only the page's end:
    // the cut row is doubtful and counted, never a star of its cut values;
    // the rows before it stay stars. A fixed-width row is whole when it
    // reaches its header's last column; a '|' row has its fields, and only
    // what follows it can tell that it stopped.
    const TableRow a = Cell(Tycho2Row(), 12, "8.625"), b = Cell(Cell(Tycho2Row(), 3, "101.275000"), 12, "8.750");
    const std::vector<std::string> ty = FixedTable(Tycho2Columns(), {a, b});
    const std::string head = "<HTML><BODY>\n<EM>2</EM> stars found\n<PRE>\n" + ty[0] + "\n" + ty[1] + "\n" + ty[2] +
                             "\n" + ty[3] + "\n";
    const std::string cut = ty[4].substr(0, ty[4].size() - 2); // VTmag 8.7 of 8.750
    const TableRow u1 = UsnoRow("-16 42 58.0", "11.10", "12.20", "13.30", "14.40"),
                   u2 = UsnoRow("-16 43 58.0", "11.20", "12.30", "13.40", "14.50");
    const std::vector<std::string> un = FixedTable(UsnoColumns(), {u1, u2}, UsnoSetting());
    const std::string usnoHead = "<HTML><BODY>\n<EM>2</EM> stars found\n<PRE>\n" + un[0] + "\n" + un[1] + "\n" +
                                 un[2] + "\n" + un[3] + "\n";
    const std::string usnoCut = un[4].substr(0, un[4].find("11.20") + 5); // B1mag alone
    const std::string star = "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n";
    const std::string listCut = "0.5|181.0|20|60.0|30|12.0|12.5|10|-121\n"; // pmDE -121 of -1214.07
    const std::string end = "</PRE></BODY></HTML>\n";
    const struct {
        const char* name;
        char code;
        std::string answer;
        std::string stars; // the records expected
        std::size_t counted;
    } cases[] = {
        {"Tycho-2 cut inside VTmag, then the page's end", '2', head + cut + end, PlainStars('2', {a}), 1},
        {"then an error heading", '2', head + cut + "\n<H2>Error: the query stopped at its time limit</H2>\n" + end,
         PlainStars('2', {a}), 1},
        {"then the block closed and an error heading", '2', head + cut + "</PRE><H2>Error</H2></BODY></HTML>\n",
         PlainStars('2', {a}), 1},
        {"then #ERROR", '2', head + cut + "\n#ERROR time limit exceeded\n" + end, PlainStars('2', {a}), 1},
        {"a row split by </PRE><PRE>", '2', head + cut + "</PRE><PRE>50\n" + end, PlainStars('2', {a}), 1},
        // A whole row before a stop mark may be cut all the same.
        {"a whole row, then #INFO", '2', head + ty[4] + "\n#INFO\tthe query stopped at its time limit\n" + end,
         PlainStars('2', {a}), 1},
        {"USNO-B1.0 cut after B1mag, then the page's end", '3', usnoHead + usnoCut + end, PlainStars('3', {u1}), 1},
        {"a '|' list, then #ERROR", '6', List('6', star + listCut + "#ERROR time limit exceeded\n"),
         Bytes(Convert('6', List('6', star))), 1},
        {"a '|' list, then #INFO", '6', List('6', star + listCut + "#INFO\tQUERY_STATUS=ERROR\n"),
         Bytes(Convert('6', List('6', star))), 1},
        {"a '|' list, then Error", '6', List('6', star + listCut + "Error: time limit exceeded\n"),
         Bytes(Convert('6', List('6', star))), 1},
        // Before the table, such a comment stops nothing.
        {"#INFO before the names line", '6', "#INFO\tversion=1\n" + List('6', star + listCut),
         Bytes(Convert('6', List('6', star + listCut))), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionTally tally;
        const std::string got = Bytes(Convert(c.code, c.answer, -100, 100, &tally));
        EXPECT_EQ(got, c.stars) << FirstDifference(got, c.stars) << "\n" << c.answer;
        EXPECT_EQ(tally.Unread + tally.Headerless, c.counted);
    }
}

TEST(BarAnswer, AFooterUnderTheRowsLeavesThemStars)
{
    // A line without a '|' after the rows that is plainly no row, numbers in
    // it or not, is passed over; one that may be the rest of the last field
    // still makes that row doubtful.
    const std::string star = "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n", other = "0.5|181.0|20|60.0|30|12.0|12.5|10|-5\n";
    const struct {
        const char* footer;
        std::size_t stars, counted;
    } cases[] = {
        {"2 rows\n", 2, 0},
        {"Showing rows 1 to 2 of 2\n", 2, 0},
        {"(2 stars)\n", 2, 0},
        {"17\n", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.footer);
        ConversionTally tally;
        EXPECT_EQ(Convert('6', List('6', star + other + c.footer), -100, 100, &tally).size(), c.stars);
        EXPECT_EQ(tally.Unread, c.counted);
    }
}

TEST(AsciiAnswer, NothingAfterThePagesEndIsRead)
{
    // A proxy that restarts a transfer from its start sends the page again,
    // after the whole page or after a part of it: its stars are read once,
    // and a row cut where the page began again is doubtful.
    const TableRow a = Tycho2Row(), b = Cell(Cell(Tycho2Row(), 3, "101.275000"), 12, "8.750");
    const std::string page = CataloguePage('2', {a, b});
    const std::string cutPage = page.substr(0, page.rfind("8.750") + 3);
    const struct {
        const char* name;
        std::string answer;
        std::vector<TableRow> stars;
        std::size_t counted;
    } cases[] = {
        {"the page twice", page + page, {a, b}, 0},
        {"a part of the page, then the page", cutPage + page, {a}, 1},
        {"the page, then a part of it", page + cutPage, {a, b}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionTally tally;
        const std::string got = Bytes(Convert('2', c.answer, -100, 100, &tally));
        const std::string expected = PlainStars('2', c.stars);
        EXPECT_EQ(got, expected) << FirstDifference(got, expected);
        EXPECT_EQ(tally.Unread + tally.Headerless, c.counted);
    }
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
        // A note in the same markers after the count.
        {"<EM>0</EM> stars found <EM>Note:</EM> none in this field", true},
        {"<EM>3</EM> stars found <EM>Note:</EM> the field is near the pole", true},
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
