#include "frame/ImageFrame.h"
#include "frame/analysis/ZenithCamera.h"

#include "SyntheticFrames.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "platform/ByteOrder.h"
#include "platform/ProgressTracker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kStars = 9110;

// The camera's reference positions, as its operators listed them.
constexpr double kReference[30][2] = {
    {346, 123}, {444, 113}, {468, 30},  {591, 150}, {606, 190}, {541, 323}, {541, 351}, {538, 391},
    {525, 422}, {344, 421}, {120, 194}, {82, 214},  {74, 130},  {50, 161},  {71, 87},   {73, 51},
    {594, 436}, {529, 234}, {200, 322}, {102, 331}, {242, 39},  {242, 14},  {106, 386}, {528, 74},
    {323, 380}, {346, 123}, {346, 123}, {17, 326},  {565, 224}, {571, 195}};

// The sky of the tests: 60"/px turned by 10 degrees, tangent point
// (150°, +32°) at pixel (cx, cy): x = cx + (cos ξ + sin η) / s,
// y = cy + (-sin ξ + cos η) / s.
constexpr double kScale = 60, kTurn = 10 * astro::Rad, kRa0 = 150, kDec0 = 32;

struct Sky {
    double cx, cy;
    void ToStandard(double x, double y, double& xi, double& eta) const
    {
        const double dx = x - cx, dy = y - cy;
        xi = kScale * (std::cos(kTurn) * dx - std::sin(kTurn) * dy);
        eta = kScale * (std::sin(kTurn) * dx + std::cos(kTurn) * dy);
    }
    void ToPixel(double xi, double eta, double& x, double& y) const
    {
        x = cx + (std::cos(kTurn) * xi + std::sin(kTurn) * eta) / kScale;
        y = cy + (-std::sin(kTurn) * xi + std::cos(kTurn) * eta) / kScale;
    }
    // RA, Dec [deg] of standard coordinates [arcsec] about (ra0, dec0).
    static void StandardToSky(double xi, double eta, double& ra, double& dec, double ra0 = kRa0, double dec0 = kDec0)
    {
        xi /= astro::Arcs, eta /= astro::Arcs;
        const double d = std::cos(dec0 * astro::Rad) - eta * std::sin(dec0 * astro::Rad);
        ra = ra0 + std::atan2(xi, d) / astro::Rad;
        dec = std::atan2(std::sin(dec0 * astro::Rad) + eta * std::cos(dec0 * astro::Rad), std::hypot(xi, d)) /
              astro::Rad;
    }
    // RA, Dec [deg] of a pixel.
    void ToSky(double x, double y, double& ra, double& dec) const
    {
        double xi = 0, eta = 0;
        ToStandard(x, y, xi, eta);
        StandardToSky(xi, eta, ra, dec);
    }
    // The inverse, about the true tangent point.
    void FromSky(double ra, double dec, double& x, double& y) const
    {
        const double dra = (ra - kRa0) * astro::Rad, d0 = kDec0 * astro::Rad, d = dec * astro::Rad;
        const double q = std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(dra);
        const double xi = std::cos(d) * std::sin(dra) / q * astro::Arcs;
        const double eta = (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(dra)) / q * astro::Arcs;
        ToPixel(xi, eta, x, y);
    }
};

// Σ c[k] u^i v^j over the terms 1, u, v, u², uv, v², ...
double Polynomial(const std::array<double, 21>& c, double u, double v)
{
    double sum = 0;
    int k = 0;
    for (int degree = 0; degree <= 5; ++degree)
        for (int j = 0; j <= degree; ++j)
            sum += c[k++] * std::pow(u, degree - j) * std::pow(v, j);
    return sum;
}

std::string LittleEndian(const std::vector<double>& values)
{
    std::string out;
    for (double v : values) {
        char b[8];
        platform::WriteLE(b, v);
        out.append(b, 8);
    }
    return out;
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One star of the tables: row, RA [deg], Dec [deg], magnitude, fourth value.
struct TableStar {
    int row;
    double ra, dec, magnitude, fourth;
};

struct ZenithStars : ::testing::Test {
    fs::path dir, oldCwd;
    std::string oldRegistry;
    bool hadRegistry = false, saved = false;
    // The tables: every other row far south and faint.
    std::vector<double> bsc = std::vector<double>(4 * kStars), bsch = std::vector<double>(4 * kStars);

    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orvela-zenstars-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "d" / "zencam");
        fs::create_directories(dir / "cwd");
        // Table tests set up again inside a test: the first saving holds.
        if (!saved) {
            saved = true;
            oldCwd = fs::current_path();
            if (const char* old = std::getenv("ORVELA_REGISTRY")) {
                hadRegistry = true;
                oldRegistry = old;
            }
        }
        fs::current_path(dir / "cwd");
        const std::string ini = (dir / "registry.ini").string();
        std::ofstream(ini) << "[Drives]\nD=" << (dir / "d").string() << "\n";
        ::setenv("ORVELA_REGISTRY", ini.c_str(), 1);
        bsc.assign(4 * kStars, 0);
        bsch.assign(4 * kStars, 0);
        for (int j = 0; j < kStars; ++j)
            Put({j, 0, -80, 9, 0});
    }
    void TearDown() override
    {
        fs::current_path(oldCwd);
        if (hadRegistry)
            ::setenv("ORVELA_REGISTRY", oldRegistry.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
        fs::remove_all(dir);
    }
    void Put(const TableStar& s)
    {
        bsc[s.row] = s.ra / 15;
        bsc[kStars + s.row] = s.dec;
        bsch[s.row] = s.ra;
        bsch[kStars + s.row] = s.dec;
        bsch[2 * kStars + s.row] = s.magnitude;
        bsch[3 * kStars + s.row] = s.fourth;
    }
    // A star of the table at pixel (x, y) of sky.
    void PutAt(const Sky& sky, int row, double x, double y, double magnitude, double fourth = 0)
    {
        double ra = 0, dec = 0;
        sky.ToSky(x, y, ra, dec);
        Put({row, ra, dec, magnitude, fourth});
    }
    void WriteTables()
    {
        std::ofstream(dir / "d" / "zencam" / "bsc.bin", std::ios::binary) << LittleEndian(bsc);
        std::ofstream(dir / "d" / "zencam" / "bsch.bin", std::ios::binary) << LittleEndian(bsch);
    }
};

// The calibration's frame: 640 × 480, the 30 reference stars of the table
// (rows 1000 + i, magnitude 5) measured at their positions, and five bright
// table stars about it.
struct Calibration : ZenithStars {
    Sky sky{320, 240};
    std::array<int, 30> rows{};
    void SetUp() override
    {
        ZenithStars::SetUp();
        for (int i = 0; i < 30; ++i) {
            rows[i] = 1000 + i;
            PutAt(sky, rows[i], kReference[i][0], kReference[i][1], 5);
        }
        PutAt(sky, 2000, 400, 300, 3.2);              // marked
        PutAt(sky, 2001, 100, 100, 4.5);              // too faint
        Put({2002, kRa0, 29.5, 3.5, 0});              // south of +30°, inside the frame
        PutAt(sky, 2003, 320 + 460, 240, 3.0);        // beyond 450 px
        PutAt(sky, 2004, 320 - 445, 240, 3.0);        // within 450 px, outside the frame
        WriteTables();
    }
    void MakeFrame(CImageFrame& f, int measured = 30)
    {
        synthetic::Fill(f, 16, 480, 640, [](int, int) { return 0.0; });
        for (int i = 0; i < measured; ++i)
            f.AddMeasuredObject(kReference[i][0], kReference[i][1], 1, 1, 1, 1, 1, 1, -1, 0, 0);
        f.m_dExposureMjd = 60000.8;
    }
};

} // namespace

TEST_F(Calibration, ReferenceStarsMarkedAtTheirFixedPositions)
{
    CImageFrame f;
    f.MarkZenithReferenceStars();
    ASSERT_EQ(f.m_nMarkedObjects, 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(f.m_MarkedObjects.x[i], kReference[i][0]) << i;
        EXPECT_EQ(f.m_MarkedObjects.y[i], kReference[i][1]) << i;
        EXPECT_EQ(f.m_MarkedObjects.radius[i], i == 27 ? 2 : 5) << i;
        EXPECT_EQ(f.m_MarkedObjects.catalogIndex[i], -1) << i;
    }
}

TEST_F(Calibration, FitsTheCameraModelAndMarksTheBrightStars)
{
    CImageFrame f;
    MakeFrame(f);
    const double longitude = 2.5;
    ASSERT_EQ(f.CalibrateZenithCamera(rows, longitude), ZenithStatus::Done);

    const std::string bytes = ReadAll(dir / "d" / "zencam" / "clbr.bin");
    ASSERT_EQ(bytes.size(), 688u);
    std::vector<double> v(86);
    for (int i = 0; i < 86; ++i)
        v[i] = platform::ReadLE<double>(bytes.data() + 8 * i);
    // The frame centre is the true tangent point; its hour angle is the
    // sidereal time of the exposure minus 10 h.
    const double lst = astro::LocalSiderealTimeJd(60000.8 + 2400000.5, longitude);
    EXPECT_NEAR(v[0], std::remainder(lst - 10, 24), 1e-9);
    EXPECT_NEAR(v[1], kDec0, 1e-9);
    std::array<double, 21> x{}, y{}, xi{}, eta{};
    for (int k = 0; k < 21; ++k)
        x[k] = v[2 + k], y[k] = v[23 + k], xi[k] = v[44 + k], eta[k] = v[65 + k];
    // Both directions over the frame and a little beyond it.
    for (double px = -20; px <= 660; px += 85)
        for (double py = -20; py <= 500; py += 65) {
            double s = 0, e = 0;
            sky.ToStandard(px, py, s, e);
            EXPECT_NEAR(Polynomial(x, s, e), px, 1e-4) << px << "," << py;
            EXPECT_NEAR(Polynomial(y, s, e), py, 1e-4) << px << "," << py;
            EXPECT_NEAR(Polynomial(xi, px, py), s, 1e-3) << px << "," << py;
            EXPECT_NEAR(Polynomial(eta, px, py), e, 1e-3) << px << "," << py;
        }

    // Rows 2000 and 2004: bright, north of +30° and within 450 px.
    ASSERT_EQ(f.m_nMarkedObjects, 2);
    ASSERT_EQ(f.m_nObjectLabels, 2);
    const double want[2][2] = {{400, 300}, {-125, 240}};
    const char* labels[2] = {"2000 3.2", "2004 3.0"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(f.m_MarkedObjects.x[i], want[i][0], 1e-4) << i;
        EXPECT_NEAR(f.m_MarkedObjects.y[i], want[i][1], 1e-4) << i;
        EXPECT_EQ(f.m_MarkedObjects.radius[i], 3) << i;
        EXPECT_STREQ(f.m_ObjectLabels.name[i].data(), labels[i]) << i;
        EXPECT_NEAR(f.m_ObjectLabels.x[i], want[i][0], 1) << i;
    }
}

TEST_F(Calibration, RefusedBeforeAnythingChanges)
{
    struct Case {
        const char* what;
        std::function<void(Calibration&, CImageFrame&)> prepare;
        ZenithStatus status;
    };
    const Case cases[] = {
        {"29 measured objects", [](Calibration&, CImageFrame& f) { f.m_nMeasuredObjects = 29; },
         ZenithStatus::TooFewStars},
        {"table row beyond the tables", [](Calibration& t, CImageFrame&) { t.rows[7] = kStars; },
         ZenithStatus::TooFewStars},
        {"negative table row", [](Calibration& t, CImageFrame&) { t.rows[0] = -1; }, ZenithStatus::TooFewStars},
        {"measured position not a number",
         [](Calibration&, CImageFrame& f) { f.m_MeasuredObjects.y[4] = std::nan(""); }, ZenithStatus::TooFewStars},
        {"reference star behind the sky", [](Calibration& t, CImageFrame&) { t.rows[12] = 1; },
         ZenithStatus::TooFewStars},
        {"all at one position", [](Calibration&, CImageFrame& f) {
             for (int i = 0; i < 30; ++i)
                 f.m_MeasuredObjects.x[i] = 346, f.m_MeasuredObjects.y[i] = 123;
         }, ZenithStatus::TooFewStars},
        {"no exposure time", [](Calibration&, CImageFrame& f) { f.m_dExposureMjd = 0; }, ZenithStatus::NoExposureTime},
        {"short star table", [](Calibration& t, CImageFrame&) {
             t.bsch.pop_back();
             t.WriteTables();
         }, ZenithStatus::NoStarTables},
        {"folder gone after the tables were read", [](Calibration& t, CImageFrame& f) {
             ASSERT_TRUE(f.LoadZenithStarTables());
             fs::remove_all(t.dir / "d" / "zencam");
         }, ZenithStatus::NotWritten},
    };
    for (const Case& c : cases) {
        SetUp();
        CImageFrame f;
        MakeFrame(f);
        c.prepare(*this, f);
        EXPECT_EQ(f.CalibrateZenithCamera(rows, 2.5), c.status) << c.what;
        EXPECT_EQ(f.m_nMarkedObjects, 0) << c.what;
        EXPECT_EQ(f.m_nObjectLabels, 0) << c.what;
        EXPECT_FALSE(fs::exists(dir / "d" / "zencam" / "clbr.bin")) << c.what;
        TearDown();
    }
}

TEST_F(Calibration, EarlierMarkingFitsOrderThreeFromTheHourTable)
{
    CImageFrame f;
    MakeFrame(f);
    f.m_dExposureMjd = 0; // the earlier form needs no time
    ASSERT_EQ(f.MarkZenithBrightStars(rows), ZenithStatus::Done);
    // Brighter than 4 and predicted inside the frame, whatever the Dec.
    double x2002 = 0, y2002 = 0;
    sky.FromSky(kRa0, 29.5, x2002, y2002);
    ASSERT_EQ(f.m_nMarkedObjects, 2);
    const double want[2][2] = {{400, 300}, {x2002, y2002}};
    const char* labels[2] = {"2000 3.2", "2002 3.5"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(f.m_MarkedObjects.x[i], want[i][0], 1e-4) << i;
        EXPECT_NEAR(f.m_MarkedObjects.y[i], want[i][1], 1e-4) << i;
        EXPECT_STREQ(f.m_ObjectLabels.name[i].data(), labels[i]) << i;
    }
    EXPECT_FALSE(fs::exists(dir / "d" / "zencam" / "clbr.bin"));

    CImageFrame g;
    MakeFrame(g, 12);
    EXPECT_EQ(g.MarkZenithBrightStars(rows), ZenithStatus::TooFewStars);
    EXPECT_EQ(g.m_nMarkedObjects, 0);
}

namespace {

// The match's frame: 1000 × 600 doubles on a sky of 1000 + 2x + 3y, so
// that the mean of the four pixels 6 px away is the sky under the star and
// a star's peak is its height exactly.
struct Match : ZenithStars {
    Sky sky{500, 300};
    static constexpr double kHourAngle = 0.5;
    ZenithCameraModel Model() const
    {
        ZenithCameraModel m;
        m.hourAngle = kHourAngle;
        m.dec = kDec0;
        m.x[0] = sky.cx, m.x[1] = std::cos(kTurn) / kScale, m.x[2] = std::sin(kTurn) / kScale;
        m.y[0] = sky.cy, m.y[1] = -std::sin(kTurn) / kScale, m.y[2] = std::cos(kTurn) / kScale;
        return m;
    }
    void MakeFrame(CImageFrame& f)
    {
        synthetic::Fill(f, -64, static_cast<int>(2 * sky.cy), static_cast<int>(2 * sky.cx),
                        [](int r, int c) { return 1000.0 + 2 * c + 3 * r; });
    }
    // A star of the table predicted at pixel (x, y) when the offsets
    // [arcsec] are added to its standard coordinates about the tangent point
    // moved by raShift [deg]; its image, of height (none for 0), at
    // (x + dx, y + dy).
    void Star(CImageFrame& f, int row, double x, double y, double magnitude, double fourth, double height,
              int dx = 0, int dy = 0, double offsetXi = 0, double offsetEta = 0, double raShift = 0)
    {
        double xi = 0, eta = 0, ra = 0, dec = 0;
        sky.ToStandard(x, y, xi, eta);
        Sky::StandardToSky(xi - offsetXi, eta - offsetEta, ra, dec, kRa0 + raShift);
        Put({row, ra, dec, magnitude, fourth});
        if (height != 0)
            f.m_ppDoubleRows[static_cast<int>(y) + dy][static_cast<int>(x) + dx] += height;
    }
};

} // namespace

TEST_F(Match, MeanPeakOfTheBrightStarsInReach)
{
    CImageFrame f;
    MakeFrame(f);
    Star(f, 10, 600, 450, 3.0, 0.7, 500);
    Star(f, 11, 300, 420, 3.4, 0.1, 300, 2, -1); // 2 px right, 1 px up of its prediction
    Star(f, 12, 880, 300, 2.0, 0.2, 200);        // 380 px from the centre
    Star(f, 13, 450, 450, 3.6, 0, 900);          // too faint
    Star(f, 14, 900, 300, 2.0, 0, 900);          // 400 px from the centre
    Star(f, 15, 520, 591, 2.0, 0, 900);          // in the margin
    Star(f, 16, 530, 590, 2.0, 0, 50);           // just inside it
    Put({17, kRa0, 29.9, 1.0, 0});               // south of +30°, inside the frame
    double x17 = 0, y17 = 0;
    sky.FromSky(kRa0, 29.9, x17, y17);
    f.m_ppDoubleRows[static_cast<int>(std::lround(y17))][static_cast<int>(std::lround(x17))] += 900;
    WriteTables();
    ASSERT_TRUE(f.LoadZenithStarTables());

    const double lst = kRa0 / 15 + kHourAngle;
    std::vector<ZenithStarPeak> peaks;
    EXPECT_NEAR(f.MatchZenithBrightStars(Model(), lst, 0, 0, true, &peaks), (500 + 300 + 200 + 50) / 4.0, 1e-9);
    ASSERT_EQ(peaks.size(), 4u);
    const double want[4][3] = {{500, 3.0, 0.7}, {300, 3.4, 0.1}, {200, 2.0, 0.2}, {50, 2.0, 0}};
    const double at[4][2] = {{600, 450}, {300, 420}, {880, 300}, {530, 590}};
    ASSERT_EQ(f.m_nMarkedObjects, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(peaks[i].peak, want[i][0], 1e-9) << i;
        EXPECT_EQ(peaks[i].magnitude, want[i][1]) << i;
        EXPECT_EQ(peaks[i].fourth, want[i][2]) << i;
        EXPECT_NEAR(f.m_MarkedObjects.x[i], at[i][0], 1e-6) << i;
        EXPECT_NEAR(f.m_MarkedObjects.y[i], at[i][1], 1e-6) << i;
        EXPECT_EQ(f.m_MarkedObjects.radius[i], 3) << i;
    }

    // The offsets move every prediction: 12 px south no star is in its box.
    EXPECT_NEAR(f.MatchZenithBrightStars(Model(), lst, 0, -12 * kScale, false, nullptr), 0, 1e-9);
    CImageFrame empty;
    empty.m_zenithStarTables = f.m_zenithStarTables;
    EXPECT_EQ(empty.MatchZenithBrightStars(Model(), lst, 0, 0, true, nullptr), 0);
    // Columns set by hand to different lengths: only rows all of them hold.
    CImageFrame uneven;
    MakeFrame(uneven);
    uneven.m_ppDoubleRows[450][600] += 500;
    uneven.m_zenithStarTables = f.m_zenithStarTables;
    uneven.m_zenithStarTables[7].resize(11);
    EXPECT_NEAR(uneven.MatchZenithBrightStars(Model(), lst, 0, 0, false, nullptr), 500, 1e-9);
}

namespace {

// A 1000 × 1000 frame whose stars stay in reach over the whole search.
// Offsets of 10 px and times of 60 s (about 12.7 px at +32°); the stars
// stand at 2 time steps, -3 and +1 offset steps from the exposure's
// prediction.
struct Transparency : Match {
    static constexpr double kLongitude = 1.25, kMjd = 60123.9, kOffsetStep = 10 * kScale, kTimeStep = 60;
    std::unique_ptr<CImageFrame> f;
    void SetUp() override
    {
        Match::SetUp();
        sky = Sky{500, 500};
        f = std::make_unique<CImageFrame>();
        MakeFrame(*f);
        f->m_dExposureMjd = kMjd;
        // -2.5 lg peak = -8 + (magnitude - 0.38394800721193 × fourth).
        const double mags[5][2] = {{3.0, 0}, {2.0, 0}, {3.2, 1}, {1.5, 2}, {3.3, 0}};
        const double at[5][2] = {{520, 505}, {433, 561}, {611, 477}, {480, 392}, {547, 450}};
        for (int i = 0; i < 5; ++i) {
            const double first = mags[i][0] - 0.38394800721193 * mags[i][1];
            // The fifth star has no image: nothing to measure.
            const double height = i == 4 ? 0 : std::pow(10, -0.4 * (-8 + first));
            Star(*f, 100 + i, at[i][0], at[i][1], mags[i][0], mags[i][1], height, 0, 0, -3 * kOffsetStep,
                 1 * kOffsetStep, 2 * kTimeStep / 3600 * 15);
        }
        WriteTables();
        const double lst = astro::LocalSiderealTimeJd(kMjd + 2400000.5, kLongitude);
        ZenithCameraModel m = Model();
        // The exposure's tangent point is the sky's tangent point.
        m.hourAngle = lst - kRa0 / 15;
        std::vector<double> v = {m.hourAngle, m.dec};
        for (const auto* terms : {&m.x, &m.y, &m.xi, &m.eta})
            v.insert(v.end(), terms->begin(), terms->end());
        std::ofstream(dir / "d" / "zencam" / "clbr2.bin", std::ios::binary) << LittleEndian(v);
    }
};

} // namespace

TEST_F(Transparency, FindsTheBestPointingAndFitsTheMagnitudes)
{
    double zeroPoint = 0, slope = 0;
    ASSERT_EQ(f->MeasureZenithTransparency(kLongitude, kOffsetStep, kTimeStep, zeroPoint, slope), ZenithStatus::Done);
    EXPECT_NEAR(zeroPoint, -8, 1e-9);
    EXPECT_NEAR(slope, 1, 1e-9);
    EXPECT_EQ(ReadAll(dir / "cwd" / "pf.res"), "    3.00000   -5.00000    0.00000\r\n"
                                               "    2.00000   -6.00000    0.00000\r\n"
                                               "    2.81605   -5.18395    1.00000\r\n"
                                               "    0.73210   -7.26790    2.00000\r\n");
    EXPECT_EQ(f->m_nMarkedObjects, 0);
}

TEST_F(Transparency, StoppedOrMissingInputLeavesNoResult)
{
    struct Case {
        const char* what;
        std::function<void(Transparency&)> prepare;
        ZenithStatus status;
        bool file;
    };
    const Case cases[] = {
        {"stopped", [](Transparency&) {}, ZenithStatus::Stopped, false},
        {"model missing", [](Transparency& t) { fs::remove(t.dir / "d" / "zencam" / "clbr2.bin"); },
         ZenithStatus::NoModel, false},
        {"model short", [](Transparency& t) { fs::resize_file(t.dir / "d" / "zencam" / "clbr2.bin", 687); },
         ZenithStatus::NoModel, false},
        {"no pixels", [](Transparency& t) {
             t.f = std::make_unique<CImageFrame>();
             t.f->m_dExposureMjd = kMjd;
         }, ZenithStatus::NoPixels, false},
        {"no exposure time", [](Transparency& t) { t.f->m_dExposureMjd = 0; }, ZenithStatus::NoExposureTime, false},
        {"one star with an image", [](Transparency& t) {
             for (int i = 1; i < 4; ++i)
                 t.Put({100 + i, 0, -80, 9, 0});
             t.WriteTables();
         }, ZenithStatus::TooFewStars, true},
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare(*this);
        platform::ScriptedProgressFace face;
        if (c.status == ZenithStatus::Stopped)
            face.AbortAtStep(3);
        double zeroPoint = 7, slope = 7;
        EXPECT_EQ(f->MeasureZenithTransparency(kLongitude, kOffsetStep, kTimeStep, zeroPoint, slope), c.status)
            << c.what;
        EXPECT_EQ(zeroPoint, 7) << c.what;
        EXPECT_EQ(slope, 7) << c.what;
        EXPECT_EQ(fs::exists(dir / "cwd" / "pf.res"), c.file) << c.what;
        TearDown();
    }
}

TEST(ZenithPolynomial, IntegerPowerAndTermOrder)
{
    const struct {
        double x;
        int n;
        double want;
    } powers[] = {{2, 10, 1024}, {-3, 3, -27}, {0.5, 1, 0.5}, {7, 0, 1}, {7, -2, 1}, {0, 0, 1}};
    for (const auto& p : powers)
        EXPECT_EQ(CImageFrame::IntegerPower(p.x, p.n), p.want) << p.x << "^" << p.n;

    // Term k alone at u = 2, v = 3: 1, u, v, u², uv, v², u³ ... v⁵.
    const double want[21] = {1, 2, 3, 4, 6, 9, 8, 12, 18, 27, 16, 24, 36, 54, 81, 32, 48, 72, 108, 162, 243};
    for (int k = 0; k < 21; ++k) {
        double c[21] = {};
        c[k] = 1;
        EXPECT_EQ(EvaluateZenithPolynomial(c, 21, 2, 3), want[k]) << k;
    }
    double c[21];
    std::fill(std::begin(c), std::end(c), 1.0);
    EXPECT_EQ(EvaluateZenithPolynomial(c, 10, 2, 3), 1 + 2 + 3 + 4 + 6 + 9 + 8 + 12 + 18 + 27);
}
