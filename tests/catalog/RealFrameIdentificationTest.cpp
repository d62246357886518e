// Field identification of real frames end to end, run as the identification
// command runs it: the extract read by the Tycho-2 reader from a catalogue of
// real stars around the field (test-data step 67-idresults.sh), the stars
// detected on the frame, the first 100 detections measured and offered as
// measured objects, the identification and its results in the frame. The sky
// positions of the frame centre and corners are compared with independent
// solutions at the same pixels:
//   - the EY UMa thumbnail (256 x 256, 9 "/px) with its WCS cards removed,
//     against the web solution shipped with it;
//   - stellarium's M44 picture (512 x 512, 8.13 "/px) as 16-bit FITS and as
//     JPEG, against solve-field's solution of the FITS. The FITS holds the
//     rows bottom-up and the JPEG top-down, so one is the other's mirror.
#include "astro/AstroConstants.h"
#include "catalog/CatalogExtractor.h"
#include "catalog/FieldIdentifier.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "frame/ImageTimePrompt.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"

#include "CheckCalibration.h"
#include "RealFieldSupport.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using catalog::CFieldIdentifier;
using testing_support::ExtractAround;
using testing_support::Separation;
using testing_support::TestDataPath;
namespace fs = std::filesystem;

namespace {

struct Workspace {
    fs::path path;
    std::string old = platform::DataFolder();
    Workspace()
    {
        path = fs::temp_directory_path() / ("orvela-realident-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
        platform::SetDataFolder(path.string());
        fs::copy_file(TestDataPath("idresults/tycho/tabtyco2.fdb"), path / "tabtyco2.fdb");
    }
    ~Workspace()
    {
        platform::SetDataFolder(old);
        fs::remove_all(path);
    }
    // A copy of a fixture, so that nothing the program does touches it.
    std::string Copy(const std::string& fixture) const
    {
        const fs::path to = path / fs::path(fixture).filename();
        fs::copy_file(TestDataPath(fixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
};

// Sky positions of the independent solution: what -> (ra, dec) [deg].
struct Reference {
    std::map<std::string, std::pair<double, double>> at;
    double scale = 0;
};

Reference ReadReference(const std::string& fixture)
{
    Reference r;
    std::ifstream in(TestDataPath(fixture));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string what;
        s >> what;
        if (what == "scale") {
            s >> r.scale;
            continue;
        }
        double x, y, ra, dec;
        if (s >> x >> y >> ra >> dec)
            r.at[what] = {ra, dec};
    }
    EXPECT_EQ(r.at.size(), 5u) << fixture;
    EXPECT_GT(r.scale, 0) << fixture;
    return r;
}

// Opens an image file; a frame without a date is given one.
void OpenImage(CImageFrame& frame, CProperties& settings, const std::string& path, bool asksDate)
{
    platform::ScriptedPrompter prompter;
    if (asksDate)
        prompter.AnswerDialog<frame::ImageTimePrompt>(frame::ImageTimePrompt::kDialogName,
                                                         [](frame::ImageTimePrompt& d) {
                                                             d.year = 2020;
                                                             d.month = 2;
                                                             d.day = 14;
                                                             d.hour = 21;
                                                             d.minute = 30;
                                                             d.second = 0;
                                                             d.exposure = 60;
                                                             return true;
                                                         });
    platform::ScopedPrompter use(prompter);
    ASSERT_EQ(frame.Open(path, &settings), 0) << path;
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
}

// The measured position of a detected star: the frame's centroid above the
// local sky (radius 7 px), re-centred on the nearest pixel until it settles
// (three passes). The identification command measures its detections
// before it offers them; the detections alone are whole pixels, up to half
// a pixel off, which the frame centre would inherit.
void Measured(const CImageFrame& frame, double& x, double& y)
{
    for (int pass = 0; pass < 3; ++pass) {
        const int col = static_cast<int>(std::floor(x + 0.5)), row = static_cast<int>(std::floor(y + 0.5));
        const double level = frame.LocalBackground(col, row, 8, 8);
        const double background = level < 5e38 ? frame.m_dBZero + frame.m_dBScale * level : 0;
        double cx, cy, sum;
        if (!frame.CentroidInCircle(col, row, 7, background, cx, cy, sum))
            return;
        x = cx;
        y = cy;
    }
}

// Detection, the first 100 detections measured and offered as measured
// objects, the identification; its report answered (and, with rewrite,
// the question whether the file may be rewritten to take the WCS cards).
int Identify(CImageFrame& frame, CProperties& settings, CFieldIdentifier& id, bool rewrite = false,
             bool quiet = false)
{
    platform::CProgressTracker tracker;
    EXPECT_EQ(id.DetectStars(&tracker, 1, 10), 0);
    frame.m_nMeasuredObjects = 0;
    for (std::size_t k = 0; k < 100 && id.m_pDetCol[k] != -1; ++k) {
        double x = id.m_pDetCol[k], y = id.m_pDetRow[k];
        Measured(frame, x, y);
        frame.AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    }
    id.TakeMeasuredStars();
    platform::ScriptedPrompter prompter;
    if (rewrite)
        prompter.AnswerMessage(platform::MessageAnswer::Yes, "Rewrite?");
    if (!quiet)
        prompter.AnswerMessage(platform::MessageAnswer::Ok, "Поле отождествлено по");
    platform::ScopedPrompter use(prompter);
    const int result =
        id.IdentifyField(settings.m_dScaleX, settings.m_dScaleY, settings.m_nAperture, quiet, &tracker, 1, 1, 1, 10, 0);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    return result;
}

void ExpectSolution(const CImageFrame& frame, const CFieldIdentifier& id, const Reference& ref, double centreLimit,
                    double cornerLimit, int leastStars)
{
    ASSERT_EQ(id.m_bIdentified, 1);
    EXPECT_GE(id.m_trial.identifiedCount, leastStars);
    const auto& c = ref.at.at("centre");
    EXPECT_LT(Separation(id.m_dImageCentreRa, id.m_dImageCentreDec, c.first, c.second), centreLimit);
    for (int k = 0; k < 4; ++k) {
        const auto& r = ref.at.at("corner" + std::to_string(k));
        const std::size_t u = static_cast<std::size_t>(k);
        EXPECT_LT(Separation(id.m_dCornerRa[u], id.m_dCornerDec[u], r.first, r.second), cornerLimit) << "corner " << k;
    }
    EXPECT_NEAR(id.m_trial.mx / ref.scale, 1, 0.003);
    EXPECT_NEAR(id.m_trial.my / ref.scale, 1, 0.003);
    // Both plate-constant sets describe the same mapping.
    const FramePlateConstants& p = frame.m_plate;
    const InversePlateConstants& q = frame.m_inversePlate;
    for (double x : {0.0, 100.0, 200.0}) {
        const double xi = p.xi_x * x + p.xi_y * 50 + p.xi_0, eta = p.eta_x * x + p.eta_y * 50 + p.eta_0;
        EXPECT_NEAR(q.x_xi * xi + q.x_eta * eta + q.x_0, x, 0.5);
        EXPECT_NEAR(q.y_xi * xi + q.y_eta * eta + q.y_0, 50, 0.5);
    }
    EXPECT_EQ(frame.m_bPlateSolved, 1);
    EXPECT_EQ(frame.m_nMeasuredObjects, 0);
    EXPECT_GE(frame.m_nMarkedObjects, leastStars);
    EXPECT_EQ(frame.m_CatalogStars.Ra.size(), static_cast<std::size_t>(id.m_trial.catalogStars));
}

} // namespace

TEST(RealFrameIdentification, EyUMaThumbnail)
{
    Workspace w;
    const Reference ref = ReadReference("idresults/eyuma.txt");
    CProperties settings;
    settings.m_nFrameStars = 60;
    ASSERT_EQ(ExtractAround(settings, 135.583333, 49.821944, 0.75), 1);

    CImageFrame frame;
    const std::string path = w.Copy("idresults/eyuma.fits");
    OpenImage(frame, settings, path, false);
    {
        SCOPED_TRACE("known scale, WCS cards written");
        settings.m_dScaleX = settings.m_dScaleY = 9.0;
        settings.m_bNewScale = 0;
        settings.m_bWriteWcs = 1;
        CFieldIdentifier id(&frame, &settings);
        ASSERT_EQ(Identify(frame, settings, id, true), 1);
        settings.m_bWriteWcs = 0;
        ExpectSolution(frame, id, ref, 5, 15, 8);
        EXPECT_EQ(id.m_trial.trial, 0);
        // The file now carries the solution: read again, it gives the same
        // sky positions.
        CImageFrame again;
        OpenImage(again, settings, path, false);
        ASSERT_EQ(again.m_bPlateSolved, 1);
        for (double x : {0.0, 128.0, 255.0}) {
            double ra1, dec1, ra2, dec2;
            frame.PixelToSky(ra1, dec1, x, 255 - x);
            again.PixelToSky(ra2, dec2, x, 255 - x);
            EXPECT_LT(Separation(ra1, dec1, ra2 * 15, dec2), 0.01) << x;
        }
    }
    {
        SCOPED_TRACE("scale search from the nominal 9.28 \"/px");
        settings.m_dScaleX = settings.m_dScaleY = 9.28;
        settings.m_bNewScale = 1;
        settings.m_dPixelSizeX = 0.009;
        CFieldIdentifier id(&frame, &settings);
        ASSERT_EQ(Identify(frame, settings, id), 1);
        ExpectSolution(frame, id, ref, 5, 15, 8);
        EXPECT_GT(id.m_trial.trial, 0);
        EXPECT_EQ(settings.m_bNewScale, 0);
        EXPECT_NEAR(settings.m_dScaleX / ref.scale, 1, 0.003);
        EXPECT_NEAR(settings.m_dScaleY / ref.scale, 1, 0.003);
        EXPECT_NEAR(settings.m_dFocalLength, 0.009 * astro::Arcs206265 / settings.m_dScaleX, 0.001);
    }
}

TEST(RealFrameIdentification, M44AsFitsAndAsJpeg)
{
    Workspace w;
    const Reference ref = ReadReference("idresults/m44.txt");
    CProperties settings;
    settings.m_bWriteWcs = 0;
    settings.m_nFrameStars = 60;
    settings.m_bNewScale = 0;
    ASSERT_EQ(ExtractAround(settings, 129.9668, 19.6301, 0.85), 1);

    CImageFrame fitsFrame, jpegFrame;
    OpenImage(fitsFrame, settings, w.Copy("idresults/m44.fits"), true);
    OpenImage(jpegFrame, settings, w.Copy("idresults/m44.jpg"), false);
    ASSERT_EQ(jpegFrame.m_nRows, fitsFrame.m_nRows);
    settings.m_dScaleX = settings.m_dScaleY = 8.13;
    CFieldIdentifier fitsId(&fitsFrame, &settings), jpegId(&jpegFrame, &settings);
    {
        SCOPED_TRACE("FITS");
        ASSERT_EQ(Identify(fitsFrame, settings, fitsId), 1);
        ExpectSolution(fitsFrame, fitsId, ref, 3, 12, 25);
    }
    {
        SCOPED_TRACE("JPEG");
        ASSERT_EQ(Identify(jpegFrame, settings, jpegId), 1);
        ASSERT_EQ(jpegId.m_bIdentified, 1);
        EXPECT_GE(jpegId.m_trial.identifiedCount, 25);
        const auto& c = ref.at.at("centre");
        EXPECT_LT(Separation(jpegId.m_dImageCentreRa, jpegId.m_dImageCentreDec, c.first, c.second), 3);
    }
    // One image, mirrored: the winning classes lie in opposite halves, and
    // a star's pixel gives the same sky position in both.
    EXPECT_NE(fitsId.m_trial.winner < 74, jpegId.m_trial.winner < 74);
    const double x = fitsFrame.m_MarkedObjects.x[0], y = fitsFrame.m_MarkedObjects.y[0];
    double ra1, dec1, ra2, dec2;
    fitsFrame.PixelToSky(ra1, dec1, x, y);
    jpegFrame.PixelToSky(ra2, dec2, x, fitsFrame.m_nRows - 1 - y);
    EXPECT_LT(Separation(ra1, dec1, ra2 * 15, dec2), 1);
}

// The scale search started 15 % and 10 % below and above the true scale
// ends on the right field (centre within 10", scale within 0.5 %) or on
// none, never elsewhere.
TEST(RealFrameIdentification, ScaleSearchFromWrongScalesEndsRightOrNotAtAll)
{
    struct Field {
        const char* fixture;
        const char* reference;
        double ra, dec, half;
        bool asksDate;
    } fields[] = {
        {"idresults/eyuma.fits", "idresults/eyuma.txt", 135.583333, 49.821944, 0.75, false},
        {"idresults/m44.fits", "idresults/m44.txt", 129.9668, 19.6301, 0.85, true},
    };
    for (const Field& f : fields) {
        Workspace w;
        const Reference ref = ReadReference(f.reference);
        CProperties settings;
        settings.m_bWriteWcs = 0;
        settings.m_nFrameStars = 60;
        ASSERT_EQ(ExtractAround(settings, f.ra, f.dec, f.half), 1);
        const std::string path = w.Copy(f.fixture);
        int right = 0;
        for (double factor : {0.85, 0.9, 1.1, 1.15}) {
            SCOPED_TRACE(std::string(f.fixture) + " from x" + std::to_string(factor));
            CImageFrame frame;
            OpenImage(frame, settings, path, f.asksDate);
            settings.m_dScaleX = settings.m_dScaleY = ref.scale * factor;
            settings.m_bNewScale = 1;
            CFieldIdentifier id(&frame, &settings);
            ASSERT_EQ(Identify(frame, settings, id, false, true), 1);
            if (!id.m_bIdentified)
                continue;
            const auto& c = ref.at.at("centre");
            EXPECT_LT(Separation(id.m_dImageCentreRa, id.m_dImageCentreDec, c.first, c.second), 10);
            EXPECT_NEAR(id.m_trial.mx / ref.scale, 1, 0.005);
            EXPECT_LT(id.m_trial.verifyChance, 1e-6);
            ++right;
        }
        // Every one of these searches finds its field.
        EXPECT_EQ(right, 4) << f.fixture;
    }
}

// ---- Real frames for the calibration of the check (CheckCalibration.h) ----

namespace {

using namespace check_calibration;

// A picture of the nebula fields (test-data step 69-nebula-fields.sh): its
// size, the centre [deg] and scale ["/px] of its corners, and the half size
// [deg] of the extract around it.
struct NebulaField {
    std::string name;
    int cols = 0, rows = 0;
    double ra = 0, dec = 0, scale = 0, half = 0;
};

std::vector<NebulaField> NebulaFields()
{
    std::vector<NebulaField> fields;
    std::ifstream in(TestDataPath("nebulae/fields.txt"));
    NebulaField f;
    while (in >> f.name >> f.cols >> f.rows >> f.ra >> f.dec >> f.scale >> f.half)
        fields.push_back(f);
    return fields;
}

// The image stars of a picture as the identification command takes them.
void OfferDetections(CImageFrame& frame, CFieldIdentifier& id)
{
    platform::CProgressTracker tracker;
    EXPECT_EQ(id.DetectStars(&tracker, 1, 10), 0);
    frame.m_nMeasuredObjects = 0;
    for (std::size_t k = 0; k < 100 && id.m_pDetCol[k] != -1; ++k) {
        double x = id.m_pDetCol[k], y = id.m_pDetRow[k];
        Measured(frame, x, y);
        frame.AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    }
    id.TakeMeasuredStars();
}

// A trial's frame centre against the corners' one: right within 3 % of the
// field's width and with the scale within 1 % (the corners place the
// picture, they were not fitted to its stars).
Candidate JudgeOnNebula(const NebulaField& f, const CFieldIdentifier::CheckedTrial& t)
{
    Candidate c{t};
    double ra, dec;
    SkyOf(t, (f.cols - 1) / 2.0, (f.rows - 1) / 2.0, ra, dec);
    c.miss = Separation(ra, dec, f.ra, f.dec);
    c.scaleRatio = std::sqrt(t.mx * t.my) / f.scale;
    c.right = c.miss < 0.03 * f.cols * f.scale && std::fabs(c.scaleRatio - 1) < 0.01;
    return c;
}

} // namespace

// The rule of the check as the calibration chose it (odds of 10^6 against
// chance, times the pair correspondences of all runs so far; the plateau of
// no wrong field on the nebula pictures and the synthetic set runs from
// 10^5.6 to 10^6.8): sparse pictures whose right plate matches 8 stars end
// on it, and a picture whose search meets a plate of the right centre but a
// scale 1.5 % off (9 of 21 predictions met, the odds 4 x 10^5 : 1) ends on
// no field rather than on that one.
TEST(RealFrameIdentification, SparseNebulaPicturesEndRightOrOnNoField)
{
    struct Row {
        const char* name;
        double factor;
        bool identified;
    } rows[] = {{"barnard72", 0.95, true}, {"m101-vasey", 0.95, true}, {"ic2395", 0.95, false}};
    const std::vector<NebulaField> fields = NebulaFields();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " from x" + std::to_string(r.factor));
        const auto f = std::find_if(fields.begin(), fields.end(), [&](const NebulaField& g) { return g.name == r.name; });
        ASSERT_NE(f, fields.end());
        Workspace w;
        fs::copy_file(TestDataPath("nebulae/tycho/tabtyco2.fdb"), w.path / "tabtyco2.fdb",
                      fs::copy_options::overwrite_existing);
        CProperties settings;
        settings.m_bWriteWcs = 0;
        settings.m_nFrameStars = 60;
        ASSERT_EQ(ExtractAround(settings, f->ra, f->dec, f->half, "nebulae/tycho"), 1);
        CImageFrame frame;
        OpenImage(frame, settings, w.Copy("nebulae/" + f->name + ".fits"), true);
        settings.m_dScaleX = settings.m_dScaleY = f->scale * r.factor;
        settings.m_bNewScale = 1;
        CFieldIdentifier id(&frame, &settings);
        OfferDetections(frame, id);
        platform::ScriptedPrompter prompter;
        platform::ScopedPrompter use(prompter);
        platform::CProgressTracker tracker;
        ASSERT_EQ(id.IdentifyField(settings.m_dScaleX, settings.m_dScaleY, 5, true, &tracker, 1, 1, 1, 10, 0), 1);
        EXPECT_EQ(id.m_bIdentified, r.identified ? 1 : 0);
        if (!id.m_bIdentified)
            continue;
        EXPECT_LE(id.m_trial.verifyMatched, 8);
        EXPECT_LT(Separation(id.m_dImageCentreRa, id.m_dImageCentreDec, f->ra, f->dec), 0.03 * f->cols * f->scale);
        EXPECT_NEAR(std::sqrt(id.m_trial.mx * id.m_trial.my) / f->scale, 1, 0.01);
    }
}

// Not run with the suite (several minutes): each nebula picture searched
// from 8 scales 5 to 20 % off its own, every trial the check sees recorded,
// and the outcome of each rule printed.
TEST(RealFrameIdentification, DISABLED_CheckRulesOnNebulaPictures)
{
    const std::vector<NebulaField> fields = NebulaFields();
    ASSERT_GE(fields.size(), 20u);
    std::vector<Search> searches;
    for (const NebulaField& f : fields) {
        Workspace w;
        fs::copy_file(TestDataPath("nebulae/tycho/tabtyco2.fdb"), w.path / "tabtyco2.fdb",
                      fs::copy_options::overwrite_existing);
        CProperties settings;
        settings.m_bWriteWcs = 0;
        settings.m_nFrameStars = 60;
        ASSERT_EQ(ExtractAround(settings, f.ra, f.dec, f.half, "nebulae/tycho"), 1) << f.name;
        const std::string path = w.Copy("nebulae/" + f.name + ".fits");
        for (double factor : {0.80, 0.85, 0.90, 0.95, 1.05, 1.10, 1.15, 1.20}) {
            CImageFrame frame;
            OpenImage(frame, settings, path, true);
            settings.m_dScaleX = settings.m_dScaleY = f.scale * factor;
            settings.m_bNewScale = 1;
            CFieldIdentifier id(&frame, &settings);
            OfferDetections(frame, id);
            Search s;
            s.what = f.name + " x" + std::to_string(factor);
            s.candidates = RecordSearch(id, settings, [&](const auto& t) { return JudgeOnNebula(f, t); });
            searches.push_back(std::move(s));
        }
    }
    PrintCandidates(searches);
    PrintRules("nebulae", searches);
}
