// The field search for known minor planets as the frame sees it: golden
// request lines, the observatory code taken from the Minor Planet Center's
// list (a published sample of it), answer lines in the layout the ephemeris
// engine writes, the marking on a solved synthetic frame and the kept
// positions in "mpfmpc.bin".
#include "frame/analysis/MinorPlanetFiles.h"

#include "MinorPlanetFixtures.h"
#include "TestData.h"
#include "settings/Properties.h"
#include "astro/Angles.h"
#include "astro/TextFields.h"
#include "platform/CRuntime.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using frame::FieldSearchRequest;
using minor_planet_fixtures::MinorPlanetFolders;

// An object line as the field search writes it: "0001 ", the 8-character
// designation, a blank, 16 characters of name, then the fixed-format
// numbers, with the declination's sign put at column 41.
std::string AnswerLine(const std::string& designation, const std::string& name, int raH, int raM, double raS,
                       bool south, int decD, int decM, double decS, double magnitude, double motion,
                       double positionAngle)
{
    // The text before the numbers is 5 + 8 + 1 + 16 = 30 characters long, so the point of the RA
    // seconds, at offset 8 here, lands in column 38 of the line. The declination is passed without
    // a sign, as its degrees start at offset 12, right after the sign's place.
    std::string numbers = platform::Format("%.2d %.2d %4.1f  %.2d %.2d %2.0f %5.1f              %7.1f %5.1f", raH,
                                           raM, raS, decD, decM, decS, magnitude, motion, positionAngle);
    // Offset 11 is the second of the two blanks before the degrees, column 30 + 11 = 41 of the
    // line. A separate sign also serves declinations between 0 and -1 degree, whose degrees are 0.
    numbers[11] = south ? '-' : '+';
    std::string line = "0001 " + designation + " " + name + numbers + "\r\n";
    return line;
}

// ---- Request line ---------------------------------------------------------

FieldSearchRequest Request(double ra, double dec, double radius)
{
    FieldSearchRequest r;
    // The day carries the time as a fraction: 0.938541666 of a day is 22:31:30. The line prints it
    // as 15.94.
    r.year = 2026, r.month = 3, r.day = 15.938541666;
    // RA is in hours, the declination in degrees and the radius in minutes of arc.
    r.ra = ra, r.dec = dec, r.radius = radius;
    r.limitingMagnitude = 18;
    r.observatoryCode = "007";
    return r;
}

TEST(FieldSearchRequestLine, GoldenLines)
{
    const struct {
        const char* name;
        FieldSearchRequest request;
        // The radius has three columns. From a rounded 999 on they show 999 and the real value
        // follows the observatory code in seven columns, so 998.7 is extended and 998.4 is not.
        // For -0.5 degrees the whole degrees are 0, so the minus must be written apart from the
        // number. An RA of -0.5 h wraps to 23 h 30 m.
        std::string line;
    } cases[] = {
        {"north, 27'", Request(6.5, 20.25, 27),
         "0001 2026  3 15.94  6 30  0.00  20 15  0.00  27 18.0 007\r\n"},
        {"1234' takes the extension", Request(6.5, 20.25, 1234),
         "0001 2026  3 15.94  6 30  0.00  20 15  0.00 999 18.0 007   1234\r\n"},
        {"-0.5 degrees keeps its sign", Request(6.5, -0.5, 27),
         "0001 2026  3 15.94  6 30  0.00  -0 30  0.00  27 18.0 007\r\n"},
        {"south", Request(12.25, -12.5125, 27),
         "0001 2026  3 15.94 12 15  0.00 -12 30 45.00  27 18.0 007\r\n"},
        {"a radius that rounds to 999 is extended", Request(6.5, 20.25, 998.7),
         "0001 2026  3 15.94  6 30  0.00  20 15  0.00 999 18.0 007    999\r\n"},
        {"998.4 is not", Request(6.5, 20.25, 998.4),
         "0001 2026  3 15.94  6 30  0.00  20 15  0.00 998 18.0 007\r\n"},
        {"RA west of 0 h", Request(-0.5, 20.25, 27),
         "0001 2026  3 15.94 23 30  0.00  20 15  0.00  27 18.0 007\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame::FormatFieldSearchRequest(c.request), c.line) << c.name;
}

// Seconds just below a whole minute carry into the minutes, the hours (the
// RA into 0 h past 24 h) and the degrees at the printed hundredth, and never
// print 60; a Dec that carries to -1 degree keeps its sign.
TEST(FieldSearchRequestLine, SecondsCarryAtThePrintedHundredth)
{
    // What counts is the rounded hundredth: 59.996 s would print as 60.00 and so turns 6 h 59 m
    // into 7 h 0 m, while 59.994 s stays 59.99. On the declination 59.9951" is just enough to turn
    // 30' into 31'.
    const struct {
        double ra, dec;
        std::string centre;
    } cases[] = {
        {6 + 59 / 60.0 + 59.996 / 3600, 20 + 14 / 60.0 + 59.997 / 3600, " 7  0  0.00  20 15  0.00"},
        {23 + 59 / 60.0 + 59.998 / 3600, -(59 / 60.0 + 59.996 / 3600), " 0  0  0.00  -1  0  0.00"},
        {12 + 59.994 / 3600, -(12 + 30 / 60.0 + 59.9951 / 3600), "12  0 59.99 -12 31  0.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame::FormatFieldSearchRequest(Request(c.ra, c.dec, 27)),
                  "0001 2026  3 15.94 " + c.centre + "  27 18.0 007\r\n");
}

// ---- Observatory code -----------------------------------------------------

std::string ObservatoryList()
{
    return astro::ReadWholeFile(testing_support::TestDataPath("mpfiles/ObsCodes.html"));
}

TEST(ObservatoryCode, TheGivenCodeWhenListedElseTheNearestSite)
{
    const std::string list = ObservatoryList();
    // Sites (degrees, north and east positive).
    const double barcelonaLat = 41.418, barcelonaLon = 2.124;
    // East longitudes are positive here, as in the list's own longitude column.
    const double berneLat = 46.952, berneLon = 7.464;
    const struct {
        const char* name;
        std::string list;
        std::string code;
        double lat, lon;
        // The first three characters of the code are looked up, so "0071" finds 007, while "00" is
        // too short and falls back to the nearest site. A match in the other case returns the code
        // as it was given, "g96" and not "G96". The latitude's sign matters: mirroring Barcelona
        // to the south changes the answer from 006 to 008. With no site to choose from the result
        // is "000".
        std::string expected;
    } cases[] = {
        {"listed code", list, "007", berneLat, berneLon, "007"},
        {"listed code, longer text", list, "0071", berneLat, berneLon, "007"},
        {"unlisted code near Barcelona", list, "K63", barcelonaLat, barcelonaLon, "006"},
        {"unlisted code near Berne", list, "K63", berneLat, berneLon, "009"},
        {"no code", list, "", berneLat, berneLon, "009"},
        {"short code matches no line", list, "00", berneLat, berneLon, "009"},
        {"south of the equator", list, "K63", -barcelonaLat, barcelonaLon, "008"},
        {"either case", "G96 249.21128 0.845111+0.533614Mt. Lemmon Survey\r\n", "g96", 10, 10, "g96"},
        {"empty list", "", "K63", berneLat, berneLon, "000"},
        {"list without sites", "Code  Long.   cos      sin    Name\n", "K63", berneLat, berneLon, "000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame::ChooseObservatoryCode(c.list, c.code, c.lat, c.lon), c.expected) << c.name;
}

// ---- Writing the request --------------------------------------------------

struct FieldSearchRequestFile : MinorPlanetFolders {
    // A solved frame whose sky limits each test can rely on; Write sends it through the request
    // with fixed site, clock and magnitude arguments.
    CImageFrame f;
    void SetUp() override
    {
        // The base class prepares the folders that Data and WriteData use, so it has to run first.
        MinorPlanetFolders::SetUp();
        minor_planet_fixtures::MakeSolvedFrame(f);
        // A field of 40' × 30' about RA 6 h 30 m, Dec 0.
        f.m_dRaMin = 6.5 - 20.0 / 60 / 15, f.m_dRaMax = 6.5 + 20.0 / 60 / 15;
        // Set after MakeSolvedFrame so that these limits stand. The RA limits are in hours, hence
        // the division by 15: 20' are 20 / 60 degrees, or 1 / 45 h. The centre is 6.5 h and 0
        // degrees, and half the diagonal is 25', inside the 27' the request asks for.
        f.m_dDecMin = -0.25, f.m_dDecMax = 0.25;
    }
    // K63 is not in the list sample, so the code in the request has to come from the nearest site,
    // 009 for Berne.
    int Write()
    {
        // Berne, 46°57'07" N 7°27'50" E, clock 30 s slow.
        return f.WriteFieldSearchRequest("K63", 46, 57, 7, 7, 27, 50, 30, 1, 1, 18.5);
    }
};

TEST_F(FieldSearchRequestFile, WritesTheLineForTheFieldTheInstantAndTheNearestSite)
{
    // The list must be on disk before the request is written, since the site is chosen from it.
    WriteData("obscode.txt", ObservatoryList());
    EXPECT_EQ(Write(), 1);
    // 22:30:00 + 60 s (half the exposure) + 30 s = 22:31:30 on the 15th.
    EXPECT_EQ(Bytes(Data("zap.gtn")), "0001 2026  3 15.94  6 30  0.00   0  0  0.00  27 18.5 009\r\n");
}

TEST_F(FieldSearchRequestFile, NoDateOrNoListWritesNothing)
{
    // An older request is put in place so that the test can tell an untouched file from one
    // emptied or rewritten by a failed attempt.
    WriteData("zap.gtn", "earlier request\r\n");
    {
        // Year 0 stands for a frame without a date. The list is present here, so the date alone
        // can stop the request.
        f.m_nYear = 0;
        WriteData("obscode.txt", ObservatoryList());
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "Error in Date!");
        platform::ScopedPrompter use(script);
        EXPECT_EQ(Write(), 0);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(script.Asked().at(0).icon, platform::MessageIcon::Information);
    }
    {
        // With the date restored, the missing list is the one reason left to fail; it is reported
        // with the Stop icon, the missing date with the Information icon.
        f.m_nYear = 2026;
        std::filesystem::remove(Data("obscode.txt"));
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "obscode.txt");
        platform::ScopedPrompter use(script);
        EXPECT_EQ(Write(), 0);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(script.Asked().at(0).icon, platform::MessageIcon::Stop);
    }
    // Checked after both failures, so neither of them may have opened the file for writing.
    EXPECT_EQ(Bytes(Data("zap.gtn")), "earlier request\r\n");
}

// ---- Answer lines ---------------------------------------------------------

TEST(FieldSearchAnswer, ReadsObjectLinesOnly)
{
    const std::string eros = AnswerLine(" (00433)", "Eros            ", 5, 7, 12.3, true, 12, 4, 5, 11.5, 1.2, 271.5);
    // 30 characters of text, 53 of numbers and the line end make 85. This and the next check guard
    // the test's own line builder, as the cases below cut and shift by column.
    ASSERT_EQ(eros.size(), 85u);
    ASSERT_EQ(eros[38], '.');
    frame::FieldSearchAnswerLine a;
    ASSERT_TRUE(frame::ParseFieldSearchAnswerLine(eros, a));
    EXPECT_DOUBLE_EQ(a.ra, 5 + 7 / 60.0 + 12.3 / 3600);
    // The sign applies to the whole angle, minutes and seconds included, not just to the degrees.
    EXPECT_DOUBLE_EQ(a.dec, -(12 + 4 / 60.0 + 5 / 3600.0));
    EXPECT_DOUBLE_EQ(a.motion, 1.2);
    EXPECT_DOUBLE_EQ(a.positionAngle, 271.5);
    // The label is "MP - ", the 8-character designation, a blank, the 16-character name and the
    // magnitude in 4 characters, 34 in all, with the padding kept.
    EXPECT_EQ(std::string(a.label.data(), a.label.size()), "MP -  (00433) Eros            11.5");

    // One second of arc north of the equator: degrees and minutes are zero, so the value rests on
    // the seconds and the '+' alone.
    const std::string north = AnswerLine("     (1)", "Ceres           ", 23, 59, 59.9, false, 0, 0, 1, 9.1, 0.5, 0);
    ASSERT_TRUE(frame::ParseFieldSearchAnswerLine(north, a));
    EXPECT_DOUBLE_EQ(a.dec, 1 / 3600.0);

    // A blank inserted at column 30 moves everything behind it by one, so the point that marks an
    // object line arrives at column 39.
    std::string shifted = eros;
    shifted.insert(30, " ");
    std::string noSeconds = eros;
    noSeconds[38] = ' ';
    const struct {
        const char* name;
        // The position angle ends in column 82, so a line needs 83 characters; 82 lose its last
        // digit and the line is refused instead of being read with a wrong angle.
        std::string line;
    } notObjects[] = {
        {"'.' at column 39", shifted},
        {"no '.' at column 38", noSeconds},
        {"cut before the position angle ends", eros.substr(0, 82)},
        {"empty", ""},
        {"header", "0001 Objects in the field\r"},
    };
    for (const auto& c : notObjects)
        EXPECT_FALSE(frame::ParseFieldSearchAnswerLine(c.line, a)) << c.name;
}

// ---- Placing an object ----------------------------------------------------

TEST(MinorPlanetPlacement, BrightestPixelNearTheProjection)
{
    CImageFrame f;
    synthetic::Fill(f, -32, 40, 40, [](int, int) { return 10.0; });
    // The plate is solved about RA 6.5 h, Dec 20 degrees; the far points at the end of this test
    // are chosen relative to that centre.
    wcs_plates::Solve(f, wcs_plates::MakePlate(2.0, 0, false, 0, 20, 20), 6.5, 20);
    double ra, dec;
    minor_planet_fixtures::SkyOf(f, 20.5, 20.5, ra, dec);
    // Two pixels of the box whose whole parts are equal: whole values keep
    // the first (columns outer), values as they are the brighter.
    synthetic::SetStored(f, 19, 18, 500.2);
    // SetStored takes the row before the column, so this spot is expected at x 22, y 21.
    synthetic::SetStored(f, 21, 22, 500.7);
    double x, y;
    // Both spots have the whole part 500. Column 18 is scanned before column 22 and an equal value
    // does not replace it, so the first one stays.
    frame::PlaceOnBrightestPixel(f, ra, dec, 3, true, x, y);
    EXPECT_EQ(x, 18);
    EXPECT_EQ(y, 19);
    frame::PlaceOnBrightestPixel(f, ra, dec, 3, false, x, y);
    EXPECT_EQ(x, 22);
    EXPECT_EQ(y, 21);
    // Radius 1: columns and rows 19 to 22 (below x + R + 1 = 22.5).
    frame::PlaceOnBrightestPixel(f, ra, dec, 1, true, x, y);
    // The spot in column 18 is now outside the box, so the other one wins even with whole values.
    EXPECT_EQ(x, 22);
    EXPECT_EQ(y, 21);

    // The plate serves even when the frame is not flagged solved (no chart).
    f.m_bPlateSolved = 0;
    frame::PlaceOnBrightestPixel(f, ra, dec, 3, false, x, y);
    EXPECT_EQ(x, 22);
    EXPECT_EQ(y, 21);

    // A brightest pixel in row 0, then one in column 0, leaves the
    // projected place.
    synthetic::SetStored(f, 0, 2, 900);
    // The object is put one row below the bright pixel, which is therefore well inside the radius
    // of 2; without the rule for row 0 it would be taken.
    minor_planet_fixtures::SkyOf(f, 2, 1, ra, dec);
    frame::PlaceOnBrightestPixel(f, ra, dec, 2, false, x, y);
    EXPECT_NEAR(x, 2, 1e-4);
    EXPECT_NEAR(y, 1, 1e-4);
    synthetic::SetStored(f, 3, 0, 950);
    minor_planet_fixtures::SkyOf(f, 1, 3, ra, dec);
    frame::PlaceOnBrightestPixel(f, ra, dec, 2, false, x, y);
    EXPECT_NEAR(x, 1, 1e-4);
    EXPECT_NEAR(y, 3, 1e-4);

    // A point on the far side of the sky has no place; one 70 degrees away
    // projects far off the frame, where there is no pixel to take.
    frame::PlaceOnBrightestPixel(f, 18.5, -20, 3, false, x, y);
    // 18.5 h and -20 degrees is the point opposite the plate's centre: 12 h further and the
    // declination negated. It gets -1 in both coordinates, which a caller can tell from a pixel.
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    frame::PlaceOnBrightestPixel(f, 11.5, 20, 3, false, x, y);
    // This point still has a projection, so the far coordinate itself is returned and not the -1
    // of a point without a place.
    EXPECT_GT(std::abs(x), 1e5);
}

// ---- Kept positions -------------------------------------------------------

std::string Records(int first, int count)
{
    // Each record carries its own number as its mjd, so the tests can tell which ones survived a
    // trim.
    std::string out;
    for (int i = first; i < first + count; ++i) {
        frame::MinorPlanetPositionRecord r;
        r.mjd = i;
        r.label = frame::MinorPlanetLabel("MP - " + std::to_string(i));
        out += frame::PackMinorPlanetRecord(r);
    }
    return out;
}

TEST(MinorPlanetPositions, TrimsToTheLastThousandAndDropsACutRecord)
{
    // The trim is decided before each single append and happens above 1010 records. From 1011 the
    // oldest 11 go, leaving 1000, and the new one makes 1001. From 1010 the first append gives
    // 1011, the second then trims to 1000 and adds one, again 1001 with record 11 in front.
    const struct {
        const char* name;
        int before;
        std::size_t cut;
        // The bytes of an incomplete record at the end of the file, at most 73 here, one short of
        // a whole record of 74.
        int appended;
        int after, firstOld;
    } cases[] = {
        {"1011 records", 1011, 0, 1, 1001, 11},
        {"1010 records are not trimmed before the first append", 1010, 0, 2, 1001, 11},
        {"short file", 3, 0, 2, 5, 0},
        {"a cut last record", 1000, 30, 1, 1001, 0},
        {"only a cut record", 0, 73, 1, 1, -1},
    };
    for (const auto& c : cases) {
        std::string file = Records(0, c.before);
        file += std::string(c.cut, '\x7F');
        std::vector<frame::MinorPlanetPositionRecord> added;
        for (int i = 0; i < c.appended; ++i) {
            added.emplace_back();
            // New records are numbered from 5000, clear of the old ones, whose numbers stay below
            // 1011.
            added.back().mjd = 5000 + i;
        }
        const std::string out = frame::AppendMinorPlanetRecords(file, added);
        // A remainder would mean that the cut record was kept and that the new ones start off the
        // 74-byte grid.
        ASSERT_EQ(out.size() % 74, 0u) << c.name;
        const auto records = frame::UnpackMinorPlanetRecords(out);
        ASSERT_EQ(static_cast<int>(records.size()), c.after) << c.name;
        // -1 marks the case in which no old record survives, so there is no first one to compare.
        if (c.firstOld >= 0) {
            EXPECT_EQ(records.front().mjd, c.firstOld) << c.name;
        }
        EXPECT_EQ(records.back().mjd, 5000 + c.appended - 1) << c.name;
        // The first new record must directly follow the old ones, which together with the count
        // shows that none was lost in between.
        EXPECT_EQ(records[c.after - c.appended].mjd, 5000) << c.name;
    }
}

// ---- Marking the answer ---------------------------------------------------

struct MarkingMinorPlanets : MinorPlanetFolders {
    CImageFrame f;
    CProperties settings;
    void SetUp() override
    {
        MinorPlanetFolders::SetUp();
        minor_planet_fixtures::MakeSolvedFrame(f);
        // The clock correction in seconds, which has to show up in the kept instant below.
        settings.m_dTimeCorrection = 30;
        // The frame holds just a pointer, so the settings are a member of the fixture and live as
        // long as the frame.
        f.m_pSettings = &settings;
    }
    // The answer line of an object standing at pixel (x, y).
    std::string LineAt(double x, double y, const std::string& designation, const std::string& name,
                       double motion, double positionAngle)
    {
        double ra, dec;
        minor_planet_fixtures::SkyOf(f, x, y, ra, dec);
        int h, m, d, am;
        double s, as;
        // The same split into whole, sixtieths and seconds serves RA in hours and declination in
        // degrees. The line then rounds to 0.1 s and 1", so the place read back differs slightly
        // from (x, y).
        astro::SplitDegrees(ra, h, m, s);
        astro::SplitDegrees(dec, d, am, as);
        // The magnitude 17.25 is printed with one decimal and comes out as 17.2, which is what the
        // expected labels contain.
        return AnswerLine(designation, name, h, m, s, dec < 0, d, am, as, 17.25, motion, positionAngle);
    }
};

TEST_F(MarkingMinorPlanets, MarksLabelsAndKeepsEveryObjectLine)
{
    // Spots a few pixels from where the objects stand; a brighter one in
    // column 0 next to the third.
    synthetic::SetStored(f, 29, 42, 5000);
    synthetic::SetStored(f, 93, 119, 6000);
    // With a radius of 4 the box about x 2.4 reaches column 0, and 9000 is the highest value in
    // it. A pixel in column 0 is not accepted, so this object keeps its projected place.
    synthetic::SetStored(f, 50, 0, 9000);
    const std::string answer = LineAt(40.3, 30.6, " (00433)", "Eros            ", 0.3, 95.5) +
                               "0001 not an object\r\n" +
                               LineAt(120.2, 90.7, "  (1036)", "Ganymed         ", 1.3, 300.1) +
                               LineAt(2.4, 50.2, "        ", "2026 AB12       ", 12.5, 0.5);
    WriteData("otv.gtn", answer);
    // No answer is scripted, because a search that finds objects is expected to ask and tell
    // nothing.
    platform::ScriptedPrompter noQuestions;
    platform::ScopedPrompter use(noQuestions);
    f.MarkMinorPlanets(4, 0);
    EXPECT_TRUE(noQuestions.Done()) << noQuestions.Report();

    ASSERT_EQ(f.m_nMarkedObjects, 3);
    ASSERT_EQ(f.m_nObjectLabels, 3);
    EXPECT_EQ(f.m_MarkedObjects.x[0], 42);
    EXPECT_EQ(f.m_MarkedObjects.y[0], 29);
    EXPECT_EQ(f.m_MarkedObjects.x[1], 119);
    EXPECT_EQ(f.m_MarkedObjects.y[1], 93);
    // The third is left where it projects (its answer line rounds the
    // place to 0.1 s and 1"), not moved to column 0.
    EXPECT_NEAR(f.m_MarkedObjects.x[2], 2.4, 1);
    EXPECT_NEAR(f.m_MarkedObjects.y[2], 50.2, 1);
    EXPECT_NE(f.m_MarkedObjects.x[2], 0);
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 4);
    EXPECT_EQ(f.m_MarkedObjects.catalogIndex[0], -1);
    // Labels stand at whole pixels: the mark's fractional position is cut, not rounded.
    EXPECT_EQ(f.m_ObjectLabels.x[2], static_cast<int>(f.m_MarkedObjects.x[2]));
    EXPECT_EQ(f.m_ObjectLabels.y[2], static_cast<int>(f.m_MarkedObjects.y[2]));
    EXPECT_EQ(f.m_ObjectLabels.x[0], 42);
    EXPECT_EQ(f.m_ObjectLabels.y[0], 29);
    const std::string labels[] = {"MP -  (00433) Eros            17.2", "MP -   (1036) Ganymed         17.2",
                                  "MP -          2026 AB12       17.2"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(f.m_ObjectLabels.name[i].data(), 34), labels[i]) << i;

    const auto records = frame::UnpackMinorPlanetRecords(Bytes(Data("mpfmpc.bin")));
    ASSERT_EQ(records.size(), 3u);
    frame::FieldSearchAnswerLine line;
    // The same line is parsed once more, because the record holds the place as the answer rounds
    // it. It can then be compared exactly, which the unrounded position of the pixel would not
    // allow.
    ASSERT_TRUE(frame::ParseFieldSearchAnswerLine(LineAt(120.2, 90.7, "  (1036)", "Ganymed         ", 1.3, 300.1),
                                                  line));
    // The instant of the request: 22:30:00 + 60 s + 30 s on 2026-03-15.
    EXPECT_NEAR(records[1].mjd, 61114 + (22 + 31.5 / 60) / 24, 1e-9);
    EXPECT_EQ(records[1].ra, line.ra);
    EXPECT_EQ(records[1].dec, line.dec);
    EXPECT_DOUBLE_EQ(records[1].motion, 1.3);
    EXPECT_DOUBLE_EQ(records[1].positionAngle, 300.1);
    // The kept label is the one drawn on the frame, so both are checked against the same texts.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(records[i].LabelText(), labels[i]) << i;
    EXPECT_DOUBLE_EQ(records[2].motion, 12.5);
}

TEST_F(MarkingMinorPlanets, AppendsToKeptPositions)
{
    // One record above the limit of 1010, so marking a single object trims the file to the last
    // 1000 and then adds its own: 1001 records, with number 11 in front.
    WriteData("mpfmpc.bin", Records(0, 1011));
    WriteData("otv.gtn", LineAt(40.3, 30.6, " (00433)", "Eros            ", 0.3, 95.5));
    f.MarkMinorPlanets(4, 1);
    const auto records = frame::UnpackMinorPlanetRecords(Bytes(Data("mpfmpc.bin")));
    ASSERT_EQ(records.size(), 1001u);
    EXPECT_EQ(records.front().mjd, 11);
    EXPECT_EQ(records.back().LabelText(), "MP -  (00433) Eros            17.2");
}

TEST_F(MarkingMinorPlanets, NothingFoundIsToldUnlessQuiet)
{
    const struct {
        const char* name;
        bool writeAnswer;
        std::string answer;
        std::uint8_t quiet;
        bool told;
    } cases[] = {
        {"no answer", false, "", 0, true},
        {"no answer, quiet", false, "", 1, false},
        {"no object lines", true, "0001 none\r\n\r\n", 0, true},
        {"empty answer, quiet", true, "", 1, false},
    };
    for (const auto& c : cases) {
        // The folder is shared by all cases, so an answer left by the case before must go first.
        std::filesystem::remove(Data("otv.gtn"));
        if (c.writeAnswer)
            WriteData("otv.gtn", c.answer);
        platform::ScriptedPrompter script;
        if (c.told)
            script.AnswerMessage(platform::MessageAnswer::Ok, "No known minor planets were found.");
        // Set up before the call, so that the message is met by the script; Done then shows that
        // the expected message really came.
        platform::ScopedPrompter use(script);
        f.MarkMinorPlanets(4, c.quiet);
        EXPECT_TRUE(script.Done()) << c.name << ": " << script.Report();
        EXPECT_EQ(f.m_nMarkedObjects, 0) << c.name;
        // Without an object line the file of kept positions is not created, not even empty.
        EXPECT_FALSE(Exists(Data("mpfmpc.bin"))) << c.name;
    }
}

} // namespace
