// The display-levels dialog: its two logarithmic slider scales, and the dialog
// driven offscreen by control id over a real view and document — live slider
// changes, style buttons, typed values on OK, Cancel, stepping to another
// frame while it is open, and the histogram box.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/ViewTestFolder.h"

#include "app/DisplayLevelsDialog.h"
#include "app/HistogramDialog.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QSlider>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform::ui;

namespace {

TEST(DisplayLevelScale, PositionsAndValuesAtBothEndsAndMidScale)
{
    // Values from the scale formulas evaluated independently (min 0, max 1000:
    // base = 1000 - 1000 × 1.005 = -5).
    const DisplayLevelScale scale{0, 1000};
    struct {
        int pos;
        double background, range;
    } const atPosition[] = {
        {0, 1000.0, 1000.0},
        {500, 25.79177695930842, 30.638584039112747},
        {700, 1.9803928208666335, 6.945664498374647},
        {1000, -5.0, 0.0},
    };
    for (const auto& c : atPosition) {
        EXPECT_NEAR(scale.BackgroundAt(c.pos), c.background, 1e-9) << c.pos;
        EXPECT_NEAR(scale.RangeAt(c.pos), c.range, 1e-9) << c.pos;
    }

    struct {
        double value;
        int backgroundPos, rangePos;
    } const fromValue[] = {
        {1000, 0, 0},      // the top of both scales
        {5000, 0, 0},      // beyond the top: limited to 1001 steps
        {-5, 1000, 1000},  // the base / no range
        {-100, 1000, 1000},// below the base: limited to 1; a negative range counts as 1
        {25.0, 504, 1000 - static_cast<int>(std::log(26.0) / std::log(1001.0) * 1000)},
        {2.5, 1000 - static_cast<int>(std::log(8.5) / std::log(1001.0) * 1000), 841},
        {1e12, 0, 1000},   // a range whose step count does not fit an int counts as 1
    };
    for (const auto& c : fromValue) {
        EXPECT_EQ(scale.BackgroundPosition(c.value), c.backgroundPos) << c.value;
        EXPECT_EQ(scale.RangePosition(c.value), c.rangePos) << c.value;
    }
}

TEST(DisplayLevelScale, ConstantFrameHasAUnitSpan)
{
    const DisplayLevelScale scale{500, 500};
    EXPECT_DOUBLE_EQ(scale.Span(), 1.0);
    EXPECT_DOUBLE_EQ(scale.SliderBase(), 498.995);
    EXPECT_DOUBLE_EQ(scale.BackgroundAt(0), 500.0);
    EXPECT_NEAR(scale.BackgroundAt(1000), 498.995, 1e-12);
    EXPECT_EQ(scale.BackgroundPosition(500), 0);
    EXPECT_EQ(scale.BackgroundPosition(499.5), scale.BackgroundPosition(499.5)); // no NaN position
    EXPECT_NEAR(scale.RangeAt(0), 1.0, 1e-12);
    EXPECT_EQ(scale.RangePosition(1), 0);
    EXPECT_EQ(scale.RangePosition(0), 1000);
}

class DisplayLevelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("levels");
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([](const std::string&) {});
        router.SetChain({&view->Commands()});
        a = doc.m_pCurrentFrame;
        Setup(*a, 0, 10000, 100, 2, 500, 2000);
        doc.AddFrameSlot();
        b = doc.m_pCurrentFrame;
        Setup(*b, 1000, 5000, 0, 1, 1200, 800);
        doc.SelectNextFrame(); // back to a
    }
    void TearDown() override
    {
        DrainPostedMessages();
        view.reset();
        std::filesystem::remove_all(folder);
    }

    static void Setup(CImageFrame& f, double min, double max, double bzero, double bscale, double bg, double range)
    {
        f.m_dMinValue = min;
        f.m_dMaxValue = max;
        f.m_dBZero = bzero;
        f.m_dBScale = bscale;
        f.m_dDisplayBackground = bg;
        f.m_dDisplayRange = range;
        f.m_bLoaded = 1;
    }

    CDisplayLevelsDialog& Dialog() { return *view->m_pDisplayLevelsDialog; }
    QSlider* Slider(int id) { return dialogtest::Control<QSlider>(Dialog(), id); }
    void Step(int id, QAbstractSlider::SliderAction action) { Slider(id)->triggerAction(action); }
    std::string Text(int id) { return dialogtest::Text(Dialog(), id); }
    void Open()
    {
        ASSERT_TRUE(router.Execute(ID_DISPLAY_LEVELS));
        ASSERT_TRUE(Dialog().HasWindow());
    }

    std::filesystem::path folder;
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
    CommandRouter router;
    CImageFrame* a = nullptr;
    CImageFrame* b = nullptr;
};

TEST_F(DisplayLevelsTest, SlidersChangeTheFrameLiveAndCancelRestoresIt)
{
    Open();
    const DisplayLevelScale scale{0, 10000};
    const int bgPos = scale.BackgroundPosition(500), rangePos = scale.RangePosition(2000);
    EXPECT_EQ(Slider(CDisplayLevelsDialog::IDC_BACKGROUND_SLIDER)->value(), bgPos);
    EXPECT_EQ(Slider(CDisplayLevelsDialog::IDC_RANGE_SLIDER)->value(), rangePos);
    EXPECT_EQ(Text(CDisplayLevelsDialog::IDC_BACKGROUND), "1100"); // 500 × 2 + 100
    EXPECT_EQ(Text(CDisplayLevelsDialog::IDC_RANGE), "4000");

    // Arrow keys move the thumb but act only at a page step or release.
    Step(CDisplayLevelsDialog::IDC_BACKGROUND_SLIDER, QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(DrainPostedMessages(), 0);
    EXPECT_EQ(a->m_dDisplayBackground, 500);

    Step(CDisplayLevelsDialog::IDC_BACKGROUND_SLIDER, QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(DrainPostedMessages(), 1);
    const double bg = scale.BackgroundAt(bgPos + 201);
    EXPECT_DOUBLE_EQ(a->m_dDisplayBackground, bg);
    EXPECT_EQ(a->m_dDisplayRange, 2000) << "the range slider did not move";
    EXPECT_EQ(Text(CDisplayLevelsDialog::IDC_BACKGROUND), FormatExchangeDouble(std::trunc(bg * 2 + 100)));

    Step(CDisplayLevelsDialog::IDC_RANGE_SLIDER, QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(DrainPostedMessages(), 1);
    EXPECT_DOUBLE_EQ(a->m_dDisplayRange, scale.RangeAt(rangePos - 200));

    // The command again brings the open dialog forward and keeps what Cancel restores.
    ASSERT_TRUE(router.Execute(ID_DISPLAY_LEVELS));
    dialogtest::Click(Dialog(), IDCANCEL);
    EXPECT_EQ(DrainPostedMessages(), 1);
    EXPECT_FALSE(Dialog().HasWindow());
    EXPECT_EQ(a->m_dDisplayBackground, 500);
    EXPECT_EQ(a->m_dDisplayRange, 2000);
}

TEST_F(DisplayLevelsTest, OkTakesTypedValuesAndSavesTheStyle)
{
    Open();
    // Style 2 shows the whole value range at once; the dialog follows.
    dialogtest::Click(Dialog(), CDisplayLevelsDialog::IDC_STYLE2);
    DrainPostedMessages();
    EXPECT_EQ(a->m_dDisplayBackground, 0);
    EXPECT_EQ(a->m_dDisplayRange, 10000);
    EXPECT_EQ(Text(CDisplayLevelsDialog::IDC_BACKGROUND), "100");
    EXPECT_EQ(Text(CDisplayLevelsDialog::IDC_RANGE), "20000");
    EXPECT_EQ(Slider(CDisplayLevelsDialog::IDC_RANGE_SLIDER)->value(), 0);

    // Typed values count only on OK.
    dialogtest::Type(Dialog(), CDisplayLevelsDialog::IDC_BACKGROUND, "901");
    dialogtest::Type(Dialog(), CDisplayLevelsDialog::IDC_RANGE, "3000");
    EXPECT_EQ(DrainPostedMessages(), 0);
    EXPECT_EQ(a->m_dDisplayBackground, 0);
    dialogtest::Click(Dialog(), IDOK);
    DrainPostedMessages();
    EXPECT_FALSE(Dialog().HasWindow());
    EXPECT_DOUBLE_EQ(a->m_dDisplayBackground, 400.5);
    EXPECT_DOUBLE_EQ(a->m_dDisplayRange, 1500);

    CProperties stored;
    stored.Load();
    EXPECT_EQ(stored.m_nAutoContrastStyle, 2) << "OK saves the style to orvela.prp at once";
}

TEST_F(DisplayLevelsTest, DegenerateFramesKeepFiniteLevels)
{
    // A constant frame has a unit span; BSCALE 0 cannot convert the typed
    // values, so OK keeps the slider levels.
    Setup(*a, 500, 500, 0, 0, 500, 0);
    Open();
    Step(CDisplayLevelsDialog::IDC_BACKGROUND_SLIDER, QAbstractSlider::SliderPageStepAdd);
    Step(CDisplayLevelsDialog::IDC_RANGE_SLIDER, QAbstractSlider::SliderPageStepSub);
    DrainPostedMessages();
    const double bg = a->m_dDisplayBackground, range = a->m_dDisplayRange;
    EXPECT_TRUE(std::isfinite(bg));
    EXPECT_TRUE(std::isfinite(range));
    EXPECT_LT(bg, 500);
    EXPECT_GT(range, 0);
    dialogtest::Type(Dialog(), CDisplayLevelsDialog::IDC_BACKGROUND, "7");
    dialogtest::Click(Dialog(), IDOK);
    DrainPostedMessages();
    EXPECT_EQ(a->m_dDisplayBackground, bg);
    EXPECT_EQ(a->m_dDisplayRange, range);
}

// Mended: OK took a typed range that lighter and darker could not hold
// (99999999999 on a 16-bit frame). The dialog now refuses a range wider than
// the int range, or than the frame's own value range where that is wider,
// with its message, and stays open; the kept range then steps lighter and
// darker within the int range.
TEST_F(DisplayLevelsTest, OkRefusesARangeTheDisplayCannotHold)
{
    const struct {
        double min, max, bscale;
        const char* typed;
        const char* refusal; // empty: taken
    } cases[] = {
        {0, 10000, 1, "99999999999", "Please enter a number between -2147483647 and 2147483647."},
        {0, 10000, 1, "2147483647", ""},
        {0, 10000, 2, "4294967295", "Please enter a number between -4294967294 and 4294967294."},
        {0, 10000, 2, "-4294967294", ""},
        {-2147483648.0, 2147483647.0, 1, "4294967295", ""},
        {-2147483648.0, 2147483647.0, 1, "4294967296", "Please enter a number between -4294967295 and 4294967295."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.typed << " BSCALE " << c.bscale << " max " << c.max);
        Setup(*a, c.min, c.max, 0, c.bscale, c.min, 1000);
        dialogtest::RecordingPrompter prompter;
        Open();
        dialogtest::Type(Dialog(), CDisplayLevelsDialog::IDC_RANGE, c.typed);
        dialogtest::Click(Dialog(), IDOK);
        DrainPostedMessages();
        if (*c.refusal) {
            ASSERT_EQ(prompter.messages.size(), 1u);
            EXPECT_EQ(prompter.messages[0].text, c.refusal);
            EXPECT_TRUE(Dialog().HasWindow()) << "the dialog stays open";
            dialogtest::Click(Dialog(), IDCANCEL);
            DrainPostedMessages();
            EXPECT_EQ(a->m_dDisplayRange, 1000);
        } else {
            EXPECT_TRUE(prompter.messages.empty());
            EXPECT_FALSE(Dialog().HasWindow());
            EXPECT_EQ(a->m_dDisplayRange, std::strtod(c.typed, nullptr) / c.bscale);
        }
        for (int i = 0; i < 10; ++i)
            view->OnLighten();
        for (int i = 0; i < 10; ++i)
            view->OnDarken();
        EXPECT_LE(std::fabs(a->m_dDisplayRange), INT_MAX);
    }
}

// Mended: the range edit shows 15 digits, which rounded a range at the
// bound of a frame with a wide span (a 64-bit frame, say) just beyond it, and
// OK refused the dialog's own text. What the dialog shows, or the bound as its
// message shows it, is now taken, and the range stays within the bound.
TEST_F(DisplayLevelsTest, OkTakesTheRangeAsTheDialogShowsIt)
{
    const double span = 1.2345678901234568e17, full = 18446744073709551616.0;
    const struct {
        double min, max, bscale, range;
        const char* typed; // null: OK on the text as shown
        const char* refusal; // empty: taken
        double expected;
    } cases[] = {
        {0, span, 1, span, nullptr, "", span},
        {0, span, 1, -span, nullptr, "", -span},
        {-full / 2, full / 2, 1, full, nullptr, "", full},
        {0, span, 2, span, nullptr, "", 2.46913578024691e17 / 2},
        {0, span, 1, 1000, "1.23456789012346e+17", "", span},
        {0, span, 1, 1000, "-1.23456789012346e+17", "", -span},
        {0, span, 1, 1000, "1.23456789012347e+17",
         "Please enter a number between -1.23456789012346e+17 and 1.23456789012346e+17.", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "range " << c.range << " typed " << (c.typed ? c.typed : "none")
                                          << " BSCALE " << c.bscale << " max " << c.max);
        Setup(*a, c.min, c.max, 0, c.bscale, c.min, c.range);
        dialogtest::RecordingPrompter prompter;
        Open();
        if (c.typed)
            dialogtest::Type(Dialog(), CDisplayLevelsDialog::IDC_RANGE, c.typed);
        dialogtest::Click(Dialog(), IDOK);
        DrainPostedMessages();
        std::string shown;
        for (const auto& m : prompter.messages)
            shown += m.text;
        EXPECT_EQ(shown, c.refusal);
        EXPECT_EQ(Dialog().HasWindow(), *c.refusal != '\0') << "a refusal keeps the dialog open";
        if (Dialog().HasWindow()) {
            dialogtest::Click(Dialog(), IDCANCEL);
            DrainPostedMessages();
        }
        EXPECT_EQ(a->m_dDisplayRange, c.expected) << "got " << a->m_dDisplayRange << ", expected " << c.expected;
    }
}

TEST_F(DisplayLevelsTest, SteppingToAnotherFrameThenCancelOrOk)
{
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        Setup(*a, 0, 10000, 100, 2, 500, 2000);
        Setup(*b, 1000, 5000, 0, 1, 1200, 800);
        if (doc.m_pCurrentFrame != a)
            doc.SelectNextFrame();
        Open();
        Step(CDisplayLevelsDialog::IDC_RANGE_SLIDER, QAbstractSlider::SliderPageStepAdd);
        DrainPostedMessages();
        const double aLive = a->m_dDisplayRange;
        EXPECT_NE(aLive, 2000);

        doc.SelectNextFrame();
        ASSERT_EQ(doc.m_pCurrentFrame, b);
        // The first slider event takes the new frame over before it applies anything.
        Step(CDisplayLevelsDialog::IDC_RANGE_SLIDER, QAbstractSlider::SliderPageStepAdd);
        DrainPostedMessages();
        EXPECT_EQ(Dialog().Frame(), b);
        EXPECT_EQ(b->m_dDisplayBackground, 1200);
        EXPECT_EQ(b->m_dDisplayRange, 800);
        EXPECT_EQ(Text(CDisplayLevelsDialog::IDC_RANGE), "800");
        const DisplayLevelScale scale{1000, 5000};
        EXPECT_EQ(Slider(CDisplayLevelsDialog::IDC_RANGE_SLIDER)->value(), scale.RangePosition(800));
        Step(CDisplayLevelsDialog::IDC_RANGE_SLIDER, QAbstractSlider::SliderPageStepSub);
        DrainPostedMessages();
        const double bLive = b->m_dDisplayRange;
        EXPECT_DOUBLE_EQ(bLive, scale.RangeAt(scale.RangePosition(800) - 200));
        EXPECT_EQ(a->m_dDisplayRange, aLive) << "changes to the new frame leave the first alone";

        dialogtest::Click(Dialog(), ok ? IDOK : IDCANCEL);
        DrainPostedMessages();
        if (ok) {
            EXPECT_EQ(a->m_dDisplayRange, aLive);
            EXPECT_DOUBLE_EQ(b->m_dDisplayRange, std::trunc(bLive)) << "OK reads the edit (BSCALE 1)";
        } else {
            // Each frame gets back its own levels, never the other's.
            EXPECT_EQ(a->m_dDisplayBackground, 500);
            EXPECT_EQ(a->m_dDisplayRange, 2000);
            EXPECT_EQ(b->m_dDisplayBackground, 1200);
            EXPECT_EQ(b->m_dDisplayRange, 800);
        }
    }
}

TEST_F(DisplayLevelsTest, ApplyToAllSurvivesTheWindow)
{
    EXPECT_FALSE(view->ApplyLevelsToAllImages());
    Open();
    dialogtest::Click(Dialog(), CDisplayLevelsDialog::IDC_APPLY_TO_ALL);
    EXPECT_TRUE(view->ApplyLevelsToAllImages());
    dialogtest::Click(Dialog(), IDOK);
    DrainPostedMessages();
    EXPECT_TRUE(view->ApplyLevelsToAllImages());
    Open();
    EXPECT_EQ(Dialog().IsDlgButtonChecked(CDisplayLevelsDialog::IDC_APPLY_TO_ALL), 1);
    dialogtest::Click(Dialog(), CDisplayLevelsDialog::IDC_APPLY_TO_ALL);
    EXPECT_FALSE(view->ApplyLevelsToAllImages());
}

TEST_F(DisplayLevelsTest, HistogramBoxOpensTheWindowAndItsClicksReachTheFrame)
{
    // Bins 0..100 counted, tail bins 0 and 100: the histogram's window x is
    // 10 + (width - 20) log2(1 + bin / 100).
    a->m_pHistogram.assign(100001, 0);
    a->m_pHistogram[0] = 3;
    a->m_pHistogram[100] = 5;
    a->m_dLowTailBin = 0;
    a->m_dHighTailBin = 100;
    Setup(*a, 0, 100000, 0, 1, 0, 100); // markers at x 10 and width - 10
    Open();
    CHistogramDialog& histogram = Dialog().Histogram();
    dialogtest::Click(Dialog(), CDisplayLevelsDialog::IDC_HISTOGRAM);
    ASSERT_TRUE(histogram.HasWindow());
    histogram.resize(220, 120);
    histogram.grab(); // paints, as the window would
    ASSERT_TRUE(histogram.HasScale());

    histogram.OnLButtonDown(110); // a tie: the background moves, the top stays
    EXPECT_EQ(DrainPostedMessages(), 2);
    EXPECT_NEAR(a->m_dDisplayBackground, 100 * (std::sqrt(2.0) - 1), 1e-9);
    EXPECT_NEAR(a->m_dDisplayBackground + a->m_dDisplayRange, 100, 1e-9);
    EXPECT_EQ(Text(CDisplayLevelsDialog::IDC_BACKGROUND), "41");

    // Sliders move the markers at the next paint.
    const double topX = histogram.TopX();
    Step(CDisplayLevelsDialog::IDC_RANGE_SLIDER, QAbstractSlider::SliderPageStepSub);
    DrainPostedMessages();
    histogram.grab();
    EXPECT_GT(histogram.TopX(), topX);

    // Closing the histogram clears the box.
    histogram.close();
    EXPECT_EQ(DrainPostedMessages(), 1);
    EXPECT_FALSE(histogram.HasWindow());
    EXPECT_EQ(Dialog().IsDlgButtonChecked(CDisplayLevelsDialog::IDC_HISTOGRAM), 0);
    dialogtest::SavePng(Dialog(), "display-levels");
}

} // namespace
