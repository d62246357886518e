// A new user's first steps with the shipped files: the settings measure a
// marked star of a real CCD frame, the identification can size its field,
// and an object the fit cannot measure is told, not recorded.
#include "app/AppTestSupport.h"

#include "TestData.h"
#include "app/IdentifyRequest.h"
#include "frame/ImageFrame.h"
#include "platform/ui/MainWindow.h"
#include "settings/Properties.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace apptest;
namespace fs = std::filesystem;

namespace {

class FirstUse : public ViewFixture {
protected:
    FirstUse() : ViewFixture("first-use") {}
};

} // namespace

TEST(ShippedSettings, DefaultsMeasureAndSizeAFieldAndTheDefaultsFileMatches)
{
    const fs::path data = fs::path(std::getenv("ORVELA_SOURCE_DIR")) / "res" / "data";
    EXPECT_EQ(Slurp(data / "orvela.dpr"), Slurp(data / "orvela.prp")) << "orvela.dpr holds the shipped defaults";
    TempFolder folder("shipped");
    fs::copy_file(data / "orvela.prp", folder.path / "orvela.prp");
    SetAllFolders(folder.Folder());
    CProperties p;
    p.Load();
    EXPECT_GE(p.m_nAperture, 3) << "an aperture for a star of a few pixels";
    EXPECT_LE(p.m_nAperture, 10);
    EXPECT_GT(p.m_dExponent, 0.5);
    EXPECT_GT(p.m_dFocalLength, 100);
    EXPECT_GT(p.m_dPixelSizeX, 0.002);
    EXPECT_LT(p.m_dPixelSizeX, 0.03);
    EXPECT_EQ(p.m_dPixelSizeX, p.m_dPixelSizeY);
    // The stored scale is the one focal length and pixel size give.
    EXPECT_NEAR(p.m_dScaleX, p.m_dPixelSizeX * 206265 / p.m_dFocalLength, 1e-5);
    EXPECT_EQ(p.m_dScaleX, p.m_dScaleY);
}

// The field offered to the catalogue query: the settings' scale, else focal
// length and pixel size, else the frame's plate, else none (0).
TEST(FieldScale, FromSettingsThenOpticsThenThePlate)
{
    CImageFrame solved;
    solved.m_bPlateSolved = 1;
    solved.m_plate = FramePlateConstants{2.0, 0.5, -0.5, 2.0, 0, 0}; // det 4.25
    const CImageFrame bare;
    struct Case {
        const char* what;
        double scale, focal, pixel;
        const CImageFrame* frame;
        double expected;
    };
    const Case cases[] = {
        {"the settings' scale", 1.5, 0, 0, &solved, 1.5},
        {"focal length and pixel size", 0, 1000, 0.009, &solved, 0.009 * 206265 / 1000},
        {"the plate of the frame", 0, 0, 0, &solved, std::sqrt(4.25)},
        {"pixel size without focal length", 0, 0, 0.009, &solved, std::sqrt(4.25)},
        {"nothing to size the field by", 0, 0, 0, &bare, 0},
        {"a negative focal length", 0, -500, 0.009, &bare, 0},
    };
    for (const Case& c : cases) {
        CProperties p;
        p.m_dScaleX = p.m_dScaleY = c.scale;
        p.m_dFocalLength = c.focal;
        p.m_dPixelSizeX = p.m_dPixelSizeY = c.pixel;
        const double got = identify::FieldScale(p, *c.frame);
        EXPECT_NEAR(got, c.expected, 1e-12) << c.what;
        EXPECT_TRUE(std::isfinite(got)) << c.what;
    }
}

TEST_F(FirstUse, AMarkedStarOfARealFrameIsMeasuredWithTheShippedSettings)
{
    // The view read the shipped orvela.prp at its construction.
    ASSERT_GT(view->m_properties.m_nAperture, 0);
    const fs::path image = folder.path / "eyuma.fits";
    fs::copy_file(testing_support::TestDataPath("idresults/eyuma.fits"), image);
    ASSERT_EQ(view->OpenImageFile(image.string()), 0);
    CImageFrame& frame = *doc.m_pCurrentFrame;
    // The brightest pixel away from the border is a star.
    int bestRow = 0, bestCol = 0;
    double best = -1e300;
    for (int r = 20; r < frame.m_nRows - 20; ++r)
        for (int c = 20; c < frame.m_nCols - 20; ++c)
            if (frame.GetPixel(r, c) > best) {
                best = frame.GetPixel(r, c);
                bestRow = r;
                bestCol = c;
            }
    frame.AddMarkedObject(bestCol + 0.5, bestRow + 0.5, view->m_properties.m_nAperture);
    ASSERT_EQ(view->MeasureMarked(), 1);
    ASSERT_EQ(frame.m_nMeasuredObjects, 1);
    EXPECT_NEAR(frame.m_MeasuredObjects.x[0], bestCol + 0.5, 2.0);
    EXPECT_NEAR(frame.m_MeasuredObjects.y[0], bestRow + 0.5, 2.0);
    EXPECT_TRUE(view->m_strUnmeasuredNote.empty());
    const std::string log = Slurp(folder.path / "orvela.log");
    EXPECT_NE(log.find("\r\n  1  0 "), std::string::npos) << log;

    // The identification can size the field from the shipped settings.
    CProperties settings = view->m_properties;
    settings.m_dScaleX = settings.m_dScaleY = 0; // as after a new instrument
    const double scale = identify::FieldScale(settings, frame);
    EXPECT_GT(scale, 0);
    double width = 0, height = 0;
    identify::DefaultFieldExtents(frame.m_nCols, frame.m_nRows, scale, false, width, height);
    EXPECT_TRUE(std::isfinite(width) && width > 0);
}

TEST_F(FirstUse, AnObjectTheFitCannotMeasureIsToldNotRecordedNorMarkedInTheCorner)
{
    CImageFrame& frame = *doc.m_pCurrentFrame;
    ASSERT_TRUE(frame.AllocatePixels(16, 40, 40));
    frame.m_bLoaded = 1;
    frame.m_nYear = 2024;
    frame.m_strPath = folder.Folder() + "flat.fit";
    platform::ui::CommandRouter router;
    platform::ui::MainWindow window(router);
    window.SetStatusPanes({{0, 0}, {0, 500}});
    view->SetStatusBar(&window);
    // A mark at the frame's last column cannot be measured.
    frame.AddMarkedObject(40, 20, 5);
    ASSERT_EQ(view->MeasureMarked(), 1);
    ASSERT_EQ(frame.m_nMeasuredObjects, 1);
    EXPECT_EQ(frame.m_MeasuredObjects.x[0], -1.0);
    EXPECT_EQ(window.PaneText(1), view->m_strUnmeasuredNote);
    EXPECT_NE(view->m_strUnmeasuredNote.find("Объект не измерен"), std::string::npos);
    EXPECT_EQ(Slurp(folder.path / "orvela.log").find("  1  0 "), std::string::npos)
        << "no measurement record for it";
    view->SetStatusBar(nullptr);
}
