// The check of an accepted identification trial: a trial ends the search
// only when its matches could not arise by chance. Synthetic fields built in
// code (an extract twice the frame, missing and spurious image stars, noise
// in brightness and place) searched from 20 wrong scales, and frames with no
// stars at all: never a wrong field.
#include "catalog/CatalogStarRecord.h"
#include "catalog/FieldIdentifier.h"
#include "CheckCalibration.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using catalog::CatalogStarRecord;
using catalog::CFieldIdentifier;
namespace fs = std::filesystem;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kRa0 = 10.0, kDec0 = 30.0; // field centre [h], [deg]
constexpr int kSize = 1000;                 // frame [px]
constexpr double kScale = 2.0;              // true scale ["/px]

struct DataFolderScope {
    fs::path path;
    std::string old = platform::DataFolder();
    DataFolderScope()
    {
        path = fs::temp_directory_path() / ("orvela-idcheck-" + std::to_string(::getpid()) + "-" +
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

struct Spot {
    double x, y, mag;
};

// `records` catalogue stars in a disc twice the frame's half width about the
// field centre; the frame, turned by 40 degrees (mirrored when asked), shows
// 70 % of those on it (brightness and place with noise) and 30 % spurious
// spots; its 30 brightest are the image stars.
struct HardField {
    std::vector<CatalogStarRecord> records;
    std::vector<double> x, y;
};

HardField MakeHardField(int records, unsigned seed, bool mirror)
{
    const double ra0 = kRa0 * 15 * kDeg, dec0 = kDec0 * kDeg, rotation = 40 * kDeg;
    HardField f;
    std::mt19937 rng(seed);
    std::mt19937 noise(seed + 1000);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<Spot> spots;
    const double radius = (kSize / 2.0 - 10) * kScale / 206265.0 * 2.0;
    for (int k = 0; k < records; ++k) {
        const double r = radius * std::sqrt(unit(rng)), phi = 2 * 3.14159265358979323846 * unit(rng);
        const double xi = r * std::cos(phi), eta = r * std::sin(phi);
        const double a = ra0 + std::atan2(xi, std::cos(dec0) - eta * std::sin(dec0));
        const double d = std::atan2((std::sin(dec0) + eta * std::cos(dec0)) * std::cos(a - ra0),
                                    std::cos(dec0) - eta * std::sin(dec0));
        CatalogStarRecord rec;
        rec.RaMinutes = a / kDeg / 15 * 60;
        rec.DecArcmin = d / kDeg * 60;
        rec.Mag1 = 8 + 8 * unit(rng);
        f.records.push_back(rec);
        const double u = xi * 206265.0 / kScale * (mirror ? -1 : 1), v = eta * 206265.0 / kScale;
        const double X = kSize / 2.0 + std::cos(rotation) * u + std::sin(rotation) * v;
        const double Y = kSize / 2.0 - std::sin(rotation) * u + std::cos(rotation) * v;
        if (X > 2 && X < kSize - 2 && Y > 2 && Y < kSize - 2 && unit(rng) >= 0.3)
            spots.push_back({X + 0.3 * gauss(noise), Y + 0.3 * gauss(noise), rec.Mag1 + 0.5 * gauss(noise)});
    }
    for (int k = 0; k < 9; ++k)
        spots.push_back({5 + 990 * unit(rng), 5 + 990 * unit(rng), 8 + 8 * unit(rng)});
    std::stable_sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.mag < b.mag; });
    for (std::size_t k = 0; k < 30 && k < spots.size(); ++k) {
        f.x.push_back(std::round(spots[k].x * 4) / 4);
        f.y.push_back(std::round(spots[k].y * 4) / 4);
    }
    return f;
}

// Angular distance ["] between two places (ra [h], dec [deg]).
double Separation(double ra1, double dec1, double ra2, double dec2)
{
    const double a1 = ra1 * 15 * kDeg, d1 = dec1 * kDeg, a2 = ra2 * 15 * kDeg, d2 = dec2 * kDeg;
    const double s = std::sin((d2 - d1) / 2), t = std::sin((a2 - a1) / 2);
    return 2 * std::asin(std::sqrt(s * s + std::cos(d1) * std::cos(d2) * t * t)) / kDeg * 3600;
}

enum class Outcome { Right, Wrong, NotIdentified };

// Identifies image stars (xs, ys) on a kSize frame from the settings'
// scale; quiet, so that no report is shown.
Outcome Identify(CImageFrame& frame, CProperties& settings, const std::vector<double>& xs,
                 const std::vector<double>& ys, CFieldIdentifier::TrialOutcome* outcome = nullptr)
{
    CFieldIdentifier id(&frame, &settings);
    const int n = std::min<int>(static_cast<int>(xs.size()), id.m_nAllocatedImageStars);
    for (int i = 0; i < n; ++i) {
        id.m_pImageX[static_cast<std::size_t>(i)] = xs[static_cast<std::size_t>(i)];
        id.m_pImageY[static_cast<std::size_t>(i)] = ys[static_cast<std::size_t>(i)];
    }
    id.m_nImageStars = n;
    platform::CProgressTracker tracker;
    EXPECT_EQ(id.IdentifyField(settings.m_dScaleX, settings.m_dScaleY, 5, true, &tracker, 1, 1, 1, 10, 0), 1);
    if (outcome)
        *outcome = id.m_trial;
    if (!id.m_bIdentified)
        return Outcome::NotIdentified;
    // The field centre lies at pixel (500, 500), half a pixel from the
    // frame's centre: 1".
    const bool right = Separation(id.m_dImageCentreRa, id.m_dImageCentreDec, kRa0, kDec0) < 10 &&
                       std::fabs(id.m_trial.mx / kScale - 1) < 0.005;
    return right ? Outcome::Right : Outcome::Wrong;
}

// A type -64 frame of rows x cols from value(row, col).
void Build(CImageFrame& f, int rows, int cols, const std::function<double(int, int)>& value)
{
    ASSERT_TRUE(f.AllocatePixels(-64, rows, cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            f.m_ppDoubleRows[r][c] = value(r, c);
}

} // namespace

// 120, 400 and 1200 records (30, 100 and 300 on the frame), direct and
// mirrored, searched from 20 scales 20 % below to 20 % above the true one.
// Before the check 19 of these 120 runs ended on a wrong field (the right
// centre with a scale 1.2 - 1.9 % off, six stars fitted) and 100 on the
// right one; now none is wrong and 101 are right.
TEST(IdentificationCheck, SyntheticFieldsFromWrongScalesNeverEndOnAWrongField)
{
    DataFolderScope folder;
    int right = 0, wrong = 0;
    for (int records : {120, 400, 1200})
        for (unsigned seed : {1u, 2u}) {
            const HardField f = MakeHardField(records, seed, seed == 2);
            WriteExtract(f.records);
            for (int k = 0; k < 20; ++k) {
                const double offset = k < 10 ? 0.80 + 0.02 * k : 1.02 + 0.02 * (k - 10);
                CImageFrame frame;
                frame.m_nCols = frame.m_nRows = kSize;
                CProperties settings;
                settings.m_nFrameStars = 30;
                settings.m_nCatalogStars = 60;
                settings.m_bNewScale = 1;
                settings.m_dScaleX = settings.m_dScaleY = kScale * offset;
                const Outcome o = Identify(frame, settings, f.x, f.y);
                right += o == Outcome::Right;
                wrong += o == Outcome::Wrong;
                EXPECT_NE(o, Outcome::Wrong) << records << " records, seed " << seed << ", scale x" << offset;
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(right, 100);
}

// A right field: the predictions of the check meet their stars and the
// chance of that is far below 10^-6; spots that are no stars of the
// extract are never accepted, with the search or without it.
TEST(IdentificationCheck, RightFieldPassesAndSpotsNeverDo)
{
    DataFolderScope folder;
    const HardField f = MakeHardField(400, 3, false);
    WriteExtract(f.records);
    {
        CImageFrame frame;
        frame.m_nCols = frame.m_nRows = kSize;
        CProperties settings;
        settings.m_bNewScale = 0;
        settings.m_dScaleX = settings.m_dScaleY = kScale;
        CFieldIdentifier::TrialOutcome o;
        EXPECT_EQ(Identify(frame, settings, f.x, f.y, &o), Outcome::Right);
        EXPECT_GE(o.verifyMatched, o.identifiedCount);
        EXPECT_LE(o.verifyMatched, o.verifyPredicted);
        EXPECT_LT(o.verifyChance, 1e-6);
    }
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> pos(20, 980);
    std::vector<double> xs, ys;
    for (int k = 0; k < 30; ++k) {
        xs.push_back(pos(rng));
        ys.push_back(pos(rng));
    }
    for (int search : {0, 1}) {
        CImageFrame frame;
        frame.m_nCols = frame.m_nRows = kSize;
        CProperties settings;
        settings.m_bNewScale = search;
        settings.m_dScaleX = settings.m_dScaleY = kScale;
        EXPECT_EQ(Identify(frame, settings, xs, ys), Outcome::NotIdentified) << "search " << search;
    }
}

// Frames without stars, detected as the command detects them: pure noise,
// and a few extended blobs on a flat sky. Not identified, with the search
// or without it, and the report says so.
TEST(IdentificationCheck, NoiseAndBlobFramesAreNotIdentified)
{
    DataFolderScope folder;
    const HardField f = MakeHardField(400, 4, false);
    WriteExtract(f.records);
    std::mt19937 rng(5);
    std::normal_distribution<double> gauss(1000.0, 30.0);
    std::vector<std::vector<double>> noise(kSize / 2, std::vector<double>(kSize / 2));
    for (auto& row : noise)
        for (double& v : row)
            v = gauss(rng);
    const double blobs[][3] = {{60, 80, 40}, {300, 120, 25}, {180, 400, 60}, {420, 330, 35}, {90, 260, 20}};
    struct Row {
        const char* what;
        std::function<double(int, int)> value;
    } rows[] = {
        {"noise", [&](int r, int c) { return noise[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; }},
        {"blobs",
         [&](int r, int c) {
             double v = 1000;
             for (const auto& b : blobs) {
                 const double d2 = (c - b[0]) * (c - b[0]) + (r - b[1]) * (r - b[1]);
                 v += 800 * std::exp(-d2 / (2 * b[2] * b[2]));
             }
             return v;
         }},
    };
    for (const Row& r : rows)
        for (int search : {0, 1}) {
            CImageFrame frame;
            Build(frame, kSize / 2, kSize / 2, r.value);
            CProperties settings;
            settings.m_bNewScale = search;
            settings.m_dScaleX = settings.m_dScaleY = 2 * kScale;
            CFieldIdentifier id(&frame, &settings);
            ASSERT_EQ(id.DetectStars(nullptr, 1, 1), 0);
            std::vector<double> xs, ys;
            for (std::size_t k = 0; k < 30 && id.m_pDetCol[k] != -1; ++k) {
                xs.push_back(id.m_pDetCol[k]);
                ys.push_back(id.m_pDetRow[k]);
            }
            platform::ScriptedPrompter prompter;
            prompter.AnswerMessage(platform::MessageAnswer::Ok, "Звездное поле не отождествлено.");
            {
                platform::ScopedPrompter use(prompter);
                const int n = static_cast<int>(xs.size());
                for (int i = 0; i < n; ++i) {
                    id.m_pImageX[static_cast<std::size_t>(i)] = xs[static_cast<std::size_t>(i)];
                    id.m_pImageY[static_cast<std::size_t>(i)] = ys[static_cast<std::size_t>(i)];
                }
                id.m_nImageStars = n;
                platform::CProgressTracker tracker;
                EXPECT_EQ(id.IdentifyField(settings.m_dScaleX, settings.m_dScaleY, 5, false, &tracker, 1, 1, 1, 10, 0),
                          1);
            }
            EXPECT_EQ(id.m_bIdentified, 0) << r.what << ", search " << search;
            EXPECT_TRUE(prompter.Done()) << r.what << ", search " << search << ": " << prompter.Report();
        }
}

// The chance of the check against closed forms: P(X >= 1) = 1 - (1 - p)^n,
// P(X >= n) = p^n, and the direct sum of the binomial terms.
TEST(IdentificationCheck, ChanceOfMatchesIsTheBinomialTail)
{
    struct Row {
        int n, k;
        double p;
    } rows[] = {{10, 1, 0.01}, {40, 1, 1e-4}, {12, 12, 1e-3}, {5, 5, 0.3}, {30, 4, 1e-4}, {50, 10, 0.02}, {20, 3, 0.5}};
    for (const Row& r : rows) {
        long double sum = 0;
        for (int j = r.k; j <= r.n; ++j) {
            long double c = 1;
            for (int i = 0; i < j; ++i)
                c = c * (r.n - i) / (i + 1);
            sum += c * std::pow(static_cast<long double>(r.p), j) * std::pow(1.0L - r.p, r.n - j);
        }
        double closed = static_cast<double>(sum);
        if (r.k == 1)
            closed = -std::expm1(r.n * std::log1p(-r.p));
        if (r.k == r.n)
            closed = std::pow(r.p, r.n);
        EXPECT_NEAR(CFieldIdentifier::ChanceOfMatches(r.n, r.k, r.p) / closed, 1, 1e-12)
            << r.k << " of " << r.n << " at " << r.p;
    }
    EXPECT_EQ(CFieldIdentifier::ChanceOfMatches(10, 0, 0.1), 1);
    EXPECT_EQ(CFieldIdentifier::ChanceOfMatches(-3, -1, 0.1), 1);
    EXPECT_EQ(CFieldIdentifier::ChanceOfMatches(3, 4, 0.1), 0);
}

// ---- The calibration of the check (CheckCalibration.h) -------------------

namespace {

using namespace check_calibration;

// The synthetic set of SyntheticFieldsFromWrongScalesNeverEndOnAWrongField.
void RecordSyntheticSet(std::vector<Search>& searches)
{
    DataFolderScope folder;
    for (int records : {120, 400, 1200})
        for (unsigned seed : {1u, 2u}) {
            const HardField f = MakeHardField(records, seed, seed == 2);
            WriteExtract(f.records);
            for (int k = 0; k < 20; ++k) {
                const double offset = k < 10 ? 0.80 + 0.02 * k : 1.02 + 0.02 * (k - 10);
                CImageFrame frame;
                frame.m_nCols = frame.m_nRows = kSize;
                CProperties settings;
                settings.m_nFrameStars = 30;
                settings.m_nCatalogStars = 60;
                settings.m_bNewScale = 1;
                settings.m_dScaleX = settings.m_dScaleY = kScale * offset;
                Search s;
                s.what = "synthetic " + std::to_string(records) + "/" + std::to_string(seed) + " x" +
                         std::to_string(offset);
                CFieldIdentifier id(&frame, &settings);
                const int n = std::min<int>(static_cast<int>(f.x.size()), id.m_nAllocatedImageStars);
                for (int i = 0; i < n; ++i) {
                    id.m_pImageX[static_cast<std::size_t>(i)] = f.x[static_cast<std::size_t>(i)];
                    id.m_pImageY[static_cast<std::size_t>(i)] = f.y[static_cast<std::size_t>(i)];
                }
                id.m_nImageStars = n;
                s.candidates = RecordSearch(id, settings, [](const CFieldIdentifier::CheckedTrial& t) {
                    Candidate c{t};
                    double ra, dec;
                    SkyOf(t, (kSize - 1) / 2.0, (kSize - 1) / 2.0, ra, dec);
                    c.miss = Separation(ra, dec, kRa0, kDec0);
                    c.scaleRatio = t.mx / kScale;
                    c.right = c.miss < 10 && std::fabs(c.scaleRatio - 1) < 0.005;
                    return c;
                });
                searches.push_back(std::move(s));
            }
        }
}

} // namespace

// Not run with the suite (several minutes): run it by name with
// --gtest_also_run_disabled_tests to see how each rule does on the
// synthetic set and on the real frames of IdentificationCheckReal.
TEST(IdentificationCheck, DISABLED_RulesOnTheSyntheticSet)
{
    std::vector<Search> searches;
    RecordSyntheticSet(searches);
    PrintCandidates(searches);
    PrintRules("synthetic", searches);
}
