// The histogram window: its picture of a small synthetic histogram checked
// by pixel (markers, shading, axis strip, bar ends and colours), the frames
// it refuses to scale, and clicks that move the nearer level.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/SavedImage.h"

#include "app/HistogramDialog.h"
#include "frame/ImageFrame.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <climits>
#include <cmath>
#include <initializer_list>

using namespace platform::ui;

namespace {

constexpr int kWidth = 220, kHeight = 120;
const QRgb kBlack = qRgb(0, 0, 0), kWhite = qRgb(255, 255, 255), kShade = qRgb(84, 84, 84),
           kLight = qRgb(192, 192, 192);

// A pixel of a painted histogram and the colour it must have.
struct PixelColour {
    int x, y;
    QRgb colour;
    const char* what;
};

void ExpectPixels(const QImage& image, std::initializer_list<PixelColour> pixels)
{
    for (const PixelColour& p : pixels)
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y;
}

class HistogramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        FillFrame();
        MessagesOf(&owner).On(WM_HISTOGRAM_LEVELS_CHANGED, [this](WParam, LParam) -> LResult {
            ++changes;
            return 0;
        });
    }
    void TearDown() override { DrainPostedMessages(); }

    void FillFrame()
    {
        // Bins 0..100 between the tail bins: window x = 10 + 200 log2(1 + bin / 100);
        // values equal bins (min 0, max 100000, scale 100000).
        frame.m_pHistogram.assign(100001, 0);
        frame.m_pHistogram[0] = 1;      // the smallest count
        frame.m_pHistogram[40] = 1000;  // the largest
        frame.m_pHistogram[100] = 10;
        frame.m_dLowTailBin = 0;
        frame.m_dHighTailBin = 100;
        frame.m_dMinValue = 0;
        frame.m_dMaxValue = 100000;
        frame.m_bLoaded = 1;
        slot = &frame;
    }

    QImage Paint(CHistogramDialog& histogram, int width = kWidth, int height = kHeight)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        DeviceContext dc(painter);
        histogram.OnPaint(dc, Rect{0, 0, width, height});
        return image;
    }
    CImageFrame frame;
    CImageFrame* slot = nullptr;
    QObject owner;
    int changes = 0;
};

TEST_F(HistogramTest, DrawsBarsMarkersAndShadingByPixel)
{
    CHistogramDialog histogram(&owner);
    histogram.SetLevels(20, 40); // markers at bins 20 and 60
    histogram.Create(&slot, 20, 40);
    const QImage image = Paint(histogram);
    SaveImagePng(image, "histogram");
    EXPECT_NEAR(histogram.BackgroundX(), 10 + 200 * std::log2(1.2), 1e-9); // 62.61
    EXPECT_NEAR(histogram.TopX(), 10 + 200 * std::log2(1.6), 1e-9);        // 145.61

    ExpectPixels(image, {
        {5, 5, kBlack, "outside the plot"},
        {10, 50, kShade, "below the background"},
        {61, 50, kShade, "last shaded column left"},
        {62, 50, kBlack, "the display range stays black"},
        {144, 50, kBlack, "last black column"},
        {145, 50, kShade, "above the top"},
        {209, 50, kShade, "right end of the shading"},
        {210, 50, kBlack, "right margin"},
        {100, 107, kWhite, "axis strip inside the range"},
        {30, 107, kLight, "axis strip below the background"},
        {150, 107, kLight, "axis strip above the top"},
        {100, 110, kBlack, "below the strip"},
        // Bin 40 (x 107.09, the largest count) is white and reaches 10 px from the top.
        {106, 10, kWhite, "top of the largest bar"},
        {106, 9, kBlack, "above the largest bar"},
        {106, 104, kWhite, "foot of the largest bar"},
        {107, 50, kBlack, "the bar is one pixel wide"},
        // Bin 100 (x 210): light grey outside the range, top at trunc(120 - 33.22).
        {209, 86, kLight, "top of the bar of bin 100"},
        {209, 85, kShade, "above it, the shading"},
        // Bin 0 (x 10, the smallest count): 20 px above the bottom edge.
        {9, 100, kLight, "top of the smallest bar"},
        {9, 99, kBlack, "above the smallest bar"},
    });
}

TEST_F(HistogramTest, FramesWithoutAScaleStayBlackAndIgnoreClicks)
{
    struct Case {
        const char* what;
        void (*spoil)(CImageFrame&);
        int width;
    } const cases[] = {
        {"not loaded", [](CImageFrame& f) { f.m_bLoaded = 0; }, kWidth},
        {"constant frame", [](CImageFrame& f) { f.m_dMaxValue = f.m_dMinValue; }, kWidth},
        {"reversed range", [](CImageFrame& f) { f.m_dMaxValue = -1; }, kWidth},
        {"no bin counted", [](CImageFrame& f) { f.m_pHistogram.assign(100001, 0); }, kWidth},
        {"no histogram computed", [](CImageFrame& f) { f.m_pHistogram.clear(); }, kWidth},
        {"histogram shorter than its bin count", [](CImageFrame& f) { f.m_pHistogram.assign(3, 0); }, kWidth},
        {"client of 20 pixels", [](CImageFrame&) {}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FillFrame();
        c.spoil(frame);
        CHistogramDialog histogram(&owner);
        histogram.Create(&slot, 20, 40);
        const QImage image = Paint(histogram, c.width);
        EXPECT_FALSE(histogram.HasScale());
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 3)
                ASSERT_EQ(image.pixel(x, y), kBlack) << x << "," << y;
        histogram.OnLButtonDown(15);
        EXPECT_EQ(histogram.GetBackground(), 20);
        EXPECT_EQ(histogram.GetRange(), 40);
        DrainPostedMessages();
        EXPECT_EQ(changes, 0);
        histogram.DestroyWindow();
    }
}

TEST_F(HistogramTest, SingleCountedBinStandsAtTheLeftEdge)
{
    frame.m_pHistogram.assign(100001, 0);
    frame.m_pHistogram[50] = 7;
    frame.m_dLowTailBin = frame.m_dHighTailBin = 50; // high becomes low + 1
    CHistogramDialog histogram(&owner);
    histogram.Create(&slot, 50, 0);
    const QImage image = Paint(histogram);
    ASSERT_TRUE(histogram.HasScale());
    EXPECT_DOUBLE_EQ(histogram.BackgroundX(), 10); // bin 50 is the first: x 10
    // One count is both the smallest and the largest: a bar 20 pixels high,
    // white, as it stands at both markers.
    EXPECT_EQ(image.pixel(9, 100), kWhite);
    EXPECT_EQ(image.pixel(9, 99), kBlack);
    EXPECT_EQ(image.pixel(10, 100), kShade);
}

// Mended: a top level far beyond the frame's values (a display range of
// 1e300 over a histogram whose tail bins span the whole scale) put its
// marker at INT_MIN, which shaded the display range as if it lay above the
// top. Its window x now saturates beyond the right edge.
TEST_F(HistogramTest, LevelsFarBeyondTheFrameMarkBeyondTheWindow)
{
    frame.m_pHistogram.assign(100001, 0);
    frame.m_pHistogram[0] = 1;
    frame.m_pHistogram[1] = 1000;
    frame.m_dLowTailBin = 0;
    frame.m_dHighTailBin = 100000;
    CHistogramDialog histogram(&owner);
    histogram.Create(&slot, 0, 1e300);
    const QImage image = Paint(histogram);
    ASSERT_TRUE(histogram.HasScale());
    EXPECT_GT(histogram.TopX(), INT_MAX);
    ExpectPixels(image, {
        {100, 50, kBlack, "the display range stays black"},
        {150, 50, kBlack, "up to the right margin"},
        {100, 107, kWhite, "axis strip inside the range"},
        {200, 107, kWhite, "axis strip at its right end"},
    });
}

TEST_F(HistogramTest, ClickMovesTheNearerLevel)
{
    // Markers at x 10 (background 0) and x 210 (top 100): x 110 is a tie.
    // The value at x is 100 (2^((x - 10) / 200) - 1).
    auto value = [](double x) { return 100 * (std::pow(2.0, (x - 10) / 200) - 1); };
    struct {
        double background, range;
        int x;
        double newBackground, newTop;
        const char* what;
    } const clicks[] = {
        {0, 100, 111, 0, value(111), "nearer the top: the top moves"},
        {0, 100, 110, value(110), 100, "a tie moves the background, the top stays"},
        {0, 100, 40, value(40), 100, "nearer the background: the top stays"},
        {20, 0, 150, value(150), 20, "both markers at one x: the background moves"},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        changes = 0;
        CHistogramDialog histogram(&owner);
        histogram.Create(&slot, c.background, c.range);
        Paint(histogram);
        histogram.OnLButtonDown(c.x);
        EXPECT_NEAR(histogram.GetBackground(), c.newBackground, 1e-9);
        EXPECT_NEAR(histogram.GetBackground() + histogram.GetRange(), c.newTop, 1e-9);
        DrainPostedMessages();
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(HistogramTest, ClosingTellsTheOwner)
{
    int closed = 0;
    MessagesOf(&owner).On(WM_HISTOGRAM_CLOSED, [&closed](WParam, LParam) -> LResult {
        ++closed;
        return 0;
    });
    CHistogramDialog histogram(&owner);
    histogram.Create(&slot, 20, 40);
    histogram.resize(kWidth, kHeight);
    dialogtest::SavePng(histogram, "histogram-window");
    histogram.close();
    EXPECT_EQ(closed, 0) << "posted, not sent";
    DrainPostedMessages();
    EXPECT_EQ(closed, 1);
}

} // namespace
