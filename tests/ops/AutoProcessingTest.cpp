// The automatic processing without a view: the lead track read from an MPC
// report, the lead label, the track and the search box across 0 h, and the
// step machine over a folder of files with a recording host, ticks stepped
// by hand.
#include "ops/AutoProcessing.h"

#include "PromptedTestImagesHost.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "ops/SyntheticImages.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/Random.h"
#include "platform/ScriptedPrompter.h"
#include "settings/Properties.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Messages and the catalogue dialog through the scripted prompter.
PromptedTestImagesHost prompted;

namespace fs = std::filesystem;
using testing_support::ScopedFolders;

// One 82-byte record of an MPC report.
std::string MpcLine(const std::string& name, int year, int month, double day, int rah, int ram, double ras,
                    char sign, int decd, int decm, double decs)
{
    std::string line = platform::Format("%-12.12s  C%04d %02d %08.5f %02d %02d %06.3f%c%02d %02d %05.2f",
                                        name.c_str(), year, month, day, rah, ram, ras, sign, decd, decm, decs);
    line.resize(80, ' ');
    return line + "\r\n";
}

double Mjd(int year, int month, double day)
{
    const double whole = static_cast<int>(day);
    return astro::ModifiedJulianDate(static_cast<int>(day), month, year, (day - whole) * 24.0);
}

TEST(AutoLeadTrack, LastObjectPairedWithItsFarthestObservation)
{
    const std::string prov = "     K24A01B", other = "12345       ";
    // The last object's three earlier lines, another object between them.
    const std::string earliest = MpcLine(prov, 2024, 1, 10.5, 10, 0, 0.0, '+', 20, 0, 0.0);
    const std::string middle = MpcLine(prov, 2024, 1, 14.0, 10, 4, 0.0, '+', 20, 30, 0.0);
    const std::string near = MpcLine(prov, 2024, 1, 15.25, 10, 5, 0.0, '+', 20, 40, 0.0);
    const std::string foreign = MpcLine(other, 2023, 5, 1.0, 1, 0, 0.0, '+', 1, 0, 0.0);
    const std::string last = MpcLine(prov, 2024, 1, 15.5, 10, 6, 30.0, '-', 1, 30, 36.0);

    ops::LeadTrack t;
    ASSERT_TRUE(ops::ParseLeadTrack((earliest + foreign + middle + near + last).data(), 5 * 82, t));
    EXPECT_EQ(t.name, prov);
    EXPECT_DOUBLE_EQ(t.mjd1, Mjd(2024, 1, 10.5));
    EXPECT_DOUBLE_EQ(t.mjd2, Mjd(2024, 1, 15.5));
    EXPECT_DOUBLE_EQ(t.ra1, 10.0);
    EXPECT_DOUBLE_EQ(t.ra2, 10 + 6 / 60.0 + 30 / 3600.0);
    EXPECT_DOUBLE_EQ(t.dec1, 20.0);
    EXPECT_DOUBLE_EQ(t.dec2, -(1 + 30 / 60.0 + 36 / 3600.0)) << "southern Dec";

    // A report not in time order: an earlier line observed after the last
    // one, farther from it, becomes point 2.
    const std::string later = MpcLine(prov, 2024, 1, 25.0, 11, 0, 0.0, '+', 21, 0, 0.0);
    ASSERT_TRUE(ops::ParseLeadTrack((near + later + middle + last).data(), 4 * 82, t));
    EXPECT_DOUBLE_EQ(t.mjd1, Mjd(2024, 1, 15.5));
    EXPECT_DOUBLE_EQ(t.mjd2, Mjd(2024, 1, 25.0));
    EXPECT_DOUBLE_EQ(t.ra2, 11.0);

    // Equally far before and after: the first line wins.
    const std::string before = MpcLine(prov, 2024, 1, 14.5, 9, 0, 0.0, '+', 0, 0, 0.0);
    const std::string after = MpcLine(prov, 2024, 1, 16.5, 8, 0, 0.0, '+', 0, 0, 0.0);
    ASSERT_TRUE(ops::ParseLeadTrack((after + before + last).data(), 3 * 82, t));
    EXPECT_DOUBLE_EQ(t.ra2, 8.0);

    // A numbered object, and bytes past the last whole record ignored.
    const std::string numbered = MpcLine(other, 2023, 5, 1.0, 1, 0, 0.0, '+', 1, 0, 0.0) +
                                 MpcLine(other, 2023, 5, 2.0, 1, 2, 0.0, '+', 1, 6, 0.0) + "tail";
    ASSERT_TRUE(ops::ParseLeadTrack(numbered.data(), numbered.size(), t));
    EXPECT_EQ(t.name, other);
    EXPECT_DOUBLE_EQ(t.dec2, 1.1);
}

TEST(AutoLeadTrack, NoLeadWithoutTwoRecordsOfTheLastObject)
{
    const std::string a = MpcLine("     K24A01B", 2024, 1, 10.5, 10, 0, 0.0, '+', 20, 0, 0.0);
    const std::string b = MpcLine("     K24A01C", 2024, 1, 11.5, 10, 0, 0.0, '+', 20, 0, 0.0);
    ops::LeadTrack t;
    EXPECT_FALSE(ops::ParseLeadTrack(a.data(), a.size(), t)) << "one record";
    EXPECT_FALSE(ops::ParseLeadTrack((a + b).data(), 163, t)) << "fewer than two whole records";
    EXPECT_FALSE(ops::ParseLeadTrack((a + b).data(), 164, t)) << "no earlier line of the last object";
    EXPECT_FALSE(ops::ParseLeadTrack((a + a).data(), 164, t)) << "the same instant: no motion";
    EXPECT_FALSE(ops::ParseLeadTrack(nullptr, 0, t));

    ScopedFolders folders;
    const std::string path = (fs::path(platform::ResultsFolder()) / "MpcReport.txt").string();
    EXPECT_FALSE(ops::ReadLeadTrack(path, t)) << "missing report";
    const std::string a2 = MpcLine("     K24A01B", 2024, 1, 12.5, 10, 0, 0.0, '+', 20, 0, 0.0);
    folders.Write("results/MpcReport.txt", a + b + a2);
    ASSERT_TRUE(ops::ReadLeadTrack(path, t));
    EXPECT_DOUBLE_EQ(t.mjd1, Mjd(2024, 1, 10.5));
    EXPECT_DOUBLE_EQ(t.mjd2, Mjd(2024, 1, 12.5));
}

TEST(AutoLeadLabel, NumberedProvisionalOrNone)
{
    const struct {
        const char* name;
        const char* label;
    } cases[] = {
        {"12345       ", "MP -        (12345)"},
        {"12345K24A01B", "MP -        (12345)"},
        {"     K24A01B", "             K24A01B"},
        {"     K24A01", ""},     // short: character 11 is taken as a blank
        {"     K24", ""},
        {"    5", "MP -        (    5)"},
        {"", ""},
        {"            ", ""},
    };
    for (const auto& c : cases) {
        std::string want = c.label;
        if (!want.empty())
            want.resize(34, ' ');
        EXPECT_EQ(ops::LeadLabel(c.name), want) << "'" << c.name << "'";
    }
    EXPECT_EQ(ops::PadDesignation("K24"), "K24         ");
    EXPECT_EQ(ops::PadDesignation("12345K24A01BXYZ"), "12345K24A01B");
}

TEST(AutoLeadTrack, TrackAcrossZeroHoursStaysOnTheObject)
{
    CAutoProcessingJob job;
    job.m_dLeadMjd1 = 60000.0;
    job.m_dLeadMjd2 = 60001.0;
    job.m_dLeadDec1 = 10.0;
    job.m_dLeadDec2 = 11.0;
    const struct {
        double ra1, ra2, mjd, ra;
    } cases[] = {
        {23.9, 0.1, 60000.5, 0.0},    // through 0 h eastward
        {23.9, 0.1, 60000.25, 23.95},
        {23.9, 0.1, 60002.0, 0.3},    // extrapolated past the second point
        {0.1, 23.9, 60000.75, 23.95}, // westward
        {0.1, 23.9, 59999.0, 0.3},
        {10.0, 11.0, 60000.5, 10.5},  // away from 0 h unchanged
    };
    for (const auto& c : cases) {
        job.m_dLeadRa1 = c.ra1;
        job.m_dLeadRa2 = c.ra2;
        double ra = 0, dec = 0;
        identify::LeadPosition(job, c.mjd, ra, dec);
        EXPECT_NEAR(ra, c.ra * 60.0, 1e-6) << c.ra1 << " -> " << c.ra2 << " at " << c.mjd;
        EXPECT_GE(ra, 0.0);
        EXPECT_LT(ra, 24.0 * 60.0);
    }
}

TEST(AutoSearchBox, WidenedAboutItsCentreAndLeftAcrossZeroHours)
{
    const double field[4] = {10.0, 10.2, 20.0, 21.0};
    double wide[4];
    ops::WidenBox(field, wide);
    EXPECT_DOUBLE_EQ(wide[0], 9.9);
    EXPECT_DOUBLE_EQ(wide[1], 10.3);
    EXPECT_DOUBLE_EQ(wide[2], 19.5);
    EXPECT_DOUBLE_EQ(wide[3], 21.5);

    const double box[4] = {23.9, 24.1, -1.0, 1.0}; // a box about 0 h
    const struct {
        double field[4];
        bool leaves;
    } cases[] = {
        {{23.95, 24.05, -0.5, 0.5}, false},
        {{23.95, 0.05, -0.5, 0.5}, false},  // RA max written past 0 h
        {{-0.05, 0.05, -0.5, 0.5}, false},  // RA min written below 0 h
        {{0.0, 0.15, -0.5, 0.5}, true},     // past the box's east edge
        {{23.8, 23.95, -0.5, 0.5}, true},   // past its west edge
        {{23.95, 0.05, -1.5, 0.5}, true},
        {{23.95, 0.05, -0.5, 1.5}, true},
        {{11.95, 12.05, -0.5, 0.5}, true},  // the far side of the sky
        {{11.8, 11.9, -0.5, 0.5}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ops::LeavesBox(c.field, box), c.leaves) << c.field[0] << " " << c.field[1];
}

// ---- The step machine ------------------------------------------------------

// A host that records what the steps ask, one list per tick. Files open
// with code 0 unless openCodes names another; the frame gets the time that
// frameTimes gives for the file's name (minutes after 22:00).
class RecordingHost : public ops::AutoProcessHost {
public:
    std::vector<std::string> calls;
    bool busy = false;
    bool keptForRun = false; // the busy flag is the run's, kept between its ticks
    std::string throwAt;     // the call that throws, as calls names it
    bool timerRunning = true;
    int quiet = 0, askField = 0;
    std::map<std::string, int> openCodes;
    std::map<std::string, double> frameMinutes;
    int identifyResult = 1;
    int identified = 1;
    int lastIdentified = 0;
    int measureResult = 1;
    bool ephemeris = true;
    bool waiting = false;
    std::uint64_t finishedWaits = 0;
    std::function<void()> onIdentify;
    std::vector<std::vector<double>> searchBoxes; // the frame's box during each search
    CImageFrame frame;
    CProperties settings;

    RecordingHost()
    {
        frame.m_nCols = frame.m_nRows = 100;
        frame.m_nYear = 2024;
        frame.m_nMonth = 1;
        frame.m_nDay = 15;
        frame.m_nHour = 22;
        SetBox(10.0, 10.1, 20.0, 21.0);
    }
    void SetBox(double ra0, double ra1, double dec0, double dec1)
    {
        frame.m_dRaMin = ra0;
        frame.m_dRaMax = ra1;
        frame.m_dDecMin = dec0;
        frame.m_dDecMax = dec1;
    }

    bool TakeStepHold() override
    {
        if (busy && !keptForRun)
            return false;
        busy = true;
        keptForRun = false;
        return true;
    }
    void KeepStepHold() override { keptForRun = busy; }
    void ReleaseStepHold() override { busy = keptForRun = false; }
    // Records call, and throws as a full disk would when it is throwAt.
    void Call(const std::string& call)
    {
        calls.push_back(call);
        if (call == throwAt)
            throw platform::FileError("/results/orvela.log", "No space left on device");
    }
    int OpenImageFile(const std::string& path) override
    {
        const std::string name = fs::path(path).filename().string();
        Call("open " + name);
        const int code = openCodes.count(name) ? openCodes[name] : 0;
        if (code == 0) {
            frame.m_bLoaded = 1;
            const double minutes = frameMinutes.count(name) ? frameMinutes[name] : 0.0;
            frame.m_nMinute = static_cast<int>(minutes);
            frame.m_dSecond = (minutes - frame.m_nMinute) * 60.0;
        }
        return code;
    }
    int Identify() override
    {
        Call("identify");
        EXPECT_EQ(quiet, 1) << "identification of the run is quiet";
        lastIdentified = identified;
        if (onIdentify)
            onIdentify();
        return identifyResult;
    }
    int LastFieldIdentified() const override { return lastIdentified; }
    void ForgetLastIdentification() override { lastIdentified = 0; }
    bool WaitingForCatalog() const override { return waiting; }
    std::uint64_t FinishedCatalogWaits() const override { return finishedWaits; }
    int MeasureMarked() override
    {
        Call("measure");
        frame.m_nMeasuredObjects = 6;
        frame.m_nIdentifiedObjects = 5;
        frame.m_nUnidentifiedObjects = 1;
        return measureResult;
    }
    CImageFrame* CurrentFrame() override { return &frame; }
    const CProperties& Settings() const override { return settings; }
    void SolveGlobal(CImageFrame&) override { Call("solve"); }
    bool EphemerisFilesFound() override { return ephemeris; }
    bool SearchKnownObjects(CImageFrame& f, double limit) override
    {
        Call("search");
        EXPECT_EQ(limit, 17.5);
        searchBoxes.push_back({f.m_dRaMin, f.m_dRaMax, f.m_dDecMin, f.m_dDecMax});
        return true;
    }
    void SetQuietIdentify(bool q) override { quiet = q ? 1 : 0; }
    void SetAskField(int ask) override { askField = ask; }
    void StopTimer() override
    {
        calls.push_back("stop");
        timerRunning = false;
    }
    void Redraw() override {}

    // One tick; what it asked, joined by blanks.
    std::string Tick(CAutoProcessingJob& job)
    {
        calls.clear();
        ops::AutoProcessStep(job, *this);
        std::string out;
        for (const std::string& c : calls)
            out += (out.empty() ? "" : ", ") + c;
        return out;
    }
};

class AutoRun : public ::testing::Test {
protected:
    ScopedFolders folders;
    fs::path images = folders.Root() / "frames";
    CAutoProcessingJob job;
    RecordingHost host;

    void SetUp() override
    {
        fs::create_directories(images);
        for (int i = 0; i < 10; ++i)
            folders.Write("frames/f" + std::to_string(i) + ".fit", "x");
        job.m_strFolder = images.string();
        job.m_strMask = "*.fit";
        job.m_dLimitMagnitude = 17.5;
        ASSERT_TRUE(ops::StartRun(job));
    }
};

TEST_F(AutoRun, TenFramesOpenedIdentifiedMeasuredSolvedThenTheRunEnds)
{
    fs::create_directory(images / "f4x.fit"); // a subfolder matching the mask
    ASSERT_TRUE(ops::StartRun(job));
    std::vector<std::string> ticks;
    for (int i = 0; i < 60 && job.m_nStep != 0; ++i)
        ticks.push_back(host.Tick(job));
    std::vector<std::string> want = {"open f0.fit"};
    for (int i = 0; i < 10; ++i) {
        want.push_back("identify");
        want.push_back("measure");
        if (i == 9)
            want.push_back("solve, stop");
        else if (i == 4)
            want.push_back("solve"), want.push_back("open f5.fit"); // the subfolder took a tick
        else
            want.push_back("solve, open f" + std::to_string(i + 1) + ".fit");
    }
    EXPECT_EQ(ticks, want);
    EXPECT_EQ(job.m_nStep, 0);
    EXPECT_EQ(job.m_nProcessed, 10);
    EXPECT_FALSE(host.timerRunning);
    EXPECT_FALSE(host.busy);
    EXPECT_EQ(host.quiet, 0);
    EXPECT_EQ(host.askField, 1);
}

TEST_F(AutoRun, EachStepWaitsForTheBusyFlag)
{
    host.busy = true; // a job step or a dialog inside a tick holds it
    EXPECT_EQ(host.Tick(job), "");
    EXPECT_EQ(job.m_nStep, 1);
    host.busy = false;
    EXPECT_EQ(host.Tick(job), "open f0.fit");
    EXPECT_EQ(job.m_nStep, 2);
}

TEST_F(AutoRun, FailuresStopOrPassOver)
{
    struct Case {
        const char* what;
        std::function<void(RecordingHost&)> arrange;
        std::vector<std::string> ticks;
        int processed;
    } cases[] = {
        {"load cancelled",
         [](RecordingHost& h) { h.openCodes["f1.fit"] = 21; },
         {"open f0.fit", "identify", "measure", "solve, open f1.fit, stop"}, 1},
        {"unreadable file passed over",
         [](RecordingHost& h) { h.openCodes["f1.fit"] = -2; },
         {"open f0.fit", "identify", "measure", "solve, open f1.fit", "open f2.fit", "identify"}, 2},
        {"failed measurement",
         [](RecordingHost& h) { h.measureResult = 0; },
         {"open f0.fit", "identify", "measure, stop", ""}, 1},
        {"identification stopped",
         [](RecordingHost& h) { h.identifyResult = 0; },
         {"open f0.fit", "identify, stop", ""}, 0},
        {"field not identified: next file in the same tick",
         [](RecordingHost& h) { h.identified = 0; },
         {"open f0.fit", "identify, open f1.fit", "identify, open f2.fit"}, 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost h;
        ASSERT_TRUE(ops::StartRun(job));
        c.arrange(h);
        std::vector<std::string> ticks;
        for (std::size_t i = 0; i < c.ticks.size(); ++i)
            ticks.push_back(h.Tick(job));
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(job.m_nProcessed, c.processed);
        EXPECT_EQ(h.busy, job.m_nStep >= 2) << "held while the run of an opened frame goes on";
    }
}

// Between the ticks of a frame's run (opened, identified, measured) the flag
// stays the run's: other work that would load an image into the frame
// cannot take it. It is free between frames, and a tick that comes while a
// step is under way (from a box of the step's own) runs nothing.
TEST_F(AutoRun, TheFlagSpansTheRunOfAFrameFromOpenToSolution)
{
    host.openCodes["f1.fit"] = -2; // passed over: no run of its own
    host.onIdentify = [this] {
        const std::vector<std::string> before = host.calls;
        ops::AutoProcessStep(job, host);
        EXPECT_EQ(host.calls, before) << "a tick inside the step";
    };
    struct Tick {
        const char* calls;
        bool held;
    } const want[] = {
        {"open f0.fit", true}, {"identify", true}, {"measure", true}, {"solve, open f1.fit", false},
        {"open f2.fit", true}, {"identify", true},
    };
    for (const Tick& t : want) {
        SCOPED_TRACE(t.calls);
        EXPECT_EQ(host.Tick(job), t.calls);
        EXPECT_EQ(host.busy, t.held);
    }
}

// A step that throws (a full disk, say) ends the run: the flag is freed,
// the identification is no longer quiet, the timer stops, and the exception
// goes on to the application, which shows it.
TEST_F(AutoRun, AStepThatThrowsStopsTheRunAndFreesTheFlag)
{
    const struct {
        const char* call;
        int ticksBefore;
    } cases[] = {
        {"open f0.fit", 0}, {"identify", 1}, {"search", 1}, {"measure", 2}, {"solve", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        RecordingHost h;
        job.m_bKnownObjects = 1;
        ASSERT_TRUE(ops::StartRun(job));
        for (int i = 0; i < c.ticksBefore; ++i)
            h.Tick(job);
        h.throwAt = c.call;
        EXPECT_THROW(h.Tick(job), platform::FileError);
        ASSERT_GE(h.calls.size(), 2u);
        EXPECT_EQ(h.calls[h.calls.size() - 2], c.call);
        EXPECT_EQ(h.calls.back(), "stop");
        EXPECT_FALSE(h.busy) << "the flag is free for the work that waits for it";
        EXPECT_EQ(job.m_nStep, 0);
        EXPECT_EQ(job.m_bHeldForCatalog, 0);
        EXPECT_FALSE(h.timerRunning);
        EXPECT_EQ(h.quiet, 0);
        EXPECT_EQ(h.askField, 1);
        EXPECT_EQ(h.Tick(job), "") << "the run stays stopped";
    }
}

TEST_F(AutoRun, StepTwoWaitsForTheIdentificationOfItsOwnCatalogue)
{
    // The first file's identification starts an outside catalogue program.
    host.onIdentify = [this] { host.waiting = true; };
    EXPECT_EQ(host.Tick(job), "open f0.fit");
    EXPECT_EQ(host.Tick(job), "identify");
    host.onIdentify = {};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(host.Tick(job), "") << "held while the program runs";
    EXPECT_EQ(job.m_nStep, 2);
    EXPECT_TRUE(host.busy) << "the run keeps its frame while the program runs";
    // The downloader ends; its identification runs and identifies.
    host.waiting = false;
    host.lastIdentified = 1;
    ++host.finishedWaits;
    EXPECT_EQ(host.Tick(job), "");
    EXPECT_EQ(job.m_nStep, 3);
    EXPECT_EQ(host.Tick(job), "measure");

    // A wait that ends without an identification passes the file over.
    ASSERT_TRUE(ops::StartRun(job));
    host.onIdentify = [this] { host.waiting = true; };
    host.Tick(job);
    host.Tick(job);
    host.onIdentify = {};
    host.waiting = false;
    EXPECT_EQ(host.Tick(job), "open f1.fit");
    EXPECT_EQ(job.m_nProcessed, 1);
}

TEST_F(AutoRun, KnownObjectsSearchedAgainOnlyAfterTwentyMinutesOrOutsideTheBox)
{
    job.m_bKnownObjects = 1;
    const double minutes[] = {0, 10, 19, 30, 35, 40, 45};
    for (int i = 0; i < 7; ++i)
        host.frameMinutes["f" + std::to_string(i) + ".fit"] = minutes[i];
    std::vector<int> searchedAt; // frame minutes of the searches
    for (int t = 0; t < 7 * 3 + 1; ++t) {
        if (host.frame.m_nMinute == 40)
            host.SetBox(10.12, 10.2, 20.0, 21.0); // past the widened box's east edge
        const std::size_t before = host.searchBoxes.size();
        host.Tick(job);
        if (host.searchBoxes.size() > before)
            searchedAt.push_back(host.frame.m_nMinute);
    }
    // 10 and 19 minutes lie within 20 of the first search, 30 does not; 35
    // is within 20 of 30; at 40 the field left the box; 45 is within the
    // new box and time.
    EXPECT_EQ(searchedAt, (std::vector<int>{0, 30, 40}));
    ASSERT_FALSE(host.searchBoxes.empty());
    const double widened[4] = {9.95, 10.15, 19.5, 21.5};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(host.searchBoxes[0][i], widened[i], 1e-12) << "widened for the request";
    EXPECT_DOUBLE_EQ(host.frame.m_dRaMin, 10.12) << "the frame's own box back";
    EXPECT_DOUBLE_EQ(job.m_searchBox[1], 10.24);

    // Without the ephemeris files at the first file no search in the run,
    // but the time and box are kept.
    RecordingHost missing;
    missing.ephemeris = false;
    ASSERT_TRUE(ops::StartRun(job));
    for (int t = 0; t < 12; ++t)
        missing.Tick(job);
    EXPECT_TRUE(missing.searchBoxes.empty());
    EXPECT_EQ(job.m_bSearchDone, 0);
    EXPECT_DOUBLE_EQ(job.m_searchBox[0], 9.95);
    EXPECT_DOUBLE_EQ(job.m_dSearchMjd, astro::ModifiedJulianDate(15, 1, 2024, 22.0));
}

TEST_F(AutoRun, LeadObjectMarkedAndLabelledOnlyOnTheFrame)
{
    // A plate of 1"/px with the tangent point at pixel (50, 50).
    CImageFrame& f = host.frame;
    f.m_plate = {1, 0, 0, 1, -50, -50};
    f.m_inversePlate = {1, 0, 0, 1, 50, 50};
    f.m_dCentreRa = 10.0;
    f.m_dCentreDec = 20.0;
    f.m_bPlateSolved = 1;
    job.m_bMarkLeadObject = 1;
    job.m_strLeadName = "     K24A01B";
    // 40" east in RA per hour of the night, fixed Dec.
    const double t0 = astro::ModifiedJulianDate(15, 1, 2024, 22.0);
    const double raPerHour = 40.0 / 3600.0 / 15.0 / std::cos(20.0 * astro::pi / 180.0);
    job.m_dLeadMjd1 = t0 - 1.0 / 24.0;
    job.m_dLeadMjd2 = t0;
    job.m_dLeadRa1 = 10.0 - raPerHour;
    job.m_dLeadRa2 = 10.0;
    job.m_dLeadDec1 = job.m_dLeadDec2 = 20.0 + 10.0 / 3600.0;
    host.frameMinutes = {{"f0.fit", 0}, {"f1.fit", 90}};
    host.Tick(job);
    host.Tick(job);
    ASSERT_EQ(f.m_nMarkedObjects, 1);
    EXPECT_NEAR(f.m_MarkedObjects.x[0], 50.0, 1e-3);
    EXPECT_NEAR(f.m_MarkedObjects.y[0], 60.0, 1e-3);
    ASSERT_EQ(f.m_nObjectLabels, 1);
    const auto& name = f.m_ObjectLabels.name[0];
    EXPECT_EQ(std::string(name.data(), strnlen(name.data(), name.size())),
              ops::LeadLabel(job.m_strLeadName).substr(0, name.size()));
    EXPECT_EQ(f.m_ObjectLabels.x[0], 50);
    EXPECT_EQ(f.m_ObjectLabels.y[0], 60);
    // 90 minutes later the object stands 60" further east: off the frame.
    f.m_nMarkedObjects = 0;
    f.m_nObjectLabels = 0;
    for (int t = 0; t < 4; ++t)
        host.Tick(job);
    EXPECT_EQ(job.m_nProcessed, 2);
    EXPECT_EQ(f.m_nMarkedObjects, 0);
    EXPECT_EQ(f.m_nObjectLabels, 0);
}

// The synthetic frames as the generator writes them, run with the lead
// track of an MPC report taken from the generator's own track a day apart:
// on every frame the lead mark stands where the generator drew the moving
// object. Opening reads the frame's header (its size and time); the
// identification gives the plate the generator drew that frame with.
TEST_F(AutoRun, LeadMarkOnTheSyntheticMovingObject)
{
    const std::string done = testing_support::TestDataPath("synthetic/done");
    ASSERT_TRUE(fs::exists(done));
    const std::string dir = done.substr(0, done.size() - 4);
    folders.Write("data/gen.bin", testing_support::Slurp(dir + "field.bin"));
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    platform::ResetRand();
    ASSERT_EQ(ops::GenerateTestImages(prompted), 0) << script.Report();
    ops::TestImageTrack track;
    std::vector<catalog::CatalogStarRecord> records;
    std::string error;
    ASSERT_TRUE(ops::ReadTestTrackFile(dir + "field.bin", track, records, error)) << error;

    // The track at its start and a day later, in MPC lines (southern Dec).
    auto line = [&](double days) {
        const double ra = track.ra + track.dRa * days, dec = track.dec + track.dDec * days;
        const double raS = ra * 3600.0, decS = std::fabs(dec) * 3600.0;
        const int rah = static_cast<int>(raS / 3600), ram = static_cast<int>(raS / 60) % 60;
        const int decd = static_cast<int>(decS / 3600), decm = static_cast<int>(decS / 60) % 60;
        return MpcLine("     K21E05B", static_cast<int>(track.year), static_cast<int>(track.month), track.day + days,
                       rah, ram, raS - rah * 3600.0 - ram * 60.0, dec < 0 ? '-' : '+', decd, decm,
                       decS - decd * 3600.0 - decm * 60.0);
    };
    folders.Write(std::string("results/") + ops::kMpcReportFile, line(0) + line(1));
    ops::LeadTrack lead;
    ASSERT_TRUE(ops::ReadLeadTrack((folders.Root() / "results" / ops::kMpcReportFile).string(), lead));
    job.m_dLeadMjd1 = lead.mjd1;
    job.m_dLeadMjd2 = lead.mjd2;
    job.m_dLeadRa1 = lead.ra1;
    job.m_dLeadRa2 = lead.ra2;
    job.m_dLeadDec1 = lead.dec1;
    job.m_dLeadDec2 = lead.dec2;
    job.m_strLeadName = ops::PadDesignation(lead.name);
    job.m_bMarkLeadObject = 1;

    struct SyntheticHost : RecordingHost {
        const ops::TestImageTrack* track = nullptr;
        int j = -1;
        std::vector<std::pair<int, std::vector<std::array<double, 2>>>> marks; // per frame
        int OpenImageFile(const std::string& path) override
        {
            RecordingHost::OpenImageFile(path);
            j = fs::path(path).stem().string().back() - '3'; // 1146_3 .. 1146_5
            frame.m_nMarkedObjects = 0;
            return frame.ReadFitsHeaderOnly(path);
        }
        int Identify() override
        {
            const int result = RecordingHost::Identify();
            ops::SetTestFramePlate(frame, *track, j);
            return result;
        }
        int MeasureMarked() override
        {
            std::vector<std::array<double, 2>> at;
            for (int i = 0; i < frame.m_nMarkedObjects; ++i)
                at.push_back({frame.m_MarkedObjects.x[i], frame.m_MarkedObjects.y[i]});
            marks.emplace_back(j, at);
            return RecordingHost::MeasureMarked();
        }
    } synthetic;
    synthetic.track = &track;
    job.m_strFolder = (folders.Root() / "results").string();
    job.m_strMask = "1146_*.fit";
    ASSERT_TRUE(ops::StartRun(job));
    for (int t = 0; t < 20 && job.m_nStep != 0; ++t)
        synthetic.Tick(job);
    EXPECT_EQ(job.m_nStep, 0);
    ASSERT_EQ(synthetic.marks.size(), 3u);
    for (const auto& [j, at] : synthetic.marks) {
        SCOPED_TRACE("frame " + std::to_string(j));
        ASSERT_EQ(at.size(), 1u);
        std::ifstream pos(dir + "field_" + std::to_string(j) + ".pos");
        double x = 0, y = 0, mag = 0, drawnX = -1, drawnY = -1;
        while (pos >> x >> y >> mag)
            drawnX = x, drawnY = y; // the moving object is the last entry
        EXPECT_LT(std::hypot(at[0][0] - drawnX, at[0][1] - drawnY), 1.0)
            << "mark " << at[0][0] << ", " << at[0][1] << "; drawn " << drawnX << ", " << drawnY;
    }
}

TEST_F(AutoRun, NothingMatchingStartsNothing)
{
    CAutoProcessingJob empty;
    empty.m_strFolder = images.string();
    empty.m_strMask = "*.cmp";
    EXPECT_FALSE(ops::StartRun(empty));
    EXPECT_EQ(empty.m_nStep, 0);
}

} // namespace
