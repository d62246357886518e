// The whole road on a real frame, as the user takes it: open the EY UMa
// thumbnail (256 x 256, 9 "/px, its WCS cards removed), identify it against
// an extract of real Tycho-2 stars already in vyb3.bin, measure the marked
// catalogue stars and three stars the catalogue does not hold as the
// measure-marked command measures them, and compute their coordinates. The
// three must land where the web service's TAN-SIP solution shipped with the
// thumbnail (thumbnail-wcs-sol.fit) puts them.
#include "astro/AstroConstants.h"
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/ViewTestFolder.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include "RealFieldSupport.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::Separation;
using testing_support::TestDataPath;

namespace {

// The numeric cards of a FITS header.
std::map<std::string, double> ReadCards(const std::string& path)
{
    // The header is read as bare 80-byte cards until END; a file without an END card ends the loop
    // at the first short read instead.
    std::ifstream in(path, std::ios::binary);
    std::map<std::string, double> cards;
    char card[80];
    while (in.read(card, 80)) {
        const std::string text(card, 80);
        // The blank after END is checked too, so a keyword that merely begins with those letters
        // does not stop the reading.
        if (text.compare(0, 3, "END") == 0 && text[3] == ' ')
            break;
        // A value card has "= " in its ninth and tenth columns, which drops COMMENT and HISTORY. A
        // quote anywhere, even in the remark after a number, drops the card as well.
        if (text.compare(8, 2, "= ") != 0 || text[10] == '\'' || text.find('\'') != std::string::npos)
            continue;
        // Keywords are padded with blanks to eight characters; trimmed, "CD1_1   " is found as
        // "CD1_1".
        std::string key = text.substr(0, 8);
        key.erase(key.find_last_not_of(' ') + 1);
        // Extraction stops at the blank or slash before the remark. A logical T or F does not
        // parse and is left out; a repeated key keeps its last value.
        std::istringstream value(text.substr(10, 70));
        double v;
        if (value >> v)
            cards[key] = v;
    }
    return cards;
}

// The TAN-SIP solution: 0-based pixel (x, y) to RA, Dec [deg].
struct SipSolution {
    std::map<std::string, double> c;
    double Card(const std::string& key) const
    {
        // A missing card counts as 0, so absent distortion terms simply drop out of the sums in
        // ToSky.
        const auto it = c.find(key);
        return it == c.end() ? 0.0 : it->second;
    }
    void ToSky(double x, double y, double& ra, double& dec) const
    {
        // FITS counts pixels from 1, hence the + 1: with CRPIX1 = 128.5, x = 127.5 gives u = 0.
        const double u = x + 1 - Card("CRPIX1"), v = y + 1 - Card("CRPIX2");
        double f = 0, g = 0;
        // Terms up to second order are summed, so a solution of higher order would lose its
        // remaining terms here.
        for (int p = 0; p <= 2; ++p)
            for (int q = 0; p + q <= 2; ++q) {
                const std::string pq = std::to_string(p) + "_" + std::to_string(q);
                f += Card("A_" + pq) * std::pow(u, p) * std::pow(v, q);
                g += Card("B_" + pq) * std::pow(u, p) * std::pow(v, q);
            }
        // The distortion is added in pixels before the CD matrix turns the offsets into degrees on
        // the tangent plane; Rad then makes them radians.
        const double xi = (Card("CD1_1") * (u + f) + Card("CD1_2") * (v + g)) * astro::Rad;
        const double eta = (Card("CD2_1") * (u + f) + Card("CD2_2") * (v + g)) * astro::Rad;
        const double ra0 = Card("CRVAL1") * astro::Rad, dec0 = Card("CRVAL2") * astro::Rad;
        // Inverse gnomonic projection. At the reference point xi and eta are 0, d is cos(dec0),
        // and the result is CRVAL1, CRVAL2. The right ascension is not wrapped into 0 to 360.
        const double d = std::cos(dec0) - eta * std::sin(dec0);
        ra = (ra0 + std::atan2(xi, d)) / astro::Rad;
        dec = std::atan2(std::sin(dec0) + eta * std::cos(dec0), std::hypot(xi, d)) / astro::Rad;
    }
};

struct SeStar {
    double x = 0, y = 0, fluxMax = 0, background = 0;
    int flags = 0;
};

// Source Extractor's stars of the thumbnail, 0-based windowed centres.
std::vector<SeStar> ReadSourceExtractor()
{
    std::vector<SeStar> stars;
    std::ifstream in(TestDataPath("measure/eyuma-se.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        int number;
        double x, y, xwin, ywin, fluxAuto, fwhm;
        SeStar star;
        // The columns are taken by position, so x, y, fluxAuto and fwhm are read just to step over
        // them. A line that does not start with a number, such as a # heading, fails and is
        // skipped.
        if (s >> number >> x >> y >> xwin >> ywin >> fluxAuto >> star.fluxMax >> star.background >> fwhm >>
            star.flags) {
            star.x = xwin - 1;
            star.y = ywin - 1;
            stars.push_back(star);
        }
    }
    return stars;
}

// One marked object measured as the measure-marked command measures it:
// circles, one object, record kind 1 into orvela.log, the settings' switches.
void MeasureMark(CorvelaView& view, CImageFrame& frame, int row)
{
    const CProperties& p = view.m_properties;
    const std::size_t k = static_cast<std::size_t>(row);
    // Measure takes the exponent by address; a local copy keeps the setting itself out of its
    // reach.
    double exponent = p.m_dExponent;
    // The position must be copied before the row is overwritten with -1 below. The row itself
    // stays, so the caller's indices remain valid from one mark to the next.
    double x[1] = {frame.m_MarkedObjects.x[k]}, y[1] = {frame.m_MarkedObjects.y[k]};
    const double r[1] = {frame.m_MarkedObjects.radius[k]};
    const int catalogIndex[1] = {frame.m_MarkedObjects.catalogIndex[k]};
    double rho[1] = {0}, theta[1] = {0};
    frame.m_MarkedObjects.x[k] = -1.0;
    frame.m_MarkedObjects.y[k] = -1.0;
    view.m_profileFitter.Attach(&frame, nullptr, &view.m_properties);
    view.m_profileFitter.Measure(&exponent, static_cast<std::uint8_t>(p.m_bVariableExponent),
                                 static_cast<std::uint8_t>(p.m_bEllipticImages), static_cast<std::uint8_t>(p.m_bCommonAB),
                                 static_cast<std::uint8_t>(p.m_bFloatingAperture),
                                 static_cast<std::uint8_t>(p.m_bLorentzProfile), 0, x, y, r, 1, rho, theta,
                                 catalogIndex, 1, 0);
}

std::string FileBytes(const fs::path& path)
{
    // A file that cannot be opened gives an empty string, so a before and after comparison also
    // notices a file that was newly created.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

class IdentifyRealFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("identify-real");
        fs::copy_file(TestDataPath("idresults/tycho/tabtyco2.fdb"), folder / "tabtyco2.fdb");
        const fs::path image = folder / "eyuma.fits";
        fs::copy_file(TestDataPath("idresults/eyuma.fits"), image);

        view = std::make_unique<CorvelaView>(doc);
        // A message that reaches the view's own shower fails the test; the expected ones are
        // answered by a ScriptedPrompter.
        view->SetMessageShower([](const std::string& text) { ADD_FAILURE() << "message: " << text; });
        CProperties& p = view->m_properties;
        p.m_nFrameStars = 60;
        p.m_dScaleX = p.m_dScaleY = 9.0;
        p.m_bNewScale = 0;
        p.m_bWriteWcs = 0;
        p.m_nAperture = 5;
        // The measurement configuration checked against Source Extractor.
        p.m_dExponent = 4;
        p.m_bVariableExponent = 0;
        p.m_bEllipticImages = 0;
        p.m_bCommonAB = 0;
        p.m_bFloatingAperture = 0;
        p.m_bLorentzProfile = 1;
        p.m_nSolutionOrder = 1;
        p.m_bEightConstants = 0;
        p.m_bRefraction = 0;
        p.m_bOpticalCentreAtImageCentre = 1;
        p.m_nResidualUnit = 1;
        p.m_dCoordMaxResidual = 100.0;
        p.m_dExtractCenterRa = -1;

        // The extract: Tycho-2 stars within 0.75 deg of the header's pointing.
        ASSERT_EQ(testing_support::ExtractAround(p, 135.583333, 49.821944, 0.75), 1);
        // The frame is 256 x 9" = 0.64 deg wide, so its corners lie about 0.45 deg from its
        // middle, and the 0.75 deg of the extract leaves room for a pointing that is somewhat off.
        ASSERT_EQ(view->OpenImageFile(image.string()), 0);
        view->m_identifying.askCatalog = 0;
    }
    void TearDown() override
    {
        // The view goes before the folder it worked in is deleted.
        view.reset();
        fs::remove_all(folder);
    }

    // Identification; the report answered.
    int Identify()
    {
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "Поле отождествлено по");
        platform::ScopedPrompter use(script);
        const int result = view->Identify();
        EXPECT_TRUE(script.Done()) << script.Report();
        return result;
    }

    fs::path folder;
    CorvelaDoc doc;
    // Declared after doc, so that it is destroyed before the document it was built on.
    std::unique_ptr<CorvelaView> view;
};

TEST_F(IdentifyRealFrame, EyUMaIdentifiedMeasuredAndSolved)
{
    CImageFrame& frame = *doc.m_pCurrentFrame;
    const std::string settingsBefore = FileBytes(folder / "orvela.prp");
    ASSERT_EQ(Identify(), 1);
    EXPECT_EQ(FileBytes(folder / "orvela.prp"), settingsBefore) << "no new scale, nothing saved";
    ASSERT_EQ(view->m_identifying.lastIdentified, 1);
    const int marked = frame.m_nMarkedObjects;
    ASSERT_GE(marked, 8);

    // Three bright unsaturated stars that no catalogue mark covers.
    std::vector<SeStar> free;
    for (const SeStar& s : ReadSourceExtractor()) {
        // The peak above background and the background are added for the saturation limit: 49000
        // over 1500 makes 50500 and is refused. The 10-pixel border keeps the aperture of radius 5
        // inside the image.
        if (s.flags != 0 || s.fluxMax < 300 || s.fluxMax + s.background > 50000 || s.x < 10 || s.x > 245 ||
            s.y < 10 || s.y > 245)
            continue;
        bool nearMark = false;
        for (int k = 0; k < marked; ++k)
            nearMark = nearMark || std::hypot(frame.m_MarkedObjects.x[static_cast<std::size_t>(k)] - s.x,
                                              frame.m_MarkedObjects.y[static_cast<std::size_t>(k)] - s.y) < 8;
        if (!nearMark)
            free.push_back(s);
    }
    // Brightest first, so that the resize keeps the three brightest. The size is asserted before
    // it, because resizing a shorter list would pad it with stars at 0, 0.
    std::sort(free.begin(), free.end(), [](const SeStar& a, const SeStar& b) { return a.fluxMax > b.fluxMax; });
    ASSERT_GE(free.size(), 3u);
    free.resize(3);
    // These marks get no catalogue index, which is how they are told from the catalogue stars
    // after the measurement.
    for (const SeStar& s : free)
        frame.AddMarkedObject(s.x, s.y, 5);

    for (int k = 0; k < frame.m_nMarkedObjects; ++k)
        MeasureMark(*view, frame, k);
    // The marks are cleared after the loop, since MeasureMark takes position, radius and catalogue
    // index from their rows.
    frame.m_nMarkedObjects = 0;
    frame.m_nCompanionLinks = 0;

    // The unmarked stars are the measured objects without a catalogue row.
    std::vector<std::pair<double, double>> measured;
    for (int k = 0; k < frame.m_nMeasuredObjects; ++k) {
        const std::size_t u = static_cast<std::size_t>(k);
        if (frame.m_MeasuredObjects.catalogIndex[u] < 0 && frame.m_MeasuredObjects.x[u] > 0)
            measured.emplace_back(frame.m_MeasuredObjects.x[u], frame.m_MeasuredObjects.y[u]);
    }
    // The comparison at the end indexes measured[0] to measured[2], so the count has to stop the
    // test here.
    ASSERT_EQ(measured.size(), 3u);

    {
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, "Число опорных звезд");
        platform::ScopedPrompter use(script);
        view->OnCoordinates();
        EXPECT_TRUE(script.Done()) << script.Report();
    }
    ASSERT_EQ(frame.m_nSolvedObjects, 3);
    EXPECT_GE(frame.m_nReferenceStars, 8);

    SipSolution sip{ReadCards(TestDataPath("idresults/thumbnail-wcs-sol.fit"))};
    // The solution read here is the one the reference file was made from.
    {
        std::ifstream in(TestDataPath("idresults/eyuma.txt"));
        std::string what;
        double x, y, ra, dec;
        int points = 0;
        // Rows are a name, x, y, RA and Dec, up to the row named "scale".
        while (in >> what && what != "scale" && in >> x >> y >> ra >> dec) {
            double r, d;
            sip.ToSky(x, y, r, d);
            // Separation takes its first right ascension in hours and its second in degrees: 135.6
            // deg goes in as 9.04 h.
            EXPECT_LT(Separation(r / 15, d, ra, dec), 0.01) << what;
            ++points;
        }
        // Without this count a missing or empty reference file would pass, as the loop would
        // compare nothing.
        EXPECT_EQ(points, 5);
    }
    for (std::size_t k = 0; k < 3; ++k) {
        double ra, dec;
        sip.ToSky(measured[k].first, measured[k].second, ra, dec);
        // The nearest solved object is taken, so the order of the solved list does not matter.
        double best = 1e9;
        for (int j = 0; j < frame.m_nSolvedObjects; ++j) {
            const std::size_t u = static_cast<std::size_t>(j);
            best = std::min(best, Separation(frame.m_SolvedObjects.ra[u], frame.m_SolvedObjects.dec[u], ra, dec));
        }
        EXPECT_LT(best, 6.0) << "star at " << measured[k].first << ", " << measured[k].second;
    }
}

// A scale found by the identification's search is kept in orvela.prp.
TEST_F(IdentifyRealFrame, ScaleFoundIsSaved)
{
    CProperties& p = view->m_properties;
    // The start is about 3 % above the true 9.0, so the checks below fail if the search leaves the
    // scale as it was.
    p.m_dScaleX = p.m_dScaleY = 9.28;
    p.m_bNewScale = 1;
    p.m_dPixelSizeX = 0.009;
    ASSERT_EQ(Identify(), 1);
    ASSERT_EQ(view->m_identifying.lastIdentified, 1);
    // A fresh object loaded from the stored settings shows what was written, not what the view
    // holds in memory.
    CProperties saved;
    saved.Load();
    EXPECT_EQ(saved.m_bNewScale, 0);
    EXPECT_NEAR(saved.m_dScaleX, p.m_dScaleX, 1e-9);
    EXPECT_NEAR(saved.m_dScaleX, 9.0, 0.1);
    EXPECT_NE(saved.m_dScaleX, 9.28);
}
