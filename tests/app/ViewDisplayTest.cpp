// The view's picture of the frame: each pixel type through its converter
// against the levels' formulas, zoom sampling and clipping, the negative,
// lighter and darker, the zoom limits, and whole paints rendered offscreen
// (centring, margins, zoom) compared pixel by pixel.
#include "tests/app/ViewTestSupport.h"

#include "TestData.h"
#include "frame/ImageTimePrompt.h"
#include "platform/ScriptedPrompter.h"
#include "tests/frame/FitsFixtures.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using DisplayTest = viewtest::ViewTest;

int Index(int level, bool negative) { return negative ? 255 - level : level; }

// The scaled converters' rule: t = (v - bg) * 255 / range, limited, truncated.
int ScaledLevel(double v, double bg, double range, bool single)
{
    double t = (v - bg) * 255 / range;
    if (single)
        t = static_cast<float>(t);
    if (!(t >= 0))
        return 0;
    if (t > 255)
        return 255;
    return static_cast<int>(t);
}

// The unsigned 16-bit table's rule.
int UShortLevel(long long v, long long bg, long long range, long long min, long long max)
{
    if (bg > max)
        bg = max;
    long long lo = std::max(bg, 0LL), hi = std::min(bg + range, max);
    hi = std::max(hi, min);
    if (lo >= hi)
        hi = lo + 1;
    if (v < bg)
        return 0;
    if (v >= lo && v < hi)
        return static_cast<int>((v - lo) * 255 / (hi - lo));
    return 255;
}

// The signed 16-bit table's rule.
int ShortLevel(long long v, long long bg, long long range, long long min, long long max)
{
    if (bg > max)
        bg = max;
    long long lo = std::max(bg, min), hi = std::max(std::min(bg + range, max), min);
    if (v < bg)
        return 0;
    if (v >= lo && v < hi)
        return static_cast<int>((v - bg) * 255 / range);
    return 255;
}

TEST_F(DisplayTest, EveryPixelTypeFollowsItsLevelRule)
{
    const int cols = 23, rows = 5;
    struct Case {
        int bitpix;
        double min, max, bg, range;
    } cases[] = {
        {16, -300, 1200, 100.7, 1000.9}, {8, 0, 255, 20, 200},        {17, 0, 600, 100, 1000},
        {17, 0, 3000, 250, 900},         {32, -5000, 90000, 123.5, 4567.25}, {64, -5000, 90000, -40.5, 3000},
        {-32, -1, 2, 0.1, 0.7},          {-64, -1e5, 1e6, 1234.5678, 98765.4321}, {16, -300, 1200, 50, 0},
        {-64, -1, 10, 2, 0},
    };
    for (const Case& c : cases)
        for (bool negative : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "bitpix " << c.bitpix << " bg " << c.bg << " range " << c.range
                                              << " negative " << negative);
            // Values from below the minimum's neighbourhood to the maximum.
            auto value = [&](int x, int y) {
                const double t = (x + cols * y) / double(cols * rows - 1);
                const double v = c.min + t * (c.max - c.min);
                return c.bitpix == -32 || c.bitpix == -64 ? v : std::floor(v);
            };
            MakeFrame(c.bitpix, cols, rows, value, c.min, c.max, c.bg, c.range);
            view->m_bNegative = negative;
            view->m_nImageLeft = view->m_nImageTop = 0;
            const auto out = Convert(0, 0, cols, rows);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x) {
                    const double v = value(x, y);
                    int level;
                    if (c.bitpix == 17)
                        level = UShortLevel(static_cast<long long>(v), static_cast<long long>(c.bg),
                                            static_cast<long long>(c.range), static_cast<long long>(c.min),
                                            static_cast<long long>(c.max));
                    else if (c.bitpix == 8 || c.bitpix == 16)
                        level = ShortLevel(static_cast<long long>(v), static_cast<long long>(c.bg),
                                           static_cast<long long>(c.range), static_cast<long long>(c.min),
                                           static_cast<long long>(c.max));
                    else
                        level = ScaledLevel(v, c.bg, c.range, c.bitpix == -32);
                    ASSERT_EQ(out[y][x], Index(level, negative)) << "pixel " << x << ", " << y << " value " << v;
                }
        }
}

TEST_F(DisplayTest, SixteenBitTablesMatchTheWorkedExamples)
{
    // Unsigned: 256 levels spread over 100 .. 600; signed: the scale of
    // 100 .. 1100 cut at 600.
    auto value = [](int x, int) { return std::vector<double>{99, 100, 350, 599, 600}[x]; };
    MakeFrame(17, 5, 1, value, 0, 600, 100, 1000);
    EXPECT_EQ(Convert(0, 0, 5, 1)[0], (std::vector<int>{0, 0, 127, 254, 255}));
    MakeFrame(16, 5, 1, value, 0, 600, 100, 1000);
    EXPECT_EQ(Convert(0, 0, 5, 1)[0], (std::vector<int>{0, 0, 63, 127, 255}));
}

// Mended: a pixel changed after the load beyond the recorded value range
// indexed the 16-bit tables outside their ends.
TEST_F(DisplayTest, ValuesBeyondTheRecordedRangeTakeTheTablesEnds)
{
    CImageFrame& u = MakeFrame(17, 3, 1, [](int, int) { return 10; }, 0, 600, 100, 300);
    u.m_ppUShortRows[0][1] = 65535;
    u.m_ppUShortRows[0][2] = 601;
    EXPECT_EQ(Convert(0, 0, 3, 1)[0], (std::vector<int>{0, 255, 255}));
    CImageFrame& s = MakeFrame(16, 3, 1, [](int, int) { return 10; }, 0, 600, 100, 300);
    s.m_ppShortRows[0][1] = -32768;
    s.m_ppShortRows[0][2] = 32767;
    EXPECT_EQ(Convert(0, 0, 3, 1)[0], (std::vector<int>{0, 0, 255}));
}

TEST_F(DisplayTest, ZoomSamplesTheNearestPixelAndClipsWithMiddleGrey)
{
    // Each pixel's level is 10 * (x + 4 y): easy to read back.
    MakeFrame(-64, 4, 3, [](int x, int y) { return 10.0 * (x + 4 * y); }, 0, 255, 0, 255);
    view->m_nImageLeft = view->m_nImageTop = 0;
    view->m_dZoomX = view->m_dZoomY = 2;
    auto out = Convert(0, 0, 8, 6);
    for (int m = 0; m < 6; ++m)
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ(out[m][n], 10 * (n / 2 + 4 * (m / 2))) << m << ", " << n;
    view->m_dZoomX = view->m_dZoomY = 0.5;
    out = Convert(0, 0, 2, 2);
    EXPECT_EQ(out, (std::vector<std::vector<int>>{{0, 20}, {80, 100}}));
    // Zoom 1.5: screen column n shows trunc(n / 1.5).
    view->m_dZoomX = view->m_dZoomY = 1.5;
    out = Convert(0, 0, 6, 1);
    EXPECT_EQ(out[0], (std::vector<int>{0, 0, 10, 20, 20, 30}));
    // The buffer starts left of and above the image and runs past its end:
    // the outside shows 128, also in negative mode.
    view->m_dZoomX = view->m_dZoomY = 1;
    view->m_bNegative = 1;
    view->m_nImageLeft = 2;
    view->m_nImageTop = 1;
    out = Convert(0, 0, 8, 5);
    for (int m = 0; m < 5; ++m)
        for (int n = 0; n < 8; ++n) {
            const bool inside = n >= 2 && n < 6 && m >= 1 && m < 4;
            EXPECT_EQ(out[m][n], inside ? 255 - 10 * ((n - 2) + 4 * (m - 1)) : 128) << m << ", " << n;
        }
}

TEST_F(DisplayTest, ZoomStepsStopAtTheirLimits)
{
    for (int i = 0; i < 30; ++i)
        view->OnZoomIn();
    EXPECT_NEAR(view->m_dZoomX, 16 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(view->m_dZoomY, 16 * std::sqrt(2.0), 1e-9);
    view->m_dZoomX = view->m_dZoomY = 1;
    for (int i = 0; i < 9; ++i)
        view->OnZoomIn();
    EXPECT_GT(view->m_dZoomX, 22.6);
    view->m_dZoomX = view->m_dZoomY = 1;
    for (int i = 0; i < 30; ++i)
        view->OnZoomOut();
    EXPECT_NEAR(view->m_dZoomX, 0.015625, 1e-12);
    view->m_dZoomX = 1;
    view->m_dZoomY = 1;
    int steps = 0;
    while (view->m_dZoomX >= 0.02) {
        view->OnZoomOut();
        ++steps;
    }
    EXPECT_EQ(steps, 12);
}

TEST_F(DisplayTest, LighterAndDarkerChangeOnlyTheRange)
{
    struct Case {
        double range, bg, max;
        bool lighter;
        double expected;
    } cases[] = {
        {1, 0, 1000, true, 0}, {1000, 0, 5000, true, 707}, {0, 10, 1000, false, 0},
        {1000, 100, 5000, false, 1414}, {1000, 100, 1200, false, 1100}, {999.9, 0.9, 5000, false, 1412},
    };
    for (const Case& c : cases) {
        CImageFrame& f = MakeFrame(16, 2, 2, [](int, int) { return 0; }, 0, c.max, c.bg, c.range);
        c.lighter ? view->OnLighten() : view->OnDarken();
        EXPECT_EQ(f.GetDisplayRange(), c.expected) << c.range << " " << c.bg << " " << c.max;
        EXPECT_EQ(f.GetDisplayBackground(), c.bg);
    }
    view->OnNegative();
    EXPECT_EQ(view->m_bNegative, 1);
    view->OnNegative();
    EXPECT_EQ(view->m_bNegative, 0);
}

// Mended: lighter and darker converted to int a display range that was NaN
// (a frame of NaN and the largest doubles) or beyond the int range (integer
// frames spanning their type), and the status line showed INT_MIN for a
// value range beyond the int range. The levels now come from the finite
// pixels and every step stays within the int range; a frame without a
// finite pixel shows a fixed range and says so.
TEST_F(DisplayTest, FramesBeyondTheIntRangeOpenAndStepLighterAndDarker)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const std::string blank = (folder / "blank.fits").string();
    fits_fixtures::WriteFile(blank, fits_fixtures::Header({fits_fixtures::Primary(-32, 3, 2)}) +
                                        fits_fixtures::FloatData(-32, {nan, inf, -inf, nan, inf, nan}));
    const std::string wholeRange = "min=-2147483648 max=2147483647 ";
    const struct {
        std::string path, values;
    } cases[] = {
        {testing_support::TestDataPath("fits/bitpix_m64.fits"), wholeRange},
        {testing_support::TestDataPath("fits/bitpix_32.fits"), wholeRange},
        {testing_support::TestDataPath("fits/bitpix_64.fits"), wholeRange},
        {blank, "в кадре нет конечных значений (проверьте файл) "},
    };
    auto isIntLevel = [](double v) { return v == std::trunc(v) && v >= INT_MIN && v <= INT_MAX; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        platform::ScriptedPrompter script;
        script.AnswerDialog(frame::ImageTimePrompt::kDialogName, [](platform::PromptData&) { return true; });
        platform::ScopedPrompter use(script);
        ASSERT_EQ(view->OpenImageFile(c.path), 0);
        EXPECT_TRUE(script.Done()) << script.Report();
        CImageFrame& f = *doc.m_pCurrentFrame;
        EXPECT_TRUE(std::isfinite(f.GetDisplayBackground())) << f.GetDisplayBackground();
        EXPECT_TRUE(std::isfinite(f.GetDisplayRange())) << f.GetDisplayRange();
        std::string pane0, pane1;
        view->StatusTexts(QPoint(0, 0), pane0, pane1);
        EXPECT_NE(pane0.find(" " + c.values + "Date="), std::string::npos) << pane0;

        // Lighter narrows the range, darker widens it again.
        for (int i = 0; i < 10; ++i) {
            const double before = f.GetDisplayRange();
            view->OnLighten();
            EXPECT_TRUE(isIntLevel(f.GetDisplayRange())) << f.GetDisplayRange();
            EXPECT_LE(f.GetDisplayRange(), before);
        }
        for (int i = 0; i < 10; ++i) {
            const double before = f.GetDisplayRange();
            view->OnDarken();
            EXPECT_TRUE(isIntLevel(f.GetDisplayRange())) << f.GetDisplayRange();
            EXPECT_GE(f.GetDisplayRange(), before);
        }
        view->m_nImageLeft = view->m_nImageTop = 0;
        EXPECT_EQ(Convert(0, 0, f.m_nCols, f.m_nRows).size(), static_cast<std::size_t>(f.m_nRows));
    }
}

// Mended: the scaled converters held the background at most at the largest
// value taken as an int, saturated at the int limit, so a frame whose values
// all lie beyond the int range showed all white. Such a frame, as the FITS
// readers give it, now shows its gradient as the same one from 0 to 100 does.
TEST_F(DisplayTest, FramesBeyondTheIntRangeShowTheirGradient)
{
    const int cols = 101;
    auto render = [&](int bitpix, double first, double step) {
        std::vector<double> values;
        for (int k = 0; k < cols; ++k)
            values.push_back(first + step * k);
        const std::string path = (folder / ("gradient" + std::to_string(first) + ".fits")).string();
        fits_fixtures::WriteFile(path, fits_fixtures::Header({fits_fixtures::Primary(bitpix, cols, 1)}) +
                                           fits_fixtures::FloatData(bitpix, values));
        platform::ScriptedPrompter script;
        script.AnswerDialog(frame::ImageTimePrompt::kDialogName, [](platform::PromptData&) { return true; });
        platform::ScopedPrompter use(script);
        EXPECT_EQ(view->OpenImageFile(path), 0);
        view->m_nImageLeft = view->m_nImageTop = 0;
        return Convert(0, 0, cols, 1)[0];
    };
    for (int bitpix : {-32, -64, 64}) {
        SCOPED_TRACE(::testing::Message() << "bitpix " << bitpix);
        const std::vector<int> small = render(bitpix, 0, 1);
        ASSERT_LT(small.front(), small.back()) << "the 0 .. 100 frame shows a gradient";
        EXPECT_EQ(render(bitpix, 3.0e9, 1e6), small);
    }
}

TEST_F(DisplayTest, WholePaintCentresScrollsAndShiftsThePicture)
{
    ShowView(400, 300);
    const QVector<QRgb> palette = DisplayPalette(view->DisplayHeader());
    const QRgb margin = qRgb(191, 191, 191);
    auto level = [](int x, int y) { return static_cast<double>((x * 7 + y * 3) % 256); };

    // Narrower and lower than the window at zoom 2: centred by the window's
    // outer size, grey margins around, each image pixel a 2 × 2 block.
    MakeFrame(-64, 101, 51, level, 0, 255, 0, 255);
    view->m_dZoomX = view->m_dZoomY = 2;
    QImage image = view->RenderClient();
    viewtest::SavePicture(image, "view-paint-centred");
    ASSERT_EQ(view->m_nImageLeft, (400 - 100 * 2 + 1) / 2);
    ASSERT_EQ(view->m_nImageTop, (300 - 50 * 2 + 1) / 2);
    const int left = view->m_nImageLeft, top = view->m_nImageTop;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= left && x < left + 202 && y >= top && y < top + 102;
            const QRgb expected =
                inside ? palette[static_cast<int>(level((x - left) / 2, (y - top) / 2))] : margin;
            ASSERT_EQ(image.pixel(x, y) | 0xFF000000u, expected | 0xFF000000u) << x << ", " << y;
        }

    // Wider and higher than the window at zoom 1: from the corner, scrolled.
    MakeFrame(-64, 1000, 800, level, 0, 255, 0, 255);
    view->m_dZoomX = view->m_dZoomY = 1;
    view->SetScrollSizes(QSize(1000, 800));
    view->ScrollToPosition(QPoint(50, 30));
    image = view->RenderClient();
    EXPECT_EQ(view->m_nImageLeft, 0);
    EXPECT_EQ(view->m_nImageTop, 0);
    for (const QPoint& p : {QPoint(0, 0), QPoint(17, 5), QPoint(image.width() - 1, image.height() - 1)})
        EXPECT_EQ(image.pixel(p), palette[static_cast<int>(level(p.x() + 50, p.y() + 30))]) << p.x() << ", " << p.y();

    // A blink shift of -10 columns at the scroll start: the picture moves
    // right, the uncovered strip shows index 128 also in negative mode, and
    // the overlays' origin moves with it for this paint only.
    view->ScrollToPosition(QPoint(0, 0));
    view->m_bNegative = 1;
    view->m_bBlinkShift = 1;
    view->m_nBlinkShiftX = -10;
    view->m_nBlinkShiftY = 0;
    image = view->RenderClient();
    viewtest::SavePicture(image, "view-paint-blink-shift");
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(image.pixel(x, 7), palette[128]) << x;
    EXPECT_EQ(image.pixel(10, 7), palette[255 - static_cast<int>(level(0, 7))]);
    EXPECT_EQ(view->m_nImageLeft, 10);
    EXPECT_EQ(view->m_bBlinkShift, 0);
    EXPECT_EQ(view->m_nBlinkShiftX, -1);
    image = view->RenderClient();
    EXPECT_EQ(view->m_nImageLeft, 0);
    EXPECT_EQ(image.pixel(0, 7), palette[255 - static_cast<int>(level(0, 7))]);
}

} // namespace
