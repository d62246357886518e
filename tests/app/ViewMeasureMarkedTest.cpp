// Measuring marked objects, trails and measurement profiles, and the halo
// command, on synthetic stars with known centres.
#include "MeasureFixture.h"

#include "StepFiles.h"
#include "app/MeasuringInputs.h"
#include "app/ViewCommands.h"
#include "measure/MeasurementRecord.h"
#include "platform/CRuntime.h"
#include "platform/Folders.h"
#include "platform/IoSeam.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>

namespace {

using apptest::MeasureFixture;
using apptest::MoffatFits;

class MeasureMarkedTest : public MeasureFixture {
protected:
    MeasureMarkedTest() : MeasureFixture("measuremarked") {}
    // A double star: primary (30.2, 30.4), companion (36.7, 33.1).
    void OpenDouble() { OpenFrame("dbl0001.fit", MoffatFits(64, 64, {{30.2, 30.4, 8000}, {36.7, 33.1, 4000}})); }
    std::string ErrorLog() const { return apptest::Slurp(folder.path / "error.log"); }
};

TEST_F(MeasureMarkedTest, LinkedMarksAreFittedOnceFromWhicheverRowComesFirst)
{
    for (int job : {0, 1}) {
        SCOPED_TRACE(job ? "during a job" : "outside jobs");
        OpenDouble();
        view->m_nJobState = job;
        CImageFrame& f = Frame();
        f.AddMarkedObject(37, 33, 6); // the companion, in the earlier row
        f.AddMarkedObject(30, 30, 6);
        f.AddCompanionLink(1, 0);
        EXPECT_EQ(view->MeasureMarked(), 1);
        ASSERT_EQ(f.m_nMeasuredObjects, 2);
        // The earlier row leads the fit.
        EXPECT_NEAR(f.m_MeasuredObjects.x[0], 36.7, 0.05);
        EXPECT_NEAR(f.m_MeasuredObjects.y[0], 33.1, 0.05);
        EXPECT_NEAR(f.m_MeasuredObjects.x[1], 30.2, 0.05);
        EXPECT_NEAR(f.m_MeasuredObjects.y[1], 30.4, 0.05);
        EXPECT_EQ(f.m_nMarkedObjects, 0);
        EXPECT_EQ(f.m_nCompanionLinks, 0);
        // A job keeps the leading row's place for its next frame; the
        // partner is always used up.
        EXPECT_EQ(f.m_MarkedObjects.x[0], job ? 37.0 : -1.0);
        EXPECT_EQ(f.m_MarkedObjects.x[1], -1.0);
    }
    EXPECT_EQ(Count(ResultsLog(), "  0  0 \r\n  0  0 Measurement of marked objects\r\n"), 2);
}

TEST_F(MeasureMarkedTest, UsedMarksAreSkippedAndTrailsAreMeasuredInPairs)
{
    OpenDouble();
    CImageFrame& f = Frame();
    f.AddMarkedObject(-1.0, 30, 6);
    f.AddMarkedObject(30, -1.0, 6);
    f.AddTrailPoint(28, 30, 4);
    f.AddTrailPoint(32, 31, 4);
    f.AddTrailPoint(50, 50, 4); // no partner
    f.m_bFieldIdentified = 1;
    EXPECT_EQ(view->MeasureMarked(), 1);
    // The heading, no fit of the used marks, one trail.
    EXPECT_EQ(Count(ResultsLog(), "Measurement of marked objects"), 1);
    EXPECT_EQ(f.m_nMeasuredObjects, 1);
    EXPECT_EQ(f.m_nTrailPoints, 0);
    EXPECT_EQ(f.m_nMarkedObjects, 0);
    EXPECT_EQ(f.m_bMarkedMeasured, 1);
}

TEST_F(MeasureMarkedTest, AbortLeavesTheRowsNotReachedAsTheyWere)
{
    OpenDouble();
    CImageFrame& f = Frame();
    f.AddMarkedObject(30, 30, 6);
    f.AddMarkedObject(37, 33, 6);
    f.AddMarkedObject(10, 10, 6);
    platform::ScriptedProgressFace face;
    face.AbortAtStep(2);
    EXPECT_EQ(view->MeasureMarked(), 0);
    EXPECT_EQ(f.m_nMeasuredObjects, 1);
    EXPECT_EQ(f.m_nMarkedObjects, 3);
    EXPECT_EQ(f.m_MarkedObjects.x[0], -1.0);
    EXPECT_EQ(f.m_MarkedObjects.x[1], 37.0);
    EXPECT_EQ(f.m_MarkedObjects.x[2], 10.0);
}

// "Измерить отмеченное" on a full disc, whether the heading of the records
// or a record itself finds no room: one message says that the measurement
// was not written, what could not be written and why, and what to free;
// the objects whose records are not written stay marked for the next try.
TEST_F(MeasureMarkedTest, AMeasurementNotWrittenOnAFullDiscIsToldWithWhatToDo)
{
    const struct {
        const char* what;
        int writesBefore; // the writes that find room
        std::string log;  // orvela.log after
    } rows[] = {
        {"the heading finds no room", 0, "earlier\r\n"},
        {"the record finds no room", 1, "earlier\r\n  0  0 \r\n  0  0 Measurement of marked objects\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        OpenDouble();
        folder.Write("orvela.log", "earlier\r\n");
        CImageFrame& f = Frame();
        f.AddMarkedObject(30, 30, 6);
        f.AddMarkedObject(37, 33, 6);
        f.AddCompanionLink(0, 1);
        platform::ui::CommandRouter router;
        router.SetChain({&view->Commands()});
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok);
        {
            platform::ScopedPrompter use(script);
            int writes = 0;
            testing_support::ScopedIoHook full([&](const platform::io::Event& event) {
                using platform::io::Verdict;
                if (event.call != platform::io::Call::Write || writes++ < row.writesBefore)
                    return Verdict{};
                return Verdict{Verdict::Kind::Fail, ENOSPC, 0};
            });
            EXPECT_TRUE(router.Execute(ID_MEASURE_MARKED));
        }
        EXPECT_TRUE(script.Done()) << script.Report();
        ASSERT_EQ(script.Asked().size(), 1u);
        const std::string results = platform::ResultsFolder();
        EXPECT_EQ(script.Asked()[0].text,
                  "Измерение отмеченных объектов не записано: не удаётся записать " + results +
                      "orvela.log: нет места на диске.\r\nОсвободите место на диске, где лежит папка " + results +
                      ".\r\nОбъекты, чьё измерение не записано, остались отмеченными: устранив причину, выполните "
                      "«Измерить отмеченное» снова.");
        EXPECT_EQ(apptest::Slurp(folder.path / "orvela.log"), row.log);
        EXPECT_EQ(f.m_nMeasuredObjects, 0);
        ASSERT_EQ(f.m_nMarkedObjects, 2);
        EXPECT_EQ(f.m_MarkedObjects.x[0], 30.0);
        EXPECT_EQ(f.m_MarkedObjects.x[1], 37.0);
        EXPECT_EQ(f.m_nCompanionLinks, 1);
    }
}

TEST_F(MeasureMarkedTest, MissingAndDamagedProfilesWriteOneLinePerSeries)
{
    OpenDouble();
    apptest::fs::create_directories(folder.path / "prf");
    // Five components is more than a group can have.
    folder.Write("prf/bad.prf", "5\r\n1 2\r\n1 2\r\n1 2\r\n1 2\r\n1\r\n0 1 5 2.5 0 0 0 0 1\r\n");
    const struct {
        const char* path;
        const char* log;
    } steps[] = {
        {"/obs/ser0001.fit", "Profile for ser not found\r\n"},
        {"/obs/ser0002.fit", "Profile for ser not found\r\n"},
        {"C:\\obs\\other0007.fts", "Profile for ser not found\r\nProfile for other not found\r\n"},
        {"/obs/bad0001.fit", "Profile for ser not found\r\nProfile for other not found\r\nProfile for bad damaged\r\n"},
        {"/obs/bad0002.fit", "Profile for ser not found\r\nProfile for other not found\r\nProfile for bad damaged\r\n"},
    };
    for (const auto& step : steps) {
        Frame().m_strPath = step.path;
        EXPECT_EQ(view->MeasureMarked(), 1);
        EXPECT_EQ(ErrorLog(), step.log) << step.path;
        EXPECT_EQ(Frame().m_nMeasuredObjects, 0);
    }
    EXPECT_EQ(view->m_strMissingProfile, "other");
}

TEST_F(MeasureMarkedTest, ProfileRunsItsHaloEntryThenMeasuresTheGroup)
{
    OpenDouble();
    apptest::fs::create_directories(folder.path / "prf");
    // Two components; one measurement entry, after a halo entry that is not
    // counted; a second measurement entry beyond the count is not read. The
    // halo's third mark lies on its first one's row, so its search box holds
    // no centre and the stars stay as they are for the measurement.
    folder.Write("prf/dbl.prf", "2\r\n8.0 67.5\r\n1\r\n"
                                "1001 0 5 1 4 0 3\r\n"
                                "0 2 6 2.5 0 0 0 0 1\r\n"
                                "1 1 6 2.5 0 0 0 0 1\r\n");
    apptest::fs::create_directories(folder.path / "data");
    MeasurementProfile profile;
    ASSERT_EQ(ReadMeasurementProfile(folder.Folder() + "prf/dbl", false, profile), ProfileRead::Read);
    ASSERT_EQ(profile.entries.size(), 2u);
    EXPECT_EQ(view->RunMeasurementProfile(profile, {30.0, 37.0}, {30.0, 33.0}), 1);
    const CImageFrame& f = Frame();
    // The halo's first mark went; the two others wait.
    ASSERT_EQ(f.m_nMarkedObjects, 2);
    EXPECT_EQ(f.m_MarkedObjects.x[0], 37.0);
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 4.0);
    EXPECT_EQ(f.m_MarkedObjects.radius[1], 3.0);
    // The halo subtraction ran: its search box is shown.
    EXPECT_EQ(f.m_nFoundStars, 2);
    ASSERT_EQ(f.m_nMeasuredObjects, 2);
    EXPECT_NEAR(f.m_MeasuredObjects.x[0], 30.2, 0.05);
    EXPECT_NEAR(f.m_MeasuredObjects.y[0], 30.4, 0.05);
    EXPECT_NEAR(f.m_MeasuredObjects.x[1], 36.7, 0.05);
    EXPECT_NEAR(f.m_MeasuredObjects.y[1], 33.1, 0.05);
    // The group's lines go to the profile logs, the same lines to both, and
    // nothing to orvela.log.
    const std::string main = apptest::Slurp(folder.path / "data" / "pxkrd.res");
    const std::string group =
        apptest::Slurp(folder.path / "data" / measure::ProfileLogFileName(Frame().m_strPath));
    EXPECT_EQ(main.rfind("  1  0 ", 0), 0u) << main;
    EXPECT_EQ(Count(main, "\r\n"), 2);
    EXPECT_EQ(group, main);
    EXPECT_TRUE(ResultsLog().empty());
}

TEST_F(MeasureMarkedTest, ProfileReaderScalesChecksAndStops)
{
    apptest::fs::create_directories(folder.path / "prf");
    const std::string stem = folder.Folder() + "prf/p";
    struct Case {
        const char* what;
        const char* prf;
        const char* prr;  // nullptr: no file
        bool prd;
        bool partial;
        ProfileRead result;
        std::vector<std::vector<double>> radii; // per measurement entry
        int halos;
    };
    const Case cases[] = {
        {"plain", "2\r\n8 60\r\n2\r\n0 2 6 2.5 1 0 0 0 1\r\n1 1 5 2.0 0 0 0 0 0\r\n", nullptr, false, false,
         ProfileRead::Read, {{6, 6}, {5}}, 0},
        {"radii of the first entry from .prr", "2\r\n8 60\r\n2\r\n0 2 6 2.5 1 0 0 0 1\r\n1 1 5 2.0 0 0 0 0 0\r\n",
         "7\r\n4\r\n", true, false, ProfileRead::Read, {{7, 4}, {5}}, 0},
        {"partial frame: radii times 23/12", "1\r\n1\r\n0 1 12 2.5 0 0 0 0 1\r\n", "24\r\n", false, true,
         ProfileRead::Read, {{46}}, 0},
        {"halo entries are not counted", "2\r\n8 60\r\n1\r\n1001 0 5 1 4 1 3\r\n0 2 6 2.5 0 0 0 0 1\r\n", nullptr,
         false, false, ProfileRead::Read, {{6, 6}}, 1},
        {"the file ends first", "2\r\n8 60\r\n3\r\n0 2 6 2.5 0 0 0 0 1\r\n", nullptr, false, false,
         ProfileRead::Read, {{6, 6}}, 0},
        {"group beyond the components", "2\r\n8 60\r\n1\r\n1 2 6 2.5 0 0 0 0 1\r\n", nullptr, false, false,
         ProfileRead::Damaged, {}, 0},
        {"halo component beyond the components", "2\r\n8 60\r\n1\r\n1001 0 5 3 4 1 3\r\n0 1 6 2.5 0 0 0 0 1\r\n",
         nullptr, false, false, ProfileRead::Damaged, {}, 0},
        {"no components", "0\r\n1\r\n0 1 6 2.5 0 0 0 0 1\r\n", nullptr, false, false, ProfileRead::Damaged, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.Write("prf/p.prf", c.prf);
        apptest::fs::remove(folder.path / "prf/p.prr");
        apptest::fs::remove(folder.path / "prf/p.prd");
        if (c.prr)
            folder.Write("prf/p.prr", c.prr);
        if (c.prd)
            folder.Write("prf/p.prd", "");
        MeasurementProfile p;
        ASSERT_EQ(ReadMeasurementProfile(stem, c.partial, p), c.result);
        std::vector<std::vector<double>> radii;
        int halos = 0;
        bool first = true;
        for (const ProfileEntry& e : p.entries) {
            if (e.halo) {
                ++halos;
                continue;
            }
            radii.push_back(e.radii);
            EXPECT_EQ(e.circleMinusSecond, first && c.prd ? 1 : 0);
            first = false;
        }
        EXPECT_EQ(radii, c.radii);
        EXPECT_EQ(halos, c.halos);
    }
    MeasurementProfile none;
    EXPECT_EQ(ReadMeasurementProfile(folder.Folder() + "prf/none", false, none), ProfileRead::NotFound);
}

TEST_F(MeasureMarkedTest, RemoveHaloDropsTheFirstMarkAndNeedsOne)
{
    OpenDouble();
    CImageFrame& f = Frame();
    const double before = f.GetPixel(30, 30);
    view->OnRemoveHalo();
    EXPECT_EQ(f.m_nMarkedObjects, 0);
    EXPECT_EQ(f.GetPixel(30, 30), before);
    f.AddMarkedObjectWithIndex(30, 30, 8, 4);
    f.AddMarkedObjectWithIndex(37, 33, 4, 5);
    f.AddMarkedObjectWithIndex(45, 40, 3, 6);
    platform::ui::CommandRouter router;
    router.SetChain({&view->Commands()});
    ASSERT_TRUE(router.Execute(ID_REMOVE_HALO));
    // The halo fitted about the companion's side is taken off the primary's
    // aperture: its search box and kept centre are shown.
    EXPECT_NE(f.GetPixel(30, 30), before);
    EXPECT_EQ(f.m_nFoundStars, 3);
    ASSERT_EQ(f.m_nMarkedObjects, 2);
    EXPECT_EQ(f.m_MarkedObjects.x[0], 37.0);
    EXPECT_EQ(f.m_MarkedObjects.radius[0], 4.0);
    EXPECT_EQ(f.m_MarkedObjects.catalogIndex[0], 5);
    EXPECT_EQ(f.m_MarkedObjects.y[1], 40.0);
    EXPECT_EQ(f.m_MarkedObjects.catalogIndex[1], 6);
}

TEST(MeasuringInputs, SeriesNamesAndLabels)
{
    const std::pair<const char*, const char*> names[] = {
        {"C:\\data\\eyuma0012.fts", "eyuma"}, {"/obs/ser0001.fit", "ser"}, {"/obs.d/a.b/ser0001", "ser"},
        {"ser0001.fit", "ser"},               {"/obs/0001.fit", ""},      {"/obs/12.fit", ""},
        {"/obs/x.y/12", ""},                  {"", ""},
    };
    for (const auto& [path, name] : names)
        EXPECT_EQ(SeriesNameOf(path), name) << path;
    const struct {
        const char *number, *provisional, *label;
    } labels[] = {
        {"00433", "K06Q12K", "MP -        (00433)"}, {"00000", "K06Q12K", "             K06Q12K"},
        {"00000", "DK06A010", "     DK06A010"},      {"00000", "0000000", ""},
        {"", "", ""},
    };
    for (const auto& l : labels)
        EXPECT_EQ(DesignationLabel(l.number, l.provisional), l.label) << l.number << " " << l.provisional;
}

TEST(MeasuringInputs, SampleRecordsReadFixedFieldsAndNeverPastTheEnd)
{
    // Fields of 10, 11 and 6 bytes, then the text.
    const std::string bytes = std::string("    12.500") + "      -3.25" + "   4.0" + "C:\\img\\a0001.fit\r\n"
                              + "        0." + "        20." + "   0.0" + "0 1.5      -2.25    9.000    name\r\n"
                              + "       7.5";
    const std::vector<SampleRecord> r = ParseSampleRecords(bytes);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].values[0], 12.5);
    EXPECT_EQ(r[0].values[1], -3.25);
    EXPECT_EQ(r[0].values[2], 4.0);
    EXPECT_EQ(r[0].text, "C:\\img\\a0001.fit\r");
    EXPECT_FALSE(r[0].catalogue);
    EXPECT_TRUE(r[1].catalogue);
    EXPECT_EQ(TextColumns(r[1].text, 2, 8), "1.5     ");
    EXPECT_EQ(TextColumns(r[1].text, 29, std::string::npos), "name\r");
    EXPECT_EQ(r[2].values[0], 7.5);
    EXPECT_EQ(r[2].text, "");
    EXPECT_EQ(TextColumns(r[2].text, 11, 8), "");
    // Only 1256 characters of a text count.
    EXPECT_EQ(ParseSampleRecords(std::string(27, ' ') + std::string(3000, 'x') + "\n")[0].text.size(), 1256u);
}

TEST_F(MeasureMarkedTest, ProfileLocatesItsGroupOnTheFrameOrNearTheStoredMark)
{
    // The companion lies (6.5, 2.7) px from the primary. On a whole frame the
    // offsets come through const62.dt (the identity here); on a partial
    // frame through the partial frames' built-in matrix.
    const double dx = 6.5, dy = 2.7;
    apptest::fs::create_directories(folder.path / "data"); // the profile logs' folder
    const double a = 4.1915745088837, b = -0.29966371350006, c = 0.30039799287977, d = 4.1942797303907;
    const double det = a * d - b * c;
    const double sPartial = (d * dx - b * dy) / det, cPartial = (a * dy - c * dx) / det;
    const struct {
        const char* what;
        bool partial;
        double s, c;
    } cases[] = {{"whole frame", false, dx, dy}, {"partial frame", true, sPartial, cPartial}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        OpenDouble();
        apptest::fs::create_directories(folder.path / "prf");
        const double rho = std::hypot(k.s, k.c), theta = std::atan2(k.s, k.c) * 180.0 / 3.14159265358979323846;
        folder.Write("prf/dbl.prf", platform::Format("2\r\n%.12f %.12f\r\n1\r\n0 2 6 2.5 0 0 0 0 1\r\n", rho, theta));
        CImageFrame& f = Frame();
        if (k.partial) {
            f.m_strPath = folder.Folder() + "dbl0001.mfk";
            // The search mark the folder batch stored before it cleared the count.
            f.AddMarkedObject(32, 31, 160);
            view->m_nStoredMarkCount = f.m_nMarkedObjects;
            f.m_nMarkedObjects = 0;
        }
        ASSERT_EQ(view->MeasureMarked(), 1);
        ASSERT_EQ(f.m_nMeasuredObjects, 2);
        EXPECT_NEAR(f.m_MeasuredObjects.x[0], 30.2, 0.05);
        EXPECT_NEAR(f.m_MeasuredObjects.y[0], 30.4, 0.05);
        EXPECT_NEAR(f.m_MeasuredObjects.x[1], 36.7, 0.05);
        EXPECT_NEAR(f.m_MeasuredObjects.y[1], 33.1, 0.05);
        EXPECT_EQ(f.m_nMarkedObjects, 0);
        EXPECT_EQ(ErrorLog(), "");
    }

    // A stored count beyond the rows the frame holds searches those rows
    // only (none of them a search mark here) and measures at the origin.
    OpenDouble();
    Frame().m_strPath = folder.Folder() + "dbl0001.mfk";
    view->m_nStoredMarkCount = 1 << 30;
    ASSERT_EQ(view->MeasureMarked(), 1);
    EXPECT_EQ(Frame().m_nMarkedObjects, 0);
}

} // namespace
