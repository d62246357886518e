// The distortion and dispersion analyses: a known radial distortion recovered
// from residuals made with it (and scipy's least_squares on the same rows),
// the files they write, the profile average, and the cases that must change
// nothing.
#include "reduction/Distortion.h"
#include "reduction/PlateSolver.h"

#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/ScriptedPrompter.h"
#include "tests/ScopedFolders.h"
#include "tests/TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using reduction::CPlateSolver;
using testing_support::ScopedFolders;

// The test's own folders, and a working folder of its own for the files the
// analyses write there.
class Workspace {
public:
    Workspace() : m_old(fs::current_path())
    {
        fs::create_directories(m_folders.Root() / "cwd");
        fs::current_path(m_folders.Root() / "cwd");
    }
    ~Workspace() { fs::current_path(m_old); }
    std::string Cwd(const std::string& name) const { return m_folders.Read("cwd/" + name); }
    bool CwdHas(const std::string& name) const { return m_folders.Exists("cwd/" + name); }
    std::string Data(const std::string& name) const { return m_folders.Read("data/" + name); }
    bool DataHas(const std::string& name) const { return m_folders.Exists("data/" + name); }
    void WriteData(const std::string& name, const std::string& bytes) const { m_folders.Write("data/" + name, bytes); }

private:
    ScopedFolders m_folders;
    fs::path m_old;
};

struct Truth {
    double xc = 1012.0, yc = 991.0, e = 1.02, f = 0.01, c0 = 1.0e-3, c1 = 2.0e-6;
};

// A deterministic small noise, the same on every run.
double Noise(int i, double amplitude)
{
    return amplitude * std::sin(12.9898 * i + 78.233 * std::cos(0.5 * i));
}

// A 12 x 12 grid of stars over a 2000 x 2000 frame, residuals made with the
// true distortion plus noise; every star used and selected, m1 from 8 to 15.
void MakeBlock(CPlateSolver& solver, CImageFrame& frame, const Truth& t, double noise)
{
    frame.m_nCols = 2000;
    frame.m_nRows = 2000;
    frame.m_strPath = "/images/field.fit";
    auto& s = solver.m_PlateSolution;
    const double c[2] = {t.c0, t.c1};
    int i = 0;
    for (int gy = 0; gy < 12; ++gy)
        for (int gx = 0; gx < 12; ++gx, ++i) {
            const double x = 90.0 + 165.0 * gx + 7.0 * std::sin(i), y = 85.0 + 166.0 * gy + 5.0 * std::cos(i);
            double mx, my, r, D;
            CPlateSolver::RadialDistortion(mx, my, r, D, x, y, t.xc, t.yc, t.e, t.f, c, 1);
            s.ResidualX.push_back(x);
            s.ResidualY.push_back(y);
            s.dsx.push_back(mx + Noise(2 * i, noise));
            s.dsy.push_back(my + Noise(2 * i + 1, noise));
            s.m1.push_back(8.0 + 0.05 * i);
            s.m2.push_back(0.0);
            s.RowObjectIndex.push_back(i);
            s.ReferenceUsed.push_back(1);
            s.ReferenceInSelection.push_back(1);
            frame.AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, i, 1000.0, 100.0);
        }
    s.ResidualRowCount = i;
    s.FlagCount = i;
}

std::vector<std::vector<double>> Numbers(const std::string& text)
{
    std::vector<std::vector<double>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<double> v;
        for (double d; words >> d;)
            v.push_back(d);
        lines.push_back(v);
    }
    return lines;
}

std::vector<double> Oracle(const std::string& rowsFile, const Truth& start)
{
    const char* source = std::getenv("ORVELA_SOURCE_DIR");
    EXPECT_TRUE(source && *source) << "ORVELA_SOURCE_DIR is not set: run the tests through ctest";
    char args[256];
    std::snprintf(args, sizeof args, " %.12g %.12g %.12g %.12g %.12g %.12g", start.xc, start.yc, start.e, start.f,
                  start.c0, start.c1);
    const std::string command = "/usr/bin/python3 " + std::string(source ? source : ".") +
                                "/tests/reduction/distortion_oracle.py " + rowsFile + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    const int status = pipe ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << "the scipy oracle failed (python3-scipy under /usr/bin/python3 is needed):\n" << text;
    auto lines = Numbers(text);
    return lines.empty() ? std::vector<double>{} : lines[0];
}

TEST(DistortionTest, KnownDistortionIsRecoveredAndAgreesWithScipy)
{
    Workspace w;
    CPlateSolver solver;
    CImageFrame frame;
    const Truth truth;
    MakeBlock(solver, frame, truth, 0.01);
    const auto before = solver.m_PlateSolution;
    {
        std::ofstream rows("rows.txt");
        rows.precision(17);
        for (std::size_t k = 0; k < before.dsx.size(); ++k)
            rows << before.ResidualX[k] << ' ' << before.ResidualY[k] << ' ' << before.dsx[k] << ' '
                 << before.dsy[k] << '\n';
    }
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    solver.WriteDistortionTable(frame);
    EXPECT_TRUE(script.Done()) << script.Report();

    // One line per full fit, created in the data folder.
    const auto profile = Numbers(w.Data("distorpr.res"));
    ASSERT_EQ(profile.size(), 1u);
    const std::string line = w.Data("distorpr.res");
    // "%9.3f %6.3f", " %9.3f %6.3f", two " %6.3f %5.3f", " %3d", two
    // " %20.15f %20.15f", " %5.3f": 153 characters before the path.
    EXPECT_EQ(line.find(" /images/field.fit\r\n"), 153u) << line;
    EXPECT_EQ(line.size(), 153u + 20);
    EXPECT_EQ(line.substr(59, 4), "   2");
    const auto& p = profile[0];
    ASSERT_GE(p.size(), 14u);
    EXPECT_EQ(p[8], 2.0);
    const double xc = p[0], yc = p[2], e = p[4], f = p[6], c0 = p[9], c1 = p[11];
    EXPECT_NEAR(xc, truth.xc, 0.5);
    EXPECT_NEAR(yc, truth.yc, 0.5);
    EXPECT_NEAR(e, truth.e, 0.01);
    EXPECT_NEAR(f, truth.f, 0.01);
    EXPECT_NEAR(c0, truth.c0, 0.02 * truth.c0);
    EXPECT_NEAR(c1, truth.c1, 0.02 * truth.c1);

    const auto oracle = Oracle((fs::current_path() / "rows.txt").string(), truth);
    ASSERT_EQ(oracle.size(), 6u);
    EXPECT_NEAR(xc, oracle[0], 0.002);
    EXPECT_NEAR(yc, oracle[1], 0.002);
    EXPECT_NEAR(e, oracle[2], 0.0015);  // printed with three decimals
    EXPECT_NEAR(f, oracle[3], 0.0015);
    EXPECT_NEAR(c0, oracle[4], 0.002 * std::fabs(oracle[4]));
    EXPECT_NEAR(c1, oracle[5], 0.002 * std::fabs(oracle[5]));

    // The residuals keep only the noise; the measured objects moved by the
    // model, the centre marked.
    const auto& s = solver.m_PlateSolution;
    for (std::size_t k = 0; k < s.dsx.size(); ++k) {
        EXPECT_NEAR(s.dsx[k], Noise(2 * static_cast<int>(k), 0.01), 0.01);
        EXPECT_NEAR(s.dsy[k], Noise(2 * static_cast<int>(k) + 1, 0.01), 0.01);
        EXPECT_NEAR(frame.m_MeasuredObjects.x[k], before.ResidualX[k] - (before.dsx[k] - Noise(2 * int(k), 0.01)),
                    0.01);
    }
    ASSERT_EQ(frame.m_nMarkedObjects, 1);
    EXPECT_NEAR(frame.m_MarkedObjects.x[0], xc, 0.001);
    EXPECT_EQ(frame.m_MarkedObjects.radius[0], 50.0);

    // distor.res: two lines per star; distorkr.res: the first of them.
    const std::string table = w.Cwd("distor.res");
    const auto t = Numbers(table);
    ASSERT_EQ(t.size(), 2 * before.dsx.size());
    std::string curve;
    std::istringstream in(table);
    int n = 0;
    for (std::string l; std::getline(in, l); ++n) {
        EXPECT_EQ(l.size(), n % 2 == 0 ? 20u : 70u) << l;  // "%9.3f" fields, "\r" left by getline
        if (n % 2 == 0)
            curve += l + "\n";
    }
    EXPECT_EQ(w.Data("distorkr.res"), curve);
    EXPECT_EQ(t[1][2], std::round(before.ResidualX[0] * 1000) / 1000);
    EXPECT_EQ(t[1][5], 100.0);
    EXPECT_EQ(t[1][6], 0.0);
}

TEST(DistortionTest, RadialDistortionAtTheCentreAndOnTheAxes)
{
    const double c[2] = {0.01, 0.001};
    struct Case {
        double x, y, mx, my, r, D;
    } cases[] = {
        {500, 500, 0, 0, 0, 0},                 // at the centre: no direction, no displacement
        {510, 500, 0.2, 0, 10, 0.2},            // along x
        {500, 490, 0, -0.2 * 1.0, 10, 0.2},     // e = 1 along y
    };
    for (const Case& k : cases) {
        double mx, my, r, D;
        CPlateSolver::RadialDistortion(mx, my, r, D, k.x, k.y, 500, 500, 1.0, 0.0, c, 1);
        EXPECT_NEAR(mx, k.mx, 1e-12) << k.x << "," << k.y;
        EXPECT_NEAR(my, k.my, 1e-12);
        EXPECT_NEAR(r, k.r, 1e-12);
        EXPECT_NEAR(D, k.D, 1e-12);
        EXPECT_TRUE(std::isfinite(mx) && std::isfinite(my));
    }
    double mx, my, r, D;
    CPlateSolver::RadialDistortion(mx, my, r, D, 503, 504, 500, 500, 4.0, 1.0, c, 1);
    EXPECT_NEAR(r, std::sqrt(9 + 64 + 12.0), 1e-12);
    EXPECT_NEAR(mx, D * 3 / 5, 1e-12);
}

TEST(DistortionTest, MagnitudeWindowAndExistingFilesAppendedTo)
{
    Workspace w;
    CPlateSolver solver;
    CImageFrame frame;
    MakeBlock(solver, frame, Truth{}, 0.0);
    auto& s = solver.m_PlateSolution;
    s.m1[3] = 100.0;  // outside [0, 100)
    s.m1[4] = 0.0;    // inside
    s.ReferenceInSelection[5] = 0;
    s.ReferenceUsed[6] = 0;
    const double dsx3 = s.dsx[3], dsx5 = s.dsx[5];
    w.WriteData("distorpr.res", "old line\r\n");
    w.WriteData("distorkr.res", "old\r\n");
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    solver.WriteDistortionTable(frame);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(Numbers(w.Cwd("distor.res")).size(), 2u * (144 - 3));
    EXPECT_EQ(w.Data("distorpr.res").rfind("old line\r\n", 0), 0u);
    EXPECT_EQ(Numbers(w.Data("distorkr.res")).size(), 1u + 141);
    EXPECT_EQ(s.dsx[3], dsx3);
    EXPECT_EQ(s.dsx[5], dsx5);
    EXPECT_NEAR(s.dsx[4], 0.0, 1e-3);
}

// A profile line that does not fit on the disc is told and leaves the file
// as it was: the average reads the file back, and a torn line would glue
// onto the next one.
TEST(DistortionTest, AProfileLineThatDoesNotFitLeavesTheFileAsItWas)
{
    Workspace w;
    CPlateSolver solver;
    CImageFrame frame;
    MakeBlock(solver, frame, Truth{}, 0.0);
    w.WriteData("distorpr.res", "old line\r\n");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "distorpr.res");
    {
        platform::ScopedPrompter use(script);
        testing_support::ScopedFileSizeLimit full(50);
        solver.WriteDistortionTable(frame);
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(w.Data("distorpr.res"), "old line\r\n");
}

TEST(DistortionTest, ProfileAverageTakesTheLinesOfTwoCoefficientsOnly)
{
    Workspace w;
    const std::string fixture =
        "  999.000  0.020   1001.000  0.020  1.010 0.001  0.020 0.001   2     0.001000000000000     0.000001000000000     0.000002000000000     0.000000010000000 0.045 /a.fit\r\n"
        " 1003.000  0.020    997.000  0.020  1.030 0.001 -0.010 0.001   3     0.005000000000000     0.000001000000000     0.000009000000000     0.000000010000000     0.000000100000000     0.000000010000000 0.045 /b.fit\r\n"
        " 1001.000  0.020    999.000  0.020  1.030 0.001  0.000 0.001   2     0.003000000000000     0.000001000000000     0.000004000000000     0.000000010000000 0.045 /c.fit\r\n";
    w.WriteData("distorpr.res", fixture);
    platform::File file(platform::DataFolder() + "distorpr.res", platform::File::Mode::Read);
    const auto mean = reduction::AverageDistortionProfile(file);
    EXPECT_EQ(mean.lines, 2);
    EXPECT_DOUBLE_EQ(mean.xc, 1000.0);
    EXPECT_DOUBLE_EQ(mean.yc, 1000.0);
    EXPECT_DOUBLE_EQ(mean.e, 1.02);
    EXPECT_DOUBLE_EQ(mean.f, 0.01);
    EXPECT_DOUBLE_EQ(mean.c0, 0.002);
    EXPECT_DOUBLE_EQ(mean.c1, 0.000003);

    w.WriteData("distorpr.res", fixture.substr(fixture.find(" 1003")));
    platform::File other(platform::DataFolder() + "distorpr.res", platform::File::Mode::Read);
    const auto none = reduction::AverageDistortionProfile(other);
    EXPECT_EQ(none.lines, 1);  // only the count-2 line of c.fit is left
}

TEST(DistortionTest, ProfileFitMovesOnlyTheCentreAndKeepsTheBlocksPositions)
{
    Workspace w;
    CPlateSolver solver;
    CImageFrame frame;
    Truth truth;
    MakeBlock(solver, frame, truth, 0.0);
    // The profile was fitted on positions three times as large.
    const std::string profile = platform::Format(
        " 1000.000  0.020   1000.000  0.020  %6.3f 0.001  %6.3f 0.001   2 %20.15f %20.15f %20.15f %20.15f 0.045 /a.fit\r\n",
        truth.e, truth.f, truth.c0 / 3.0, 0.000001, truth.c1 / 9.0, 0.0000001);
    w.WriteData("distorpr.res", profile);
    const auto before = solver.m_PlateSolution;
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    solver.ReadDistortionProfile(frame);
    solver.ReadDistortionProfile(frame);
    EXPECT_TRUE(script.Done()) << script.Report();

    const auto& s = solver.m_PlateSolution;
    EXPECT_EQ(s.ResidualX, before.ResidualX);  // not multiplied, not compounded
    EXPECT_EQ(s.ResidualY, before.ResidualY);
    EXPECT_EQ(w.Data("distorpr.res"), profile);
    EXPECT_FALSE(w.DataHas("distorkr.res"));
    EXPECT_EQ(solver.DistortionProfileLoaded, 0);
    EXPECT_EQ(solver.m_pProfileCoefficients, nullptr);
    ASSERT_EQ(frame.m_nMarkedObjects, 2);
    // The table holds the tripled positions, as the profile's own fits did.
    const auto t = Numbers(w.Cwd("distor.res"));
    ASSERT_EQ(t.size(), 2u * 144);
    EXPECT_NEAR(t[1][2], 3 * before.ResidualX[0], 0.001);
}

TEST(DistortionTest, CasesThatChangeNothing)
{
    struct Case {
        const char* name;
        int stars;          // stars kept in the block
        bool zeroResiduals; // a fit that cannot converge
        bool profile;       // ReadDistortionProfile without its file
        const char* message;
    } cases[] = {
        {"too few stars", 6, false, false, "Too few reference stars"},
        {"no convergence", 144, true, false, "does not converge"},
        {"profile missing", 144, false, true, "distorpr.res"},
    };
    for (const Case& c : cases) {
        Workspace w;
        CPlateSolver solver;
        CImageFrame frame;
        MakeBlock(solver, frame, Truth{}, 0.0);
        auto& s = solver.m_PlateSolution;
        for (int k = c.stars; k < 144; ++k)
            s.ReferenceUsed[static_cast<std::size_t>(k)] = 0;
        if (c.zeroResiduals)
            std::fill(s.dsx.begin(), s.dsx.end(), 0.0), std::fill(s.dsy.begin(), s.dsy.end(), 0.0);
        const auto before = s;
        const auto x = frame.m_MeasuredObjects.x;
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, c.message);
        platform::ScopedPrompter use(script);
        if (c.profile)
            solver.ReadDistortionProfile(frame);
        else
            solver.WriteDistortionTable(frame);
        EXPECT_TRUE(script.Done()) << c.name << ": " << script.Report();
        EXPECT_EQ(s.dsx, before.dsx) << c.name;
        EXPECT_EQ(s.dsy, before.dsy) << c.name;
        EXPECT_EQ(s.ResidualX, before.ResidualX) << c.name;
        EXPECT_EQ(frame.m_MeasuredObjects.x, x) << c.name;
        EXPECT_EQ(frame.m_nMarkedObjects, 0) << c.name;
        EXPECT_FALSE(w.CwdHas("distor.res")) << c.name;
        EXPECT_FALSE(w.DataHas("distorpr.res")) << c.name;
        EXPECT_FALSE(w.DataHas("distorkr.res")) << c.name;
    }
}

std::string Records(const std::vector<reduction::DispersionRecord>& records)
{
    std::string bytes;
    for (const auto& r : records)
        for (double v : {r.x, r.y, r.A, r.B})
            platform::AppendLE<double>(bytes, v);
    return bytes;
}

// Eight stars whose x residual is exactly quadratic in B - A (= m1 here) and
// whose y residual is not: the best direction is t = 0.
void MakeDispersionBlock(CPlateSolver& solver, std::vector<reduction::DispersionRecord>& records)
{
    auto& s = solver.m_PlateSolution;
    for (int i = 0; i < 8; ++i) {
        const double colour = 0.25 * i;
        s.ResidualX.push_back(100.0 + 50 * i);
        s.ResidualY.push_back(200.0 + 30 * i);
        s.dsx.push_back(0.5 + 0.1 * colour + 0.02 * colour * colour);
        s.dsy.push_back(i % 2 ? 0.3 : -0.3);
        s.m1.push_back(colour);
        s.m2.push_back(0);
        s.RowObjectIndex.push_back(i);
        s.ReferenceUsed.push_back(1);
        s.ReferenceInSelection.push_back(1);
        records.push_back({100.0 + 50 * i + 1.0, 200.0 + 30 * i - 2.0, 1.0, 1.0 + colour});
    }
    s.ResidualRowCount = 8;
}

TEST(DistortionTest, DispersionGoldenLines)
{
    Workspace w;
    CPlateSolver solver;
    std::vector<reduction::DispersionRecord> records;
    MakeDispersionBlock(solver, records);
    // A ninth star exactly 5 px (|dx| + |dy|) from its record is left out,
    // and so is a tenth whose record has no positive A.
    auto& s = solver.m_PlateSolution;
    for (double offset : {5.0, 4.0}) {
        s.ResidualX.push_back(1000.0 + 100 * offset);
        s.ResidualY.push_back(1000.0);
        s.dsx.push_back(9.0), s.dsy.push_back(9.0), s.m1.push_back(1.0), s.m2.push_back(0);
        s.RowObjectIndex.push_back(static_cast<int>(s.RowObjectIndex.size()));
        s.ReferenceUsed.push_back(1), s.ReferenceInSelection.push_back(1);
        records.push_back({1000.0 + 100 * offset + offset - 2.0, 1000.0 + 2.0, offset == 4.0 ? -1.0 : 1.0, 2.0});
        ++s.ResidualRowCount;
    }
    w.WriteData("otg.bin", Records(records) + "tail");
    CImageFrame frame;
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    solver.FitDispersion(frame);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(w.Cwd("disperF.res"),
              "     0.000      0.500\r\n     0.000      0.500\r\n"
              "     0.250      0.526\r\n     0.250      0.526\r\n"
              "     0.500      0.555\r\n     0.500      0.555\r\n"
              "     0.750      0.586\r\n     0.750      0.586\r\n"
              "     1.000      0.620\r\n     1.000      0.620\r\n"
              "     1.250      0.656\r\n     1.250      0.656\r\n"
              "     1.500      0.695\r\n     1.500      0.695\r\n"
              "     1.750      0.736\r\n     1.750      0.736\r\n");
}

TEST(DispersionTest, CasesThatWriteNothing)
{
    struct Case {
        const char* name;
        bool file;
        int stars;
        bool nanResidual;
        const char* message;
    } cases[] = {
        {"no otg.bin", false, 8, false, "otg.bin"},
        {"three stars", true, 3, false, "Too few reference stars"},
        {"no direction", true, 8, true, "No direction"},
    };
    for (const Case& c : cases) {
        Workspace w;
        CPlateSolver solver;
        std::vector<reduction::DispersionRecord> records;
        MakeDispersionBlock(solver, records);
        auto& s = solver.m_PlateSolution;
        for (int k = c.stars; k < 8; ++k)
            s.ReferenceUsed[static_cast<std::size_t>(k)] = 0;
        if (c.nanResidual)
            s.dsy[2] = std::nan("");
        if (c.file)
            w.WriteData("otg.bin", Records(records));
        CImageFrame frame;
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, c.message);
        platform::ScopedPrompter use(script);
        solver.FitDispersion(frame);
        EXPECT_TRUE(script.Done()) << c.name << ": " << script.Report();
        EXPECT_FALSE(w.CwdHas("disperF.res")) << c.name;
    }
}

} // namespace
