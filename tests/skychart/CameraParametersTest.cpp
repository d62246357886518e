// The camera values: format table conversions, the dialog's exchange,
// sozv.bin and the dolg.bin rule.
#include "ScopedFolders.h"
#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"
#include "platform/ScriptedPrompter.h"
#include "skychart/CameraParameters.h"
#include "skychart/ConstellationChart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using skychart::CameraDialogPrompt;
using testing_support::ScopedFolders;

// Checks how sensor diagonal, inch format and sensor size are turned into each other, then how the
// dialog's values travel through Init, the change handlers and Accept to sozv.bin and the chart.
// The later tests run the chart's DoModal with a scripted prompter, which must be scripted and
// installed first. dolg.bin and the frame's EXIF flag together decide whether the dialog comes up
// at all.
TEST(CameraParameters, FormatFromDiagonal)
{
    // Near a table row the row's own text comes back; elsewhere the format is computed with three
    // decimals. Row 0 has a diagonal of 22.0 mm, so 22.5 still gives 4/3.0. Past the ends the
    // ratio of the end row is kept: 2.0 mm x 1.4598 = 2.92 mm, and 25.4 / 2.92 gives 1/8.700.
    struct Row {
        double D;
        const char *num, *den;
    } rows[] = {
        {7.2, "1", "2.5"},                                      // row 6 itself
        {6.0, "1", "3.0"},                                      // 4.8 x 3.6
        {20.0, "1.225", "1"},                                   // between rows 1 and 0
        {std::sqrt(23.6 * 23.6 + 15.7 * 15.7), "1.718", "1"},   // beyond row 0
        {2.0, "1", "8.700"},                                    // below row 11
        {22.5, "4", "3.0"},                                     // within 5 % of row 0
    };
    for (const Row& r : rows) {
        std::string num, den;
        skychart::FormatFromDiagonal(r.D, num, den);
        // Compared as text, so the number of decimals is part of the contract: "3.0" and "3"
        // differ.
        EXPECT_EQ(num, r.num) << r.D;
        EXPECT_EQ(den, r.den) << r.D;
    }
}

TEST(CameraParameters, FieldsFollowEachOther)
{
    ScopedFolders f;
    CameraDialogPrompt p;
    p.cols = 4000;
    p.rows = 3000;
    // With a blank name, no EXIF data and no sozv.bin written, Init falls back to its defaults and
    // trims the name to nothing.
    p.Init("  ", 0, false, 0, 0);
    EXPECT_EQ(p.focal, "6");
    EXPECT_EQ(p.formatNum, "1");
    EXPECT_EQ(p.formatDen, "2.5");
    EXPECT_EQ(p.width, "5.800");
    EXPECT_EQ(p.height, "4.300");
    EXPECT_EQ(p.camera, "");
    EXPECT_TRUE(p.edited);
    struct Row {
        const char *num, *den, *width, *height;
    } rows[] = {
        {"1", "3", "4.800", "3.600"},   // a table row
        {"1", "2.2", "6.109", "4.582"}, // between rows 6 and 5
        {"1", "8", "1.740", "1.305"},   // below the smallest: 3.175 mm / its ratio 1.4598
        {"2", "1", "26.400", "19.800"}, // above the largest: 50.8 mm / its ratio 1.5394
        {"8", "6", "17.600", "13.200"}, // the largest format's size, not a table row: its diagonal
        {"12", "1", "17.600", "13.200"}, // out of range: nothing changes
    };
    // One prompt goes through all rows, so their order counts: the out-of-range 12/1 is expected
    // to keep the size left by 8/6. For 1/8 the diagonal is 3.175 / 1.4598 = 2.175 mm, which at
    // 4:3 gives 1.740 x 1.305.
    for (const Row& r : rows) {
        p.formatNum = r.num;
        p.formatDen = r.den;
        p.OnFormatChanged();
        EXPECT_EQ(p.width, r.width) << r.num << "/" << r.den;
        EXPECT_EQ(p.height, r.height) << r.num << "/" << r.den;
    }
    p.width = "4.8";
    p.height = "3.6";
    // The opposite direction: 4.8 x 3.6 has a diagonal of 6.0 mm, which is 1/3.0. Both fields are
    // set before the one call, so the handler sees a matching pair.
    p.OnSensorSizeChanged();
    EXPECT_EQ(p.formatNum, "1");
    EXPECT_EQ(p.formatDen, "3.0");
}

TEST(CameraParameters, SozvBinAndAcceptance)
{
    ScopedFolders f;
    std::string bytes;
    // Five little-endian doubles in the order focal length, format numerator, denominator, width,
    // height. The height of 500 is deliberately out of range.
    for (double v : {85.0, 0.001, 2.7, 23.6, 500.0})
        platform::AppendLE(bytes, v);
    f.Write("data/sozv.bin", bytes);
    CameraDialogPrompt p;
    p.cols = 6000;
    p.rows = 4000;
    p.Init("Camera  ", 0, false, 0, 0);
    EXPECT_EQ(p.focal, "85.00");
    EXPECT_EQ(p.width, "23.600");
    // Values are judged one by one: the bad height falls back while the stored width and focal
    // length stay.
    EXPECT_EQ(p.height, "4.300"); // out of range: the default
    EXPECT_EQ(p.camera, "Camera");
    // EXIF data: the image's sensor and focal length, not typed by hand.
    p.Init("", 50.0, true, 0.004, 0.004);
    EXPECT_EQ(p.focal, "50.00");
    // 6000 columns x 0.004 mm = 24 mm, and 4000 rows give 16 mm. EXIF values win over sozv.bin,
    // which is still on disk with 85 and 23.6.
    EXPECT_EQ(p.width, "24.000");
    EXPECT_EQ(p.height, "16.000");
    EXPECT_FALSE(p.edited);

    double focal, num, den, w, h;
    // Accept reports a refusal through its returned text, and an empty text means success. Both a
    // too small and a too large focal length are tried.
    p.focal = "0.4";
    EXPECT_EQ(p.Accept(focal, num, den, w, h), "Error in Focal Length");
    p.focal = "1500";
    EXPECT_EQ(p.Accept(focal, num, den, w, h), "Error in Focal Length");
    p.focal = "50";
    p.formatNum = "12";
    EXPECT_EQ(p.Accept(focal, num, den, w, h), "Error in size of array");
    // The format is assigned without calling OnFormatChanged, so width and height keep the 24 x 16
    // from the EXIF data; Accept writes the fields as they stand.
    p.formatNum = "1.5";
    p.formatDen = "1";
    EXPECT_EQ(p.Accept(focal, num, den, w, h), "");
    std::string expect;
    for (double v : {50.0, 1.5, 1.0, 24.0, 16.0})
        platform::AppendLE(expect, v);
    // The whole file is compared, so the new 40 bytes must replace the old ones, not follow them.
    EXPECT_EQ(f.Read("data/sozv.bin"), expect);
}

TEST(CameraParameters, DolgBinDecidesWhetherTheDialogRuns)
{
    struct Row {
        bool present;
        // The zero byte in the table is built with std::string(1, '\0') because the literal "\0"
        // would convert to an empty string and merely repeat the empty-file row.
        std::string dolg;
        // Without EXIF optics the dialog always runs here. With them it runs only if dolg.bin
        // holds a zero byte; a missing file, an empty one or a 1 skips it.
        bool exif, asked;
    } rows[] = {{false, "", true, false},        {true, "", true, false},          {true, "\1", true, false},
                {true, std::string(1, '\0'), true, true}, {true, "\1", false, true}, {false, "", false, true}};
    for (const Row& r : rows) {
        ScopedFolders f;
        if (r.present)
            f.Write("data/dolg.bin", r.dolg);
        CImageFrame frame;
        frame.m_bHasExifOptics = r.exif;
        frame.m_nCols = 3000;
        frame.m_nRows = 2000;
        CConstellationChart chart;
        chart.m_pFrame = &frame;
        platform::ScriptedPrompter prompter;
        // The dialog is scripted only where it is expected; Done() below then shows that the
        // script was used up.
        if (r.asked)
            prompter.CancelDialog(CameraDialogPrompt::kDialogName);
        platform::ScopedPrompter scoped(prompter);
        // DoModal gives 2 when the dialog is cancelled and 1 when the chart may go on, including
        // when nothing was asked.
        EXPECT_EQ(chart.DoModal(), r.asked ? 2 : 1);
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_EQ(chart.m_bCancelled, r.asked ? 1 : 0);
    }
}

TEST(CameraParameters, TypedFocalLengthIsUsedForExifImagesToo)
{
    ScopedFolders f;
    CImageFrame frame;
    ASSERT_TRUE(frame.AllocatePixels(16, 2000, 3000));
    frame.m_bHasExifOptics = 1;
    frame.m_dPixelWidth = frame.m_dPixelHeight = 0.006;
    frame.m_dFocalLength = 20; // 3000 x 61.9"/px: 51.6 deg
    // The zero byte is what brings up the dialog for a frame that has EXIF optics.
    f.Write("data/dolg.bin", std::string(1, '\0'));
    CConstellationChart chart;
    chart.m_pFrame = &frame;
    platform::ScriptedPrompter prompter;
    prompter.AnswerDialog<CameraDialogPrompt>(CameraDialogPrompt::kDialogName, [](CameraDialogPrompt& p) {
        EXPECT_EQ(p.focal, "20.00");
        // 0.006 mm / 200 mm x 206265 is 6.19" per pixel, and 3000 pixels make 5.2 degrees.
        p.focal = "200"; // 5.2 deg: too narrow
        p.OnCameraTextChanged();
        return true;
    });
    // The text says that the field of view is too small. It can come only from the typed 200 mm,
    // since the EXIF 20 mm would give 51.6 degrees.
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "Поле зрения слишком маленькое.");
    platform::ScopedPrompter scoped(prompter);
    EXPECT_EQ(chart.DoModal(), 1);
    EXPECT_EQ(chart.m_bCameraConfirmed, 1);
    EXPECT_EQ(chart.m_bCameraEdited, 1);
    EXPECT_EQ(chart.m_dFocalLength, 200);
    chart.Solve();
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    // The byte is still zero, so by the rule tested above the next EXIF image would bring up the
    // dialog again.
    EXPECT_EQ(f.Read("data/dolg.bin"), std::string(1, '\0')); // untouched by the refused run
}

TEST(CameraParameters, ValuesTheFaceAcceptedAreTakenWithoutASecondCheck)
{
    // A face like the window's: its OK checks and writes the values; the
    // chart takes them as they are (sozv.bin, removed afterwards, stays gone).
    ScopedFolders f;
    CImageFrame frame;
    ASSERT_TRUE(frame.AllocatePixels(16, 2000, 3000));
    CConstellationChart chart;
    chart.m_pFrame = &frame;
    platform::ScriptedPrompter prompter;
    prompter.AnswerDialog<CameraDialogPrompt>(CameraDialogPrompt::kDialogName, [&f](CameraDialogPrompt& p) {
        p.focal = "35";
        // These locals vanish with the lambda and sozv.bin is deleted, so the 35 checked below
        // must reach the chart through the prompt object.
        double focal, num, den, w, h;
        EXPECT_EQ(p.Accept(focal, num, den, w, h), "");
        EXPECT_TRUE(f.Exists("data/sozv.bin"));
        std::filesystem::remove(f.Root() / "data/sozv.bin");
        return true;
    });
    platform::ScopedPrompter scoped(prompter);
    EXPECT_EQ(chart.DoModal(), 1);
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    EXPECT_EQ(chart.m_bCameraConfirmed, 1);
    EXPECT_EQ(chart.m_dFocalLength, 35);
    EXPECT_GT(chart.m_dSensorWidth, 0);
    // Accept writes sozv.bin on success, so a second call from the chart would have brought the
    // file back.
    EXPECT_FALSE(f.Exists("data/sozv.bin"));
}
