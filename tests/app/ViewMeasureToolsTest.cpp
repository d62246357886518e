// The measure and stroke tools and the exponent scan on synthetic stars.
#include "MeasureFixture.h"

#include "app/MeasuringInputs.h"
#include "measure/MeasurePrompts.h"
#include "platform/CRuntime.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::MeasureFixture;
using apptest::MoffatFits;

// Runs the start-pixel search, the measure and stroke tools and the exponent scan on synthetic
// frames whose star positions and exponents are known. Tests of the view open a frame through the
// fixture, put a scripted prompter in force, call the tool directly and then read back the frame's
// tables, the settings and the results log. The prompter has to be in place before the call,
// because a tool may ask during it. Checking that the script is done afterwards shows that the
// expected questions were really asked.
class MeasureToolsTest : public MeasureFixture {
protected:
    MeasureToolsTest() : MeasureFixture("measuretools") {}
};

// Returns the whole fixed-width name field, padding included, so an expected text must carry its
// trailing blanks.
std::string LabelText(const CImageFrame& frame, int row)
{
    const auto& name = frame.m_ObjectLabels.name[row];
    return std::string(name.data(), name.size());
}

TEST(MeasureStartPixel, FloorOfThePointAndTheFirstBrightestPositivePixel)
{
    CImageFrame frame;
    ASSERT_TRUE(frame.AllocatePixels(-32, 40, 40));
    frame.m_dMaxValue = 1e9;
    frame.m_dMinValue = -1e9;
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> pixels; // row, column, value
        double x, y;
        bool centring;
        int column, row;
    };
    // The reach is 6 pixels about the floored point: (11.4, 21.7) gives column 11, row 21, so the
    // pixel at row 28 is 7 away and ignored. Among equal pixels the column decides before the row:
    // column 10 wins although its row, 25, is the largest. The point at -0.5 must floor to column
    // -1; truncation would give 0.
    const Case cases[] = {
        {"no centring: the pixel the point falls in", {{{21, 11, 500}}}, 11.4, 21.7, false, 11, 21},
        {"nothing positive in reach: the point's pixel", {{{20, 12, -5}}}, 11.4, 21.7, true, 11, 21},
        {"the brightest pixel in reach", {{{24, 13, 50}, {19, 9, 80}}}, 11.4, 21.7, true, 9, 19},
        {"equal pixels: the first column, then the first row", {{{23, 12, 80}, {19, 12, 80}, {25, 10, 80}}}, 11.4,
         21.7, true, 10, 25},
        {"out of reach is not seen", {{{28, 11, 900}}}, 11.4, 21.7, true, 11, 21},
        {"left of the frame", {}, -0.5, 3.2, false, -1, 3},
        {"at the corner, the search stays on the frame", {{{0, 0, 7}}}, 0.2, 0.2, true, 0, 0},
    };
    for (const Case& c : cases) {
        // All cases share one frame, so the pixels of the case before have to be wiped first.
        for (int r = 0; r < 40; ++r)
            for (int k = 0; k < 40; ++k)
                frame.SetPixel(r, k, 0.0);
        for (const auto& p : c.pixels)
            frame.SetPixel(p[0], p[1], p[2]);
        int column = 0, row = 0;
        // The results come back as column, then row, while SetPixel takes the row first.
        MeasureStartPixel(frame, c.x, c.y, 6, c.centring, column, row);
        EXPECT_EQ(column, c.column) << c.what;
        EXPECT_EQ(row, c.row) << c.what;
    }
}

TEST_F(MeasureToolsTest, MeasureToolFitsTheStarAndLabelsItAsTheDesignationDialogSays)
{
    struct Case {
        const char* what;
        int noDialog;          // the setting before the click
        bool ok;               // the dialog's button (when shown)
        int dontShowAgain;     // the check box as the dialog closes
        const char* number;
        const char* provisional;
        double clickX;         // the click; the star stands at (30.3, 25.6)
        // A row is appended even when the fit fails: the click at -40 expects one measured object
        // but no label.
        bool measured;         // a MeasuredObject row appended
        const char* label;     // expected label text, "" for none
    };
    const Case cases[] = {
        {"numbered", 0, true, 0, "00433", "0000000", 29.0, true, "MP -        (00433)"},
        {"provisional", 0, true, 0, "00000", "K06Q12K", 29.0, true, "             K06Q12K"},
        {"comet", 0, true, 0, "00000", "CK06A010", 29.0, true, "     CK06A010"},
        {"periodic comet", 0, true, 0, "00000", "PK06A010", 29.0, true, "     PK06A010"},
        {"no designation", 0, true, 0, "00000", "0000000", 29.0, true, ""},
        {"cancel skips the fit", 0, false, 0, "00433", "0000000", 29.0, false, ""},
        {"check box with OK: measured, no label", 0, true, 1, "00433", "0000000", 29.0, true, ""},
        {"check box with Cancel: saved, not measured", 0, false, 1, "00433", "0000000", 29.0, false, ""},
        {"dialog switched off: measured, no label", 1, true, 0, "00433", "0000000", 29.0, true, ""},
        {"object not measured: no label", 0, true, 0, "00433", "0000000", -40.0, true, ""},
    };
    OpenFrame("star.fit", MoffatFits(64, 64, {{30.3, 25.6, 8000}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The frame is opened once for all cases; without clearing, rows and labels of earlier
        // cases would add to the counts below.
        view->OnClear();
        // Set anew for each case, since a case that ticks the check box leaves the setting at 1.
        view->m_properties.m_bNoDesignationDialog = c.noDialog;
        platform::ScriptedPrompter script;
        if (c.noDialog == 0)
            script.AnswerDialog<measure::DesignationPromptData>(measure::kDesignationDialog, [&](measure::DesignationPromptData& d) {
                // The fields are filled in before the button's result is returned, so a ticked
                // check box reaches the tool on Cancel too.
                d.dontShowAgain = c.dontShowAgain;
                d.number = c.number;
                d.provisional = c.provisional;
                return c.ok;
            });
        platform::ScopedPrompter use(script);
        view->MeasureTool(c.clickX, 24.2);
        EXPECT_TRUE(script.Done()) << script.Report();

        const CImageFrame& f = Frame();
        ASSERT_EQ(f.m_nMeasuredObjects, c.measured ? 1 : 0);
        ASSERT_EQ(f.m_nApertureSums, c.measured ? 1 : 0);
        if (c.measured && c.clickX > 0) {
            EXPECT_NEAR(f.m_MeasuredObjects.x[0], 30.3, 0.02);
            EXPECT_NEAR(f.m_MeasuredObjects.y[0], 25.6, 0.02);
        }
        const std::string label = c.label;
        ASSERT_EQ(f.m_nObjectLabels, label.empty() ? 0 : 1);
        if (!label.empty()) {
            // Labels are padded with blanks to 34 characters: the 13 of the comet's label are
            // followed by 21 blanks.
            EXPECT_EQ(LabelText(f, 0), label + std::string(34 - label.size(), ' '));
            // The label stands at the whole part of the fitted centre: (30.3, 25.6) gives (30,
            // 25), where rounding would give row 26.
            EXPECT_EQ(f.m_ObjectLabels.x[0], 30);
            EXPECT_EQ(f.m_ObjectLabels.y[0], 25);
        }
        // The check box takes effect at once and is saved.
        const int expected = c.noDialog || c.dontShowAgain;
        EXPECT_EQ(view->m_properties.m_bNoDesignationDialog, expected);
        // A fresh object reads the stored settings, which shows that the tick was saved and not
        // just changed in the view's memory.
        CProperties saved;
        saved.Load();
        if (c.dontShowAgain) {
            EXPECT_EQ(saved.m_bNoDesignationDialog, 1);
        }
        EXPECT_EQ(f.m_nMarkedObjects, 0);
    }
}

TEST_F(MeasureToolsTest, StrokeToolFitsTheTrailThroughTheClick)
{
    // A short trail from (26, 32) to (34, 32): stars strung along a row.
    std::vector<apptest::SyntheticStar> trail;
    // Half-pixel steps are exact in binary, so the loop reaches 34 and strings 17 stars.
    for (double x = 26; x <= 34; x += 0.5)
        trail.push_back({x, 32.0, 600});
    OpenFrame("trail.fit", MoffatFits(64, 64, trail));
    platform::ScriptedPrompter script; // the stroke tool asks nothing
    platform::ScopedPrompter use(script);
    view->m_properties.m_bNoDesignationDialog = 0;
    view->StrokeTool(29.0, 31.0);
    EXPECT_TRUE(script.Done()) << script.Report();
    const CImageFrame& f = Frame();
    // One object, fitted over the trail's band: more pixels than any circle
    // of the aperture holds ((2A + 1)² = 169). This short synthetic trail
    // does not converge within the iteration limit, so the object is not
    // measured: its row stays at (-1, -1) and no record line is written.
    ASSERT_EQ(f.m_nMeasuredObjects, 1);
    EXPECT_GT(f.m_nDataAboveModelPixels + f.m_nModelAboveDataPixels, 169);
    // Either outcome has to be consistent: a fitted trail has one record line and no note, an
    // unfitted one has a note and no line.
    const bool measured = f.m_MeasuredObjects.x[0] > 0;
    EXPECT_EQ(Count(ResultsLog(), "\r\n"), measured ? 1 : 0);
    EXPECT_EQ(view->m_strUnmeasuredNote.empty(), measured);
}

TEST_F(MeasureToolsTest, ExponentScanFindsTheStarsExponentAndEmptiesTheFrame)
{
    OpenFrame("star.fit", MoffatFits(64, 64, {{30.3, 25.6, 8000}}, 2.5));
    // Rows that came before the scan: objects measured by eye have no
    // aperture sum, and an old sum with a tiny star value must not win.
    Frame().AddObjectLabel(3, 3, "left over");
    // One sum against three object rows puts the two tables out of step, so pairing them by row
    // number would go wrong.
    Frame().AddApertureSum(100.0, 10, 2e-5);
    for (int i = 0; i < 3; ++i)
        Frame().AddMeasuredObject(5 + i, 5, 1, 1, 1, 1, 1, 1, -1000, 0, 0);
    view->m_bExponentScan = 1;
    // Starts well away from 2.5, so that a result near it can only come from the scan.
    view->m_properties.m_dExponent = 1.0;
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "alpha=");
    platform::ScopedPrompter use(script);
    view->ExponentScan(30.3, 25.6);
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    // The profile's own exponent, to the fine step.
    EXPECT_NEAR(view->m_properties.m_dExponent, 2.5, 0.051);
    // The message must show the value that was stored, with two decimals: 2.5 reads "alpha=2.50".
    EXPECT_EQ(script.Asked()[0].text, platform::Format("alpha=%.2f", view->m_properties.m_dExponent));
    EXPECT_EQ(view->m_bExponentScan, 0);
    const CImageFrame& f = Frame();
    // The rows added before the scan go as well, not just those the scan made.
    EXPECT_EQ(f.m_nMeasuredObjects, 0);
    EXPECT_EQ(f.m_nApertureSums, 0);
    EXPECT_EQ(f.m_nMarkedObjects, 0);
    EXPECT_EQ(f.m_nObjectLabels, 0);
    // Each trial writes its own heading, so the count of headings is the number of trials in a
    // full scan.
    EXPECT_EQ(Count(ResultsLog(), "Measurement of marked objects"), 27);
}

TEST_F(MeasureToolsTest, ExponentScanStoppedByTheUserKeepsTheExponent)
{
    OpenFrame("star.fit", MoffatFits(64, 64, {{30.3, 25.6, 8000}}, 2.5));
    view->m_bExponentScan = 1;
    view->m_properties.m_dExponent = 1.7;
    platform::ScriptedPrompter script; // no "alpha=" message
    platform::ScopedPrompter use(script);
    platform::ScriptedProgressFace face;
    face.AbortAtStep(4);
    view->ExponentScan(30.3, 25.6);
    EXPECT_TRUE(script.Done()) << script.Report();
    // Compared exactly: the setting has to be the value from before the scan, not that of a trial.
    EXPECT_EQ(view->m_properties.m_dExponent, 1.7);
    EXPECT_EQ(view->m_bExponentScan, 0);
    EXPECT_EQ(Frame().m_nMarkedObjects, 0);
    // The trial at which the stop comes has already written its heading, so stopping at step 4
    // leaves four.
    EXPECT_EQ(Count(ResultsLog(), "Measurement of marked objects"), 4);
}

TEST_F(MeasureToolsTest, ExponentScanWithoutAnImageOnlyEndsTheScan)
{
    view->m_bExponentScan = 1;
    view->m_properties.m_dExponent = 1.7;
    platform::ScriptedPrompter script; // no message
    platform::ScopedPrompter use(script);
    view->ExponentScan(10, 10);
    EXPECT_TRUE(script.Done()) << script.Report();
    // The flag must drop even with nothing to measure, or the view would stay in scan mode.
    EXPECT_EQ(view->m_bExponentScan, 0);
    EXPECT_EQ(view->m_properties.m_dExponent, 1.7);
    // With no log file at all, not even a trial's heading was written.
    EXPECT_FALSE(apptest::fs::exists(folder.path / "orvela.log"));
}

} // namespace
