// The field search: the screened search against a brute force over every
// row, the answer lines byte for byte and read back by the frame's reader,
// and the requests and writes that give no answer.
#include "ephem/EphemerisEngine.h"
#include "ephem/FieldSearchLines.h"

#include "EngineRows.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "frame/analysis/MinorPlanetFiles.h"
#include "platform/CRuntime.h"
#include "platform/ProgressTracker.h"
#include "platform/TextLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace testing_support;

// Rows made from the fixture's real orbits with their mean anomaly and node
// turned, so that the sky is sown with objects; names "R<number>".
std::vector<Row> SownRows(int count)
{
    std::vector<Row> base;
    for (const Row& r : FixtureRows())
        if (r.epoch > 19600000 && r.epoch < 20490000)
            base.push_back(r);
    std::vector<Row> rows;
    for (int k = 0; k < count; ++k) {
        Row r = base[static_cast<std::size_t>(k) % base.size()];
        r.M = std::fmod(r.M + 37.3 * k, 360.0);
        r.node = std::fmod(r.node + 61.7 * k, 360.0);
        r.code = "     ";
        r.name = " R" + std::to_string(k + 1);
        r.H = 5 + k % 20;
        rows.push_back(r);
    }
    return rows;
}

struct Place {
    double ra, dec;  // degrees
};

class FieldSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetDataFolder(TestDataPath("de405/"));
        engine.LoadDe405();
        ASSERT_EQ(engine.m_nDeRecords, 572 + 571);
        GeocentreStation(engine);
        settings = MoscowSite("500");
        engine.SetSettings(&settings);
        platform::SetDataFolder((folders.Root() / "data").string());
    }
    void Request(int year, int month, double day, double raHours, double decDegrees, double radius, double limit)
    {
        frame::FieldSearchRequest r;
        r.year = year;
        r.month = month;
        r.day = day;
        r.ra = raHours;
        r.dec = decDegrees;
        r.radius = radius;
        r.limitingMagnitude = limit;
        r.observatoryCode = "500";
        folders.Write("data/zap.gtn", frame::FormatFieldSearchRequest(r));
    }
    std::string Answer() const { return Slurp((folders.Root() / "data" / "otv.gtn").string()); }
    bool AnswerExists() const { return std::filesystem::exists(folders.Root() / "data" / "otv.gtn"); }
    // The names of the answer's lines, as the frame's reader takes them.
    std::set<std::string> AnswerNames() const
    {
        std::set<std::string> names;
        const std::string text = Answer();
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
            const std::string line = text.substr(from, end - from + 1);
            EXPECT_EQ(line.size(), 85u) << line;
            frame::FieldSearchAnswerLine parsed;
            EXPECT_TRUE(frame::ParseFieldSearchAnswerLine(line, parsed)) << line;
            std::string name = line.substr(14, 16);
            name.erase(name.find_last_not_of(' ') + 1);
            names.insert(name);
        }
        return names;
    }
    // Every row's exact place at the request's instant, and the rows inside
    // the square of half-size radius about the centre.
    std::set<std::string> BruteForce(int year, int month, double day, double raHours, double decDeg,
                                     double radius, std::vector<Place>* places = nullptr)
    {
        const int d0 = static_cast<int>(day);
        const double t = (day - d0) * 24;
        const double jd = astro::JulianDate(d0, month, year, t);
        const double hours = t + (engine.UtcToTt(jd) - jd) * 24;
        const double A = raHours * 15, r = radius / 60, cosD = std::cos(decDeg * astro::Rad);
        std::set<std::string> inside;
        for (int i = 1; i <= engine.m_nObjects; ++i) {
            double a, d, m;
            if (!engine.ApparentPlace(year, month, d0, hours, i, a, d, m)) {
                if (places)
                    places->push_back({NAN, NAN});
                continue;
            }
            a *= astro::Deg;
            d *= astro::Deg;
            if (places)
                places->push_back({a, d});
            const double da = std::min(std::fabs(A - a), std::fabs(std::fabs(A - a) - 360));
            if (da * cosD <= r && std::fabs(decDeg - d) < r) {
                std::string name(engine.m_ppName[static_cast<std::size_t>(i - 1)] + 1, 16);
                name.erase(name.find_last_not_of(' ') + 1);
                inside.insert(name);
            }
        }
        return inside;
    }
    ScopedFolders folders;
    EphemerisEngine engine;
    CProperties settings;
};

// The screened search finds what the brute force finds: fields about an
// object, across 0 h, at the highest declination and at a pole.
TEST_F(FieldSearch, ScreenedSearchEqualsBruteForce)
{
    SetRows(engine, SownRows(150));
    const int year = 2022, month = 9;
    const double day = 20.25;
    std::vector<Place> places;
    BruteForce(year, month, day, 0, 0, 1, &places);
    // The objects nearest to 0 h and farthest from the equator.
    std::size_t seam = 0, high = 0;
    for (std::size_t k = 0; k < places.size(); ++k) {
        if (std::isnan(places[k].ra))
            continue;
        auto toSeam = [](double ra) { return std::min(ra, 360 - ra); };
        if (toSeam(places[k].ra) < toSeam(places[seam].ra))
            seam = k;
        if (std::fabs(places[k].dec) > std::fabs(places[high].dec))
            high = k;
    }
    struct Field {
        const char* what;
        double ra, dec, radius;
    };
    const double seamRa = places[seam].ra < 180 ? places[seam].ra - 0.3 + 360 : places[seam].ra + 0.3 - 360;
    const Field fields[] = {
        {"about row 1", places[0].ra / 15, places[0].dec, 240},
        {"across 0 h", seamRa / 15, places[seam].dec, 90},
        {"highest declination", places[high].ra / 15, places[high].dec, 300},
        {"pole", 0, places[high].dec > 0 ? 90.0 : -90.0, 3000},
    };
    for (const Field& f : fields) {
        Request(year, month, day, f.ra, f.dec, f.radius, 30.0);
        ASSERT_TRUE(engine.SearchField()) << f.what;
        const std::set<std::string> expected = BruteForce(year, month, day, f.ra, f.dec, f.radius);
        EXPECT_EQ(AnswerNames(), expected) << f.what;
        if (std::string(f.what) != "pole") {
            EXPECT_FALSE(expected.empty()) << f.what;
        }
    }
    // The limit leaves out the screened rows at or above it.
    Request(year, month, day, fields[0].ra, fields[0].dec, fields[0].radius, 5.0);
    ASSERT_TRUE(engine.SearchField());
    EXPECT_TRUE(AnswerNames().empty());
}

// The designation field of every kind of code.
TEST(FieldSearchLines, DesignationField)
{
    EXPECT_EQ(ephem::FieldSearchDesignation("00433", nullptr), " (00433)");
    EXPECT_EQ(ephem::FieldSearchDesignation("  433", nullptr), "   (433)");
    EXPECT_EQ(ephem::FieldSearchDesignation("    1", nullptr), "     (1)");
    EXPECT_EQ(ephem::FieldSearchDesignation("     ", nullptr), "        ");
    EXPECT_EQ(ephem::FieldSearchDesignation("A0001", nullptr), " (A0001)");
    EXPECT_EQ(ephem::FieldSearchDesignation("    C", "J95O010"), "CJ95O010");
    EXPECT_EQ(ephem::FieldSearchDesignation("0001P", "       "), " (0001P)");
}

// The answer line byte for byte, and what the frame's reader takes from it.
TEST(FieldSearchLines, GoldenLines)
{
    const char name[] = "Ceres           ";
    struct Case {
        double ra, dec, mag, motion, pa;
        const char* line;
    } cases[] = {
        {150.5, 12.25, 8.34, 0.512, 93.27,
         "0001  (00001) Ceres           10 02  0.0 +12 15  0   8.3                  0.5  93.3\r\n"},
        {359.9995, -0.5, 21.26, 1234.56, 0,
         "0001  (00001) Ceres           23 59 59.9 -00 30  0  21.3               1234.6   0.0\r\n"},
        {0.0, -45.75825, -1.0, 12.0, 359.96,
         "0001  (00001) Ceres           00 00  0.0 -45 45 30  -1.0                 12.0 360.0\r\n"},
    };
    for (const Case& c : cases) {
        const std::string line = ephem::FieldSearchAnswerText(" (00001)", name, c.ra, c.dec, c.mag, c.motion, c.pa);
        EXPECT_EQ(line, c.line);
        frame::FieldSearchAnswerLine parsed;
        ASSERT_TRUE(frame::ParseFieldSearchAnswerLine(line, parsed));
        EXPECT_NEAR(parsed.ra * 15, c.ra, 0.05 * 15 / 3600 + 1e-9);
        EXPECT_NEAR(parsed.dec, c.dec, 0.5 / 3600 + 1e-9);
        EXPECT_NEAR(parsed.motion, c.motion, 0.05 + 1e-9);
    }
}

// Seconds just below a whole minute carry into the minutes and the hours
// (the RA into 0 h past 24 h) at the printed tenth and whole second, and
// never print 60.
TEST(FieldSearchLines, SecondsCarryAtThePrintedPrecision)
{
    const char name[] = "Ceres           ";
    struct Case {
        double raHours, dec;
        const char* numbers;
    } cases[] = {
        {1 + 59 / 60.0 + 59.96 / 3600, 10 + 29 / 60.0 + 59.6 / 3600, "02 00  0.0 +10 30  0"},
        {23 + 59 / 60.0 + 59.97 / 3600, -(59 / 60.0 + 59.7 / 3600), "00 00  0.0 -01 00  0"},
        {12 + 59.94 / 3600, -(5 + 59 / 60.0 + 59.4 / 3600), "12 00 59.9 -05 59 59"},
    };
    for (const Case& c : cases) {
        const std::string line =
            ephem::FieldSearchAnswerText(" (00001)", name, c.raHours * 15, c.dec, 8.34, 0.512, 93.27);
        EXPECT_EQ(line.substr(30, 20), c.numbers) << line;
    }
}

// A comet in the field is listed whatever its magnitude; an object whose
// propagation cannot be carried out is left out.
TEST_F(FieldSearch, CometsAndUncomputableRows)
{
    std::vector<Row> rows = SownRows(1);
    Row comet = rows[0];
    comet.code = "    C";
    comet.name = " Faint comet";
    comet.cometDesignation = "J95O010";
    comet.e = 0.2;
    comet.a = 2.0;  // perihelion distance
    comet.M = 59700;
    comet.H = 40;
    comet.slope = 10;
    Row old = rows[0];
    old.epoch = 19270620;
    old.name = " Old";
    rows.push_back(comet);
    rows.push_back(old);
    SetRows(engine, rows);
    std::vector<Place> places;
    BruteForce(2022, 9, 20.25, 0, 0, 1, &places);
    ASSERT_TRUE(std::isnan(places[2].ra));
    Request(2022, 9, 20.25, places[1].ra / 15, places[1].dec, 60, 18.0);
    ASSERT_TRUE(engine.SearchField());
    EXPECT_EQ(AnswerNames(), (std::set<std::string>{"Faint comet"}));
    EXPECT_EQ(Answer().substr(5, 8), "CJ95O010");
    // The old row at the place of row 1: nothing to list.
    Request(2022, 9, 20.25, places[0].ra / 15, places[0].dec, 60, 30.0);
    ASSERT_TRUE(engine.SearchField());
    EXPECT_EQ(AnswerNames(), (std::set<std::string>{"R1"}));
    // Its motion from two places a minute apart, with the centre's cos D.
    frame::FieldSearchAnswerLine line;
    ASSERT_TRUE(frame::ParseFieldSearchAnswerLine(Answer(), line));
    const double jd = astro::JulianDate(20, 9, 2022, 6.0);
    const double hours = 6.0 + (engine.UtcToTt(jd) - jd) * 24;
    double a1, d1, a2, d2, m;
    ASSERT_TRUE(engine.ApparentPlace(2022, 9, 20, hours, 1, a1, d1, m));
    ASSERT_TRUE(engine.ApparentPlace(2022, 9, 20, hours + 1.0 / 60, 1, a2, d2, m));
    const double cosD = std::cos(places[0].dec * astro::Rad);
    const double mA = (a2 - a1) * astro::Deg * cosD * 3600, mD = (d2 - d1) * astro::Deg * 3600;
    EXPECT_NEAR(line.motion, std::hypot(mA, mD), 0.05 + 1e-9);
    const double pa = std::fmod(std::atan2(mA, mD) * astro::Deg + 360, 360);
    EXPECT_NEAR(line.positionAngle, pa, 0.05 + 1e-9);
    EXPECT_GT(line.motion, 0.1);
    const std::string text = Answer();
    EXPECT_EQ(text.substr(51, 5), platform::Format("%5.1f", m));
}

// Requests that name no field, Abort and an answer that cannot be written
// leave the previous answer as it was.
TEST_F(FieldSearch, NoAnswerWithoutAWholeRequest)
{
    SetRows(engine, SownRows(3));
    folders.Write("data/otv.gtn", "previous");
    EXPECT_FALSE(engine.SearchField());  // no zap.gtn
    Request(2022, 9, 20.25, 10, 10, 60, 18);
    std::string request = Slurp((folders.Root() / "data" / "zap.gtn").string());
    ASSERT_EQ(request.size(), 58u);
    folders.Write("data/zap.gtn", request.substr(0, 57));
    EXPECT_FALSE(engine.SearchField());
    Request(2022, 9, 20.25, 10, 10, 1500, 18);
    request = Slurp((folders.Root() / "data" / "zap.gtn").string());
    ASSERT_EQ(request.size(), 65u);
    folders.Write("data/zap.gtn", request.substr(0, 62));
    EXPECT_FALSE(engine.SearchField());
    EXPECT_EQ(Answer(), "previous");
    // The radius after the code: 1500' finds what a plain 1500' square holds.
    folders.Write("data/zap.gtn", request);
    {
        platform::ScriptedProgressFace face;
        face.AbortAtStep(2);
        EXPECT_FALSE(engine.SearchField());
    }
    EXPECT_EQ(Answer(), "previous");
    ASSERT_TRUE(engine.SearchField());
    EXPECT_EQ(AnswerNames(), BruteForce(2022, 9, 20.25, 10, 10, 1500));
    // otv.gtn that cannot be replaced.
    std::filesystem::remove(folders.Root() / "data" / "otv.gtn");
    std::filesystem::create_directory(folders.Root() / "data" / "otv.gtn");
    EXPECT_FALSE(engine.SearchField());
}

} // namespace
