// The O-C report: nights, objects and their statistics from report lines in
// the layout the plate solutions write, against an ephemeris double and the
// real engine, byte for byte.
#include "ephem/OcReport.h"

#include "EngineRows.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "TestFiles.h"
#include "ephem/EphemerisEngine.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"
#include "reduction/MpcReportLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

// Builds one report line for March 2021. The fraction counts hundred-thousandths of a day, so day
// 10 with 20000 means 10.2. Right ascension is in hours and declination in degrees, so a test
// shifts either by one second by adding 1.0 / 3600.
std::string Line(const std::string& number, const std::string& designation, int day, int fraction, double raH,
                 double decDeg, const std::string& code)
{
    reduction::MpcObservation o;
    o.fields.number = number;
    o.fields.designation = designation;
    o.date = {2021, 3, day, fraction};
    o.ra = raH;
    o.dec = decDeg;
    o.magnitude = 15.5;
    o.band = 'R';
    o.code = code;
    return reduction::MpcReportLine(o, false, true);
}

// The double's place: 10 h, +5 deg for every object but "99999"; what it was
// asked is kept.
struct FixedPlace {
    std::vector<std::string> asked;
    double raHours = 10.0, decDeg = 5.0;
    // Answers in radians; hours times 15 give degrees first. A non-zero return means there is no
    // place, and ra and dec are then left as the caller had them.
    int operator()(const std::string& object, const std::string& station, int, int, int, double, double& ra,
                   double& dec)
    {
        // Recorded before the lookup can fail, so an unknown object still appears in the list.
        asked.push_back(object + "@" + station);
        if (object == "99999")
            return 2;
        ra = raHours * 15 * astro::Rad;
        dec = decDeg * astro::Rad;
        return 0;
    }
};

// Runs a report to its end: with no progress callback nothing can stop it, so complete must come
// back true. The lambda holds place by reference, so the queries land in the caller's object,
// where the tests read them afterwards.
std::string Report(const std::string& report, FixedPlace& place)
{
    bool complete = false;
    const std::string text = ephem::OcReportText(
        report,
        [&place](const std::string& o, const std::string& s, int y, int m, int d, double h, double& ra,
                 double& dec) { return place(o, s, y, m, d, h, ra, dec); },
        nullptr, complete);
    EXPECT_TRUE(complete);
    return text;
}

// The degree sign is the single byte 0xB0, not the two bytes of UTF-8, so bytes and columns agree
// and the comparisons do not depend on the source encoding.
const std::string kHeading =
    "--------------- J2000.0     Compressed Ephemeris DE200/LE200    ---------------\r\n"
    "Obj     Obs       Time             RA       (O-C)cosDec  Dec          O-C   \r\n"
    "                                  h m  s         \"       \xB0  '  \"       \"   \r\n";

TEST(OcReport, HeadingAlone)
{
    FixedPlace place;
    // None of these lines holds an observation. They must leave no row, no "not found" entry and
    // no question to the ephemeris.
    const std::string text = Report("COD 500\r\nOBS J. Doe\r\nshort line\r\n", place);
    EXPECT_EQ(text, kHeading);
    // The search starts beyond the CR LF of the first heading line, so it finds the end of the
    // second and lands on the first byte of the third.
    const std::size_t third = kHeading.find("\r\n", 90) + 2;
    EXPECT_EQ(kHeading.size() - third, 77u);  // 75 characters and CR LF
    // The cast is needed where char is signed: there 0xB0 would be a negative number and never
    // equal 176.
    EXPECT_EQ(static_cast<unsigned char>(kHeading[third + 57]), 0xB0);
    EXPECT_TRUE(place.asked.empty());
}

// Three observations in a night (file out of time order), two nights 0.3 d
// apart from another station, an unnumbered comet, a blank object and an
// unknown one.
TEST(OcReport, NightsAndObjects)
{
    // The offsets are whole steps from the double's 10 h, +5 deg: 0.30 / 3600 h is 0.3 s of time,
    // 3.0 / 3600 deg is 3 arc seconds. The first three lines stand in the order 10.2, 10.1, 10.15,
    // so a report that did not sort would fail.
    const std::string report = Line("00001", "       ", 10, 20000, 10 + 0.30 / 3600, 5 + 3.0 / 3600, "500") +
                               Line("00001", "       ", 10, 10000, 10 + 0.10 / 3600, 5 + 1.0 / 3600, "500") +
                               "a note between the lines\r\n" +
                               Line("00001", "       ", 10, 15000, 10 + 0.20 / 3600, 5 + 2.5 / 3600, "500") +
                               Line("00001", "       ", 11, 40000, 10 - 0.10 / 3600, 5 - 1.0 / 3600, "568") +
                               Line("00001", "       ", 11, 10000, 10, 5, "568") +
                               Line("    C", "J95O010", 12, 50000, 10, -0.5, "500") +
                               Line("     ", "       ", 12, 50000, 10, 5, "500") +
                               Line("99999", "       ", 12, 50000, 10, 5, "500");
    FixedPlace place;
    const std::string text = Report(report, place);
    // The RA column is 15 * cos(5 deg) times the seconds of time: 0.1 s gives 1.49. For
    // declinations 1, 2.5 and 3 the mean is 2.167, the single error sqrt(2.1667 / 2) = 1.041 (n -
    // 1 in the divisor) and the error of the mean 1.041 / sqrt(3) = 0.601. Blocks of one
    // observation carry no statistics. The comet's -0.5 deg keeps its minus sign before 00
    // degrees, and -5.5 deg is -19800 arc seconds.
    const std::string expected =
        kHeading +
        " 00001  500   2021  3 10.100000 10  0  0.100    1.49  +05  0  1.00    1.00\r\n"
        " 00001  500   2021  3 10.150000 10  0  0.200    2.99  +05  0  2.50    2.50\r\n"
        " 00001  500   2021  3 10.200000 10  0  0.300    4.48  +05  0  3.00    3.00\r\n"
        "Mean of last     3 obs.                         2.989                 2.167\r\n"
        "                                             +/-0.863              +/-0.601\r\n"
        " Internal error of single observation           1.494                 1.041\r\n"
        "\r\n"
        "J95O010 500   2021  3 12.500000 10  0  0.000    0.00  -00 30  0.00 -19800.00\r\n"
        "\r\n"
        " 00001  568   2021  3 11.100000 10  0  0.000    0.00  +05  0  0.00    0.00\r\n"
        "\r\n"
        " 00001  568   2021  3 11.400000  9 59 59.900   -1.49  +04 59 59.00   -1.00\r\n"
        "\r\n"
        "\r\n\r\n"
        "         - not found\r\n"
        " 99999   - not found\r\n";
    // The questions come in file order, with the comet after station 568, although its row is
    // printed before that station's rows.
    EXPECT_EQ(text, expected);
    // The comet asked by its type letter and designation; every object for
    // its own station; the blank object not at all.
    EXPECT_EQ(place.asked, (std::vector<std::string>{"00001@500", "00001@500", "00001@500", "00001@568",
                                                     "00001@568", "CJ95O010@500", "99999@500"}));
}

// Observed and computed places on either side of 0 h differ by a little,
// not by a day.
TEST(OcReport, AcrossZeroHours)
{
    FixedPlace place;
    // The computed place is 0.1 s before 0 h and the observed one 0.1 s after it: 0.2 s of time,
    // or 3.00 arc seconds at declination 0, where the cosine is 1. Without the wrap the difference
    // would be nearly minus 24 h.
    place.raHours = 24 - 0.1 / 3600;
    place.decDeg = 0;
    const std::string text = Report(Line("00001", "       ", 10, 10000, 0.1 / 3600, 0, "500"), place);
    EXPECT_NE(text.find(" 0  0  0.100    3.00  +00  0  0.00    0.00\r\n"), std::string::npos) << text;
    // The same pair the other way round, which must give the same size with a minus sign.
    place.raHours = 0.1 / 3600;
    const std::string back = Report(Line("00001", "       ", 10, 10000, 24 - 0.1 / 3600, 0, "500"), place);
    EXPECT_NE(back.find("23 59 59.900   -3.00"), std::string::npos) << back;
}

// A report of 799920 bytes or more: file order, no blocks, the not-found
// lines among the found ones.
TEST(OcReport, LongReportInFileOrder)
{
    // Times run 10.2, 10.1, 10.1 with the unknown object in the middle, so sorting or moving the
    // not-found lines to the end would change the text.
    const std::string a = Line("00001", "       ", 10, 20000, 10, 5, "500");
    const std::string b = Line("99999", "       ", 10, 10000, 10, 5, "500");
    const std::string c = Line("00001", "       ", 10, 10000, 10, 5, "500");
    std::string report = a + b + c;
    const std::string note = std::string(98, '-') + "\r\n";
    // Adds 100-byte notes until less than one more would fit below the limit; the last line is
    // then cut to measure to reach exactly 799920. The subtraction there is unsigned, so at least
    // two bytes must remain for its CR LF.
    while (report.size() < 799920 - note.size())
        report += note;
    report += std::string(799920 - report.size() - 2, '#') + "\r\n";
    ASSERT_EQ(report.size(), 799920u);
    FixedPlace place;
    const std::string text = Report(report, place);
    EXPECT_EQ(text, kHeading + " 00001  500   2021  3 10.200000 10  0  0.000    0.00  +05  0  0.00    0.00\r\n" +
                        " 99999   - not found\r\n" +
                        " 00001  500   2021  3 10.100000 10  0  0.000    0.00  +05  0  0.00    0.00\r\n");
    // One byte less: sorted, with its blocks.
    report.erase(report.size() - 3, 1);
    const std::string sorted = Report(report, place);
    // The 10.1 observation, last of the three in the file, now follows the heading directly.
    EXPECT_EQ(sorted.find(" 00001  500   2021  3 10.100000"), kHeading.size());
}

// Line ends: CR, LF or runs of them end a line; a line is read to 100
// characters; Abort keeps the lines so far.
TEST(OcReport, LineEndsAndAbort)
{
    std::string one = Line("00001", "       ", 10, 10000, 10, 5, "500");
    // Cut to the 80 columns of the observation itself, so that each line end in the test is one
    // written here.
    one.resize(80);
    // The first line is padded to exactly 100 characters before its tail, so the tail lies wholly
    // beyond what is read and must not spoil the observation. The second observation ends in a
    // lone CR.
    const std::string report = one + std::string(20, ' ') + "tail beyond 100 characters" + "\r\r\n\n\n" + one + "\r" +
                               one + std::string(150, '\n') + one;
    FixedPlace place;
    Report(report, place);
    // The 150 line ends after the third line: 101 skipped, then 49 empty lines.
    EXPECT_EQ(place.asked.size(), 4u);
    int steps = 0;
    // Preset to the opposite of the wanted result, so the check below proves that the call cleared
    // it.
    bool complete = true;
    const std::string partial = ephem::OcReportText(
        report,
        [&place](const std::string& o, const std::string& s, int y, int m, int d, double h, double& ra,
                 double& dec) { return place(o, s, y, m, d, h, ra, dec); },
        [&steps](double) { return ++steps < 2; }, complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(partial, kHeading);
}

} // namespace

namespace {

// The real engine: lines carrying its own places with offsets, each for its
// own station; the report station is the engine's only for the call.
TEST(OcReportEngine, OffsetsFromTheEnginesPlaces)
{
    ScopedFolders folders;
    EphemerisEngine engine;
    CProperties settings = MoscowSite("");
    engine.SetSettings(&settings);
    // LoadAll takes the planetary records from this folder, so it must run before the data folder
    // is turned to the scratch one, where O-C.txt will be written.
    platform::SetDataFolder(TestDataPath("de405/"));
    engine.LoadAll();
    ASSERT_EQ(engine.m_nDeRecords, 572 + 571);
    platform::SetDataFolder((folders.Root() / "data").string());
    // The station columns run in parallel: index 0 is 500 with zero distances, the geocentre, and
    // index 1 is 568. The codes lie end to end, three characters each with no terminator, and the
    // count must match.
    engine.m_pObsRhoCos = {0.0, 0.936241};
    engine.m_pObsRhoSin = {0.0, 0.351543};
    engine.m_pObsLongitude = {0.0, 204.5278};
    engine.m_pObsCodes = {'5', '0', '0', '5', '6', '8'};
    engine.m_nObsCount = 2;
    // The catalogue holds this one row, so an object other than 00001 has no place.
    SetRows(engine, {FixtureRows().at(0)});

    struct Obs {
        const char* station;
        int day, fraction;
        double dRa, dDec;  // arc seconds, RA times cos(dec)
    } obs[] = {{"500", 20, 25000, 1.0, -0.5}, {"568", 20, 30000, 1.0, -0.5}, {"568", 21, 10000, -2.0, 3.0}};
    std::string report;
    std::vector<std::pair<double, double>> expected;
    for (const Obs& o : obs) {
        // Makes the engine compute for the station in the code field rather than its own site. The
        // flag is cleared again after each place, so WriteOcReport starts with it off.
        engine.m_bUseReportObservatory = 1;
        std::memcpy(engine.m_reportObservatoryCode, o.station, 3);
        double ra, dec, m;
        // A hundred-thousandth of a day is 24e-5 h, so the fraction 25000 becomes 6 h.
        ASSERT_EQ(engine.ComputeEphemeris("00001", 2022, 8, o.day, o.fraction * 24e-5, ra, dec, m), 0);
        engine.m_bUseReportObservatory = 0;
        // The offset is given on the sky, so it is divided by cos(dec) to become a coordinate
        // difference, by 15 for seconds of time and by 3600 for hours.
        const double raH = ra * astro::Deg / 15 + o.dRa / std::cos(dec) / 15 / 3600;
        const double decD = dec * astro::Deg + o.dDec / 3600;
        reduction::MpcObservation line;
        line.fields.number = "00001";
        line.date = {2022, 8, o.day, o.fraction};
        line.ra = raH;
        line.dec = decD;
        line.code = o.station;
        const std::string text = reduction::MpcReportLine(line, true, false);
        report += text;
        // What the line holds, minus the engine's place.
        ephem::OcObservation read;
        // The line rounds its place, so the expected differences come from the digits read back,
        // not from the offsets. That makes them match the report to its second decimal.
        ASSERT_TRUE(ephem::ReadOcObservation(text.substr(0, 80), read));
        const double wRa = read.raH + read.raM / 60 + read.raS / 3600;
        // The sign comes from the south flag, because a declination between 0 and -1 deg has zero
        // degrees and could not carry it.
        const double wDec = (read.south ? -1 : 1) * (std::fabs(read.decD) + read.decM / 60 + read.decS / 3600);
        expected.push_back({(wRa - ra * astro::Deg / 15) * 15 * 3600 * std::cos(wDec * astro::Rad),
                            (wDec - dec * astro::Deg) * 3600});
        EXPECT_NEAR(expected.back().first, o.dRa, 0.01);
        EXPECT_NEAR(expected.back().second, o.dDec, 0.01);
    }
    report += Line("     ", "K22A01B", 20, 30000, 3, 4, "500");  // not in the catalogue
    folders.Write("results/MpcReport.txt", report);
    EXPECT_TRUE(engine.WriteOcReport());
    EXPECT_EQ(engine.m_bUseReportObservatory, 0);
    const std::string text = Slurp((folders.Root() / "data" / "O-C.txt").string());
    // Two spaces follow the RA difference and a line end follows the declination one, which keeps
    // the two columns apart in the searches.
    for (const auto& e : expected)
        EXPECT_NE(text.find(platform::Format("%7.2f  ", e.first)), std::string::npos) << text;
    for (const auto& e : expected)
        EXPECT_NE(text.find(platform::Format("%7.2f\r\n", e.second)), std::string::npos) << text;
    EXPECT_NE(text.find("K22A01B  - not found\r\n"), std::string::npos) << text;

    // Abort: the heading alone, the flag cleared.
    {
        // The face acts just by being alive, so the braces matter: it must be gone before the next
        // WriteOcReport.
        platform::ScriptedProgressFace face;
        face.AbortAtStep(2);
        EXPECT_FALSE(engine.WriteOcReport());
    }
    EXPECT_EQ(engine.m_bUseReportObservatory, 0);
    EXPECT_EQ(Slurp((folders.Root() / "data" / "O-C.txt").string()), kHeading);
    // O-C.txt that cannot be replaced: the file error, naming it.
    const std::filesystem::path table = folders.Root() / "data" / "O-C.txt";
    std::filesystem::remove(table);
    // A directory with something in it stands where the table belongs, so it can be neither opened
    // as a file nor replaced by one.
    std::filesystem::create_directories(table / "in the way");
    try {
        engine.WriteOcReport();
        ADD_FAILURE() << "an unwritten table reported as written";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.Path(), table.string());
    }
    std::filesystem::remove_all(table);
    // No report: nothing written.
    std::filesystem::remove(folders.Root() / "results" / "MpcReport.txt");
    std::filesystem::remove(folders.Root() / "data" / "O-C.txt");
    // An abort also returns false, but leaves a table with the heading; a missing report leaves no
    // file.
    EXPECT_FALSE(engine.WriteOcReport());
    EXPECT_FALSE(std::filesystem::exists(folders.Root() / "data" / "O-C.txt"));
}

} // namespace

namespace {

// The 1401 real observations of (12893) 1998 QS55 against a fixed computed
// place: order, nights, objects, means and errors equal the kept script's
// (pandas) to the printed digits.
TEST(OcReportReal, ObservationsOf1998QS55)
{
    const std::string report = Slurp(TestDataPath("oc/MpcReport.txt"));
    ASSERT_GT(report.size(), 1401u * 80);
    FixedPlace place;
    place.raHours = 21;
    place.decDeg = -15;
    const std::string text = Report(report, place);

    // An observation holds day and the two differences. A statistics block holds seven numbers:
    // count, two means, two errors of the means and two errors of one observation, RA first in
    // each pair.
    struct Entry {
        std::string kind;  // obs, Internal, External
        std::vector<double> v;
    };
    std::vector<Entry> got, expected;
    std::istringstream out(text);
    std::vector<double> block;
    // getline splits at LF and leaves the CR, which the token reader passes over as white space.
    for (std::string line; std::getline(out, line);) {
        std::istringstream tokens(line);
        std::vector<std::string> t;
        for (std::string x; tokens >> x;)
            t.push_back(x);
        // An observation row has 13 tokens: object, station, year, month, day, three for RA, its
        // difference, three for declination, its difference. Hence the indices 4, 8 and 12.
        if (t.size() == 13 && t[0] != "Mean") {
            got.push_back({"obs " + t[1], {std::stod(t[4]), std::stod(t[8]), std::stod(t[12])}});
        } else if (!t.empty() && t[0] == "Mean") {
            block = {std::stod(t[3]), std::stod(t[5]), std::stod(t[6])};
        } else if (!t.empty() && t[0].rfind("+/-", 0) == 0) {
            // The sign is glued to its number, as in "+/-0.863", so three characters are dropped
            // before the conversion.
            block.push_back(std::stod(t[0].substr(3)));
            block.push_back(std::stod(t[1].substr(3)));
        } else if (t.size() == 7 && (t[0] == "Internal" || t[0] == "External")) {
            // This line closes a block and alone tells whether it is a night's or an object's, so
            // the entry is stored here.
            block.push_back(std::stod(t[5]));
            block.push_back(std::stod(t[6]));
            got.push_back({t[0], block});
        }
    }
    std::ifstream in(TestDataPath("oc/expected.txt"));
    for (std::string kind; in >> kind;) {
        if (kind == "obs") {
            std::string station;
            double day, ra, dec;
            in >> station >> day >> ra >> dec;
            expected.push_back({"obs " + station, {day, ra, dec}});
            continue;
        }
        std::vector<double> v(7);
        for (double& x : v)
            in >> x;
        // The report prints statistics from three observations up; smaller blocks in the expected
        // file have no counterpart.
        if (v[0] >= 3)
            expected.push_back({kind == "night" ? "Internal" : "External", v});
    }
    ASSERT_EQ(got.size(), expected.size());
    // The count must be exact. The others may differ by half a unit of the third printed decimal;
    // the 1e-6 added later absorbs binary rounding.
    const double tolerance[7] = {0, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005};
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].kind, expected[k].kind) << k;
        if (got[k].kind.rfind("obs", 0) == 0) {
            EXPECT_NEAR(got[k].v[0], expected[k].v[0], 5e-7) << k;
            EXPECT_NEAR(got[k].v[1], expected[k].v[1], 0.005 + 1e-6) << k;
            EXPECT_NEAR(got[k].v[2], expected[k].v[2], 0.005 + 1e-6) << k;
        } else {
            for (std::size_t j = 0; j < 7; ++j)
                EXPECT_NEAR(got[k].v[j], expected[k].v[j], tolerance[j] + 1e-6) << k << " " << j;
        }
    }
}

} // namespace
