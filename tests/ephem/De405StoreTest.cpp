// The DE405 store: synthetic files of known Chebyshev series (layout, byte
// order, boundaries, derivative, damaged and missing files) and the real
// DE405 coefficients against jplephem on the same coefficients.
#include "ephem/EphemerisEngine.h"

#include "ScopedFolders.h"
#include "TestData.h"
#include "astro/Dates.h"
#include "platform/ByteOrder.h"
#include "platform/ScriptedPrompter.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScopedFolders;

struct Layout {
    int offset, n, s;
};
constexpr Layout kLayout[kDeBodies] = {{2, 14, 4}, {170, 10, 2}, {230, 13, 2}, {308, 11, 1},
                                       {341, 8, 1}, {365, 7, 1},  {386, 6, 1},  {404, 6, 1},
                                       {422, 6, 1}, {440, 13, 8}, {752, 11, 2}};

// The coefficient j of component c of sub-interval k of body b in a record
// that starts at t0: every coefficient of a synthetic file is different, so
// a wrong offset, order or record shows in the sums.
double Coefficient(double t0, int b, int k, int c, int j)
{
    return (t0 - 2451000.0) * 1000.0 + b * 100.0 + k * 10.0 + c * 3.0 + 1.0 / (j + 1.5);
}

// One synthetic data record [t0, t1] as the 1018 big-endian doubles of the
// files; the unused tail holds a marker.
std::string SyntheticRecord(double t0, double t1)
{
    std::vector<double> d(kDeRecordDoubles, -7.0);
    d[0] = t0;
    d[1] = t1;
    for (int b = 0; b < kDeBodies; ++b)
        for (int k = 0; k < kLayout[b].s; ++k)
            for (int c = 0; c < 3; ++c)
                for (int j = 0; j < kLayout[b].n; ++j)
                    d[kLayout[b].offset + (k * 3 + c) * kLayout[b].n + j] = Coefficient(t0, b, k, c, j);
    std::string bytes;
    for (double v : d)
        platform::AppendBE<double>(bytes, v);
    return bytes;
}

// A DE file: two header records of zeros and one 32-day record from each start.
std::string SyntheticFile(const std::vector<double>& starts, double span = 32.0)
{
    std::string bytes(static_cast<std::size_t>(kDeHeaderBytes), '\0');
    for (double t0 : starts)
        bytes += SyntheticRecord(t0, t0 + span);
    return bytes;
}

std::vector<double> Starts(double first, int count)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.push_back(first + 32.0 * i);
    return out;
}

// The expected position and velocity of the synthetic series at jd, the
// Chebyshev polynomials taken in their trigonometric form; the sub-interval
// is the one of the record starting at t0 that holds jd, the later one on a
// boundary.
void ExpectedState(double t0, int body, double jd, double pos[3], double vel[3])
{
    const int s = kLayout[body].s, n = kLayout[body].n;
    const double length = 32.0 / s;
    int k = static_cast<int>(std::floor((jd - t0) / length));
    k = std::min(std::max(k, 0), s - 1);
    const double a = t0 + k * length, half = length / 2;
    const double tau = (jd - (a + half)) / half;
    const double theta = std::acos(std::min(1.0, std::max(-1.0, tau)));
    for (int c = 0; c < 3; ++c) {
        pos[c] = vel[c] = 0;
        for (int j = 0; j < n; ++j) {
            const double cj = Coefficient(t0, body, k, c, j);
            pos[c] += cj * std::cos(j * theta);
            // dT_j/dtau = j U_{j-1}(tau); U_{j-1} = sin(j theta) / sin(theta), j (+-1)^(j-1) at the ends.
            const double u = std::fabs(std::sin(theta)) < 1e-12 ? j * std::pow(tau < 0 ? -1.0 : 1.0, j - 1)
                                                                : std::sin(j * theta) / std::sin(theta);
            vel[c] += cj * j * u / half;
        }
    }
}

// Calendar date and hours of a Julian date (exact for dates on a fine
// binary grid).
void CalendarOf(double jd, int& year, int& month, int& day, double& hours)
{
    double fraction = 0;
    eraJd2cal(jd, 0.0, &year, &month, &day, &fraction);
    hours = fraction * 24.0;
}

constexpr double kNotWritten = -123456.0;

struct Vec4 {
    double v[4] = {kNotWritten, kNotWritten, kNotWritten, kNotWritten};
    bool Untouched() const
    {
        return v[0] == kNotWritten && v[1] == kNotWritten && v[2] == kNotWritten && v[3] == kNotWritten;
    }
};

// Store of three records from 2451440.5 in the 1950 file (not the published
// 572) and two from 2451536.5 in the 2000 file.
class SyntheticStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        folders.Write("data/unxp1950.405", SyntheticFile(Starts(2451440.5, 3)));
        folders.Write("data/unxp2000.405", SyntheticFile(Starts(2451536.5, 2)));
        engine.LoadDe405();
    }
    ScopedFolders folders;
    EphemerisEngine engine;
};

TEST_F(SyntheticStore, RecordsOfBothFilesInOneStoreInHostOrder)
{
    ASSERT_EQ(engine.m_nDeRecords, 5);
    // Record N1 = 3 is the first record of the 2000 file.
    EXPECT_EQ(engine.m_pDeRecords[3 * kDeRecordDoubles], 2451536.5);
    EXPECT_EQ(engine.m_pDeRecords[3 * kDeRecordDoubles + 1], 2451568.5);
    EXPECT_EQ(engine.m_pDeRecords[kDeRecordDoubles + 752 + 11 + 4], Coefficient(2451472.5, 10, 0, 1, 4));
    EXPECT_EQ(engine.m_pDeRecords[5 * kDeRecordDoubles - 1], -7.0);
    for (int b = 0; b < kDeBodies; ++b) {
        EXPECT_EQ(engine.m_nDeCoeffCount[b], kLayout[b].n) << b;
        EXPECT_EQ(engine.m_nDeSubCount[b], kLayout[b].s) << b;
    }
    EXPECT_EQ(engine.m_dBodyGm[kDeSun], 0.0002959122082855911);
    EXPECT_EQ(engine.m_dBodyGm[kDeMoon], 0.0);
}

// Every body at instants inside sub-intervals, on their boundaries (the
// later one wins), at record boundaries and across the change of file: the
// three evaluators against the series. Counting the direct index from the
// 2000 file's own first record keeps a 1950 file of 3 records right.
TEST_F(SyntheticStore, EvaluatorsGiveTheSeriesOfTheRightSubInterval)
{
    const double instants[] = {2451440.5,         2451440.5 + 1.0 / 64, 2451444.5, 2451448.5,  2451456.5,
                               2451459.25,        2451472.5,            2451490.0, 2451520.5,  2451535.875,
                               2451536.5,         2451540.5,            2451544.5, 2451552.5,  2451568.5,
                               2451580.0 + 1.0 / 8, 2451599.5};
    for (int body = 0; body < kDeBodies; ++body) {
        for (double jd : instants) {
            const double t0 = 2451440.5 + 32.0 * std::floor((jd - 2451440.5) / 32.0);
            double pos[3], vel[3];
            ExpectedState(t0, body, jd, pos, vel);
            int year, month, day;
            double hours;
            CalendarOf(jd, year, month, day, hours);
            Vec4 byJd, bySearch, state, velocity;
            engine.BodyPositionJd(jd, body, byJd.v);
            engine.BodyPosition(year, month, day, hours, body, bySearch.v);
            engine.BodyState(year, month, day, hours, body, state.v, velocity.v);
            for (int c = 0; c < 3; ++c) {
                const double tol = 1e-12 * std::fabs(pos[c]) + 1e-9;
                EXPECT_NEAR(byJd.v[c + 1], pos[c], tol) << "BodyPositionJd body " << body << " jd " << jd;
                EXPECT_NEAR(bySearch.v[c + 1], pos[c], tol) << "BodyPosition body " << body << " jd " << jd;
                EXPECT_NEAR(state.v[c + 1], pos[c], tol) << "BodyState body " << body << " jd " << jd;
                EXPECT_NEAR(velocity.v[c + 1], vel[c], 1e-10 * std::fabs(vel[c]) + 1e-6)
                    << "velocity body " << body << " jd " << jd;
            }
            EXPECT_EQ(byJd.v[0], kNotWritten);
            EXPECT_EQ(state.v[0], kNotWritten);
            EXPECT_EQ(velocity.v[0], kNotWritten);
            EXPECT_EQ(bySearch.v[0], kNotWritten);
        }
    }
    EXPECT_EQ(engine.m_bOutsideDeSpan, 0);
}

TEST_F(SyntheticStore, OutsideTheSpan)
{
    for (int body : {kDeMercury, kDeMoon, kDeSun}) {
        engine.m_bOutsideDeSpan = 0;
        Vec4 first, before;
        engine.BodyPositionJd(2451440.5, body, first.v);
        engine.BodyPositionJd(2451439.5, body, before.v);
        EXPECT_EQ(before.v[1], first.v[1]);
        EXPECT_EQ(before.v[2], first.v[2]);
        EXPECT_EQ(before.v[3], first.v[3]);
        EXPECT_EQ(before.v[0], kNotWritten);
        EXPECT_EQ(engine.m_bOutsideDeSpan, 0) << "before the span";

        // From the last instant of the span on: zero and the flag.
        for (double jd : {2451600.5, 2451601.5, std::nan("")}) {
            engine.m_bOutsideDeSpan = 0;
            Vec4 after;
            engine.BodyPositionJd(jd, body, after.v);
            EXPECT_EQ(after.v[0], kNotWritten);
            EXPECT_EQ(after.v[1], 0.0);
            EXPECT_EQ(after.v[2], 0.0);
            EXPECT_EQ(after.v[3], 0.0);
            EXPECT_EQ(engine.m_bOutsideDeSpan, 1) << jd;
        }

        // The calendar evaluators write nothing outside.
        Vec4 p1, p2, v2;
        engine.BodyPosition(1999, 9, 1, 0.0, body, p1.v);
        engine.BodyState(1999, 9, 1, 0.0, body, p2.v, v2.v);
        EXPECT_TRUE(p1.Untouched() && p2.Untouched() && v2.Untouched());
        engine.BodyPosition(2000, 3, 1, 0.0, body, p1.v);
        engine.BodyState(2000, 3, 1, 0.0, body, p2.v, v2.v);
        EXPECT_TRUE(p1.Untouched() && p2.Untouched() && v2.Untouched());
    }
}

// N from the file length: a partial record at the end is ignored; a file
// shorter than its header, or missing, gives no records; the 2000 file alone
// is a store of its own.
TEST(De405Files, RecordCountsFromTheFileLengths)
{
    struct Case {
        const char* what;
        std::string file1950, file2000;
        int records;
        double firstStart;
    };
    const std::string two = SyntheticFile(Starts(2451472.5, 2));
    const std::string three2000 = SyntheticFile(Starts(2451536.5, 3));
    const Case cases[] = {
        {"both whole", two, three2000, 5, 2451472.5},
        {"100 extra bytes", two + std::string(100, 'x'), three2000, 5, 2451472.5},
        {"record less one byte", two + std::string(8143, '\1'), three2000, 5, 2451472.5},
        {"1950 missing", "", three2000, 3, 2451536.5},
        {"1950 header only", two.substr(0, 16288), three2000, 3, 2451536.5},
        {"1950 short header", two.substr(0, 16287), three2000, 3, 2451536.5},
        {"2000 missing", two, "", 2, 2451472.5},
        {"both missing", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        ScopedFolders folders;
        if (!c.file1950.empty())
            folders.Write("data/unxp1950.405", c.file1950);
        if (!c.file2000.empty())
            folders.Write("data/unxp2000.405", c.file2000);
        EphemerisEngine engine;
        engine.LoadDe405();
        ASSERT_EQ(engine.m_nDeRecords, c.records) << c.what;
        Vec4 p;
        engine.BodyPositionJd(2451540.0, kDeMars, p.v);
        if (c.records == 0) {
            EXPECT_EQ(p.v[1], 0.0) << c.what;
            EXPECT_EQ(engine.m_bOutsideDeSpan, 1) << c.what;
            Vec4 q, v;
            engine.BodyPosition(2000, 1, 1, 0.0, kDeMars, q.v);
            engine.BodyState(2000, 1, 1, 0.0, kDeMars, q.v, v.v);
            EXPECT_TRUE(q.Untouched() && v.Untouched()) << c.what;
            continue;
        }
        EXPECT_EQ(engine.m_pDeRecords[0], c.firstStart) << c.what;
        double pos[3], vel[3];
        ExpectedState(2451536.5, kDeMars, 2451540.0, pos, vel);
        if (c.records != 2) {
            EXPECT_NEAR(p.v[1], pos[0], 1e-6) << c.what;
        }
    }
}

// Each file is looked up alone, without regard to case, in the DataFolder,
// else the ProgramFolder, else the ResultsFolder.
TEST(De405Files, EachFileFoundInTheFirstFolderThatHasIt)
{
    struct Case {
        const char* path1950;
        const char* path2000;
        std::vector<const char*> decoys; // later folders: never read
    };
    const Case cases[] = {
        {"data/unxp1950.405", "data/UNXP2000.405", {"program/unxp1950.405", "results/unxp2000.405"}},
        {"program/Unxp1950.405", "results/unxp2000.405", {"results/unxp1950.405"}},
        {"results/UNXP1950.405", "program/unxp2000.405", {"results/unxp2000.405"}},
    };
    for (const Case& c : cases) {
        ScopedFolders folders;
        folders.Write(c.path1950, SyntheticFile(Starts(2451472.5, 2)));
        folders.Write(c.path2000, SyntheticFile(Starts(2451536.5, 1)));
        for (const char* decoy : c.decoys)
            folders.Write(decoy, SyntheticFile(Starts(2400000.5, 4)));
        EphemerisEngine engine;
        engine.LoadDe405();
        ASSERT_EQ(engine.m_nDeRecords, 3) << c.path1950 << " " << c.path2000;
        EXPECT_EQ(engine.m_pDeRecords[0], 2451472.5);
        EXPECT_EQ(engine.m_pDeRecords[2 * kDeRecordDoubles], 2451536.5);
    }
}

// A record that does not span 32 days within 0.0004 days stops the load with
// "Error file de405"; the records before it stay usable and no evaluator
// reaches the rest.
TEST(De405Files, RecordLengthCheck)
{
    struct Case {
        double span;
        bool error;
    };
    for (const Case c : {Case{32.0003, false}, Case{31.9997, false}, Case{32.0005, true}, Case{31.9995, true},
                         Case{std::nan(""), true}}) {
        ScopedFolders folders;
        std::string file = SyntheticFile(Starts(2451472.5, 1));
        file += SyntheticRecord(2451504.5, 2451504.5 + c.span);
        file += SyntheticRecord(2451536.5, 2451568.5);
        folders.Write("data/unxp1950.405", file);
        platform::ScriptedPrompter script;
        if (c.error)
            script.AnswerMessage(platform::MessageAnswer::Ok, "Error file de405");
        EphemerisEngine engine;
        {
            platform::ScopedPrompter use(script);
            engine.LoadDe405();
        }
        EXPECT_TRUE(script.Done()) << c.span << "\n" << script.Report();
        if (!c.error) {
            EXPECT_EQ(engine.m_nDeRecords, 3) << c.span;
            continue;
        }
        ASSERT_EQ(script.Asked().size(), 1u);
        EXPECT_EQ(script.Asked()[0].text, "Error file de405");
        EXPECT_EQ(script.Asked()[0].icon, platform::MessageIcon::Stop);
        EXPECT_EQ(script.Asked()[0].buttons, platform::MessageButtons::Ok);
        ASSERT_EQ(engine.m_nDeRecords, 1) << c.span;
        EXPECT_EQ(engine.m_pDeSubStart[kDeMoon].size(), 8u);
        Vec4 inside, beyond, p, v;
        engine.BodyPositionJd(2451480.5, kDeMoon, inside.v);
        double pos[3], vel[3];
        ExpectedState(2451472.5, kDeMoon, 2451480.5, pos, vel);
        EXPECT_NEAR(inside.v[2], pos[1], 1e-6);
        engine.BodyPositionJd(2451540.5, kDeMoon, beyond.v);
        EXPECT_EQ(beyond.v[2], 0.0);
        EXPECT_EQ(engine.m_bOutsideDeSpan, 1);
        engine.BodyPosition(2000, 1, 5, 0.0, kDeMoon, p.v);
        engine.BodyState(2000, 1, 5, 0.0, kDeMoon, p.v, v.v);
        EXPECT_TRUE(p.Untouched() && v.Untouched());
    }
}

// A second load replaces the store.
TEST(De405Files, SecondLoadReplacesTheStore)
{
    ScopedFolders folders;
    folders.Write("data/unxp2000.405", SyntheticFile(Starts(2451536.5, 4)));
    EphemerisEngine engine;
    engine.LoadDe405();
    EXPECT_EQ(engine.m_nDeRecords, 4);
    folders.Write("data/unxp2000.405", SyntheticFile(Starts(2451536.5, 2)));
    engine.LoadDe405();
    EXPECT_EQ(engine.m_nDeRecords, 2);
    EXPECT_EQ(engine.m_pDeSubStart[kDeMercury].size(), 8u);
    engine.FreeChebyshevTables();
    EXPECT_EQ(engine.m_nDeRecords, 0);
    EXPECT_TRUE(engine.m_pDeRecords.empty());
}

// The real DE405 files (572 + 571 records) against jplephem's
// compute_and_differentiate on the same coefficients; the search and the
// direct index agree at every instant.
TEST(De405Real, AgreesWithJplephem)
{
    const std::string dir = testing_support::TestDataPath("de405/");
    std::ifstream oracle(dir + "oracle.txt");
    ASSERT_TRUE(oracle) << "missing " << dir << "oracle.txt";
    ScopedFolders folders;
    platform::SetDataFolder(dir);
    EphemerisEngine engine;
    engine.LoadDe405();
    ASSERT_EQ(engine.m_nDeRecords, 572 + 571);

    std::string line;
    int rows = 0;
    while (std::getline(oracle, line)) {
        std::istringstream in(line);
        int body;
        double jd, want[6];
        in >> body >> jd >> want[0] >> want[1] >> want[2] >> want[3] >> want[4] >> want[5];
        ASSERT_TRUE(in) << line;
        int year, month, day;
        double hours;
        CalendarOf(jd, year, month, day, hours);
        ASSERT_EQ(astro::JulianDate(day, month, year, hours), jd);
        Vec4 byJd, bySearch, state, velocity;
        engine.BodyPositionJd(jd, body, byJd.v);
        engine.BodyPosition(year, month, day, hours, body, bySearch.v);
        engine.BodyState(year, month, day, hours, body, state.v, velocity.v);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(byJd.v[c + 1], want[c], 1e-5) << "body " << body << " jd " << jd;
            EXPECT_NEAR(state.v[c + 1], want[c], 1e-5) << "body " << body << " jd " << jd;
            EXPECT_NEAR(velocity.v[c + 1], want[c + 3], 1e-6) << "body " << body << " jd " << jd;
            EXPECT_EQ(bySearch.v[c + 1], byJd.v[c + 1]) << "search, body " << body << " jd " << jd;
        }
        ++rows;
    }
    EXPECT_GT(rows, 2000);
    EXPECT_EQ(engine.m_bOutsideDeSpan, 0);
}

} // namespace
