// The global plate solution against independent oracles: frames made from
// astropy.wcs (TAN and TAN-SIP), numpy's lstsq on the same rows, and real
// frames solved by astrometry.net; then the star-count and rejection rules,
// the rerun from the residuals window, result files that do not open, and
// golden log and report files of a small frame.
#include "reduction/PlateSolver.h"
#include "reduction/MpcReportLines.h"

#include "astro/AstroConstants.h"
#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "tests/TestData.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using reduction::CPlateSolver;

struct Star {
    double x = 0, y = 0, ra = 0, dec = 0, mag1 = 9;
    double dsx = 0, dsy = 0; // expected residuals (lstsq cases)
};

struct Place {
    double x = 0, y = 0, ra = 0, dec = 0;
};

struct Case {
    std::string name, kind;
    int cols = 0, rows = 0, order = 1, eight = 0, iterate = 1;
    double tanRa = -1, tanDec = 0, level = 0;
    std::vector<Star> stars;
    std::vector<Place> objects;
    double sx = 0, sy = 0;
};

std::vector<Case> ReadSynthetic()
{
    std::ifstream in(testing_support::TestDataPath("solveglobal/synthetic.txt"));
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "case") {
            Case c;
            fields >> c.name >> c.kind >> c.cols >> c.rows >> c.order >> c.eight >> c.iterate >> c.tanRa >> c.tanDec >>
                c.level;
            cases.push_back(c);
        } else if (tag == "star") {
            Star s;
            fields >> s.x >> s.y >> s.ra >> s.dec >> s.mag1 >> s.dsx >> s.dsy;
            cases.back().stars.push_back(s);
        } else if (tag == "object") {
            Place p;
            fields >> p.x >> p.y >> p.ra >> p.dec;
            cases.back().objects.push_back(p);
        } else if (tag == "sigma") {
            fields >> cases.back().sx >> cases.back().sy;
        }
    }
    EXPECT_FALSE(cases.empty()) << "no cases in synthetic.txt";
    return cases;
}

// "star X Y RA DEC", "object X Y RA DEC" and "centre X Y RA DEC" lines of a
// real frame.
struct RealFrame {
    std::vector<Star> stars;
    std::vector<Place> objects;
    Place centre;
};

RealFrame ReadReal(const std::string& name)
{
    std::ifstream in(testing_support::TestDataPath("solveglobal/" + name));
    RealFrame frame;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag;
        Place p;
        fields >> tag >> p.x >> p.y >> p.ra >> p.dec;
        if (tag == "star") {
            Star s{p.x, p.y, p.ra, p.dec};
            fields >> s.dsx; // the anchors' residual, where the table gives one
            frame.stars.push_back(s);
        } else if (tag == "object") {
            frame.objects.push_back(p);
        } else if (tag == "centre") {
            frame.centre = p;
        }
    }
    EXPECT_FALSE(frame.stars.empty()) << name;
    return frame;
}

// Angle between two places [arcsec].
double Separation(double ra1, double dec1, double ra2, double dec2)
{
    const double a1 = ra1 * 15 * astro::Rad, d1 = dec1 * astro::Rad, a2 = ra2 * 15 * astro::Rad, d2 = dec2 * astro::Rad;
    const double x = std::cos(d1) * std::cos(a1) - std::cos(d2) * std::cos(a2);
    const double y = std::cos(d1) * std::sin(a1) - std::cos(d2) * std::sin(a2);
    const double z = std::sin(d1) - std::sin(d2);
    const double chord = std::sqrt(x * x + y * y + z * z);
    return 2.0 * std::asin(chord / 2.0) / astro::Rad * 3600.0;
}

// The stars become identified measured objects (catalogue rows in the same
// order), the objects unidentified ones after them.
void Fill(CImageFrame& frame, int cols, int rows, const std::vector<Star>& stars, const std::vector<Place>& objects)
{
    frame.m_nCols = cols;
    frame.m_nRows = rows;
    frame.m_bSynthetic = 1;
    CatalogStarColumns columns;
    for (const Star& s : stars) {
        frame.AddMeasuredObject(s.x, s.y, 1, 1, 1, 1, 1, 1, static_cast<int>(columns.Ra.size()), 1000.0, 100.0);
        columns.Ra.push_back(s.ra);
        columns.Dec.push_back(s.dec);
        columns.Mag1.push_back(s.mag1);
        columns.Mag2.push_back(s.mag1 + 0.5);
        for (auto* c : {&columns.PmRa, &columns.PmDec, &columns.ErrRa, &columns.ErrDec, &columns.ErrPmRa,
                        &columns.ErrPmDec})
            c->push_back(0.0);
    }
    for (const Place& p : objects)
        frame.AddMeasuredObject(p.x, p.y, 1, 1, 1, 1, 1, 1, -1, 500.0, 100.0);
    frame.StoreCatalogStarColumns(std::move(columns));
}

// Settings of a plain solution: the given model, no refraction, no
// extraction centre, a limit of `limit` arc seconds.
CProperties Settings(int order, int eight, int iterate, double limit)
{
    CProperties p;
    p.m_nSolutionOrder = order;
    p.m_bEightConstants = eight;
    p.m_bOpticalCentreAtImageCentre = iterate;
    p.m_bRefraction = 0;
    p.m_dExtractCenterRa = -1;
    p.m_nResidualUnit = 1;
    p.m_dCoordMaxResidual = limit;
    p.m_strMpcCode = "C32";
    return p;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GlobalSolutionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvela-global-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        previous = platform::ResultsFolder();
        platform::SetResultsFolder(root.string() + "/");
    }
    void TearDown() override
    {
        platform::SetResultsFolder(previous.empty() ? std::string("/tmp") : previous);
        fs::remove_all(root);
    }
    // Solves without a summary box; any message fails the test.
    void Solve(CPlateSolver& solver, CImageFrame& frame, const CProperties& settings, int rerun = 0)
    {
        platform::ScriptedPrompter script;
        platform::ScopedPrompter use(script);
        EXPECT_TRUE(solver.SolveGlobal(frame, settings, static_cast<std::uint8_t>(rerun), 1)) << "all written";
        EXPECT_TRUE(script.Done()) << script.Report();
    }
    fs::path root;
    std::string previous;
};

// Every solved object of the frame against its expected place.
void ExpectPlaces(const CImageFrame& frame, const std::vector<Place>& expected, double tolerance,
                  const std::string& name)
{
    ASSERT_EQ(frame.m_nSolvedObjects, static_cast<int>(expected.size())) << name;
    double worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double ra = frame.m_SolvedObjects.ra[i], dec = frame.m_SolvedObjects.dec[i];
        EXPECT_TRUE(ra >= 0.0 && ra < 24.0) << name << " object " << i << " RA " << ra;
        worst = std::max(worst, Separation(ra, dec, expected[i].ra, expected[i].dec));
    }
    EXPECT_LE(worst, tolerance) << name;
}

// Noise-free frames of astropy.wcs, the tangent point iterated onto the
// image centre (CRPIX): TAN at order 1 and a quadratic SIP at order 2 give
// all_pix2world within 1 mas, in a middle field, across 0 h and with either
// celestial pole in the field; 0.1 px of noise gives sigmas near it.
TEST_F(GlobalSolutionTest, FramesFromWcsOracle)
{
    for (const Case& c : ReadSynthetic()) {
        if (c.kind != "wcs" && c.kind != "noise")
            continue;
        CImageFrame frame;
        Fill(frame, c.cols, c.rows, c.stars, c.objects);
        CPlateSolver solver;
        Solve(solver, frame, Settings(c.order, 0, 1, 1e5), 0);
        const auto& s = solver.m_PlateSolution;
        EXPECT_EQ(s.ReferenceCount, static_cast<int>(c.stars.size())) << c.name;
        if (c.kind == "wcs") {
            ExpectPlaces(frame, c.objects, 0.001, c.name);
        } else {
            EXPECT_NEAR(s.Sx, c.level, 0.15 * c.level) << c.name;
            EXPECT_NEAR(s.Sy, c.level, 0.15 * c.level) << c.name;
        }
    }
}

// Report lines without an observatory code are written, and the user is
// told once per run where the code is set, not once per object.
TEST_F(GlobalSolutionTest, ABlankObservatoryCodeWarnsOncePerRun)
{
    const std::vector<Case> cases = ReadSynthetic();
    const auto c = std::find_if(cases.begin(), cases.end(), [](const Case& k) { return k.kind == "wcs"; });
    ASSERT_NE(c, cases.end());
    ASSERT_GE(c->objects.size(), 2u);
    CProperties settings = Settings(c->order, 0, 1, 1e5);
    settings.m_strMpcCode = "";
    reduction::SetObservatoryCodeWarned(false);
    for (int run = 0; run < 2; ++run) {
        CImageFrame frame;
        Fill(frame, c->cols, c->rows, c->stars, c->objects);
        CPlateSolver solver;
        platform::ScriptedPrompter script;
        if (run == 0)
            script.AnswerMessage(platform::MessageAnswer::Ok, "страница \"Обсерватория\"");
        platform::ScopedPrompter use(script);
        solver.SolveGlobal(frame, settings, 0, 1);
        EXPECT_TRUE(script.Done()) << "run " << run << ": " << script.Report();
    }
    const std::string report = Read(root / "MpcReport.txt");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), static_cast<long>(2 * c->objects.size()));
    reduction::SetObservatoryCodeWarned(true);
}

// numpy's lstsq on the rows the solution builds (fixed tangent point, no
// rejection): residuals, sigmas and object places to 1e-6" at orders 1 to 3
// and in the eight-constant model, to 1e-4" at order 4.
TEST_F(GlobalSolutionTest, LeastSquaresAgreeWithNumpy)
{
    for (const Case& c : ReadSynthetic()) {
        if (c.kind != "lstsq")
            continue;
        CImageFrame frame;
        Fill(frame, c.cols, c.rows, c.stars, c.objects);
        CProperties settings = Settings(c.order, c.eight, 0, 1e5);
        settings.m_dExtractCenterRa = c.tanRa;
        settings.m_dExtractCenterDec = c.tanDec;
        CPlateSolver solver;
        Solve(solver, frame, settings);
        const auto& s = solver.m_PlateSolution;
        // At order 4 the normal equations of raw pixel powers (condition near
        // 1e21) carry 3e-5" of rounding: numpy's own solve of the same normal
        // equations differs from its lstsq by exactly as much.
        const double tolerance = c.order == 4 ? 1e-4 : 1e-6;
        ASSERT_EQ(s.ResidualRowCount, static_cast<int>(c.stars.size())) << c.name;
        double worst = 0;
        for (std::size_t i = 0; i < c.stars.size(); ++i) {
            worst = std::max(worst, std::fabs(s.dsx[i] - c.stars[i].dsx));
            worst = std::max(worst, std::fabs(s.dsy[i] - c.stars[i].dsy));
        }
        EXPECT_LE(worst, tolerance) << c.name << " residuals";
        EXPECT_NEAR(s.Sx, c.sx, tolerance) << c.name;
        EXPECT_NEAR(s.Sy, c.sy, tolerance) << c.name;
        ExpectPlaces(frame, c.objects, tolerance, c.name);
        EXPECT_EQ(s.PlateConstantErrors[6] > 0, c.eight == 1) << c.name;
    }
}

// The EY UMa thumbnail: the 14 pairs astrometry.net matched, order 1; places
// over the whole frame agree with the independent web solution within 6"
// (0.7 px).
TEST_F(GlobalSolutionTest, RealFrameEyUmaAgreesWithWebSolution)
{
    const RealFrame real = ReadReal("eyuma.txt");
    EXPECT_EQ(real.stars.size(), 14u);
    CImageFrame frame;
    Fill(frame, 256, 256, real.stars, real.objects);
    CPlateSolver solver;
    Solve(solver, frame, Settings(1, 0, 1, 100.0));
    EXPECT_EQ(solver.m_PlateSolution.ReferenceCount, 14);
    ExpectPlaces(frame, real.objects, 6.0, "EY UMa");
}

// M44 (59 pairs, order 1, limit 100"): the sigmas of the anchors' linear fit,
// the image centre of astrometry.net's solution, and ten stars held out land
// on their Tycho-2 places.
TEST_F(GlobalSolutionTest, RealFrameM44)
{
    const RealFrame real = ReadReal("m44.txt");
    ASSERT_EQ(real.stars.size(), 59u);
    {
        CImageFrame frame;
        Fill(frame, 512, 512, real.stars, {real.centre});
        CPlateSolver solver;
        Solve(solver, frame, Settings(1, 0, 1, 100.0));
        const auto& s = solver.m_PlateSolution;
        EXPECT_EQ(s.ReferenceCount, 59);
        EXPECT_NEAR(s.Sx, 1.3, 0.1);
        EXPECT_NEAR(s.Sy, 1.45, 0.1);
        ExpectPlaces(frame, {real.centre}, 1.0, "M44 centre");
    }
    std::vector<Star> kept;
    std::vector<Place> held;
    // Every fifth of the pairs that a linear plate fits (the anchors' own
    // residual under 3"), ten of them.
    int consistent = 0;
    for (const Star& s : real.stars) {
        if (s.dsx < 3.0 && consistent++ % 5 == 0 && held.size() < 10)
            held.push_back(Place{s.x, s.y, s.ra, s.dec});
        else
            kept.push_back(s);
    }
    CImageFrame frame;
    Fill(frame, 512, 512, kept, held);
    CPlateSolver solver;
    Solve(solver, frame, Settings(1, 0, 1, 100.0));
    ExpectPlaces(frame, held, 4.0, "M44 held-out stars");
}

// A synthetic case by name.
Case CaseNamed(const std::string& name)
{
    for (const Case& c : ReadSynthetic())
        if (c.name == name)
            return c;
    ADD_FAILURE() << "case " << name << " missing";
    return {};
}

// The first n stars of a synthetic case: "sip2" is noise-free (with a
// quadratic distortion), "noise" has 0.1 px of noise on every star.
std::vector<Star> StarsOf(const std::string& name, std::size_t n)
{
    const Case c = CaseNamed(name);
    EXPECT_GE(c.stars.size(), n);
    return std::vector<Star>(c.stars.begin(), c.stars.begin() + static_cast<long>(std::min(n, c.stars.size())));
}

// With refraction the catalogue places are made observed places before the
// fit and the objects' places are taken back: a frame whose observed places
// follow a TAN plate gives its objects' mean places.
TEST_F(GlobalSolutionTest, RefractionConvertsBothWays)
{
    const Case tan = CaseNamed("tan-middle");
    ASSERT_FALSE(tan.stars.empty());
    CImageFrame frame;
    frame.m_nYear = 2023;
    frame.m_nMonth = 11;
    frame.m_nDay = 20;
    frame.m_nHour = 23;
    frame.m_nMinute = 40;
    CProperties settings = Settings(1, 0, 1, 1e5);
    settings.m_bRefraction = 1;
    settings.m_nLatDeg = 55;
    settings.m_nLonDeg = 37;
    settings.m_bLonPositive = 1;
    settings.m_dTemperature = -5.0;
    settings.m_dPressure = 1000.0;
    CPlateSolver converter;
    std::vector<Star> stars = tan.stars;
    std::vector<Place> objects = tan.objects;
    for (Star& s : stars)
        converter.MeanPlace(s.ra, s.dec, settings, frame, 2023, 11, 20);
    for (Place& p : objects)
        converter.MeanPlace(p.ra, p.dec, settings, frame, 2023, 11, 20);
    Fill(frame, tan.cols, tan.rows, stars, objects);
    CPlateSolver solver;
    Solve(solver, frame, settings);
    ExpectPlaces(frame, objects, 0.001, "refraction");
    // Without the conversion the plate takes up the precession and the mean
    // refraction; the change of refraction over the field (several mas here)
    // remains.
    CImageFrame plain;
    Fill(plain, tan.cols, tan.rows, stars, objects);
    settings.m_bRefraction = 0;
    Solve(solver, plain, settings);
    double worst = 0;
    for (std::size_t i = 0; i < objects.size(); ++i)
        worst = std::max(worst, Separation(plain.m_SolvedObjects.ra[i], plain.m_SolvedObjects.dec[i], objects[i].ra,
                                           objects[i].dec));
    EXPECT_GT(worst, 0.003);
}

// 2C must reach unknowns + 1: the least numbers of stars solve, one fewer
// gives the stop message (also in automatic mode) and changes nothing.
TEST_F(GlobalSolutionTest, LeastNumberOfReferenceStars)
{
    struct Row {
        int order, eight, fewest, unknowns;
    } rows[] = {{1, 0, 4, 6}, {2, 0, 7, 12}, {3, 0, 11, 20}, {4, 0, 16, 30}, {1, 1, 5, 8}};
    for (const Row& r : rows) {
        const CProperties settings = Settings(r.order, r.eight, 0, 1e5);
        CImageFrame frame;
        Fill(frame, 600, 500, StarsOf("sip2", static_cast<std::size_t>(r.fewest)), {Place{300, 250}});
        CPlateSolver solver;
        Solve(solver, frame, settings);
        EXPECT_EQ(solver.m_PlateSolution.ReferenceCount, r.fewest) << r.order << " " << r.eight;
        EXPECT_EQ(frame.m_nSolvedObjects, 1);
        const std::string log = Read(root / "orvela.log");
        const double sx = solver.m_PlateSolution.Sx;

        CImageFrame fewer;
        Fill(fewer, 600, 500, StarsOf("sip2", static_cast<std::size_t>(r.fewest - 1)), {});
        platform::ScriptedPrompter script;
        const std::string text = "Not enough reference stars\r\nNumber of variable=" + std::to_string(r.unknowns) +
                                 "\r\nNumber of equations=" + std::to_string(2 * (r.fewest - 1));
        script.AnswerMessage(platform::MessageAnswer::Ok, text);
        {
            platform::ScopedPrompter use(script);
            solver.SolveGlobal(fewer, settings, 0, 1);
        }
        EXPECT_TRUE(script.Done()) << script.Report();
        ASSERT_EQ(script.Asked().size(), 1u);
        EXPECT_EQ(script.Asked()[0].text, text);
        EXPECT_EQ(script.Asked()[0].icon, platform::MessageIcon::Stop);
        EXPECT_EQ(solver.m_PlateSolution.ReferenceCount, r.fewest);
        EXPECT_EQ(solver.m_PlateSolution.Sx, sx);
        EXPECT_EQ(Read(root / "orvela.log"), log);
        EXPECT_EQ(fewer.m_nSolvedObjects, 0);
    }
}

// A limit of 0 strips the fit, but never below unknowns + 1 equations: the
// last fit keeps its redundancy (finite, non-zero sigmas, a regular
// eight-constant system) and every object gets a finite place.
TEST_F(GlobalSolutionTest, RejectionKeepsTheFitOverdetermined)
{
    struct Row {
        int order, eight, unit, kept;
    } rows[] = {{1, 0, 1, 4}, {2, 0, 1, 7}, {3, 0, 2, 11}, {1, 1, 1, 5}, {1, 1, 2, 5}};
    for (const Row& r : rows) {
        CImageFrame frame;
        Fill(frame, 512, 512, StarsOf("noise", 24), {Place{100, 400}, Place{256, 256}});
        CProperties settings = Settings(r.order, r.eight, 1, 0.0);
        settings.m_nResidualUnit = r.unit;
        CPlateSolver solver;
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, std::to_string(24 - r.kept) + " звезд исключено.");
        {
            platform::ScopedPrompter use(script);
            solver.SolveGlobal(frame, settings, 0, 0);
        }
        EXPECT_TRUE(script.Done()) << script.Report();
        const auto& s = solver.m_PlateSolution;
        const std::string row = std::to_string(r.order) + "/" + std::to_string(r.eight);
        EXPECT_EQ(s.ReferenceCount, r.kept) << row;
        EXPECT_TRUE(std::isfinite(s.Sx) && s.Sx > 0 && std::isfinite(s.Sy) && s.Sy > 0) << row << " " << s.Sx;
        for (double e : s.PlateConstantErrors)
            EXPECT_TRUE(std::isfinite(e)) << row;
        ASSERT_EQ(frame.m_nSolvedObjects, 2) << row;
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(std::isfinite(frame.m_SolvedObjects.ra[i]) && std::isfinite(frame.m_SolvedObjects.dec[i]));
    }
}

// One star short of rejecting two: the worst xi goes first, the eta
// outlier stays. The worst stars are those of the unfiltered fit.
TEST_F(GlobalSolutionTest, WorstXiIsRejectedFirst)
{
    std::vector<Star> stars = StarsOf("sip2", 5);
    stars[1].ra += 30.0 / 3600.0 / 15.0 / std::cos(stars[1].dec * astro::Rad); // 30" in RA
    stars[3].dec += 60.0 / 3600.0;                                            // 60" in Dec
    CImageFrame frame;
    Fill(frame, 600, 500, stars, {});
    CPlateSolver solver;
    Solve(solver, frame, Settings(1, 0, 0, 1e5));
    const auto& s = solver.m_PlateSolution;
    int worstXi = 0, worstEta = 0;
    for (int i = 1; i < 5; ++i) {
        if (std::fabs(s.dsx[i]) > std::fabs(s.dsx[worstXi]))
            worstXi = i;
        if (std::fabs(s.dsy[i]) > std::fabs(s.dsy[worstEta]))
            worstEta = i;
    }
    ASSERT_NE(worstXi, worstEta);
    ASSERT_GT(std::fabs(s.dsx[worstXi]), 1.0);
    ASSERT_GT(std::fabs(s.dsy[worstEta]), 1.0);

    Solve(solver, frame, Settings(1, 0, 0, 1.0));
    EXPECT_EQ(s.ReferenceCount, 4);
    EXPECT_EQ(s.ReferenceUsed[static_cast<std::size_t>(worstXi)], 0);
    EXPECT_EQ(s.ReferenceUsed[static_cast<std::size_t>(worstEta)], 1);
}

// The rerun after the residuals window: one fit with the user's flags, no
// rejection (a star over the limit that the user kept stays in the fit and
// in the report); a measured list that changed since is solved afresh.
TEST_F(GlobalSolutionTest, RerunKeepsTheUsersSelection)
{
    std::vector<Star> stars = StarsOf("noise", 12);
    stars[2].dec += 30.0 / 3600.0;
    CImageFrame frame;
    Fill(frame, 512, 512, stars, {Place{200, 300}});
    const CProperties settings = Settings(1, 0, 1, 5.0);
    CPlateSolver solver;
    Solve(solver, frame, settings);
    auto& s = solver.m_PlateSolution;
    ASSERT_EQ(s.ReferenceUsed[2], 0);
    EXPECT_EQ(s.ReferenceCount, 11);

    // The user takes the outlier back and drops star 5.
    s.ReferenceUsed[2] = 1;
    s.ReferenceUsed[5] = 0;
    Solve(solver, frame, settings, 1);
    EXPECT_EQ(s.ReferenceUsed[2], 1);
    EXPECT_EQ(s.ReferenceUsed[5], 0);
    EXPECT_EQ(s.ReferenceCount, 11);
    EXPECT_EQ(frame.m_nReferenceStars, 11);
    EXPECT_GT(std::fabs(s.dsy[2]), 5.0);
    EXPECT_GT(s.Sy, 3.0); // the outlier is in the fit
    EXPECT_NE(Read(root / "orvela.log").find("  3  0  1   3   11 //"), std::string::npos);

    // A new measured object: the flags no longer fit the list.
    frame.AddMeasuredObject(50, 60, 1, 1, 1, 1, 1, 1, -1, 500.0, 100.0);
    Solve(solver, frame, settings, 1);
    EXPECT_EQ(s.FlagCount, 14);
    ASSERT_EQ(s.ReferenceUsed.size(), 14u);
    EXPECT_EQ(s.ReferenceUsed[2], 0);
    EXPECT_EQ(s.ReferenceUsed[5], 1);
    EXPECT_EQ(frame.m_nSolvedObjects, 2);
}

// A report file that does not open: one message naming it, and the solution
// says its results were not all written; the other files and the frame
// still get their results (a batch's step takes them back).
TEST_F(GlobalSolutionTest, ResultFileThatDoesNotOpenIsSkipped)
{
    fs::create_directory(root / "MpcReport.txt");
    CImageFrame frame;
    Fill(frame, 512, 512, StarsOf("noise", 10), {Place{200, 300}, Place{20, 30}});
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "MpcReport.txt");
    CPlateSolver solver;
    {
        platform::ScopedPrompter use(script);
        EXPECT_FALSE(solver.SolveGlobal(frame, Settings(1, 0, 1, 100.0), 0, 1));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].icon, platform::MessageIcon::Stop);
    EXPECT_EQ(frame.m_nSolvedObjects, 2);
    const std::string orLines = Read(root / "MpcReportOr.txt");
    EXPECT_EQ(std::count(orLines.begin(), orLines.end(), '\n'), 2);
    EXPECT_NE(Read(root / "orvela.log").find("  8  1 "), std::string::npos);
}

// The summary lists the first 30 objects; the log and the reports all.
TEST_F(GlobalSolutionTest, SummaryListsThirtyObjects)
{
    std::vector<Place> objects;
    for (int i = 0; i < 35; ++i)
        objects.push_back(Place{10.0 + 14.0 * i, 500.0 - 13.0 * i});
    CImageFrame frame;
    Fill(frame, 512, 512, StarsOf("noise", 10), objects);
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "alpha");
    CPlateSolver solver;
    {
        platform::ScopedPrompter use(script);
        solver.SolveGlobal(frame, Settings(1, 0, 1, 100.0), 0, 0);
    }
    ASSERT_TRUE(script.Done()) << script.Report();
    const std::string summary = script.Asked()[0].text;
    const std::string table = summary.substr(summary.find("alpha"));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 31);
    EXPECT_NE(table.find("\r\n0040  "), std::string::npos); // objects are numbered after the 10 stars
    EXPECT_EQ(table.find("\r\n0041  "), std::string::npos);
    const std::string report = Read(root / "MpcReport.txt");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 35);
    const std::string log = Read(root / "orvela.log");
    std::size_t records = 0;
    for (std::size_t at = log.find("  8  1 "); at != std::string::npos; at = log.find("  8  1 ", at + 1))
        ++records;
    EXPECT_EQ(records, 35u);
}

// A small frame written byte for byte: seven stars (one rejected), two
// objects (one near a minor-planet label), the log, both report lines and
// the summary.
TEST_F(GlobalSolutionTest, GoldenLogAndReports)
{
    std::vector<Star> stars = StarsOf("sip2", 7);
    stars[4].ra += 12.0 / 3600.0 / 15.0 / std::cos(stars[4].dec * astro::Rad);
    CImageFrame frame;
    Fill(frame, 600, 500, stars, {Place{300.4, 200.2}, Place{150.0, 420.0}});
    frame.m_bSynthetic = 0;
    frame.m_MeasuredObjects.flux[7] = 2000.0;
    frame.m_MeasuredObjects.flux[8] = 300.0;
    for (std::size_t i = 0; i < 7; ++i) {
        frame.m_MeasuredObjects.flux[i] = 1000.0 * std::pow(2.512, 9.0 - stars[i].mag1);
        frame.m_CatalogStars.Mag2[i] = 0.0;
        frame.m_CatalogStars.PmRa[i] = 0.001 * static_cast<double>(i);
        frame.m_CatalogStars.ErrDec[i] = 25.0 + static_cast<double>(i);
    }
    frame.AddObjectLabel(301, 200, "MP - (1234) Ceresina");
    frame.m_nYear = 2024;
    frame.m_nMonth = 3;
    frame.m_nDay = 5;
    frame.m_nHour = 21;
    frame.m_nMinute = 10;
    frame.m_dSecond = 30.5;
    frame.m_nExposure = 6000;
    frame.m_strFilter = "Rc";
    frame.m_strPath = "/data/night/field-07.fits";
    CProperties settings = Settings(1, 0, 1, 5.0);
    settings.m_bMpcExtraInfo = 1;

    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "Число опорных звезд N=6");
    CPlateSolver solver;
    {
        platform::ScopedPrompter use(script);
        solver.SolveGlobal(frame, settings, 0, 0);
    }
    ASSERT_TRUE(script.Done()) << script.Report();
    const fs::path golden = fs::path(std::getenv("ORVELA_SOURCE_DIR")) / "tests/reduction/golden/global";
    for (const char* name : {"orvela.log", "MpcReport.txt", "MpcReportOr.txt"})
        EXPECT_EQ(Read(root / name), Read(golden / name)) << name;
    EXPECT_EQ(script.Asked()[0].text, Read(golden / "summary.txt"));
}

} // namespace

// The fit alone: the same constants, sigmas, flags and residual table as the
// whole solution, the objects' places through it, and nothing written,
// shown or changed in the frame.
TEST_F(GlobalSolutionTest, FitAloneMatchesTheSolutionAndWritesNothing)
{
    struct Row {
        int order, eight;
        double limit;
    } rows[] = {{1, 0, 1e5}, {2, 0, 0.5}, {1, 1, 0.5}, {3, 0, 0.0}};
    for (const Row& r : rows) {
        const std::string row = std::to_string(r.order) + "/" + std::to_string(r.eight) + "/" + std::to_string(r.limit);
        const CProperties settings = Settings(r.order, r.eight, 1, r.limit);
        CImageFrame solved, fitted;
        const std::vector<Place> objects = {Place{100, 400}, Place{256, 256}, Place{30, 70}};
        Fill(solved, 512, 512, StarsOf("noise", 24), objects);
        Fill(fitted, 512, 512, StarsOf("noise", 24), objects);
        CPlateSolver whole, alone;
        Solve(whole, solved, settings);

        // The result files as the whole solution left them.
        auto files = [this] {
            std::vector<std::pair<std::string, std::uintmax_t>> list;
            for (const auto& e : fs::directory_iterator(root))
                list.emplace_back(e.path().filename().string(), e.file_size());
            std::sort(list.begin(), list.end());
            return list;
        };
        const auto before = files();
        CPlateSolver::GlobalFit fit;
        {
            platform::ScriptedPrompter script;
            platform::ScopedPrompter use(script);
            ASSERT_TRUE(alone.FitGlobal(fitted, settings, false, fit)) << row;
            EXPECT_TRUE(script.Done()) << script.Report();
        }
        EXPECT_EQ(files(), before) << row << ": the fit wrote a file";
        EXPECT_EQ(fitted.m_nReferenceStars, 0) << row;
        EXPECT_EQ(fitted.m_nSolvedObjects, 0) << row;

        const reduction::PlateSolution& a = whole.m_PlateSolution;
        const reduction::PlateSolution& b = alone.m_PlateSolution;
        EXPECT_EQ(a.PlateConstants, b.PlateConstants) << row;
        EXPECT_EQ(a.PlateConstantErrors, b.PlateConstantErrors) << row;
        EXPECT_EQ(a.Sx, b.Sx) << row;
        EXPECT_EQ(a.Sy, b.Sy) << row;
        EXPECT_EQ(a.ReferenceCount, b.ReferenceCount) << row;
        EXPECT_EQ(a.ReferenceUsed, b.ReferenceUsed) << row;
        EXPECT_EQ(a.dsx, b.dsx) << row;
        EXPECT_EQ(a.dsy, b.dsy) << row;
        EXPECT_EQ(solved.m_nReferenceStars, a.ReferenceCount) << row;
        ASSERT_EQ(solved.m_nSolvedObjects, static_cast<int>(objects.size())) << row;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            double ra = 0, dec = 0;
            fit.PixelToSky(b, objects[i].x, objects[i].y, ra, dec);
            EXPECT_EQ(ra, solved.m_SolvedObjects.ra[i]) << row << " object " << i;
            EXPECT_EQ(dec, solved.m_SolvedObjects.dec[i]) << row << " object " << i;
        }
    }
}

// Too few stars: the fit says so, with the counts of the message, and
// leaves the solution block as it was.
TEST_F(GlobalSolutionTest, FitAloneRefusesTooFewStars)
{
    CImageFrame frame;
    Fill(frame, 512, 512, StarsOf("noise", 4), {});
    CPlateSolver solver;
    solver.m_PlateSolution.Sx = 7;
    CPlateSolver::GlobalFit fit;
    EXPECT_FALSE(solver.FitGlobal(frame, Settings(2, 0, 1, 1.0), false, fit));
    EXPECT_EQ(fit.unknowns, 12);
    EXPECT_EQ(fit.equations, 8);
    EXPECT_EQ(solver.m_PlateSolution.Sx, 7);
    EXPECT_EQ(solver.m_PlateSolution.SolutionOrder, 0);
}
