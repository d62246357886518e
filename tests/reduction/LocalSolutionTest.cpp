// The local plate solution on fields of exact linear plates with stars
// placed by hand around the objects: the sector completion, the selection
// size, rejection inside a selection, the frame's lists, the summary, the
// field across 0 h and the log block of one object byte for byte.
#include "reduction/PlateSolver.h"

#include "astro/AstroConstants.h"
#include "astro/Transforms.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "settings/Properties.h"
#include "tests/ScopedFolders.h"
#include "tests/TestData.h"

#include <gtest/gtest.h>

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

constexpr double kScale = 1.5; // arcsec/px of the plates below

struct Pixel {
    double x = 0, y = 0;
};

// The sky place of a pixel on an exact linear plate about (raHours, decDeg)
// with its tangent point at pixel (500, 500).
void SkyOf(double x, double y, double raHours, double decDeg, double& ra, double& dec)
{
    const double xi = (x - 500.0) * kScale / 206265.0, eta = (y - 500.0) * kScale / 206265.0;
    double a, d;
    astro::TangentPlaneToSky(raHours * 15.0 * astro::Rad, decDeg * astro::Rad, xi, eta, a, d);
    ra = a / astro::Rad / 15.0;
    ra = ra - 24.0 * std::floor(ra / 24.0);
    dec = d / astro::Rad;
}

// A pixel at a distance and position angle [deg] from another.
Pixel Around(Pixel centre, double distance, double angleDeg)
{
    return {centre.x + distance * std::cos(angleDeg * astro::Rad), centre.y + distance * std::sin(angleDeg * astro::Rad)};
}

// A star with its catalogue place, RA [h], Dec [deg].
struct Place {
    double x = 0, y = 0, ra = 0, dec = 0;
};

// Stars become identified measured objects (catalogue rows in order, Mag1
// rising by 0.1 from 10), the objects unidentified ones after them.
void FillPlaces(CImageFrame& frame, int size, const std::vector<Place>& stars, const std::vector<Pixel>& objects)
{
    frame.m_nCols = size;
    frame.m_nRows = size;
    frame.m_bSynthetic = 1;
    CatalogStarColumns columns;
    for (const Place& p : stars) {
        frame.AddMeasuredObject(p.x, p.y, 1, 1, 1, 1, 1, 1, static_cast<int>(columns.Ra.size()), 1000.0, 100.0);
        columns.Ra.push_back(p.ra);
        columns.Dec.push_back(p.dec);
        columns.Mag1.push_back(10.0 + 0.1 * static_cast<double>(columns.Mag1.size()));
        columns.Mag2.push_back(11.0);
        for (auto* c : {&columns.PmRa, &columns.PmDec, &columns.ErrRa, &columns.ErrDec, &columns.ErrPmRa,
                        &columns.ErrPmDec})
            c->push_back(0.0);
    }
    for (const Pixel& p : objects)
        frame.AddMeasuredObject(p.x, p.y, 1, 1, 1, 1, 1, 1, -1, 500.0, 100.0);
    frame.StoreCatalogStarColumns(std::move(columns));
}

// FillPlaces on a 1000-pixel frame with the stars on the linear plate.
void Fill(CImageFrame& frame, const std::vector<Pixel>& stars, const std::vector<Pixel>& objects, double raHours = 6.0,
          double decDeg = 40.0)
{
    std::vector<Place> places;
    for (const Pixel& p : stars) {
        Place place{p.x, p.y};
        SkyOf(p.x, p.y, raHours, decDeg, place.ra, place.dec);
        places.push_back(place);
    }
    FillPlaces(frame, 1000, places, objects);
}

CProperties Settings(double sector, int minStars = 4, int eight = 0, double limit = 1e5)
{
    CProperties p;
    p.m_nSolutionOrder = 1;
    p.m_bEightConstants = eight;
    p.m_bRefraction = 0;
    p.m_dExtractCenterRa = -1;
    p.m_nResidualUnit = 1;
    p.m_dCoordMaxResidual = limit;
    p.m_nLocalMinStars = static_cast<std::uint32_t>(minStars);
    p.m_dLocalMaxEmptySector = sector;
    p.m_strMpcCode = "C32";
    return p;
}

std::string Read(const fs::path& path)
{
    return testing_support::Slurp(path);
}

// Around the object at (300, 300): four stars at 10 px between 0 and 30
// degrees, seven at 100 to 106 px every 45 degrees from 60 to 330, and one
// at 200 px and 15 degrees that no sector ever needs (stars 0 to 11).
const Pixel kObject{300, 300};
std::vector<Pixel> Ring()
{
    std::vector<Pixel> stars;
    for (double a : {0.0, 10.0, 20.0, 30.0})
        stars.push_back(Around(kObject, 10.0, a));
    for (int i = 0; i < 7; ++i)
        stars.push_back(Around(kObject, 100.0 + i, 60.0 + 45.0 * i));
    stars.push_back(Around(kObject, 200.0, 15.0));
    return stars;
}

class LocalSolutionTest : public ::testing::Test {
protected:
    // Solves, answering the summary; returns its text ("" when none came).
    std::string Solve(CPlateSolver& solver, CImageFrame& frame, const CProperties& settings, bool summary = true)
    {
        platform::ScriptedPrompter script;
        if (summary)
            script.AnswerMessage(platform::MessageAnswer::Ok, "Число опорных звезд N=");
        {
            platform::ScopedPrompter use(script);
            solver.SolveLocal(frame, settings, 0);
        }
        EXPECT_TRUE(script.Done()) << script.Report();
        return script.Asked().empty() ? std::string() : script.Asked()[0].text;
    }
    testing_support::ScopedFolders folders;
    const fs::path root = folders.Root() / "results";
};

std::vector<int> Selection(const reduction::PlateSolution& s, int stars)
{
    std::vector<int> selected;
    for (int i = 0; i < stars; ++i)
        if (s.ReferenceInSelection[static_cast<std::size_t>(i)])
            selected.push_back(i);
    return selected;
}

// The four nearest, then the nearest star inside the widest empty sector
// until no sector is wider than the limit: 180 degrees stops at a half-turn,
// 90 at a quarter, 1 degree at the 45 degrees that all the stars leave (the
// far star at 15 degrees is never needed). The fit, exact here, places the
// object on the plate.
TEST_F(LocalSolutionTest, SectorCompletion)
{
    struct Row {
        double sector;
        std::vector<int> selected;
    } rows[] = {{180.0, {0, 1, 2, 3, 4, 5, 6, 7}},
                {90.0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                {1.0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
    for (const Row& r : rows) {
        CImageFrame frame;
        Fill(frame, Ring(), {kObject});
        CPlateSolver solver;
        Solve(solver, frame, Settings(r.sector));
        const auto& s = solver.m_PlateSolution;
        EXPECT_EQ(Selection(s, 12), r.selected) << r.sector;
        EXPECT_EQ(s.ReferenceCount, static_cast<int>(r.selected.size())) << r.sector;
        EXPECT_EQ(frame.m_nReferenceStars, s.ReferenceCount) << r.sector;
        // The residual table covers every candidate, selected or not.
        EXPECT_EQ(s.ResidualRowCount, 12) << r.sector;
        ASSERT_EQ(frame.m_nSolvedObjects, 1);
        double ra, dec;
        SkyOf(kObject.x, kObject.y, 6.0, 40.0, ra, dec);
        EXPECT_NEAR(frame.m_SolvedObjects.ra[0], ra, 1e-9) << r.sector;
        EXPECT_NEAR(frame.m_SolvedObjects.dec[0], dec, 1e-7) << r.sector;
    }
}

// An object at the edge of the star field (every star within a quarter-turn
// of it) keeps its nearest stars: the limit relaxes to what all the stars
// leave. The eight-constant model takes at least 5, and the log states its
// 8 unknowns; order 1 states 6.
TEST_F(LocalSolutionTest, EdgeOfFieldAndSelectionSize)
{
    std::vector<Pixel> stars;
    for (double a : {0.0, 30.0, 60.0, 90.0})
        stars.push_back(Around(kObject, 10.0, a));
    for (double a : {15.0, 45.0, 75.0})
        stars.push_back(Around(kObject, 50.0 + a / 10.0, a));
    struct Row {
        int eight;
        std::vector<int> selected;
        const char* modelSize;
    } rows[] = {{0, {0, 1, 2, 3}, "  3  0  1   6    7 //"}, {1, {0, 1, 2, 3, 4}, "  3  0  1   8    7 //"}};
    for (const Row& r : rows) {
        CImageFrame frame;
        Fill(frame, stars, {kObject});
        CPlateSolver solver;
        Solve(solver, frame, Settings(1.0, 4, r.eight));
        EXPECT_EQ(Selection(solver.m_PlateSolution, 7), r.selected) << r.eight;
        EXPECT_EQ(solver.m_PlateSolution.ReferenceCount, static_cast<int>(r.selected.size()));
        EXPECT_NE(Read(root / "orvela.log").find(r.modelSize), std::string::npos) << r.eight;
        fs::remove(root / "orvela.log");
    }
}

// Two objects a pixel apart select the same stars; the frame lists them for
// each object, the report files get one line per object and the summary
// lists both; the block keeps the second object's selection.
TEST_F(LocalSolutionTest, CloseObjectsShareStars)
{
    CImageFrame frame;
    Fill(frame, Ring(), {kObject, Pixel{301, 300}});
    CPlateSolver solver;
    const std::string summary = Solve(solver, frame, Settings(180.0));
    ASSERT_EQ(frame.m_nReferenceStars, 16);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::count(frame.m_ReferenceStars.objectIndex.begin(), frame.m_ReferenceStars.objectIndex.begin() + 16, i), 2)
            << i;
    EXPECT_EQ(frame.m_nSolvedObjects, 2);
    const std::string report = Read(root / "MpcReport.txt");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2);
    EXPECT_NE(summary.find("\r\n0013  "), std::string::npos);
    EXPECT_NE(summary.find("\r\n0014  "), std::string::npos);
    EXPECT_EQ(Selection(solver.m_PlateSolution, 12), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// A star off its catalogue place by 30" among the nearest is rejected but
// stays selected: it is not replaced by the next nearest, and the summary
// counts it.
TEST_F(LocalSolutionTest, RejectedStarStaysSelected)
{
    CImageFrame frame;
    Fill(frame, Ring(), {kObject});
    frame.m_CatalogStars.Dec[1] += 30.0 / 3600.0;
    CPlateSolver solver;
    const std::string summary = Solve(solver, frame, Settings(180.0, 4, 0, 5.0));
    const auto& s = solver.m_PlateSolution;
    EXPECT_EQ(s.ReferenceUsed[1], 0);
    EXPECT_EQ(s.ReferenceInSelection[1], 1);
    EXPECT_EQ(Selection(s, 12), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s.ReferenceCount, 7);
    EXPECT_EQ(frame.m_nReferenceStars, 7);
    EXPECT_NE(summary.find("\r\n1 звезд исключено."), std::string::npos) << summary;
    // The Or line counts the selected stars the fit kept.
    const std::string orLine = Read(root / "MpcReportOr.txt");
    ASSERT_GT(orLine.size(), 81u);
    std::istringstream after(orLine.substr(81));
    double sx = 0, sy = 0;
    int used = 0;
    after >> sx >> sy >> used;
    EXPECT_EQ(used, 7) << orLine;
}

// A limit of 0 strips each selection, but never below unknowns + 1
// equations: 4 stars at order 1, 5 in the eight-constant model (a regular
// system with finite sigmas).
TEST_F(LocalSolutionTest, RejectionKeepsTheFitOverdetermined)
{
    struct Row {
        int eight, kept;
    } rows[] = {{0, 4}, {1, 5}};
    for (const Row& r : rows) {
        CImageFrame frame;
        Fill(frame, Ring(), {kObject});
        // Small errors everywhere, so that every star is over the limit.
        for (std::size_t i = 0; i < 12; ++i)
            frame.m_CatalogStars.Dec[i] += (0.1 + 0.05 * static_cast<double>(i % 5)) / 3600.0;
        CPlateSolver solver;
        Solve(solver, frame, Settings(180.0, 4, r.eight, 0.0));
        const auto& s = solver.m_PlateSolution;
        EXPECT_EQ(s.ReferenceCount, r.kept) << r.eight;
        EXPECT_TRUE(std::isfinite(s.Sx) && s.Sx > 0) << r.eight << " " << s.Sx;
        for (double e : s.PlateConstantErrors)
            EXPECT_TRUE(std::isfinite(e)) << r.eight;
        ASSERT_EQ(frame.m_nSolvedObjects, 1);
        EXPECT_TRUE(std::isfinite(frame.m_SolvedObjects.ra[0]) && std::isfinite(frame.m_SolvedObjects.dec[0]));
    }
}

// With no object to solve nothing is fitted: no summary of a previous
// solution, and no residual rows over the fresh table.
TEST_F(LocalSolutionTest, NoObjectShowsNoSummary)
{
    CImageFrame solved;
    Fill(solved, Ring(), {kObject});
    CPlateSolver solver;
    Solve(solver, solved, Settings(90.0));
    ASSERT_EQ(solver.m_PlateSolution.ResidualRowCount, 12);

    CImageFrame empty;
    Fill(empty, Ring(), {});
    Solve(solver, empty, Settings(90.0), false);
    EXPECT_EQ(solver.m_PlateSolution.ResidualRowCount, 0);
    EXPECT_EQ(empty.m_nSolvedObjects, 0);
    EXPECT_EQ(empty.m_nReferenceStars, 0);
}

// A field across 0 h: the places come out in 0..24 h on the plate.
TEST_F(LocalSolutionTest, FieldAcrossZeroHours)
{
    CImageFrame frame;
    // The tangent point at pixel (500, 500); the object 200 px west of it.
    const Pixel object{500, 500};
    std::vector<Pixel> stars;
    for (const Pixel& p : Ring())
        stars.push_back(Pixel{p.x + 200.0, p.y + 200.0});
    const Pixel shifted{kObject.x + 200.0, kObject.y + 200.0};
    Fill(frame, stars, {object, shifted}, 0.0, 20.0);
    CPlateSolver solver;
    Solve(solver, frame, Settings(90.0));
    ASSERT_EQ(frame.m_nSolvedObjects, 2);
    for (int i = 0; i < 2; ++i) {
        const Pixel p = i == 0 ? object : shifted;
        double ra, dec;
        SkyOf(p.x, p.y, 0.0, 20.0, ra, dec);
        const double got = frame.m_SolvedObjects.ra[static_cast<std::size_t>(i)];
        EXPECT_TRUE(got >= 0.0 && got < 24.0) << got;
        EXPECT_NEAR(std::remainder(got - ra, 24.0), 0.0, 1e-9) << i;
        EXPECT_NEAR(frame.m_SolvedObjects.dec[static_cast<std::size_t>(i)], dec, 1e-8) << i;
    }
}

// One object's log block byte for byte: the local heading, the raw middle
// of the catalogue places, the unknowns, the plate section, the selected
// stars in object order and the object.
TEST_F(LocalSolutionTest, GoldenLogBlock)
{
    CImageFrame frame;
    Fill(frame, Ring(), {kObject});
    frame.m_CatalogStars.Dec[1] += 30.0 / 3600.0;
    frame.m_nYear = 2024;
    frame.m_nMonth = 3;
    frame.m_nDay = 5;
    frame.m_nHour = 21;
    frame.m_nMinute = 10;
    frame.m_strPath = "/data/night/field-07.fits";
    CPlateSolver solver;
    Solve(solver, frame, Settings(180.0, 4, 0, 5.0));
    const fs::path golden = fs::path(std::getenv("ORVELA_SOURCE_DIR")) / "tests/reduction/golden/local";
    if (std::getenv("ORVELA_WRITE_GOLDEN")) {
        fs::create_directories(golden);
        fs::copy_file(root / "orvela.log", golden / "orvela.log", fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(Read(root / "orvela.log"), Read(golden / "orvela.log"));
}

// Angle between two places [arcsec].
double Separation(double ra1, double dec1, double ra2, double dec2)
{
    const double a1 = ra1 * 15 * astro::Rad, d1 = dec1 * astro::Rad, a2 = ra2 * 15 * astro::Rad, d2 = dec2 * astro::Rad;
    const double x = std::cos(d1) * std::cos(a1) - std::cos(d2) * std::cos(a2);
    const double y = std::cos(d1) * std::sin(a1) - std::cos(d2) * std::sin(a2);
    const double z = std::sin(d1) - std::sin(d2);
    return 2.0 * std::asin(std::sqrt(x * x + y * y + z * z) / 2.0) / astro::Rad * 3600.0;
}

// A field of astropy.wcs with a third-order distortion of about 5 px at the
// corners (2000 stars, 200 objects): the local order-1 places come at least
// 3 times closer to all_pix2world (RMS) than the global order-1 ones, and
// agree with numpy's lstsq on the stars each object selects.
TEST_F(LocalSolutionTest, DistortedFieldFromWcsOracle)
{
    std::ifstream in(testing_support::TestDataPath("solvelocal/sip3.txt"));
    ASSERT_TRUE(in.good());
    std::vector<Place> stars, objects;
    std::string tag;
    Place p{};
    while (in >> tag >> p.x >> p.y >> p.ra >> p.dec)
        (tag == "star" ? stars : objects).push_back(p);
    ASSERT_EQ(stars.size(), 2000u);
    ASSERT_EQ(objects.size(), 200u);
    std::vector<Pixel> pixels;
    for (const Place& o : objects)
        pixels.push_back(Pixel{o.x, o.y});
    CImageFrame global, local;
    FillPlaces(global, 2048, stars, pixels);
    FillPlaces(local, 2048, stars, pixels);
    const CProperties settings = Settings(90.0, 10);
    CPlateSolver solver;
    {
        platform::ScriptedPrompter script;
        platform::ScopedPrompter use(script);
        solver.SolveGlobal(global, settings, 0, 1);
        EXPECT_TRUE(script.Done()) << script.Report();
    }
    Solve(solver, local, settings);
    ASSERT_EQ(global.m_nSolvedObjects, 200);
    ASSERT_EQ(local.m_nSolvedObjects, 200);
    double globalSum = 0, localSum = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const double g = Separation(global.m_SolvedObjects.ra[i], global.m_SolvedObjects.dec[i], objects[i].ra,
                                    objects[i].dec);
        const double l =
            Separation(local.m_SolvedObjects.ra[i], local.m_SolvedObjects.dec[i], objects[i].ra, objects[i].dec);
        globalSum += g * g;
        localSum += l * l;
    }
    const double globalRms = std::sqrt(globalSum / 200.0), localRms = std::sqrt(localSum / 200.0);
    EXPECT_LE(3.0 * localRms, globalRms) << "local " << localRms << "\" global " << globalRms << "\"";

    // numpy's lstsq on each object's selection gives the same places.
    std::ifstream lstsq(testing_support::TestDataPath("solvelocal/sip3-lstsq.txt"));
    std::vector<Place> fitted;
    while (lstsq >> tag >> p.x >> p.y >> p.ra >> p.dec)
        fitted.push_back(p);
    ASSERT_EQ(fitted.size(), 200u);
    double worst = 0;
    for (std::size_t i = 0; i < fitted.size(); ++i)
        worst = std::max(worst, Separation(local.m_SolvedObjects.ra[i], local.m_SolvedObjects.dec[i], fitted[i].ra,
                                           fitted[i].dec));
    EXPECT_LE(worst, 1e-6);
}

} // namespace
