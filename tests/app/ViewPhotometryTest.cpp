// The view's photometry: the command that opens and closes the dialog, the
// dialog's messages, and the run over small FITS frames written here (one
// unreadable, one turned by 90 degrees, one without stars) with a dark and a
// flat library, the job timer stepped by hand; "fotomlog.txt", "fotom.txt"
// and a fake "wy.exe".
#include "tests/app/ViewTestFolder.h"
#include "tests/frame/FitsFixtures.h"
#include "platform_ui/DialogTestSupport.h"

#include "TestFiles.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "measure/PhotometryFiles.h"
#include "measure/PhotometrySetup.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ui/CommandTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testing_support::Slurp;

constexpr int kSize = 192;

// Star positions of the field (column, row) and their peaks above the sky.
const double kStars[][3] = {{30, 40, 3000},  {150, 30, 2800},  {90, 95, 2600},  {45, 150, 2400},
                            {160, 140, 2200}, {120, 60, 2000}, {60, 110, 1800}, {100, 170, 1600},
                            {140, 100, 1400}, {25, 80, 1200},  {170, 75, 1000}, {75, 25, 900}};

// The field's value at (column, row): sky 500, a little fixed noise, stars
// of Gaussian profile (sigma 1.3 px).
double FieldValue(int c, int r, bool stars)
{
    // A well-mixed hash: noise without a pattern that pairs could vote for.
    std::uint32_t s = static_cast<std::uint32_t>(r * kSize + c) * 0x9E3779B9u;
    s ^= s >> 16;
    s *= 0x85EBCA6Bu;
    s ^= s >> 13;
    s *= 0xC2B2AE35u;
    s ^= s >> 16;
    double v = 500 + (s & 0xF);
    if (stars)
        for (const auto& star : kStars) {
            const double dx = c - star[0], dy = r - star[1];
            v += star[2] * std::exp(-(dx * dx + dy * dy) / (2 * 1.3 * 1.3));
        }
    return v;
}

// A 16-bit FITS file with the cards of an exposure.
std::string FitsFile(const std::function<double(int, int)>& value, const std::string& date, double exptime,
                     double temperature)
{
    using namespace fits_fixtures;
    std::string bytes = Header({Primary(16, kSize, kSize), NumberCard("EXPTIME", std::to_string(exptime)),
                                NumberCard("TEMPERAT", std::to_string(temperature)), TextCard("DATE-OBS", date)});
    std::string data;
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) {
            const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value(c, r))));
            data.push_back(static_cast<char>(v >> 8));
            data.push_back(static_cast<char>(v & 0xFF));
        }
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return bytes + data;
}

// A view whose measurement records the marks it was given and leaves one
// aperture sum per mark, as the profile measurement does.
class PhotometryView : public CorvelaView {
public:
    using CorvelaView::CorvelaView;
    std::vector<std::string> log;
    std::vector<std::vector<std::pair<double, double>>> measuredMarks;
    int measureResult = 1;
    std::string cancelName;

    CImageFrame& Frame() { return *GetDocument()->m_pCurrentFrame; }
    int OpenImageFile(const std::string& path) override
    {
        log.push_back("open " + fs::path(path).filename().string());
        if (!cancelName.empty() && path.find(cancelName) != std::string::npos)
            return 21;
        return CorvelaView::OpenImageFile(path);
    }
    int MeasureMarked() override
    {
        log.push_back("measure " + std::to_string(Frame().m_nMarkedObjects));
        std::vector<std::pair<double, double>> marks;
        for (int i = 0; i < Frame().m_nMarkedObjects; ++i) {
            marks.emplace_back(Frame().m_MarkedObjects.x[static_cast<std::size_t>(i)],
                               Frame().m_MarkedObjects.y[static_cast<std::size_t>(i)]);
            Frame().AddApertureSum(1000.0 * (i + 1), 50, 10.0);
        }
        measuredMarks.push_back(marks);
        return measureResult;
    }
    int Identify() override
    {
        log.push_back("identify");
        return 1;
    }
};

class ViewPhotometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("photometry");
        root = folder.string() + "/";
        fs::create_directories(root + "frames");
        fs::create_directories(root + "darks");
        fs::create_directories(root + "flats");
        const auto field = [](int c, int r) { return FieldValue(c, r, true); };
        const auto turned = [](int c, int r) { return FieldValue(r, kSize - 1 - c, true); };
        // No pixel above its neighbours: nothing to detect.
        const auto blank = [](int, int) { return 500.0; };
        fits_fixtures::WriteFile(root + "frames/f1.fit", FitsFile(field, "2024-03-01T22:00:00", 60, -20));
        fits_fixtures::WriteFile(root + "frames/f2.fit", "SIMPLE  = nothing of the kind");
        fits_fixtures::WriteFile(root + "frames/f3.fit", FitsFile(turned, "2024-03-01T22:10:00", 60, -20));
        fits_fixtures::WriteFile(root + "frames/blank.fit", FitsFile(blank, "2024-03-01T22:20:00", 60, -20));
        // 30 s at the frames' temperature (score 8) and 60 s two degrees
        // warmer (score 2).
        fits_fixtures::WriteFile(root + "darks/d30.fit",
                                 FitsFile([](int, int) { return 300; }, "2024-03-01T21:59:00", 30, -20));
        fits_fixtures::WriteFile(root + "darks/d60.fit",
                                 FitsFile([](int, int) { return 100; }, "2024-03-01T20:00:00", 60, -18));
        fits_fixtures::WriteFile(root + "flats/flat.fit",
                                 FitsFile([](int, int) { return 1000; }, "2024-03-01T18:00:00", 5, 0));
        // The fake companion program writes where it was started.
        WriteScript(root + "wy", "pwd > \"$PWD/wy-ran.txt\"\n");

        view = std::make_unique<PhotometryView>(doc);
        view->SetMessageShower([](const std::string&) {});
        view->m_properties.m_nAperture = 4;
    }
    void TearDown() override
    {
        view.reset();
        // A fake wy.exe still running writes into the folder.
        for (int i = 0; i < 250 && platform::ReapChildren() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fs::remove_all(folder);
    }

    static void WriteScript(const std::string& path, const std::string& body)
    {
        fits_fixtures::WriteFile(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
    }

    // Opens f1, the dialog (which marks the ten brightest stars) and hands
    // the dialog what Start gives the run.
    CFotom& OpenDialogOn(const std::vector<std::string>& files, bool rotates)
    {
        EXPECT_EQ(view->OpenImageFile(root + "frames/f1.fit"), 0);
        if (!view->m_bPhotometryOn)
            view->OnPhotometry();
        EXPECT_TRUE(view->m_bPhotometryOn);
        CFotom& d = *view->m_pPhotometryDialog;
        d.m_bFieldRotates = rotates ? 1 : 0;
        d.m_bApertureCentring = 1;
        d.m_strDarkLibrary = root + "darks/*.fit\r\n";
        d.m_strFlatLibrary = root + "flats/*.fit\r\n";
        measure::IndexLibrary(d.m_strDarkLibrary, d.m_darkIndex);
        measure::IndexLibrary(d.m_strFlatLibrary, d.m_flatIndex);
        measure::StarSnapshot stars = measure::TakeStarSnapshot(view->Frame());
        d.m_nStars = stars.stars;
        d.m_pStartX = stars.startX;
        d.m_pStartY = stars.startY;
        d.m_pRadius = stars.radius;
        d.m_pX = stars.x;
        d.m_pY = stars.y;
        d.m_nLinks = 0;
        d.m_pCatalog1 = stars.catalog[0];
        d.m_pCatalog2 = stars.catalog[1];
        d.m_pCatalog3 = stars.catalog[2];
        d.m_pCatalog4 = stars.catalog[3];
        d.m_pKinds = measure::BuildStarKinds({"1", "2,3", "4-10"}, d.m_nMaxStarNumber);
        d.m_ppFiles.clear();
        for (const std::string& f : files)
            d.m_ppFiles.push_back(root + "frames/" + f);
        d.m_nFiles = static_cast<int>(d.m_ppFiles.size());
        d.m_nCurrentFile = 0;
        d.m_bRunning = 1;
        view->log.clear();
        return d;
    }

    // Ticks of the job timer until the run is over (at most limit); the
    // state after each.
    std::vector<int> Tick(int limit = 100)
    {
        std::vector<int> states;
        for (int i = 0; i < limit && view->m_nJobState != 0; ++i) {
            view->OnTimer(ID_TIMER_JOB);
            states.push_back(view->m_nJobState);
        }
        return states;
    }

    bool WyRan(double seconds = 5)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(root + "wy-ran.txt") && !Slurp(root + "wy-ran.txt").empty())
                return true;
            platform::ReapChildren();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // fotom.txt lines that end with the frame's name.
    int RecordsOf(const std::string& name)
    {
        if (!fs::exists(root + "fotom.txt"))
            return 0;
        const std::string text = Slurp(root + "fotom.txt");
        int n = 0;
        for (std::size_t at = 0; (at = text.find(name + "\r\n", at)) != std::string::npos; at += name.size())
            ++n;
        return n;
    }

    fs::path folder;
    std::string root;
    CorvelaDoc doc;
    std::unique_ptr<PhotometryView> view;
};

TEST_F(ViewPhotometryTest, CommandOpensTheDialogWithTenDetectedMarksAndClosesIt)
{
    ASSERT_EQ(view->OpenImageFile(root + "frames/f1.fit"), 0);
    view->OnPhotometry();
    ASSERT_TRUE(view->m_pPhotometryDialog);
    EXPECT_TRUE(view->m_bPhotometryOn);
    EXPECT_TRUE(view->m_bToolMarkStar);
    CImageFrame& f = view->Frame();
    ASSERT_EQ(f.m_nMarkedObjects, 10);
    // The brightest first, on the star pixel, with the settings' radius.
    EXPECT_EQ(f.m_MarkedObjects.x[0], 30);
    EXPECT_EQ(f.m_MarkedObjects.y[0], 40);
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 4);

    platform::ui::CmdUI ui(ID_PHOTOMETRY);
    view->OnUpdatePhotometry(ui);
    EXPECT_TRUE(ui.Checked());

    view->OnPhotometry();
    EXPECT_FALSE(view->m_bPhotometryOn);
    EXPECT_FALSE(view->m_pPhotometryDialog);
    EXPECT_EQ(view->GetDataFolder(), root);
}

TEST_F(ViewPhotometryTest, RunOverThreeFramesWithAnUnreadableOne)
{
    OpenDialogOn({"f1.fit", "f2.fit", "f1.fit"}, false);
    view->OnPhotometryMessage(kPhotometryStart);
    EXPECT_EQ(view->m_nJobState, 200);

    // 205 and 200 share a tick; 210 ends its own; 202 finishes.
    const std::vector<int> expected = {201, 211, 210, 203, 204, 205, 200, 201, 211, 210, 203, 204, 205, 202, 0};
    EXPECT_EQ(Tick(), expected);
    EXPECT_EQ(view->log, (std::vector<std::string>{"open f1.fit", "measure 10", "open f2.fit", "open f1.fit",
                                                   "measure 10"}));
    // The 60 s dark two degrees warmer (score 2) beats the 30 s one (score
    // 8); nothing is logged for the unreadable file.
    const std::string dark = "Dark file:\r\n" + root + "darks/d60.fit\r\n";
    const std::string flat = "Flat file:\r\n" + root + "flats/flat.fit\r\n";
    EXPECT_EQ(Slurp(root + "fotomlog.txt"), dark + flat + dark + flat);
    EXPECT_EQ(RecordsOf("f1.fit"), 20);
    // The star pattern put the marks back on the stars of the frame.
    ASSERT_EQ(view->measuredMarks.size(), 2u);
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_NEAR(view->measuredMarks[0][k].first, kStars[k][0], 1) << k;
        EXPECT_NEAR(view->measuredMarks[0][k].second, kStars[k][1], 1) << k;
    }
    EXPECT_TRUE(WyRan());
    EXPECT_EQ(Slurp(root + "wy-ran.txt"), folder.string() + "\n");
    EXPECT_FALSE(view->m_pPhotometryDialog->m_bRunning);
}

TEST_F(ViewPhotometryTest, TurnedFieldIsMatchedAndAStarlessFrameWritesNothing)
{
    CFotom& d = OpenDialogOn({"f3.fit", "blank.fit"}, true);
    // A disc too small for a centroid keeps the star where the fit put it.
    d.m_pRadius[9] = 0;
    view->OnPhotometryMessage(kPhotometryStart);
    // The reference stars: the 20 brightest of f1, brightest first.
    EXPECT_EQ(d.m_refX[0], 30);
    EXPECT_EQ(d.m_refY[0], 40);
    // Before any frame, the carried positions are the marked ones.
    EXPECT_EQ(d.m_pX, d.m_pStartX);
    Tick();
    EXPECT_EQ(view->m_nJobState, 0);

    // Only f3 measured: its marks where the stars turned to.
    ASSERT_EQ(view->measuredMarks.size(), 1u);
    ASSERT_EQ(view->measuredMarks[0].size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_NEAR(view->measuredMarks[0][k].first, kSize - 1 - kStars[k][1], 1) << k;
        EXPECT_NEAR(view->measuredMarks[0][k].second, kStars[k][0], 1) << k;
    }
    EXPECT_EQ(RecordsOf("f3.fit"), 10);
    EXPECT_EQ(RecordsOf("blank.fit"), 0);
    const std::string log = Slurp(root + "fotomlog.txt");
    EXPECT_NE(log.find("Stars not found\r\n" + root + "frames/blank.fit\r\n"), std::string::npos) << log;
    EXPECT_TRUE(WyRan());
}

TEST_F(ViewPhotometryTest, DarkAndFlatGoToTheOpenedFrameOnly)
{
    // Another frame of the document, loaded before the run.
    ASSERT_EQ(view->OpenImageFile(root + "frames/f1.fit"), 0);
    CImageFrame* other = doc.m_pCurrentFrame;
    const double before = other->GetPixel(5, 5);
    doc.AddFrameSlot();
    OpenDialogOn({"f1.fit"}, false);
    view->OnPhotometryMessage(kPhotometryStart);
    Tick();
    EXPECT_EQ(other->GetPixel(5, 5), before);
    EXPECT_NE(view->Frame().GetPixel(5, 5), FieldValue(5, 5, true));
}

TEST_F(ViewPhotometryTest, EmptyLibrariesAndLibrariesWithoutTheFrameSize)
{
    CFotom& d = OpenDialogOn({"f1.fit"}, false);
    d.m_darkIndex.Clear();
    d.m_strFlatLibrary = root + "flats/none*.fit\r\n";
    d.m_flatIndex.rows.assign(d.m_flatIndex.rows.size(), 7);
    view->OnPhotometryMessage(kPhotometryStart);
    Tick();
    EXPECT_EQ(Slurp(root + "fotomlog.txt"), "Dark frame file name is not diven\r\nFlat field file not found\r\n" +
                                                root + "flats/none*.fit\r\n\r\n");
}

TEST_F(ViewPhotometryTest, StopClosingAndACancelledLoadEndTheRun)
{
    {
        OpenDialogOn({"f1.fit", "f1.fit"}, false);
        view->OnPhotometryMessage(kPhotometryStart);
        Tick(3);
        view->OnPhotometryMessage(kPhotometryStop);
        EXPECT_EQ(view->m_nJobState, 0);
        EXPECT_TRUE(view->m_pPhotometryDialog);
    }
    {
        // Closed mid-run: the next tick ends the run, without wy.exe.
        view->OnPhotometryMessage(kPhotometryStart);
        view->m_pPhotometryDialog->m_nCurrentFile = 0;
        Tick(2);
        view->OnPhotometryMessage(kPhotometryClosed);
        EXPECT_FALSE(view->m_pPhotometryDialog);
        EXPECT_NE(view->m_nJobState, 0);
        Tick();
        EXPECT_EQ(view->m_nJobState, 0);
    }
    {
        // A measurement stopped in the progress window ends the run there.
        OpenDialogOn({"f1.fit", "f1.fit"}, false);
        view->measureResult = 0;
        view->OnPhotometryMessage(kPhotometryStart);
        const std::vector<int> states = Tick();
        EXPECT_EQ(states.back(), 0);
        EXPECT_EQ(states.size(), 6u);
        EXPECT_TRUE(view->m_pPhotometryDialog);
        view->measureResult = 1;
    }
    {
        // A load cancelled in the progress window takes the dialog down.
        OpenDialogOn({"f1.fit", "f2.fit"}, false);
        view->cancelName = "f1.fit";
        view->OnPhotometryMessage(kPhotometryStart);
        EXPECT_EQ(Tick(), std::vector<int>{0});
        EXPECT_FALSE(view->m_bPhotometryOn);
        EXPECT_FALSE(view->m_pPhotometryDialog);
    }
    EXPECT_FALSE(fs::exists(root + "fotom.txt"));
    EXPECT_FALSE(WyRan(0.3));
}

TEST_F(ViewPhotometryTest, OpenFrameMeasuredOnRequestAndStarsFromTheCatalogue)
{
    CFotom& d = OpenDialogOn({}, false);
    view->OnPhotometryMessage(kPhotometryMeasureOpenFrame);
    EXPECT_EQ(view->log, (std::vector<std::string>{"measure 10"}));
    EXPECT_EQ(d.m_pX[0], 30);
    EXPECT_EQ(d.m_pY[0], 40);
    EXPECT_EQ(RecordsOf("f1.fit"), 10);
    view->OnPhotometryMessage(kPhotometryStarsFromCatalog);
    EXPECT_EQ(view->log.back(), "identify");
}

TEST_F(ViewPhotometryTest, StartWyCommandRunsTheProgramFolderCopyInTheDataFolder)
{
    const std::string programs = root + "programs/";
    fs::create_directories(programs);
    WriteScript(programs + "wy", "echo program > \"$PWD/wy-ran.txt\"\n");
    platform::SetProgramFolder(programs);
    const platform::ui::CommandHandler* handler = view->Commands().FindHandler(ID_START_WY);
    ASSERT_TRUE(handler);
    (*handler)();
    EXPECT_TRUE(WyRan());
    EXPECT_EQ(Slurp(root + "wy-ran.txt"), "program\n");
    platform::SetProgramFolder(root);
}

} // namespace
