// Field identification against synthetic fields: an extract written as
// `vyb3.bin`, image stars placed by a known rotation, parity and scale from
// the same tangent plane, and the pair voting, plate solution and scale
// search run on them.
#include "astro/AstroConstants.h"
#include "catalog/CatalogStarRecord.h"
#include "catalog/FieldIdentifier.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using catalog::CatalogStarRecord;
using catalog::CFieldIdentifier;
namespace fs = std::filesystem;

namespace {

struct DataFolderScope {
    fs::path path;
    std::string old = platform::DataFolder();
    DataFolderScope()
    {
        path = fs::temp_directory_path() /
               ("orvela-ident-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
        platform::SetDataFolder(path.string());
    }
    ~DataFolderScope()
    {
        platform::SetDataFolder(old);
        fs::remove_all(path);
    }
};

void WriteExtract(const std::vector<CatalogStarRecord>& records)
{
    platform::File file(catalog::CatalogExtractPath(), platform::File::Mode::Create);
    for (const CatalogStarRecord& r : records)
        catalog::WriteCatalogStarRecord(file, r);
}

// Gnomonic projection about (ra0 [h], dec0 [deg]) in arc seconds.
void Project(double ra, double dec, double ra0, double dec0, double& xi, double& eta)
{
    const double a = ra * 15 * astro::Rad, d = dec * astro::Rad, A0 = ra0 * 15 * astro::Rad, D0 = dec0 * astro::Rad;
    const double cosPsi = std::cos(a - A0) * std::cos(d) * std::cos(D0) + std::sin(d) * std::sin(D0);
    xi = std::sin(a - A0) * std::cos(d) / cosPsi * astro::Arcs206265;
    eta = (std::cos(D0) * std::sin(d) - std::cos(a - A0) * std::sin(D0) * std::cos(d)) / cosPsi * astro::Arcs206265;
}

// Inverse of Project.
void Deproject(double xi, double eta, double ra0, double dec0, double& ra, double& dec)
{
    const double x = xi / astro::Arcs206265, y = eta / astro::Arcs206265;
    const double A0 = ra0 * 15 * astro::Rad, D0 = dec0 * astro::Rad;
    const double rho = std::atan2(x, std::cos(D0) - y * std::sin(D0));
    const double a = A0 + rho;
    const double d = std::atan2((std::sin(D0) + y * std::cos(D0)) * std::cos(rho), std::cos(D0) - y * std::sin(D0));
    ra = std::fmod(a / astro::Rad / 15 + 48, 24.0);
    dec = d / astro::Rad;
}

struct Field {
    double ra = 10.0, dec = 30.0;   // field centre [h], [deg]
    double scale = 2.0;             // "/px
    double rotation = 0;            // degrees
    int parity = 1;                 // -1: mirror image
    int records = 200;              // extract size
    int size = 600;                 // frame side [px]
    unsigned seed = 1;
};

// The extract and, for each record, its pixel position on the frame by the
// field's rotation, parity and scale about the centre the identifier takes
// (the midpoint of the extract's extents), so that the truth is linear in
// the identifier's tangent plane.
struct Synthetic {
    std::vector<CatalogStarRecord> records;
    std::vector<double> x, y, mag;
    double ra0 = 0, dec0 = 0;
};

Synthetic MakeField(const Field& f)
{
    Synthetic s;
    std::mt19937 rng(f.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double radius = (f.size / 2.0 - 10) * f.scale; // arcsec, the disc fits at any rotation
    for (int k = 0; k < f.records; ++k) {
        const double r = radius * std::sqrt(unit(rng)), phi = 2 * astro::pi * unit(rng);
        double ra, dec;
        Deproject(r * std::cos(phi), r * std::sin(phi), f.ra, f.dec, ra, dec);
        CatalogStarRecord rec;
        rec.RaMinutes = ra * 60;
        rec.DecArcmin = dec * 60;
        rec.Mag1 = 8 + 8 * unit(rng);
        s.records.push_back(rec);
        s.mag.push_back(rec.Mag1);
    }
    // The identifier's centre: RAs unwrapped about the first star.
    const double ref = s.records[0].RaMinutes / 60;
    double raMax = -1e300, raMin = 1e300, decMax = -1e300, decMin = 1e300;
    for (const CatalogStarRecord& rec : s.records) {
        double ra = rec.RaMinutes / 60;
        if (ra - ref > 12)
            ra -= 24;
        else if (ra - ref < -12)
            ra += 24;
        raMax = std::max(raMax, ra);
        raMin = std::min(raMin, ra);
        decMax = std::max(decMax, rec.DecArcmin / 60);
        decMin = std::min(decMin, rec.DecArcmin / 60);
    }
    s.ra0 = std::fmod((raMax + raMin) / 2 + 24, 24.0);
    s.dec0 = (decMax + decMin) / 2;
    const double c = std::cos(f.rotation * astro::Rad), sn = std::sin(f.rotation * astro::Rad);
    for (const CatalogStarRecord& rec : s.records) {
        double xi, eta;
        Project(rec.RaMinutes / 60, rec.DecArcmin / 60, s.ra0, s.dec0, xi, eta);
        const double u = f.parity * xi, v = eta;
        s.x.push_back(f.size / 2.0 + (c * u + sn * v) / f.scale);
        s.y.push_back(f.size / 2.0 + (-sn * u + c * v) / f.scale);
    }
    return s;
}

// Record indexes by brightness, brightest first.
std::vector<int> ByBrightness(const Synthetic& s)
{
    std::vector<int> order(s.mag.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return s.mag[a] < s.mag[b]; });
    return order;
}

struct IdentRun {
    CImageFrame frame;
    CProperties settings;
    std::unique_ptr<CFieldIdentifier> id;
    int result = -1;

    explicit IdentRun(int size)
    {
        frame.m_nCols = size;
        frame.m_nRows = size;
        settings.m_nFrameStars = 30;
        settings.m_nCatalogStars = 60;
        settings.m_dIdentMaxResidual = 1.0;
        settings.m_nIdentMinStars = 6;
        settings.m_bNewScale = 0;
        settings.m_bUseOrientation = false;
    }
    // Offers the given image positions, brightest first.
    void Offer(const std::vector<double>& xs, const std::vector<double>& ys)
    {
        id = std::make_unique<CFieldIdentifier>(&frame, &settings);
        const int n = std::min<int>(static_cast<int>(xs.size()), id->m_nAllocatedImageStars);
        for (int i = 0; i < n; ++i) {
            id->m_pImageX[static_cast<std::size_t>(i)] = xs[static_cast<std::size_t>(i)];
            id->m_pImageY[static_cast<std::size_t>(i)] = ys[static_cast<std::size_t>(i)];
        }
        id->m_nImageStars = n;
    }
    int Identify(double scaleX, double scaleY)
    {
        platform::CProgressTracker tracker;
        result = id->IdentifyField(scaleX, scaleY, 5, true, &tracker, 1, 1, 1, 10, 0);
        return result;
    }
};

// The n brightest stars of the field as image stars, optionally rounded to
// whole pixels.
void BrightestAsImage(const Synthetic& s, int n, bool whole, std::vector<double>& xs, std::vector<double>& ys,
                      std::vector<int>& truth)
{
    const std::vector<int> order = ByBrightness(s);
    for (int k = 0; k < n && k < static_cast<int>(order.size()); ++k) {
        const int r = order[static_cast<std::size_t>(k)];
        xs.push_back(whole ? std::floor(s.x[r] + 0.5) : s.x[r]);
        ys.push_back(whole ? std::floor(s.y[r] + 0.5) : s.y[r]);
        truth.push_back(r);
    }
}

// A field written as the extract, with its n brightest stars as image
// stars (rounded to whole pixels on request) and each one's record.
struct Scene {
    Synthetic s;
    std::vector<double> xs, ys;
    std::vector<int> truth;
};

Scene WriteScene(const Field& f, int n, bool whole)
{
    Scene scene;
    scene.s = MakeField(f);
    WriteExtract(scene.s.records);
    BrightestAsImage(scene.s, n, whole, scene.xs, scene.ys, scene.truth);
    return scene;
}

// Largest miss of the inverse constants over every catalogue star [px].
double InverseMiss(const CFieldIdentifier& id, const Synthetic& s)
{
    double worst = 0;
    const auto& t = id.m_trial;
    for (std::size_t S = 0; S < s.records.size(); ++S) {
        double xi, eta;
        Project(s.records[S].RaMinutes / 60, s.records[S].DecArcmin / 60, s.ra0, s.dec0, xi, eta);
        const double x = t.c[0] + t.c[1] * xi + t.c[2] * eta;
        const double y = t.d[0] + t.d[1] * xi + t.d[2] * eta;
        worst = std::max({worst, std::fabs(x - s.x[S]), std::fabs(y - s.y[S])});
    }
    return worst;
}

} // namespace

TEST(FieldIdentification, SyntheticFieldsAtEveryRotationBothParitiesAndScales)
{
    DataFolderScope data;
    struct Case {
        double scale;
        int records;
    };
    const Case sizes[] = {{0.5, 50}, {2.0, 1000}, {20.0, 10000}};
    int caseIndex = 0;
    for (const Case& sz : sizes)
        for (int parity : {1, -1})
            for (double rotation = 0; rotation < 360; rotation += 23 * 3) {
                ++caseIndex;
                // Every class, not only multiples of 23 degrees.
                const Field f{.scale = sz.scale,
                              .rotation = rotation + caseIndex,
                              .parity = parity,
                              .records = sz.records,
                              .seed = static_cast<unsigned>(caseIndex)};
                SCOPED_TRACE(testing::Message() << "scale " << f.scale << " records " << f.records << " parity "
                                                << parity << " rotation " << f.rotation);
                const Synthetic s = MakeField(f);
                WriteExtract(s.records);
                IdentRun run(f.size);
                std::vector<double> xs, ys;
                std::vector<int> truth;
                BrightestAsImage(s, 30, false, xs, ys, truth);
                run.Offer(xs, ys);
                ASSERT_EQ(run.Identify(f.scale, f.scale), 1);
                EXPECT_EQ(run.id->m_bIdentified, 1);
                const auto& t = run.id->m_trial;
                EXPECT_EQ(t.winner >= 74, parity < 0) << "winner " << t.winner;
                EXPECT_GE(t.identifiedCount, 6);
                EXPECT_LT(InverseMiss(*run.id, s), 0.01);
                EXPECT_NEAR(t.mx, f.scale, 1e-6 * f.scale);
                EXPECT_NEAR(t.my, f.scale, 1e-6 * f.scale);
                EXPECT_NEAR(t.gamma, 0, 1e-6);
                EXPECT_EQ(t.trial, 0);
            }
}

// Pair directions repeat after half a turn: a field turned by 0 or 180
// degrees gives differences just above 0 and just short of 180, one
// rotation. Its votes meet in the first class of its side, and the classes
// 72, 73 (146, 147 mirrored), which only repeat 0 and 1, get none.
TEST(FieldIdentification, AnUnturnedFieldVotesInOneClassAcrossTheHalfTurn)
{
    DataFolderScope data;
    for (int parity : {1, -1})
        for (double rotation : {0.0, 180.0}) {
            SCOPED_TRACE(testing::Message() << "parity " << parity << " rotation " << rotation);
            const Field f{.rotation = rotation, .parity = parity, .seed = 11};
            auto [s, xs, ys, truth] = WriteScene(f, 30, false);
            IdentRun run(f.size);
            run.Offer(xs, ys);
            ASSERT_EQ(run.Identify(f.scale, f.scale), 1);
            ASSERT_EQ(run.id->m_bIdentified, 1);
            const auto& t = run.id->m_trial;
            EXPECT_EQ(t.winner, parity < 0 ? 74 : 0);
            EXPECT_EQ(t.identifiedCount, 30);
            const CFieldIdentifier& id = *run.id;
            long long repeated = 0;
            for (int c : {72, 73, 146, 147})
                for (int i = 0; i < id.m_nAllocatedImageStars; ++i)
                    for (int j = 0; j < id.m_nAllocatedCatalogStars; ++j)
                        repeated += id.m_votes[(static_cast<std::size_t>(c) * id.m_nAllocatedImageStars + i) *
                                                   id.m_nAllocatedCatalogStars + j];
            EXPECT_EQ(repeated, 0);
        }
}

TEST(FieldIdentification, WholePixelsMissingAndExtraStars)
{
    DataFolderScope data;
    const Field f{.rotation = 131, .parity = -1, .records = 400, .seed = 77};
    auto [s, xs, ys, truth] = WriteScene(f, 40, true);
    // Five of the brightest are missing on the image (saturated, in a
    // gap); five spots that are no star are offered among the others.
    xs.erase(xs.begin() + 2, xs.begin() + 7);
    ys.erase(ys.begin() + 2, ys.begin() + 7);
    truth.erase(truth.begin() + 2, truth.begin() + 7);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pos(20, f.size - 20);
    for (int k = 0; k < 5; ++k) {
        xs.insert(xs.begin() + 3 + 4 * k, std::floor(pos(rng)));
        ys.insert(ys.begin() + 3 + 4 * k, std::floor(pos(rng)));
        truth.insert(truth.begin() + 3 + 4 * k, -1);
    }
    IdentRun run(f.size);
    run.Offer(xs, ys);
    ASSERT_EQ(run.Identify(f.scale, f.scale), 1);
    ASSERT_EQ(run.id->m_bIdentified, 1);
    const auto& t = run.id->m_trial;
    for (int i = 0; i < run.id->m_nImageStars; ++i) {
        if (!t.flags[static_cast<std::size_t>(i)])
            continue;
        // Every identified image star is tied to its own catalogue star.
        ASSERT_NE(truth[static_cast<std::size_t>(i)], -1) << "extra star " << i << " identified";
    }
    EXPECT_LT(t.residual, 1.0);
    EXPECT_LT(InverseMiss(*run.id, s), 0.5);
}

TEST(FieldIdentification, ScaleThreePercentOffIsFoundAtTrialThree)
{
    DataFolderScope data;
    const Field f{.rotation = 40, .records = 300, .seed = 11};
    auto [s, xs, ys, truth] = WriteScene(f, 30, false);
    IdentRun run(f.size);
    run.settings.m_bNewScale = 1;
    run.Offer(xs, ys);
    const double told = f.scale / 0.97;
    ASSERT_EQ(run.Identify(told, told), 1);
    const auto& t = run.id->m_trial;
    EXPECT_EQ(run.id->m_bIdentified, 1);
    EXPECT_EQ(t.trial, 3);
    // 1, 1, 0.99, 1.01, 0.98, 1.02, 0.97.
    EXPECT_EQ(t.runs, 7);
    EXPECT_DOUBLE_EQ(t.scaleFactor, 0.97);
    EXPECT_EQ(t.radialCoefficient, 3);
}

TEST(FieldIdentification, ScaleOffWithoutSearchIsNotIdentified)
{
    DataFolderScope data;
    const Field f{.rotation = 40, .records = 300, .seed = 11};
    auto [s, xs, ys, truth] = WriteScene(f, 30, false);
    IdentRun run(f.size);
    run.Offer(xs, ys);
    ASSERT_EQ(run.Identify(f.scale * 1.1, f.scale * 1.1), 1);
    EXPECT_EQ(run.id->m_bIdentified, 0);
    // Without the search trial 0 runs twice and stops.
    EXPECT_EQ(run.id->m_trial.runs, 2);
}

TEST(FieldIdentification, OrientationWindowAdmitsOnlyTheExpectedRotation)
{
    DataFolderScope data;
    const Field f{.rotation = 75, .records = 200, .seed = 3};
    auto [s, xs, ys, truth] = WriteScene(f, 30, false);

    IdentRun loose(f.size);
    loose.Offer(xs, ys);
    ASSERT_EQ(loose.Identify(f.scale, f.scale), 1);
    ASSERT_EQ(loose.id->m_bIdentified, 1);
    const auto& ft = loose.id->m_trial;
    const double theta = std::atan(ft.a[2] / ft.b[2]) / astro::Rad;

    for (double offset : {0.0, 60.0}) {
        SCOPED_TRACE(offset);
        IdentRun run(f.size);
        run.settings.m_bUseOrientation = true;
        run.settings.m_dTheta = theta + offset;
        // A pair passes when its direct or its mirror difference lies in the
        // window, so a wide window lets chance mirror differences through.
        run.settings.m_dThetaTolerance = 0.5;
        run.Offer(xs, ys);
        ASSERT_EQ(run.Identify(f.scale, f.scale), 1);
        EXPECT_EQ(run.id->m_bIdentified, offset == 0 ? 1 : 0);
    }
}

TEST(FieldIdentification, FieldAcrossZeroHoursIsIdentified)
{
    DataFolderScope data;
    const Field f{.ra = 0.0, .dec = 10, .scale = 5, .rotation = 200, .records = 300, .seed = 21};
    const Synthetic s = MakeField(f);
    // Both sides of 0 h are present.
    bool low = false, high = false;
    for (const auto& r : s.records) {
        low |= r.RaMinutes < 60;
        high |= r.RaMinutes > 23 * 60;
    }
    ASSERT_TRUE(low && high);
    WriteExtract(s.records);
    std::vector<double> xs, ys;
    std::vector<int> truth;
    BrightestAsImage(s, 30, false, xs, ys, truth);
    IdentRun run(f.size);
    run.Offer(xs, ys);
    ASSERT_EQ(run.Identify(f.scale, f.scale), 1);
    EXPECT_EQ(run.id->m_bIdentified, 1);
    const auto& t = run.id->m_trial;
    EXPECT_LT(std::min(t.centreRa, 24 - t.centreRa), 0.01);
    EXPECT_LT(InverseMiss(*run.id, s), 0.01);
}

TEST(FieldIdentification, EmptyMissingAndSingleStarExtracts)
{
    DataFolderScope data;
    IdentRun run(600);
    run.Offer({100, 200, 300}, {100, 250, 120});
    // No file at all: an empty extract, nothing changes.
    EXPECT_EQ(run.Identify(2, 2), 0);
    EXPECT_EQ(run.id->m_bIdentified, 0);
    EXPECT_TRUE(run.id->m_catalog.Ra.empty());

    WriteExtract({});
    EXPECT_EQ(run.Identify(2, 2), 0);

    // One star leaves no pair: not identified, and no read before the pairs.
    CatalogStarRecord one;
    one.RaMinutes = 600;
    one.DecArcmin = 1800;
    one.Mag1 = 9;
    WriteExtract({one});
    EXPECT_EQ(run.Identify(2, 2), 1);
    EXPECT_EQ(run.id->m_bIdentified, 0);
    EXPECT_EQ(run.frame.m_CatalogStars.Ra.size(), 1u);
}

TEST(FieldIdentification, MagnitudeCutAndSort)
{
    DataFolderScope data;
    struct Case {
        int records;
        bool equal;
        bool cut;
    };
    const Case cases[] = {{999, false, false}, {1000, false, true}, {1500, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        std::vector<CatalogStarRecord> recs;
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int k = 0; k < c.records; ++k) {
            CatalogStarRecord r;
            r.RaMinutes = 600 + unit(rng);
            r.DecArcmin = 1800 + 10 * unit(rng);
            r.Mag1 = c.equal ? 12 : 6 + 10 * unit(rng);
            r.ErrPmDec = k; // file order
            recs.push_back(r);
        }
        WriteExtract(recs);
        IdentRun run(600);
        run.Offer({100, 200}, {100, 200});
        ASSERT_EQ(run.Identify(2, 2), 1);
        const auto& cat = run.frame.m_CatalogStars;
        ASSERT_EQ(cat.Mag1.size(), static_cast<std::size_t>(c.records));
        if (c.equal) {
            for (int k = 0; k < c.records; ++k)
                ASSERT_EQ(cat.ErrPmDec[static_cast<std::size_t>(k)], k);
            continue;
        }
        // Sorted prefix: the whole extract, or the 101..399 below the cut,
        // which hold the brightest of the extract.
        int K = c.records;
        if (c.cut) {
            std::vector<double> m(cat.Mag1.begin(), cat.Mag1.end());
            std::sort(m.begin(), m.end());
            K = 101;
            for (int k = 0; k < K; ++k)
                EXPECT_EQ(cat.Mag1[static_cast<std::size_t>(k)], m[static_cast<std::size_t>(k)]);
            // The rest keeps its file order.
            int fainter = 0;
            double last = -1;
            for (int k = 0; k < c.records; ++k)
                if (cat.Mag1[static_cast<std::size_t>(k)] >= m[399]) {
                    EXPECT_GT(cat.ErrPmDec[static_cast<std::size_t>(k)], last);
                    last = cat.ErrPmDec[static_cast<std::size_t>(k)];
                    ++fainter;
                }
            EXPECT_GE(fainter, c.records - 399);
        }
        for (int k = 1; k < K; ++k)
            ASSERT_LE(cat.Mag1[static_cast<std::size_t>(k - 1)], cat.Mag1[static_cast<std::size_t>(k)]);
    }
}

TEST(FieldIdentification, EpochFromTheFrameTimeAndTheRecordLabels)
{
    DataFolderScope data;
    auto record = [](int digit) {
        CatalogStarRecord r;
        r.RaMinutes = 600;
        r.DecArcmin = 1800;
        r.PmRa = 1000;  // ms of time per year
        r.PmDec = 3600; // mas per year
        r.Mag1 = 10;
        if (digit) {
            r.StarLabel[0] = 0xD2;
            r.StarLabel[1] = 0xE0;
            r.StarLabel[2] = 0xE4;
            r.StarLabel[3] = 0xE9;
            r.StarLabel[4] = static_cast<unsigned char>(digit);
        }
        return r;
    };
    WriteExtract({record('9'), record('7'), record(0)});
    struct Case {
        int hour;
        double moved2000; // years of motion of the unmarked record
    };
    for (const Case& c : {Case{0, 0.0}, Case{12, 20.0}}) {
        SCOPED_TRACE(c.hour);
        IdentRun run(600);
        run.frame.m_nDay = 1;
        run.frame.m_nMonth = 1;
        run.frame.m_nYear = 2020;
        run.frame.m_nHour = c.hour;
        run.Offer({100, 200}, {100, 200});
        ASSERT_EQ(run.Identify(2, 2), 1);
        const auto& cat = run.frame.m_CatalogStars;
        // 2020-01-01 12:00 is 20.0 Julian years after J2000.0.
        const double years[3] = {c.moved2000 ? c.moved2000 - 15.5 : 0, c.moved2000 ? c.moved2000 - 15 : 0,
                                 c.moved2000};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(cat.Dec[static_cast<std::size_t>(k)], 30 + years[k] / 1000, 2e-6) << k;
            EXPECT_NEAR(cat.Ra[static_cast<std::size_t>(k)], 10 + years[k] / 3600, 2e-6) << k;
        }
        EXPECT_EQ(run.id->m_trial.mjd < 0, c.hour == 0);
    }
}

TEST(FieldIdentification, AbortLeavesNothingBehind)
{
    DataFolderScope data;
    const Field f{.records = 200};
    auto [s, xs, ys, truth] = WriteScene(f, 30, false);
    for (int step : {1, 2, 300, 500}) {
        SCOPED_TRACE(step);
        platform::ScriptedProgressFace face;
        face.AbortAtStep(step);
        IdentRun run(f.size);
        run.Offer(xs, ys);
        EXPECT_EQ(run.Identify(f.scale, f.scale), 21);
        EXPECT_EQ(run.id->m_bIdentified, 0);
        EXPECT_TRUE(run.id->m_catalog.Ra.empty());
        EXPECT_TRUE(run.id->m_pXi.empty());
        EXPECT_TRUE(run.id->m_pPairFirst.empty());
        EXPECT_EQ(run.frame.m_nMarkedObjects, 0);
    }
}

TEST(FieldIdentification, RadialCorrectionAboutTheRealCentre)
{
    CImageFrame frame;
    frame.m_nCols = 1001;
    frame.m_nRows = 601;
    CProperties settings;
    CFieldIdentifier id(&frame, &settings);
    struct Case {
        double x, y, k, ex, ey;
    };
    // Centre (500.5, 300.5); r = 1000 moves by k · 1e9 / 1e9 = k px.
    const Case cases[] = {
        {500.5, 300.5, 5, 500.5, 300.5},
        {1500.5, 300.5, 3, 1503.5, 300.5},
        {500.5, -699.5, -2, 500.5, -697.5},
        {123, 45, 0, 123, 45},
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y;
        id.CorrectRadialDistortion(x, y, c.k);
        EXPECT_NEAR(x, c.ex, 1e-9);
        EXPECT_NEAR(y, c.ey, 1e-9);
    }
}

TEST(FieldIdentification, FullScaleSearchOnAFieldThatDoesNotIdentify)
{
    DataFolderScope data;
    const Field f{.records = 200, .seed = 8};
    const Synthetic s = MakeField(f);
    WriteExtract(s.records);
    // Ten spots that are no stars of this field.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> pos(20, f.size - 20);
    std::vector<double> xs, ys;
    for (int k = 0; k < 10; ++k) {
        xs.push_back(pos(rng));
        ys.push_back(pos(rng));
    }
    platform::ScriptedProgressFace face;
    IdentRun run(f.size);
    run.settings.m_bNewScale = 1;
    run.Offer(xs, ys);
    ASSERT_EQ(run.Identify(f.scale, f.scale), 1);
    EXPECT_EQ(run.id->m_bIdentified, 0);
    const auto& t = run.id->m_trial;
    // Every trial ran both of its runs, the last one 1.99 with -99.
    EXPECT_EQ(t.runs, 200);
    EXPECT_EQ(t.trial, 99);
    EXPECT_DOUBLE_EQ(t.scaleFactor, 1.99);
    EXPECT_EQ(t.radialCoefficient, -99);
    // The tracker: once after the pair sort, once per image pair in each
    // pass of each run, and once at the end.
    EXPECT_EQ(face.Steps(), 1 + 200 * 2 * 45 + 1);
}

TEST(FieldIdentification, TwoImageStarsLeaveNoClassAndTheEmptyWinner)
{
    DataFolderScope data;
    const Field f{.records = 100};
    auto [s, xs, ys, truth] = WriteScene(f, 2, false);
    IdentRun run(f.size);
    run.Offer(xs, ys);
    ASSERT_EQ(run.Identify(f.scale, f.scale), 1);
    EXPECT_EQ(run.id->m_bIdentified, 0);
    EXPECT_EQ(run.id->m_trial.winner, 107);
    EXPECT_EQ(run.id->m_trial.identifiedCount, 0);
}

// Fields from an independent tangent-plane WCS: twenty cases of rotations
// every 23 degrees, both parities, scales from 0.5 to 20 "/px and extracts
// of 50 to 10000 records. The inverse constants must give back the WCS
// pixel position of every extract star.
TEST(FieldIdentification, AstropyTanWcsFieldsAreReproduced)
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    ASSERT_NE(root, nullptr) << "ORVELA_TESTDATA is not set";
    std::ifstream in(std::string(root) + "/identify/fields.txt");
    ASSERT_TRUE(in) << "identify/fields.txt is missing: run the test-data step";
    DataFolderScope data;
    int cases = 0;
    int number, parity, size, records;
    double scale, rotation;
    while (in >> number >> scale >> rotation >> parity >> size >> records) {
        ++cases;
        SCOPED_TRACE(testing::Message() << "case " << number << " scale " << scale << " rotation " << rotation
                                        << " parity " << parity << " records " << records);
        Synthetic s;
        for (int k = 0; k < records; ++k) {
            double x, y, ra, dec, mag;
            ASSERT_TRUE(in >> x >> y >> ra >> dec >> mag);
            CatalogStarRecord r;
            r.RaMinutes = ra / 15 * 60;
            r.DecArcmin = dec * 60;
            r.Mag1 = mag;
            s.records.push_back(r);
            s.x.push_back(x);
            s.y.push_back(y);
            s.mag.push_back(mag);
        }
        WriteExtract(s.records);
        std::vector<double> xs, ys;
        std::vector<int> truth;
        BrightestAsImage(s, 30, false, xs, ys, truth);
        IdentRun run(size);
        run.Offer(xs, ys);
        ASSERT_EQ(run.Identify(scale, scale), 1);
        ASSERT_EQ(run.id->m_bIdentified, 1);
        const auto& t = run.id->m_trial;
        EXPECT_EQ(t.winner >= 74, parity < 0) << "winner " << t.winner;
        s.ra0 = t.centreRa;
        s.dec0 = t.centreDec;
        EXPECT_LT(InverseMiss(*run.id, s), 0.01);
        EXPECT_NEAR(t.mx, scale, 1e-4 * scale);
        EXPECT_NEAR(t.my, scale, 1e-4 * scale);
    }
    EXPECT_EQ(cases, 20);
}

// A largest residual equal to the limit stops the trials but does not
// identify; a limit one step above it identifies. The rejection path is the
// same for any limit between the last rejected residual and the final one,
// so the final residual of a run with the default limit can be offered back
// as the limit itself.
TEST(FieldIdentification, ResidualEqualToTheLimitEndsTheTrialsUnidentified)
{
    DataFolderScope data;
    const Field f{.rotation = 57, .records = 300, .seed = 41};
    auto [s, xs, ys, truth] = WriteScene(f, 30, true);

    IdentRun first(f.size);
    first.Offer(xs, ys);
    ASSERT_EQ(first.Identify(f.scale, f.scale), 1);
    ASSERT_EQ(first.id->m_bIdentified, 1);
    const double U = first.id->m_trial.residual;
    // Whole pixels leave a residual well above 0.
    ASSERT_GT(U, 0.1);

    struct Case {
        double limit;
        int identified;
    };
    const Case cases[] = {{U, 0}, {std::nextafter(U, 2.0), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " residual " << U);
        IdentRun run(f.size);
        run.settings.m_dIdentMaxResidual = c.limit;
        run.settings.m_bNewScale = 1; // the search would go on past a failed run
        run.Offer(xs, ys);
        ASSERT_EQ(run.Identify(f.scale, f.scale), 1);
        const auto& t = run.id->m_trial;
        EXPECT_EQ(t.residual, U);
        EXPECT_EQ(run.id->m_bIdentified, c.identified);
        EXPECT_EQ(t.runs, 1);
        EXPECT_EQ(t.flags, first.id->m_trial.flags);
    }
}

// The orientation tolerance is held to 0.1 .. 20 degrees: a setting beyond
// either end votes exactly as the end itself, while a tolerance inside the
// range changes the votes (so the comparison can tell).
TEST(FieldIdentification, OrientationToleranceIsClampedToItsRange)
{
    DataFolderScope data;
    const Field f{.rotation = 75, .records = 200, .seed = 3};
    auto [s, xs, ys, truth] = WriteScene(f, 30, true);
    // The window about the field's own orientation, where the tolerance
    // decides which of the true pairs vote.
    double theta = 0;
    {
        IdentRun loose(f.size);
        loose.Offer(xs, ys);
        ASSERT_EQ(loose.Identify(f.scale, f.scale), 1);
        ASSERT_EQ(loose.id->m_bIdentified, 1);
        theta = std::atan(loose.id->m_trial.a[2] / loose.id->m_trial.b[2]) / astro::Rad;
    }

    struct Votes {
        std::vector<std::int32_t> votes, best;
        int winner;
        bool operator==(const Votes&) const = default;
    };
    auto votesWith = [&, &xs = xs, &ys = ys](double tolerance) {
        IdentRun run(f.size);
        run.settings.m_bUseOrientation = true;
        run.settings.m_dTheta = theta;
        run.settings.m_dThetaTolerance = tolerance;
        run.Offer(xs, ys);
        EXPECT_EQ(run.Identify(f.scale, f.scale), 1);
        return Votes{run.id->m_votes, run.id->m_best, run.id->m_trial.winner};
    };
    struct Case {
        double setting, end, inside;
    };
    const Case cases[] = {{25, 20, 19}, {0.05, 0.1, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const Votes atEnd = votesWith(c.end);
        EXPECT_TRUE(votesWith(c.setting) == atEnd);
        EXPECT_FALSE(votesWith(c.inside) == atEnd);
    }
}

// The second-pass votes of a run stay in the table for the first pass of
// the next run: at the first image pair of the next run (aborted there) the
// table holds them. At t = 0 they only add to the stars each image star
// chose, so the second run chooses the same and, its own first-pass votes
// cleared when read, rebuilds the very same table.
TEST(FieldIdentification, SecondPassVotesCarryIntoTheNextRun)
{
    DataFolderScope data;
    const Field f{.rotation = 33, .records = 200, .seed = 5};
    auto [s, xs, ys, truth] = WriteScene(f, 20, false);
    const int pairs = 20 * 19 / 2;
    // A scale 10 % off fails every run of this search.
    const double scale = f.scale * 1.1;

    struct Case {
        int newScale;
        int abortedRun; // 0-based run whose first image pair is aborted
    };
    const Case cases[] = {{0, 1}, {1, 1}, {1, 2}, {1, 5}};
    std::vector<std::int32_t> afterTwoRuns;
    {
        IdentRun run(f.size);
        run.settings.m_nFrameStars = 20;
        run.Offer(xs, ys);
        ASSERT_EQ(run.Identify(scale, scale), 1);
        ASSERT_EQ(run.id->m_bIdentified, 0);
        ASSERT_EQ(run.id->m_trial.runs, 2);
        afterTwoRuns = run.id->m_votes;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "search " << c.newScale << " run " << c.abortedRun);
        platform::ScriptedProgressFace face;
        // One step after the pair sort, then one per image pair and pass.
        face.AbortAtStep(1 + c.abortedRun * 2 * pairs + 1);
        IdentRun run(f.size);
        run.settings.m_nFrameStars = 20;
        run.settings.m_bNewScale = c.newScale;
        run.Offer(xs, ys);
        ASSERT_EQ(run.Identify(scale, scale), 21);
        long long carried = 0;
        for (std::int32_t v : run.id->m_votes)
            carried += v;
        EXPECT_GT(carried, 0);
        if (c.abortedRun == 1) {
            EXPECT_EQ(run.id->m_votes, afterTwoRuns);
        }
    }
}
