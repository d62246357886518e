// The results step of a field identification, driven directly: an
// identifier whose trials are set by hand (plate constants, catalogue
// columns, standard coordinates), then CompleteIdentification, and the
// frame, the settings, the report and the answer files it leaves. Also the
// inverse tangent projection and the known minor planets.
#include "astro/AstroConstants.h"
#include "catalog/FieldIdentifier.h"
#include "catalog/RemoteAnswer.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "frame/io/FitsWriting.h"
#include "platform/ByteOrder.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using catalog::CFieldIdentifier;
namespace fs = std::filesystem;

using testing_support::Slurp;

namespace {

struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& tag)
    {
        path = fs::temp_directory_path() / ("orvela-idresults-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
};

// A DataFolder of its own and a drive map whose H: is a folder of its own.
struct Workspace {
    TempFolder data{"data"}, drive{"drive"};
    std::string oldData = platform::DataFolder();
    std::string oldRegistry;
    bool hadRegistry = false;
    Workspace()
    {
        platform::SetDataFolder(data.path.string());
        if (const char* r = std::getenv("ORVELA_REGISTRY")) {
            hadRegistry = true;
            oldRegistry = r;
        }
        const fs::path ini = data.path / "registry.ini";
        std::ofstream(ini) << "[Drives]\nH=" << drive.path.string() << "\n";
        ::setenv("ORVELA_REGISTRY", ini.c_str(), 1);
    }
    ~Workspace()
    {
        platform::SetDataFolder(oldData);
        if (hadRegistry)
            ::setenv("ORVELA_REGISTRY", oldRegistry.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
    }
};

// A unit vector towards (ra [rad], dec [rad]).
struct Vec {
    double x, y, z;
};
Vec Towards(double ra, double dec)
{
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// The sky position of (xi, eta) [arcsec] about (ra0 [h], dec0 [deg]) built
// from the tangent plane's own vectors: centre + xi east + eta north.
void SkyOfTangentPoint(double xi, double eta, double ra0, double dec0, double& ra, double& dec)
{
    const double a = ra0 * 15 * astro::Rad, d = dec0 * astro::Rad;
    const double u = xi / astro::Arcs206265, v = eta / astro::Arcs206265;
    const Vec c = Towards(a, d);
    const Vec east{-std::sin(a), std::cos(a), 0};
    const Vec north{-std::sin(d) * std::cos(a), -std::sin(d) * std::sin(a), std::cos(d)};
    const Vec p{c.x + u * east.x + v * north.x, c.y + u * east.y + v * north.y, c.z + u * east.z + v * north.z};
    ra = std::atan2(p.y, p.x) / astro::Rad / 15;
    dec = std::atan2(p.z, std::hypot(p.x, p.y)) / astro::Rad;
}

// Difference of two RAs [h] brought into -12 .. 12.
double RaDifference(double a, double b)
{
    return std::remainder(a - b, 24.0);
}

// An identifier whose trials identified the field with the given constants:
// x = c0 + c1 xi + c2 eta, y = d0 + d1 xi + d2 eta, and the forward
// constants inverted from them. Stars are added by their pixel position.
struct Identified {
    CImageFrame frame;
    CProperties settings;
    std::unique_ptr<CFieldIdentifier> id;

    Identified(int cols, int rows, double scale = 2.0)
    {
        frame.m_nCols = cols;
        frame.m_nRows = rows;
        settings.m_bNewScale = 0;
        settings.m_bWriteWcs = 0;
        settings.m_nAperture = 3;
        id = std::make_unique<CFieldIdentifier>(&frame, &settings);
        auto& t = id->m_trial;
        t.identified = true;
        t.identifiedCount = 7;
        t.centreRa = 10.0;
        t.centreDec = 30.0;
        // x = cols / 2 + xi / scale, y = rows / 2 + eta / scale.
        t.c[0] = cols / 2.0, t.c[1] = 1 / scale, t.c[2] = 0;
        t.d[0] = rows / 2.0, t.d[1] = 0, t.d[2] = 1 / scale;
        t.a[0] = -cols / 2.0 * scale, t.a[1] = scale, t.a[2] = 0;
        t.b[0] = -rows / 2.0 * scale, t.b[1] = 0, t.b[2] = scale;
        t.mx = t.my = scale;
        t.gamma = 0;
        id->m_nImageStars = 30;
    }
    // A catalogue star predicted at (x, y), at the sky position (ra, dec).
    void AddStar(double x, double y, double ra = 10.0, double dec = 30.0)
    {
        const auto& t = id->m_trial;
        id->m_pXi.push_back((x - t.c[0]) / t.c[1]);
        id->m_pEta.push_back((y - t.d[0]) / t.d[2]);
        auto& c = id->m_catalog;
        for (auto* col : {&c.PmRa, &c.PmDec, &c.Mag1, &c.Mag2, &c.ErrRa, &c.ErrDec, &c.ErrPmRa, &c.ErrPmDec})
            col->push_back(static_cast<double>(c.Ra.size()));
        c.Ra.push_back(ra);
        c.Dec.push_back(dec);
        id->m_trial.catalogStars = static_cast<int>(c.Ra.size());
    }
    int Complete(bool quiet = true) { return id->CompleteIdentification(3, quiet, nullptr); }
};

// One record of mpfmpc.bin.
std::string Record(double mjd, double ra, double dec, double motion, double pa, const std::string& name)
{
    std::string r;
    for (double v : {mjd, ra, dec, motion, pa})
        platform::AppendLE(r, v);
    std::string n = name.substr(0, 34);
    n.resize(34, '\0');
    return r + n;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

const char kNotIdentifiedCp1251[] = "\xC7\xE2\xE5\xE7\xE4\xED\xEE\xE5 \xEF\xEE\xEB\xE5 \xED\xE5 "
                                    "\xEE\xF2\xEE\xE6\xE4\xE5\xF1\xF2\xE2\xEB\xE5\xED\xEE.";

} // namespace

TEST(FieldIdentificationResults, StandardToEquatorialMatchesTheTangentPlaneAlsoAcrossThePole)
{
    struct Case {
        double xi, eta, ra0, dec0;
    } cases[] = {
        {0, 0, 10, 30},
        {1200, -800, 10, 30},
        {-3600, 3600, 23.99, -45},    // west of a centre just below 24 h: RA above 24 h is kept below
        {3600, 0, 0.01, 10},           // east of 0 h
        {0, 3600, 6, 89.5},            // 1 degree north of a centre half a degree from the pole: across it
        {2000, 3000, 18, 89.8},        // across the pole, off the meridian
        {-5000, -2500, 3, -89.6},      // the south pole
        {7200, 0, 12, 89.0},           // more than 90 degrees in RA from the centre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.xi << " " << c.eta << " about " << c.ra0 << " " << c.dec0);
        double ra, dec, wantRa, wantDec;
        CFieldIdentifier::StandardToEquatorial(c.xi, c.eta, c.ra0, c.dec0, ra, dec);
        SkyOfTangentPoint(c.xi, c.eta, c.ra0, c.dec0, wantRa, wantDec);
        EXPECT_NEAR(dec, wantDec, 1e-9);
        EXPECT_NEAR(RaDifference(ra, wantRa) * 15 * std::cos(wantDec * astro::Rad), 0, 1e-9);
        // Not brought into 0 .. 24 h: within 12 h of the centre.
        EXPECT_LE(std::fabs(ra - c.ra0), 12.0);
    }
}

TEST(FieldIdentificationResults, PolarFieldBoundsComeFromTheRightHemisphere)
{
    Workspace w;
    // 2 "/px, 3600 x 3600 px: two degrees about Dec 89.5, so the corners on
    // the far side of the pole lie more than 90 degrees in RA away.
    Identified s(3600, 3600, 2.0);
    s.id->m_trial.centreRa = 6.0;
    s.id->m_trial.centreDec = 89.5;
    s.AddStar(1800, 1800, 6.0, 89.5);
    ASSERT_EQ(s.Complete(), 1);
    const CImageFrame& f = s.frame;
    double lowest = 1e300;
    for (double x : {0.0, 3600.0})
        for (double y : {0.0, 3600.0}) {
            const double xi = (x - 1800) * 2, eta = (y - 1800) * 2;
            double ra, dec;
            SkyOfTangentPoint(xi, eta, 6.0, 89.5, ra, dec);
            lowest = std::min(lowest, dec);
            EXPECT_GE(dec, f.m_dDecMin - 1e-9);
            EXPECT_LE(dec, f.m_dDecMax + 1e-9);
        }
    EXPECT_NEAR(f.m_dDecMin, lowest, 1e-9);
    // The corners beyond the pole are 12 h away from the near ones.
    EXPECT_GT(f.m_dRaMax - f.m_dRaMin, 12.0);
}

TEST(FieldIdentificationResults, IdentifiedFieldGivesTheFrameItsPlateMarksPointingAndBounds)
{
    Workspace w;
    Identified s(201, 101);
    auto& t = s.id->m_trial;
    // A rotated inverse set; with these binary fractions the stars below
    // land exactly where the comments say.
    t.c[1] = 0.5, t.c[2] = 0.25, t.d[1] = 0.125, t.d[2] = 0.5;
    // The old marks and measured objects go.
    s.frame.AddMarkedObject(5, 5, 9);
    s.frame.AddMeasuredObject(5, 5, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    const double standard[8][2] = {
        {-172, -58},   // (0, 0): marked
        {200, 2},      // (201, 76.5): x = columns, not marked
        {-200, -2},    // (0, 24.5): marked
        {0, 101},      // (125.75, 101): y = rows, not marked
        {0, 100.5},    // (125.625, 100.75): marked
        {-1, -1},      // (99.75, 49.875): nearest to (100, 50)
        {0.5, 0.5},    // (100.875, 50.8125): nearer to (100.5, 50.5)
        {1e6, 1e6},    // far off
    };
    std::vector<int> want;
    for (int k = 0; k < 8; ++k) {
        const double xi = standard[k][0], eta = standard[k][1];
        s.id->m_pXi.push_back(xi);
        s.id->m_pEta.push_back(eta);
        auto& c = s.id->m_catalog;
        for (auto* col : {&c.PmRa, &c.PmDec, &c.Mag1, &c.Mag2, &c.ErrRa, &c.ErrDec, &c.ErrPmRa, &c.ErrPmDec})
            col->push_back(0);
        c.Ra.push_back(10 + k * 0.01);
        c.Dec.push_back(-0.5 - k * 0.1);
        const double x = t.c[1] * xi + t.c[2] * eta + t.c[0], y = t.d[1] * xi + t.d[2] * eta + t.d[0];
        if (x >= 0 && x < 201 && y >= 0 && y < 101)
            want.push_back(k);
    }
    ASSERT_EQ(want, (std::vector<int>{0, 2, 4, 5, 6}));
    t.catalogStars = 8;
    ASSERT_EQ(s.Complete(), 1);
    const CImageFrame& f = s.frame;
    EXPECT_EQ(s.id->m_bIdentified, 1);
    EXPECT_EQ(f.m_bPlateSolved, 1);
    EXPECT_EQ(f.m_bFieldIdentified, 1);
    EXPECT_EQ(f.m_nMeasuredObjects, 0);
    // Inverse set as x_xi, y_xi, x_eta, y_eta, x_0, y_0; forward set from a, b.
    EXPECT_EQ(f.m_inversePlate.x_xi, 0.5);
    EXPECT_EQ(f.m_inversePlate.y_xi, 0.125);
    EXPECT_EQ(f.m_inversePlate.x_eta, 0.25);
    EXPECT_EQ(f.m_inversePlate.y_eta, 0.5);
    EXPECT_EQ(f.m_inversePlate.x_0, 100.5);
    EXPECT_EQ(f.m_inversePlate.y_0, 50.5);
    EXPECT_EQ(f.m_plate.xi_x, 2.0);
    EXPECT_EQ(f.m_plate.xi_0, -201.0);
    EXPECT_EQ(f.m_plate.eta_y, 2.0);
    EXPECT_EQ(f.m_plate.eta_0, -101.0);
    // Marks for 0 <= x < columns and 0 <= y < rows, with their catalogue row.
    ASSERT_EQ(f.m_nMarkedObjects, static_cast<int>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::size_t k = static_cast<std::size_t>(want[i]);
        EXPECT_EQ(f.m_MarkedObjects.catalogIndex[i], want[i]);
        EXPECT_EQ(f.m_MarkedObjects.x[i], t.c[1] * standard[k][0] + t.c[2] * standard[k][1] + t.c[0]);
        EXPECT_EQ(f.m_MarkedObjects.y[i], t.d[1] * standard[k][0] + t.d[2] * standard[k][1] + t.d[0]);
        EXPECT_EQ(f.m_MarkedObjects.radius[i], 3);
    }
    // Pointing from the star nearest (100, 50), the halves in whole pixels:
    // star 5 (star 6 would be nearer to 100.5, 50.5). Its Dec of
    // -1 degree exactly is "-1 00"; the south flag is set.
    EXPECT_EQ(f.m_nRaHours, 10);
    EXPECT_EQ(f.m_nRaMinutes, 3);
    EXPECT_NEAR(f.m_dRaSeconds, 0, 1e-6);
    EXPECT_EQ(f.m_nDecDegrees, -1);
    EXPECT_EQ(f.m_nDecMinutes, 0);
    EXPECT_EQ(f.m_bDecNegative, 1);
    // The tangent point of both sets, and bounds from the four corners.
    EXPECT_EQ(f.m_dCentreRa, 10.0);
    EXPECT_EQ(f.m_dCentreDec, 30.0);
    double ra, dec, raMin = 1e300, raMax = -1e300, decMin = 1e300, decMax = -1e300;
    for (double xi : {-201.0, 201.0})
        for (double eta : {-101.0, 101.0}) {
            SkyOfTangentPoint(xi, eta, 10, 30, ra, dec);
            raMin = std::min(raMin, ra), raMax = std::max(raMax, ra);
            decMin = std::min(decMin, dec), decMax = std::max(decMax, dec);
        }
    EXPECT_NEAR(f.m_dRaMin, raMin, 1e-12);
    EXPECT_NEAR(f.m_dRaMax, raMax, 1e-12);
    EXPECT_NEAR(f.m_dDecMin, decMin, 1e-10);
    EXPECT_NEAR(f.m_dDecMax, decMax, 1e-10);
    // The frame centre and corners in the identifier, through the frame.
    f.PixelToSky(ra, dec, 100, 50);
    EXPECT_EQ(s.id->m_dImageCentreRa, ra);
    EXPECT_EQ(s.id->m_dImageCentreDec, dec);
    f.PixelToSky(ra, dec, 201, 0);
    EXPECT_EQ(s.id->m_dCornerRa[1], ra);
    EXPECT_EQ(s.id->m_dCornerDec[1], dec);
    f.PixelToSky(ra, dec, 0, 101);
    EXPECT_EQ(s.id->m_dCornerRa[2], ra);
    // The whole extract goes to the frame.
    ASSERT_EQ(f.m_CatalogStars.Ra.size(), 8u);
    EXPECT_DOUBLE_EQ(f.m_CatalogStars.Dec[7], -1.2);
    EXPECT_TRUE(s.id->m_catalog.Ra.empty());
    EXPECT_TRUE(s.id->m_pXi.empty());
}

TEST(FieldIdentificationResults, PointingSouthFlagFollowsTheDeclination)
{
    Workspace w;
    struct Case {
        double dec;
        int degrees, minutes;
        int negative;
    } cases[] = {{-0.5, 0, 30, 1}, {-0.0001, 0, 0, 1}, {0.5, 0, 30, 0}, {0, 0, 0, 0}, {-1.5, -1, 30, 1}, {12.25, 12, 15, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dec);
        Identified s(100, 100);
        s.frame.m_bDecNegative = c.negative ? 0 : 1; // the old value must not stay
        s.AddStar(50, 50, 3.5, c.dec);
        ASSERT_EQ(s.Complete(), 1);
        EXPECT_EQ(s.frame.m_nDecDegrees, c.degrees);
        EXPECT_EQ(s.frame.m_nDecMinutes, c.minutes);
        EXPECT_EQ(s.frame.m_bDecNegative, c.negative);
        EXPECT_EQ(s.frame.m_nRaHours, 3);
        EXPECT_EQ(s.frame.m_nRaMinutes, 30);
    }
}

TEST(FieldIdentificationResults, SyntheticFrameGetsCatalogueRowsWithinHalfAPixel)
{
    Workspace w;
    Identified s(100, 100);
    s.frame.m_bSynthetic = 1;
    // Measured objects at 0.4 px and 0.5 px from two stars, one far from all.
    s.frame.AddMeasuredObject(10.4, 10, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    s.frame.AddMeasuredObject(30, 30.5, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    s.frame.AddMeasuredObject(70, 70, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    const int identifiedBefore = s.frame.m_nIdentifiedObjects;
    const int unidentifiedBefore = s.frame.m_nUnidentifiedObjects;
    s.AddStar(10, 10);
    s.AddStar(30, 30);
    s.AddStar(150, 10); // off the frame: neither
    ASSERT_EQ(s.Complete(), 1);
    const CImageFrame& f = s.frame;
    EXPECT_EQ(f.m_nMeasuredObjects, 3);
    EXPECT_EQ(f.m_MeasuredObjects.catalogIndex[0], 0);
    EXPECT_EQ(f.m_MeasuredObjects.catalogIndex[1], -1);
    EXPECT_EQ(f.m_MeasuredObjects.catalogIndex[2], -1);
    EXPECT_EQ(f.m_nIdentifiedObjects, identifiedBefore + 1);
    EXPECT_EQ(f.m_nUnidentifiedObjects, unidentifiedBefore + 1);
    EXPECT_EQ(f.m_nMarkedObjects, 0);
}

TEST(FieldIdentificationResults, PredictionUndoesTheRadialTermOfTheIdentifyingTrial)
{
    Workspace w;
    for (int coefficient : {0, 10, -10}) {
        SCOPED_TRACE(coefficient);
        Identified s(2000, 2000);
        s.id->m_trial.trial = std::abs(coefficient);
        s.id->m_trial.radialCoefficient = coefficient;
        // A star seen at (1800, 1400), 894 px from the centre: the trial
        // moved it radially by 7 px and its constants predict that moved
        // position.
        double x = 1800, y = 1400;
        s.id->CorrectRadialDistortion(x, y, coefficient);
        s.AddStar(x, y);
        ASSERT_EQ(s.Complete(), 1);
        ASSERT_EQ(s.frame.m_nMarkedObjects, 1);
        // Back where the star is seen, to first order in the radial term
        // (3 k^2 r^5 / 1e18, 0.17 px here); moved the trial's way again it
        // would be 14 px off.
        EXPECT_NEAR(s.frame.m_MarkedObjects.x[0], 1800, 0.2);
        EXPECT_NEAR(s.frame.m_MarkedObjects.y[0], 1400, 0.2);
    }
}

TEST(FieldIdentificationResults, SettingsTakeTheScaleOnlyAfterAScaleSearch)
{
    Workspace w;
    struct Case {
        int newScale;
        double mx, theta, pixelSize;
        double scaleX, thetaSetting, focal;
    } cases[] = {
        {1, 1.234567891, -12.3456, 0.009, 1.23456, -12.34,
         std::trunc(0.009 * astro::Arcs206265 / 1.23456 * 1000) / 1000},
        {1, 0.0004, 5.004, 0.009, 0.0004, 5.0, 777.0}, // too small a scale: the focal length stays
        {1, 2.0000049, 0.004, 0.0135, 2.0, 0.0, std::trunc(0.0135 * astro::Arcs206265 / 2.0 * 1000) / 1000},
        {0, 1.234567891, -12.3456, 0.009, 9.99, 1.5, 777.0}, // no search: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mx);
        Identified s(100, 100);
        s.settings.m_bNewScale = c.newScale;
        s.settings.m_dScaleX = s.settings.m_dScaleY = 9.99;
        s.settings.m_dTheta = 1.5;
        s.settings.m_dFocalLength = 777.0;
        s.settings.m_dPixelSizeX = c.pixelSize;
        auto& t = s.id->m_trial;
        // Forward constants with that scale along both axes, rotated by theta.
        const double th = c.theta * astro::Rad;
        t.a[1] = c.mx * std::cos(th), t.b[1] = -c.mx * std::sin(th);
        t.a[2] = c.mx * std::sin(th), t.b[2] = c.mx * std::cos(th);
        t.mx = t.my = c.mx;
        s.AddStar(50, 50);
        ASSERT_EQ(s.Complete(), 1);
        EXPECT_EQ(s.settings.m_bNewScale, 0);
        EXPECT_DOUBLE_EQ(s.settings.m_dScaleX, c.scaleX);
        EXPECT_DOUBLE_EQ(s.settings.m_dScaleY, c.scaleX);
        EXPECT_DOUBLE_EQ(s.settings.m_dTheta, c.thetaSetting);
        EXPECT_DOUBLE_EQ(s.settings.m_dFocalLength, c.focal);
    }
}

TEST(FieldIdentificationResults, ReportsInAMessageBox)
{
    Workspace w;
    {
        Identified s(100, 100);
        s.AddStar(50, 50);
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "Поле отождествлено по 7 звездам,\r\nиз 30 возможных.\r\n"
                                                            "Mx=   2.00000 My=   2.00000\r\nGamma= 0.000 deg.\r\n"
                                                            "Theta= 0.000 deg.\r\n\r\nЦентр               =");
        platform::ScopedPrompter use(prompter);
        ASSERT_EQ(s.Complete(false), 1);
        ASSERT_TRUE(prompter.Done()) << prompter.Report();
        const std::string& text = prompter.Asked()[0].text;
        EXPECT_EQ(prompter.Asked()[0].icon, platform::MessageIcon::Information);
        const std::size_t left = text.find("\r\nЛевый верхний=");
        const std::size_t right = text.find("\r\nПравый нижний=");
        ASSERT_NE(left, std::string::npos);
        ASSERT_NE(right, std::string::npos);
        EXPECT_LT(left, right);
        // No answer file without quiet mode.
        EXPECT_FALSE(fs::exists(w.data.path / "ans.ini"));
    }
    {
        // Not identified: the message, and the frame keeps its plate and
        // marks; only the catalogue columns are replaced.
        Identified s(100, 100);
        s.id->m_trial.identified = false;
        s.frame.AddMarkedObject(5, 6, 7);
        s.frame.m_bPlateSolved = 1;
        s.frame.m_plate.xi_x = 42;
        s.AddStar(50, 50);
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "Звездное поле не отождествлено.");
        platform::ScopedPrompter use(prompter);
        ASSERT_EQ(s.Complete(false), 1);
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        // The refusal names the scale it assumed and the usual cause.
        ASSERT_EQ(prompter.Asked().size(), 1u);
        EXPECT_NE(prompter.Asked()[0].text.find("\"/px"), std::string::npos) << prompter.Asked()[0].text;
        EXPECT_NE(prompter.Asked()[0].text.find("неверный масштаб"), std::string::npos) << prompter.Asked()[0].text;
        EXPECT_EQ(s.id->m_bIdentified, 0);
        EXPECT_EQ(s.frame.m_nMarkedObjects, 1);
        EXPECT_EQ(s.frame.m_plate.xi_x, 42);
        EXPECT_EQ(s.frame.m_CatalogStars.Ra.size(), 1u);
    }
}

TEST(FieldIdentificationResults, QuietModeWritesTheAnswerFiles)
{
    Workspace w;
    const fs::path success = w.drive.path / "CmnFls" / "ans.ini";
    const fs::path failure = w.data.path / "ans.ini";
    platform::ScriptedPrompter prompter; // nothing may be shown but the file error
    platform::ScopedPrompter use(prompter);
    {
        // The success answer's folder does not exist: nothing is written,
        // and the requester must not be told of an answer.
        prompter.AnswerMessage(platform::MessageAnswer::Ok, success.string() + ": ");
        Identified s(100, 100);
        s.AddStar(50, 50);
        ASSERT_EQ(s.Complete(), 1);
        EXPECT_FALSE(fs::exists(success));
        EXPECT_EQ(s.id->m_bAnswerNotWritten, 1);
    }
    fs::create_directories(success.parent_path());
    {
        // Not identified: the DataFolder answer, code page 1251, no line end.
        Identified s(100, 100);
        s.id->m_trial.identified = false;
        s.AddStar(50, 50);
        ASSERT_EQ(s.Complete(), 1);
        EXPECT_EQ(Slurp(failure), std::string("Error=    -1\r\nErrorText=\"") + kNotIdentifiedCp1251 + "\"");
        EXPECT_FALSE(fs::exists(success));
        EXPECT_EQ(s.id->m_bAnswerNotWritten, 0);
    }
    {
        Identified s(100, 100);
        s.AddStar(12.4, 80.6);
        s.AddStar(99.5, 0.2);
        s.AddStar(100, 50); // off the frame
        ASSERT_EQ(s.Complete(), 1);
        auto line = [](std::string text) {
            text.resize(std::max<std::size_t>(text.size(), 78), ' ');
            return text + "\r\n";
        };
        double ra, dec;
        s.frame.PixelToSky(ra, dec, 49.5, 49.5);
        char centre[2][64];
        std::snprintf(centre[0], sizeof centre[0], "RACenter= %10.7f // hour", ra);
        std::snprintf(centre[1], sizeof centre[1], "DCCenter= %10.6f // deg", dec);
        const std::string want =
            line("Error=    1") + line("ErrorText=\"No Error\"") + line(centre[0]) + line(centre[1]) +
            line("NOutStars=7") + line("NInStars= 30") + line("Mx=          2.00000 // \"/pix") +
            line("My=          2.00000 // \"/pix") + line("Gamma=     0.0000000 // deg") +
            line("Theta=      0.000000 // deg") + line("RAOptCen= 10.0000000 // hour") +
            line("DCOptCen=   30.0000000 // deg") +
            line("a0=          -100.0000000 // ksi[arc sec]=a0+a1*x[pix]+a2*y[pix]") +
            line("a1=             2.0000000 // eta[arc sec]=b0+b1*x[pix]+b2*y[pix]") +
            line("a2=             0.0000000 // x[pix]=c0+c1*ksi[arc sec]+c2*eta[arc sec]") +
            line("b0=          -100.0000000 // y[pix]=d0+d1*ksi[arc sec]+d2*eta[arc sec]") +
            line("b1=             0.0000000") + line("b2=             2.0000000") +
            line("c0=          -100.0000000") + line("c1=             2.0000000") + line("c2=             0.0000000") +
            line("d0=          -100.0000000") + line("d1=             0.0000000") + line("d2=             2.0000000") +
            line("NStars=   2 // N stars from catalog on image") + line("X000=     00012 // X[pix] of star") +
            line("Y000=     00081 // Y[pix] of star") + line("X001=     00100 // X[pix] of star") +
            line("Y001=     00000 // Y[pix] of star");
        const std::string got = Slurp(success);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.size(), 29u * 80u);
        EXPECT_EQ(s.id->m_bAnswerNotWritten, 0);
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

TEST(FieldIdentificationResults, WcsCardsThatWereNotWrittenAreSaidInTheAnswer)
{
    // The frame has no FITS header of its own: quiet mode writes no cards
    // into a file that is not a FITS image of the frame. The identification
    // stands (code 1); its answer says why the asked-for cards are missing
    // instead of "No Error".
    Workspace w;
    const fs::path success = w.drive.path / "CmnFls" / "ans.ini";
    fs::create_directories(success.parent_path());
    platform::ScriptedPrompter prompter; // nothing may be shown
    platform::ScopedPrompter use(prompter);
    for (const bool writeWcs : {false, true}) {
        SCOPED_TRACE(writeWcs ? "WCS asked for" : "no WCS asked for");
        Identified s(100, 100);
        s.settings.m_bWriteWcs = writeWcs ? 1 : 0;
        s.AddStar(50, 50);
        ASSERT_EQ(s.Complete(), 1);
        const std::string got = Slurp(success);
        const std::string text = writeWcs ? frame::WcsSaveReportText(WcsSaveResult::NotFits) : "No Error";
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(got.substr(0, 80), std::string("Error=    1").append(67, ' ') + "\r\n");
        EXPECT_EQ(got.find("ErrorText=\"" + text + "\""), 80u) << got.substr(0, 200);
        EXPECT_EQ(s.id->m_bIdentified, 1);
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

TEST(FieldIdentificationResults, AnswerLinesLongerThanTheWidthAreWrittenWhole)
{
    catalog::IdentifiedFieldAnswer a;
    a.plate.xi_0 = 1e25;
    const std::string text = catalog::FormatIdentifiedAnswer(a);
    const std::string head = "a0=       10000000000000000905969664.0000000 // ksi[arc sec]=a0+a1*x[pix]+a2*y[pix]\r\n";
    EXPECT_NE(text.find("\r\n" + head), std::string::npos);
    // The c0 line repeats the value and, shorter than 78, is padded.
    const std::size_t c0 = text.find("\r\nc0=       10000000000000000905969664.0000000 ");
    ASSERT_NE(c0, std::string::npos) << text;
    EXPECT_EQ(text.find("\r\n", c0 + 2), c0 + 2 + 78);
    EXPECT_EQ(catalog::FormatErrorAnswer(-24, "Unknown error"), "Error=    -24\r\nErrorText=\"Unknown error\"");
}

// ---- Known minor planets --------------------------------------------------

namespace {

// A solved 100 x 80 frame at 2 "/px about (10 h, +30), flat sky of 100 with
// a few bright pixels, and the settings' aperture 3.
struct PlanetFrame {
    CImageFrame frame;
    CProperties settings;
    std::unique_ptr<CFieldIdentifier> id;
    PlanetFrame()
    {
        EXPECT_TRUE(frame.AllocatePixels(16, 80, 100));
        frame.m_dMaxValue = 32767;
        frame.m_dMinValue = -32768;
        for (int r = 0; r < 80; ++r)
            for (int c = 0; c < 100; ++c)
                frame.SetPixel(r, c, 100);
        frame.m_bPlateSolved = 1;
        frame.m_dCentreRa = 10;
        frame.m_dCentreDec = 30;
        frame.m_inversePlate = InversePlateConstants{0.5, 0, 0, 0.5, 50, 40};
        frame.m_plate = FramePlateConstants{2, 0, 0, 2, -100, -80};
        settings.m_nAperture = 3;
        id = std::make_unique<CFieldIdentifier>(&frame, &settings);
    }
    // The sky position of pixel (x, y).
    void Sky(double x, double y, double& ra, double& dec) const { frame.PixelToSky(ra, dec, x, y); }
};

constexpr double kMjd = 58000.5;

} // namespace

TEST(FieldIdentificationResults, KnownMinorPlanetsAreMovedToTheFrameTime)
{
    Workspace w;
    struct Case {
        double minutes;   // age of the record at the frame's time
        double motion;    // "/min
        double pa;        // degrees
        bool marked;
        double dx, dy;    // expected move [px] (2 "/px, east = +x, north = +y)
    } cases[] = {
        {59, 0.1, 90, true, 59 * 0.1 / 2, 0},  // 5.9" east
        {-30, 0.2, 0, true, 0, -30 * 0.2 / 2}, // a record from the future moves back
        {60.001, 0.1, 90, false, 0, 0},        // an hour away is too old
        {-60.001, 0.1, 90, false, 0, 0},
        {0, 5, 45, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        PlanetFrame p;
        double ra, dec;
        p.Sky(40.3, 20.6, ra, dec);
        WriteFile(w.data.path / "mpfmpc.bin",
                  Record(kMjd - c.minutes / 1440, ra, dec, c.motion, c.pa, "MP - (433) Eros"));
        p.id->LoadKnownMinorPlanets(kMjd, platform::DataFolder());
        ASSERT_EQ(p.frame.m_nMarkedObjects, c.marked ? 1 : 0);
        ASSERT_EQ(p.frame.m_nObjectLabels, c.marked ? 1 : 0);
        if (!c.marked)
            continue;
        // A flat sky: the first pixel of the search box is "brightest", so
        // the snap moves the planet onto the box's first column and row.
        const double x = 40.3 + c.dx, y = 20.6 + c.dy;
        EXPECT_EQ(p.frame.m_MarkedObjects.x[0], std::trunc(x - 3));
        EXPECT_EQ(p.frame.m_MarkedObjects.y[0], std::trunc(y - 3));
        EXPECT_EQ(p.frame.m_MarkedObjects.radius[0], 3);
        EXPECT_EQ(p.frame.m_MarkedObjects.catalogIndex[0], -1);
        EXPECT_STREQ(p.frame.m_ObjectLabels.name[0].data(), "MP - (433) Eros");
    }
}

TEST(FieldIdentificationResults, KnownMinorPlanetsSnapPlacementAndSkips)
{
    Workspace w;
    struct Case {
        const char* what;
        double x, y;        // predicted position
        int brightCol, brightRow;
        bool marked;
        double wantX, wantY;
    } cases[] = {
        {"snapped to the brightest pixel", 30.4, 30.7, 32, 28, true, 32, 28},
        {"brightest in column 0 keeps the prediction", 1.2, 30.5, 0, 30, true, 1.2, 30.5},
        {"brightest in row 0 keeps the prediction", 30.5, 1.5, 31, 0, true, 30.5, 1.5},
        {"predicted off the frame", 120, 30, -1, -1, false, 0, 0},
        {"beyond the last column", 100, 30, -1, -1, false, 0, 0},
        {"just off the left edge, a star inside", -0.5, 30, 2, 30, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlanetFrame p;
        if (c.brightCol >= 0)
            p.frame.SetPixel(c.brightRow, c.brightCol, 5000);
        double ra, dec;
        p.Sky(c.x, c.y, ra, dec);
        WriteFile(w.data.path / "mpfmpc.bin", Record(kMjd, ra, dec, 0, 0, "MP - 2004 MN4"));
        p.id->LoadKnownMinorPlanets(kMjd, platform::DataFolder());
        ASSERT_EQ(p.frame.m_nMarkedObjects, c.marked ? 1 : 0);
        if (!c.marked)
            continue;
        EXPECT_NEAR(p.frame.m_MarkedObjects.x[0], c.wantX, 1e-6);
        EXPECT_NEAR(p.frame.m_MarkedObjects.y[0], c.wantY, 1e-6);
        EXPECT_EQ(p.frame.m_ObjectLabels.x[0], static_cast<int>(c.wantX));
        EXPECT_EQ(p.frame.m_ObjectLabels.y[0], static_cast<int>(c.wantY));
    }
    {
        SCOPED_TRACE("undated frame, missing file, the far side of the sky");
        PlanetFrame p;
        double ra, dec;
        p.Sky(30, 30, ra, dec);
        WriteFile(w.data.path / "mpfmpc.bin",
                  Record(-1, ra, dec, 0, 0, "MP - A") + Record(kMjd, ra + 12, -dec, 0, 0, "MP - B"));
        p.id->LoadKnownMinorPlanets(-1, platform::DataFolder());
        EXPECT_EQ(p.frame.m_nMarkedObjects, 0);
        p.id->LoadKnownMinorPlanets(kMjd, platform::DataFolder());
        EXPECT_EQ(p.frame.m_nMarkedObjects, 0);
        fs::remove(w.data.path / "mpfmpc.bin");
        p.id->LoadKnownMinorPlanets(kMjd, platform::DataFolder());
        EXPECT_EQ(p.frame.m_nMarkedObjects, 0);
    }
}

TEST(FieldIdentificationResults, TwoIdentificationsInARowLabelAPlanetOnce)
{
    Workspace w;
    PlanetFrame p;
    p.frame.SetPixel(30, 30, 5000);
    double ra, dec;
    p.Sky(30.2, 29.8, ra, dec);
    // Two planets: a name of all 34 characters, and a shorter one whose
    // record holds stray bytes after its terminator.
    const std::string full = "MP - (99942) Apophis           17.5";
    std::string stray = Record(kMjd, ra, dec, 0, 0, "MP - Ceres");
    std::memcpy(&stray[40 + 11], "junk", 4);
    double ra2, dec2;
    p.Sky(70, 60, ra2, dec2);
    WriteFile(w.data.path / "mpfmpc.bin", Record(kMjd, ra, dec, 0, 0, full) + Record(kMjd, ra2, dec2, 0, 0, "MP - 2000 AB") + stray);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        CFieldIdentifier id(&p.frame, &p.settings);
        auto& t = id.m_trial;
        t.identified = true;
        t.centreRa = 10;
        t.centreDec = 30;
        t.mjd = kMjd;
        t.c[0] = 50, t.c[1] = 0.5, t.d[0] = 40, t.d[2] = 0.5;
        t.a[0] = -100, t.a[1] = 2, t.b[0] = -80, t.b[2] = 2;
        id.m_pXi.push_back(0);
        id.m_pEta.push_back(0);
        auto& c = id.m_catalog;
        for (auto* col : {&c.Ra, &c.Dec, &c.PmRa, &c.PmDec, &c.Mag1, &c.Mag2, &c.ErrRa, &c.ErrDec, &c.ErrPmRa, &c.ErrPmDec})
            col->push_back(run == 0 ? 10 : 30);
        p.settings.m_bWriteWcs = 0;
        platform::ScriptedPrompter prompter;
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "Поле отождествлено");
        platform::ScopedPrompter use(prompter);
        ASSERT_EQ(id.CompleteIdentification(3, false, nullptr), 1);
        // Three labels after the first run, still three after the second; the
        // second run marks the catalogue star only.
        EXPECT_EQ(p.frame.m_nObjectLabels, 3);
        EXPECT_EQ(p.frame.m_nMarkedObjects, run == 0 ? 4 : 1);
    }
    EXPECT_EQ(std::string(p.frame.m_ObjectLabels.name[0].data(), 34), full.substr(0, 34));
    EXPECT_STREQ(p.frame.m_ObjectLabels.name[2].data(), "MP - Ceres");
}
