// The MeasurementRecord and MillimetreRecord lines, the group log's name, the
// field correction of recorded positions and the cut of the cumulative log.
#include "MeasureTestSupport.h"
#include "LiveStepChild.h"
#include "StepFiles.h"
#include "TestFiles.h"

#include "settings/Properties.h"
#include "measure/MeasurementRecord.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using measure::MeasurementLine;
using measure::RecordTime;

namespace {

// Whether a log of half a megabyte holds what it should; on a difference,
// the lengths and the first byte that differs (a printed diff of such texts
// would take minutes).
testing::AssertionResult SameLog(const std::string& got, const std::string& expected)
{
    if (got == expected)
        return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << got.size() << " bytes, expected " << expected.size()
                                       << "; they differ from byte " << at << ": \""
                                       << got.substr(at, 60) << "\" for \"" << expected.substr(at, 60) << "\"";
}

RecordTime Time(double second)
{
    RecordTime t;
    t.year = 2018, t.month = 4, t.day = 17, t.hour = 3, t.minute = 35, t.second = second, t.exposure = 9000;
    return t;
}

MeasurementLine Primary()
{
    MeasurementLine l;
    l.component = 0;
    l.x = 123.456789, l.y = 45.6;
    l.sigma1 = 0.0123, l.sigma2 = 0.0456, l.sigmaUnit = 12.34;
    l.n = 2, l.measuredCount = 3;
    l.flags[0] = 1, l.flags[2] = 1, l.flags[4] = 1;
    l.b = 2.5, l.a = 0.3, l.e = 1.02, l.A = 95.5, l.bg = 2773.25, l.k = -0.01;
    l.sb = 0.001, l.sa = 0.0002, l.se = 0.003, l.sA = 0.04, l.sbg = 0.5, l.sk = 0.0006;
    l.apertureX = 123, l.apertureY = 45, l.apertureR = 6, l.offFrame = 0;
    l.path = "D:\\obs\\n1\\img.fit";
    return l;
}

// A cumulative log just past the length at which a record cuts it.
std::string LogPastTheLimit()
{
    std::string old;
    while (old.size() <= static_cast<std::size_t>(measure::kProfileLogLimit))
        old += "old " + std::to_string(old.size()) + "\r\n";
    return old;
}

} // namespace

// Golden lines from an independent printf (Python's % operator) of the same
// fields.
TEST(MeasurementRecord, LinesOfPrimaryAndCompanionMeasuredAndNot)
{
    EXPECT_EQ(measure::FormatMeasurementLine(Time(59.7), Primary()),
              "  1  0 2018  4 17  3 35 59   9000  123.45679   45.60000    0.01230    0.04560       12.3   0   2    3"
              " 1 0 1 0 1  2.50000    3.000000000000000e-01    1.020000000000000e+00    9.550000000000000e+01"
              "    2.773250000000000e+03   -1.000000000000000e-02  0.00100    2.000000000000000e-04"
              "    3.000000000000000e-03    4.000000000000000e-02    5.000000000000000e-01"
              "    5.999999999999999e-04  123.000   45.000    6.000     0 D:\\obs\\n1\\img.fit\r\n");

    MeasurementLine failed = Primary();
    failed.x = failed.y = -1;
    EXPECT_EQ(measure::FormatMeasurementLine(Time(59.7), failed),
              "  1  0 2018  4 17  3 35 59   9000   -1.00000   -1.00000 D:\\obs\\n1\\img.fit\r\n");

    // A recorded x of exactly 0 leaves out fields 6 to 10 as a failed fit does.
    MeasurementLine zero = Primary();
    zero.x = 0;
    EXPECT_EQ(measure::FormatMeasurementLine(Time(59.7), zero),
              "  1  0 2018  4 17  3 35 59   9000    0.00000   45.60000 D:\\obs\\n1\\img.fit\r\n");

    // The companion prints its seconds through "%2.0f": 59.7 gives 60.
    MeasurementLine companion;
    companion.component = 1;
    companion.x = 130.25, companion.y = 50.5;
    companion.sigma1 = 0.02, companion.sigma2 = 0.003, companion.sigmaUnit = 12.34;
    companion.n = 2, companion.measuredCount = 4;
    companion.flags[0] = 1, companion.flags[2] = 1, companion.flags[4] = 1;
    companion.b = 2.5, companion.a = 0.35, companion.e = 0.98, companion.A = 40.25, companion.bg = 2773.25;
    companion.k = -0.01;
    companion.sb = 0.001, companion.sa = 0.0003, companion.se = 0.004, companion.sA = 0.05, companion.sbg = 0.5;
    companion.sk = 0.0006;
    companion.apertureX = 130, companion.apertureY = 50, companion.apertureR = 4, companion.offFrame = 7;
    companion.path = "/x/y.fit";
    EXPECT_EQ(measure::FormatMeasurementLine(Time(59.7), companion),
              "  1  0 2018  4 17  3 35 60   9000  130.25000   50.50000    0.02000    0.00300       12.3   1   2    4"
              " 1 0 1 0 1  2.50000    3.500000000000000e-01    9.800000000000000e-01    4.025000000000000e+01"
              "    2.773250000000000e+03   -1.000000000000000e-02  0.00100    3.000000000000000e-04"
              "    4.000000000000000e-03    5.000000000000000e-02    5.000000000000000e-01"
              "    5.999999999999999e-04  130.000   50.000    4.000     7 /x/y.fit\r\n");

    companion.x = companion.y = -1;
    EXPECT_EQ(measure::FormatMeasurementLine(Time(59.7), companion),
              "  1  0 2018  4 17  3 35 60   9000   -1.00000   -1.00000 /x/y.fit\r\n");
}

// Millimetre positions from the camera polynomial, computed independently
// (Python, same constants); a failed fit's (-1, -1) still gets its line.
TEST(MeasurementRecord, MillimetreRecords)
{
    struct Case {
        double xPos, yPos, x, y;
        const char* line;
    };
    const Case cases[] = {
        {12.5, -3.25, 100.0, 200.0, " 20  0   16.804178   -1.027218 //coor. teskor in mm\r\n"},
        {12.5, -3.25, -1.0, -1.0, " 20  0   17.513459    0.380811 //coor. teskor in mm\r\n"},
        {3.0, 4.0, 1400.0, 10.0, " 20  0   -1.796912    7.562211 //coor. teskor in mm\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(measure::FormatMillimetreRecord(c.xPos, c.yPos, c.x, c.y), c.line) << c.x << ", " << c.y;

    double xMm = 0, yMm = 0;
    measure::PixelToMillimetres(12.5, -3.25, 100.0, 200.0, xMm, yMm);
    EXPECT_NEAR(xMm, 16.804177715693996, 1e-12);
    EXPECT_NEAR(yMm, -1.027217594296748, 1e-12);
}

TEST(MeasurementRecord, GroupLogNameFromTheFolderTwoLevelsUp)
{
    struct Case {
        const char* path;
        const char* file;
    };
    const Case cases[] = {
        {"D:\\obs\\night1\\img001.fit", "pxkobs.res"},
        {"C:\\img001.fit", "pxk.res"},             // no folder above the file
        {"D:\\obs\\img001.fit", "pxk.res"},        // the drive holds ':'
        {"/home/u/obs/night1/a.fit", "pxkobs.res"},
        {"/obs/a.fit", "pxk.res"},                 // the root
        {"/a.fit", "pxk.res"},
        {"a.fit", "pxk.res"},
        {"night1/a.fit", "pxk.res"},
        {"E:/data/mixed\\n2/a.fit", "pxkmixed.res"},
        {"", "pxk.res"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(measure::ProfileLogFileName(c.path), c.file) << c.path;
}

TEST(MeasurementRecord, FieldCorrectionInsideTheGridOnly)
{
    CProperties settings;
    settings.m_bFieldCorrection = 1;
    settings.m_bFieldCorrectionLoaded = 1;
    settings.m_nFieldCorrHeader = 100;
    settings.m_nFieldCorrNx = 3;
    settings.m_nFieldCorrNy = 2;
    settings.m_ppFieldCorrX.assign(3, std::vector<std::int32_t>(2));
    settings.m_ppFieldCorrY.assign(3, std::vector<std::int32_t>(2));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            settings.m_ppFieldCorrX[i][j] = 1000 * (i + 1) + 10 * j; // cell (i, j): +i+1.0j0 px
            settings.m_ppFieldCorrY[i][j] = -(500 * j + 1 + i);
        }
    struct Case {
        const char* what;
        double x, y;
        bool corrected;
        double dx, dy;
    };
    const Case cases[] = {
        {"first cell", 0.5, 0.5, true, 1.0, -0.001},
        {"last grid column and row", 299.9, 199.99, true, 3.01, -0.503},
        {"one cell beyond the columns", 300.0, 50.0, false, 0, 0},
        {"one cell beyond the rows", 50.0, 200.0, false, 0, 0},
        {"x exactly 0 is not a measured position", 0.0, 10.0, false, 0, 0},
        {"failed fit", -1.0, -1.0, false, 0, 0},
        {"row just above -1 truncates to 0", 10.0, -0.5, true, 1.0, -0.001},
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y;
        EXPECT_EQ(measure::ApplyFieldCorrection(&settings, x, y), c.corrected) << c.what;
        EXPECT_DOUBLE_EQ(x, c.x + c.dx) << c.what;
        EXPECT_DOUBLE_EQ(y, c.y + c.dy) << c.what;
    }

    // A cell size of 0 would divide by zero: no correction at all.
    settings.m_nFieldCorrHeader = 0;
    double x = 50, y = 50;
    EXPECT_FALSE(measure::ApplyFieldCorrection(&settings, x, y));
    EXPECT_EQ(x, 50.0);
    // Correction switched off, or no grid loaded.
    settings.m_nFieldCorrHeader = 100;
    settings.m_bFieldCorrection = 0;
    EXPECT_FALSE(measure::ApplyFieldCorrection(&settings, x, y));
    settings.m_bFieldCorrection = 1;
    settings.m_bFieldCorrectionLoaded = 0;
    EXPECT_FALSE(measure::ApplyFieldCorrection(&settings, x, y));
    EXPECT_FALSE(measure::ApplyFieldCorrection(nullptr, x, y));
}

// pxkrd.res longer than 500000 bytes keeps its last 450000 bytes, the new
// lines following them; at exactly 500000 bytes it is not cut. The log here
// holds no line end at all: the new lines start a line of their own.
TEST(MeasurementRecord, CumulativeLogIsCutAbove500000Bytes)
{
    measure_test::ScopedFolders folders;
    const std::string path = folders.Path() + "data/pxkrd.res";
    for (std::int64_t size : {std::int64_t{500000}, std::int64_t{500001}}) {
        std::string old(static_cast<std::size_t>(size), '\0');
        for (std::size_t i = 0; i < old.size(); ++i)
            old[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
        measure_test::WriteFile(path, old);
        measure::AppendToLogs({{path, "new line\r\n", true}});
        const std::string now = measure_test::ReadFile(path);
        if (size == 500000)
            EXPECT_TRUE(now == old + "\r\nnew line\r\n") << now.size();
        else
            EXPECT_TRUE(now == old.substr(old.size() - 450000) + "\r\nnew line\r\n") << now.size();
        // The cut goes through a temporary that replaces the log: none is left.
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folders.Path() + "data"))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1) << size;
    }
    // Logs without the cut grow whatever their size.
    const std::string other = folders.Path() + "data/pxkobs.res";
    measure_test::WriteFile(other, std::string(500001, 'x'));
    measure::AppendToLogs({{other, "l\r\n", false}});
    EXPECT_EQ(measure_test::ReadFile(other).size(), 500006u);
}

// The user's editor saves the cumulative log, a line typed at its end,
// while the cut reads it or just before the cut takes its place, in place
// or by a rename: the typed line stands and the cut is not made; the
// measurement fails, naming the log, and leaves no temporary behind.
TEST(MeasurementRecord, TheCutNeverReplacesWhatAnEditorSavedMeanwhile)
{
    enum class Save { InPlace, Rename };
    const struct {
        const char* name;
        Save save;
        platform::io::Call at;
    } cases[] = {
        {"saved in place while the log is read", Save::InPlace, platform::io::Call::Read},
        {"saved by rename while the log is read", Save::Rename, platform::io::Call::Read},
        {"saved in place just before the cut takes its place", Save::InPlace, platform::io::Call::Rename},
        {"saved by rename just before the cut takes its place", Save::Rename, platform::io::Call::Rename},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        measure_test::ScopedFolders folders;
        const std::string path = folders.Path() + "data/pxkrd.res";
        const std::string old = LogPastTheLimit();
        const std::string typed = "typed by the user\r\n";
        measure_test::WriteFile(path, old);
        const std::string real = std::filesystem::canonical(path).string();
        bool saved = false;
        {
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                const bool there = event.call == platform::io::Call::Read
                                       ? testing_support::PathOfDescriptor(event.fd) == real
                                       : event.to && std::filesystem::weakly_canonical(event.to).string() == real;
                if (event.call == c.at && there && !saved) {
                    saved = true;
                    const std::string bytes = measure_test::ReadFile(path) + typed;
                    if (c.save == Save::InPlace) {
                        testing_support::WriteBytes(path, bytes);
                    } else {
                        testing_support::WriteBytes(path + ".edit~", bytes);
                        std::filesystem::rename(path + ".edit~", path);
                    }
                }
                return platform::io::Verdict{};
            });
            EXPECT_THROW(measure::AppendToLogs({{path, "new line\r\n", true}}), platform::FileError);
        }
        ASSERT_TRUE(saved);
        EXPECT_TRUE(SameLog(measure_test::ReadFile(path), old + typed));
        EXPECT_EQ(testing_support::NamesIn(folders.Path() + "data"), std::vector<std::string>{"pxkrd.res"});
    }
}

// On a disc that keeps file times to two seconds, the user's editor saves
// the cumulative log in place, a digit of its last line corrected, once the
// cut has read it: as the new log is written, or just before it takes the
// log's place. The log is as long as before, and its time as it was; the
// cut is not made all the same, and the correction stands.
TEST(MeasurementRecord, TheCutNeverReplacesASaveThatKeepsTheLogsLengthAndTime)
{
    const struct {
        const char* name;
        platform::io::Call at;
    } cases[] = {
        {"saved as the new log is written", platform::io::Call::Write},
        {"saved just before the cut takes its place", platform::io::Call::Rename},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        measure_test::ScopedFolders folders;
        const std::string path = folders.Path() + "data/pxkrd.res";
        const std::string old = LogPastTheLimit();
        std::string corrected = old;
        const std::size_t digit = corrected.find_last_of("0123456789");
        corrected[digit] = corrected[digit] == '9' ? '0' : static_cast<char>(corrected[digit] + 1);
        measure_test::WriteFile(path, old);
        const std::string real = std::filesystem::canonical(path).string();
        const std::string beside = real.substr(0, real.rfind('/') + 1);
        const timespec time = testing_support::CoarseTimeOf(path);
        testing_support::KeepTime(path, time);
        bool saved = false;
        {
            testing_support::ScopedCoarseTimes coarse;
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                // A write into the new log, beside the log.
                const std::string written =
                    event.call == platform::io::Call::Write ? testing_support::PathOfDescriptor(event.fd) : "";
                const bool there = event.call == platform::io::Call::Write
                                       ? written.starts_with(beside) && written != real
                                       : event.to && std::filesystem::weakly_canonical(event.to).string() == real;
                if (event.call == c.at && there && !saved) {
                    saved = true;
                    testing_support::WriteBytes(path, corrected);
                    testing_support::KeepTime(path, time);
                }
                return platform::io::Verdict{};
            });
            EXPECT_THROW(measure::AppendToLogs({{path, "new line\r\n", true}}), platform::FileError);
        }
        ASSERT_TRUE(saved);
        EXPECT_TRUE(SameLog(measure_test::ReadFile(path), corrected));
        EXPECT_EQ(testing_support::NamesIn(folders.Path() + "data"), std::vector<std::string>{"pxkrd.res"});
    }
}

// A measurement killed once its cut of the cumulative log stands, before
// the log it replaced (under the temporary's name) is removed: the next
// look takes the record back and removes that file too.
TEST(MeasurementRecord, AKillAfterTheCutLeavesNoReplacedLogBehind)
{
    measure_test::ScopedFolders folders;
    const std::string path = folders.Path() + "data/pxkrd.res";
    const std::string old = LogPastTheLimit();
    measure_test::WriteFile(path, old);
    const int status = testing_support::RunKilledChild([&] {
        testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
            if (event.call == platform::io::Call::Unlink &&
                std::string(event.path).find("pxkrd.res.tmp") != std::string::npos)
                testing_support::DieAsKilled();
            return platform::io::Verdict{};
        });
        platform::ResultsStep step;
        measure::AppendToLogs({{path, "new line\r\n", true}});
        step.Finish();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    platform::RecoverCutSteps();
    EXPECT_TRUE(SameLog(measure_test::ReadFile(path), old.substr(old.size() - 450000)));
    EXPECT_EQ(testing_support::NamesIn(folders.Path() + "data"), std::vector<std::string>{"pxkrd.res"});
}

// A cut whose new log cannot take the path (a refused access, a full
// disc): the new log never stood there, so nothing at the path is the
// measurement's. Killed just before its temporary goes, or once it has
// gone, the next look leaves the log as it was and tells nothing: no line
// of the user's is called doubtful.
TEST(MeasurementRecord, ACutThatCouldNotTakeThePathLeavesTheLookNothingToDoubt)
{
    enum class Kill { AtTheTemporarysRemoval, AfterIt };
    for (const int error : {EACCES, ENOSPC})
        for (const Kill kill : {Kill::AtTheTemporarysRemoval, Kill::AfterIt}) {
            SCOPED_TRACE(std::to_string(error) + (kill == Kill::AfterIt ? " killed after" : " killed at"));
            measure_test::ScopedFolders folders;
            const std::string path = folders.Path() + "data/pxkrd.res";
            // Lines that end alike, as a profile log's do.
            std::string old;
            while (old.size() <= static_cast<std::size_t>(measure::kProfileLogLimit))
                old += "old " + std::to_string(old.size()) + " " + std::string(40, 'p') + "\r\n";
            measure_test::WriteFile(path, old);
            const int status = testing_support::RunKilledChild([&] {
                bool refused = false, removed = false;
                testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                    using platform::io::Call;
                    if (removed)
                        testing_support::DieAsKilled();
                    if (!refused && event.call == Call::Rename && event.to && path == event.to) {
                        refused = true;
                        return platform::io::Verdict{platform::io::Verdict::Kind::Fail, error, 0};
                    }
                    if (refused && event.call == Call::Unlink &&
                        std::string(event.path).find("pxkrd.res.tmp") != std::string::npos) {
                        if (kill == Kill::AtTheTemporarysRemoval)
                            testing_support::DieAsKilled();
                        removed = true;
                    }
                    return platform::io::Verdict{};
                });
                // A record that begins as the log's last line does, as the
                // records of a log begin with the same fields.
                platform::ResultsStep step;
                measure::AppendToLogs({{path, "old record\r\n", true}});
                step.Finish();
            });
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            platform::ScriptedPrompter prompter;
            {
                platform::ScopedPrompter scoped(prompter);
                platform::RecoverCutSteps();
            }
            EXPECT_TRUE(prompter.Done()) << prompter.Report();
            EXPECT_TRUE(SameLog(measure_test::ReadFile(path), old));
            EXPECT_EQ(testing_support::NamesIn(folders.Path() + "data"), std::vector<std::string>{"pxkrd.res"});
        }
}

// A measurement killed after its cut of the cumulative log is written whole
// and named in its record, before the new log takes the path: the log at
// the path never held a byte of the record, so that a last line beginning
// as records do (a profile log's lines share their first fields) is no
// torn start of it. The next look leaves the log as it was and tells
// nothing.
TEST(MeasurementRecord, ACutKilledBeforeItTakesThePathLeavesTheLookNothingToDoubt)
{
    const struct {
        const char* name;
        platform::io::Call call;
    } kills[] = {
        {"killed as the new log is given a name", platform::io::Call::Link},
        {"killed as the new log is put at the path", platform::io::Call::Rename},
    };
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.name);
        measure_test::ScopedFolders folders;
        const std::string path = folders.Path() + "data/pxkrd.res";
        std::string old;
        while (old.size() <= static_cast<std::size_t>(measure::kProfileLogLimit))
            old += "  0  0 old " + std::to_string(old.size()) + " " + std::string(40, 'p') + "\r\n";
        measure_test::WriteFile(path, old);
        const std::string folder = std::filesystem::canonical(folders.Path() + "data").string();
        const int status = testing_support::RunKilledChild([&] {
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                const char* named = event.call == platform::io::Call::Link ? event.to : event.path;
                if (event.call == kill.call && named &&
                    std::filesystem::weakly_canonical(named).string().starts_with(folder + "/pxkrd.res.tmp"))
                    testing_support::DieAsKilled();
                return platform::io::Verdict{};
            });
            platform::ResultsStep step;
            measure::AppendToLogs({{path, "  1  0 record " + std::string(40, 'm') + "\r\n", true}});
            step.Finish();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        platform::ScriptedPrompter prompter;
        {
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
        }
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_TRUE(SameLog(measure_test::ReadFile(path), old));
    }
}

// A measurement made once before and made again: the cumulative log ends
// with the earlier run's records, the first of them the very bytes that
// the step's cut appends. The step is killed before its new log takes the
// path; or its cut stands, a full disc fails the next log's write, and the
// record is taken back out of the new log while the full disc refuses the
// line that would say so, before a kill. Either way no byte of the step's
// stands at the path: the next look leaves the earlier records as they
// stand and tells nothing.
TEST(MeasurementRecord, AnEarlierRunsRecordIsNeverTakenForTheCutsOwn)
{
    enum class Fault { KilledBeforeThePath, TakenBackUntold };
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        {"killed as the new log is given a name", Fault::KilledBeforeThePath},
        {"the cut stands, its record taken back untold", Fault::TakenBackUntold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        measure_test::ScopedFolders folders;
        const std::string path = folders.Path() + "data/pxkrd.res";
        const std::string group = folders.Path() + "data/pxkgrp.res";
        const std::string record = "  1  0 record 1 " + std::string(40, 'm') + "\r\n";
        std::string old;
        while (old.size() <= static_cast<std::size_t>(measure::kProfileLogLimit))
            old += "  0  0 old " + std::to_string(old.size()) + " " + std::string(40, 'p') + "\r\n";
        old += record + "  1  0 record 2 " + std::string(40, 'm') + "\r\n";
        measure_test::WriteFile(path, old);
        const std::string folder = std::filesystem::canonical(folders.Path() + "data").string();
        const int status = testing_support::RunKilledChild([&] {
            bool full = false;
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                using platform::io::Call;
                const bool named = event.call == Call::Link && event.to &&
                                   std::filesystem::weakly_canonical(event.to).string().starts_with(folder + "/pxkrd.res.tmp");
                if (c.fault == Fault::KilledBeforeThePath && named)
                    testing_support::DieAsKilled();
                if (c.fault == Fault::TakenBackUntold && event.call == Call::Write) {
                    const std::string written = testing_support::PathOfDescriptor(event.fd);
                    full = full || written == folder + "/pxkgrp.res";
                    if (full && (written == folder + "/pxkgrp.res" || written.ends_with(".step")))
                        return platform::io::Verdict{platform::io::Verdict::Kind::Fail, ENOSPC, 0};
                }
                return platform::io::Verdict{};
            });
            platform::ResultsStep step;
            try {
                measure::AppendToLogs({{path, record, true}, {group, "  1  0 group 1\r\n", false}});
            } catch (const platform::FileError&) {
            }
            testing_support::DieAsKilled();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        const std::string left = c.fault == Fault::KilledBeforeThePath ? old : old.substr(old.size() - 450000);
        ASSERT_TRUE(SameLog(measure_test::ReadFile(path), left));
        platform::ScriptedPrompter prompter;
        {
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
        }
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        EXPECT_TRUE(SameLog(measure_test::ReadFile(path), left));
    }
}

// The log the cut replaced cannot be removed at once (a refused access, a
// read-only disc): the step removes it at its end, and nothing is left
// beside the log.
TEST(MeasurementRecord, AReplacedLogThatCannotBeRemovedAtOnceGoesWithTheStep)
{
    for (const int error : {EACCES, EROFS}) {
        SCOPED_TRACE(error);
        measure_test::ScopedFolders folders;
        const std::string path = folders.Path() + "data/pxkrd.res";
        const std::string old = LogPastTheLimit();
        measure_test::WriteFile(path, old);
        {
            bool refused = false;
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                if (!refused && event.call == platform::io::Call::Unlink &&
                    std::string(event.path).find("pxkrd.res.tmp") != std::string::npos) {
                    refused = true;
                    return platform::io::Verdict{platform::io::Verdict::Kind::Fail, error, 0};
                }
                return platform::io::Verdict{};
            });
            platform::ResultsStep step;
            measure::AppendToLogs({{path, "new line\r\n", true}});
            step.Finish();
            EXPECT_TRUE(refused);
        }
        EXPECT_TRUE(SameLog(measure_test::ReadFile(path), old.substr(old.size() - 450000) + "new line\r\n"));
        EXPECT_EQ(testing_support::NamesIn(folders.Path() + "data"), std::vector<std::string>{"pxkrd.res"});
    }
}

// The same step killed at its end, as it removes the replaced log or its
// record: the user, who saw no end, measures again. The next look takes
// the step back, untold, so that the record stands once.
TEST(MeasurementRecord, AStepKilledAsItsEndRemovesTheReplacedLogLeavesTheRecordOnce)
{
    const struct {
        const char* name;
        const char* removed;
    } kills[] = {
        {"killed as the replaced log goes", "pxkrd.res.tmp"},
        {"killed as the record goes", ".step"},
    };
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.name);
        measure_test::ScopedFolders folders;
        const std::string path = folders.Path() + "data/pxkrd.res";
        const std::string old = LogPastTheLimit();
        measure_test::WriteFile(path, old);
        const int status = testing_support::RunKilledChild([&] {
            bool refused = false;
            testing_support::ScopedIoHook hook([&](const platform::io::Event& event) {
                if (event.call != platform::io::Call::Unlink)
                    return platform::io::Verdict{};
                const std::string removed = event.path;
                if (!refused && removed.find("pxkrd.res.tmp") != std::string::npos) {
                    refused = true;
                    return platform::io::Verdict{platform::io::Verdict::Kind::Fail, EACCES, 0};
                }
                if (refused && removed.find(kill.removed) != std::string::npos)
                    testing_support::DieAsKilled();
                return platform::io::Verdict{};
            });
            platform::ResultsStep step;
            measure::AppendToLogs({{path, "new line\r\n", true}});
            step.Finish();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        platform::ScriptedPrompter prompter;
        {
            platform::ScopedPrompter scoped(prompter);
            platform::RecoverCutSteps();
        }
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        platform::ResultsStep step;
        measure::AppendToLogs({{path, "new line\r\n", true}});
        step.Finish();
        EXPECT_TRUE(SameLog(measure_test::ReadFile(path), old.substr(old.size() - 450000) + "new line\r\n"));
        EXPECT_EQ(testing_support::NamesIn(folders.Path() + "data"), std::vector<std::string>{"pxkrd.res"});
    }
}

// Two instances record at once, into the cumulative log that is cut now and
// then and into a log that only grows: every record goes in once, whole,
// and the cut takes only the oldest ones, never one added while it ran.
TEST(MeasurementRecord, RecordsOfTwoInstancesSurviveEachOtherAndTheCut)
{
    measure_test::ScopedFolders folders;
    const std::string cumulative = folders.Path() + "data/pxkrd.res";
    const std::string group = folders.Path() + "data/pxkobs.res";
    std::string filler;
    while (filler.size() + 8 <= static_cast<std::size_t>(measure::kProfileLogLimit))
        filler += "filler\r\n";
    measure_test::WriteFile(cumulative, filler);
    constexpr int kRecords = 2500;
    auto record = [](int writer, int n) {
        return std::to_string(writer) + " " + std::to_string(n) + " " + std::string(static_cast<std::size_t>(30 + n % 17), 'm') +
               "\r\n";
    };
    std::latch start(2);
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            start.arrive_and_wait();
            for (int n = 0; n < kRecords; ++n)
                measure::AppendToLogs({{cumulative, record(w, n), true}, {group, record(w, n), false}});
        });
    for (std::thread& t : writers)
        t.join();

    // The records of each writer that a log holds, in the log's order, and
    // the lines that are neither a record nor filler.
    struct Found {
        std::vector<int> records[2];
        int torn = 0;
    };
    auto recordsIn = [&](const std::string& path, bool skipFirstLine) {
        Found found;
        std::istringstream lines(measure_test::ReadFile(path));
        std::string line;
        if (skipFirstLine)
            std::getline(lines, line); // the cut keeps bytes, not lines
        while (std::getline(lines, line)) {
            int w = -1, n = -1;
            std::istringstream(line) >> w >> n;
            if (w >= 0 && w <= 1 && n >= 0 && n < kRecords && line + "\n" == record(w, n))
                found.records[w].push_back(n);
            else if (line != "filler\r")
                ++found.torn;
        }
        return found;
    };
    const Found grown = recordsIn(group, false);
    const Found cut = recordsIn(cumulative, true);
    EXPECT_EQ(grown.torn, 0);
    EXPECT_EQ(cut.torn, 0);
    EXPECT_LE(static_cast<std::int64_t>(measure_test::ReadFile(cumulative).size()), measure::kProfileLogLimit + 60);
    for (int w = 0; w < 2; ++w) {
        std::vector<int> all(kRecords);
        for (int n = 0; n < kRecords; ++n)
            all[static_cast<std::size_t>(n)] = n;
        EXPECT_EQ(grown.records[w], all) << "writer " << w << " in the growing log";
        // The cut log holds each writer's latest records, none missing
        // between them.
        const std::vector<int>& kept = cut.records[w];
        ASSERT_FALSE(kept.empty()) << w;
        const std::vector<int> latest(all.end() - static_cast<std::ptrdiff_t>(kept.size()), all.end());
        EXPECT_EQ(kept, latest) << "writer " << w << " in the cut log";
    }
}

// A log that cannot be created (no data/ folder) raises a file error before
// any of the call's files is written.
TEST(MeasurementRecord, MissingLogFolderWritesNothing)
{
    measure_test::ScopedFolders folders(false);
    const std::string main = folders.Path() + "orvela.log";
    EXPECT_THROW(measure::AppendToLogs({{main, "a\r\n", false}, {folders.Path() + "data/pxk.res", "b\r\n", false}}),
                 platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(main) && !measure_test::ReadFile(main).empty());
    // Missing files are created, existing ones appended to.
    measure::AppendToLogs({{main, "a\r\n", false}});
    measure::AppendToLogs({{main, "b\r\n", false}});
    EXPECT_EQ(measure_test::ReadFile(main), "a\r\nb\r\n");
}

// A log that cannot be written (a full disc on the group log) takes the
// call's earlier log back to what it was, the cumulative log's cut
// included: the measurement made again writes its record once.
TEST(MeasurementRecord, ALogThatCannotBeWrittenTakesTheEarlierOnesBack)
{
    auto lines = [](const char* text, std::size_t bytes) {
        std::string all;
        while (all.size() < bytes)
            all += text;
        return all;
    };
    const std::string record = "  1  0 2018  4 17  3 35 12   9000 m12a001.fit\r\n";
    const struct {
        const char* name;
        std::size_t cumulativeBytes;
        bool cut; // the cumulative log is cut to its tail before the record
    } cases[] = {
        {"cumulative log that grows", 2000, false},
        {"cumulative log that is cut", static_cast<std::size_t>(measure::kProfileLogLimit) + 40, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        measure_test::ScopedFolders folders;
        const std::string cumulative = folders.Path() + "data/pxkrd.res", group = folders.Path() + "data/pxkobs.res";
        const std::string cumulativeBefore = lines("cumulative\r\n", c.cumulativeBytes);
        const std::string groupBefore = lines("group\r\n", c.cumulativeBytes + 1000);
        measure_test::WriteFile(cumulative, cumulativeBefore);
        measure_test::WriteFile(group, groupBefore);
        const std::vector<measure::LogAppend> logs = {{cumulative, record, true}, {group, record, false}};
        {
            testing_support::ScopedFileSizeLimit full(groupBefore.size() + 2);
            EXPECT_THROW(measure::AppendToLogs(logs), platform::FileError);
        }
        const std::string kept =
            c.cut ? cumulativeBefore.substr(cumulativeBefore.size() - static_cast<std::size_t>(measure::kProfileLogKeep))
                  : cumulativeBefore;
        EXPECT_TRUE(SameLog(measure_test::ReadFile(cumulative), kept)) << "no record stays in the log written first";
        EXPECT_TRUE(SameLog(measure_test::ReadFile(group), groupBefore));
        measure::AppendToLogs(logs);
        EXPECT_TRUE(SameLog(measure_test::ReadFile(cumulative), kept + record)) << "the record once after the rerun";
        EXPECT_TRUE(SameLog(measure_test::ReadFile(group), groupBefore + record));
    }
}

// A work that takes back its records (a measurement that did not finish)
// takes them out of the cumulative log also when that log was cut to its
// tail between them; records that another wrote after its own stay, and so
// do its own before them.
TEST(MeasurementRecord, RecordsAreTakenBackAcrossTheCut)
{
    measure_test::ScopedFolders folders;
    const std::string cumulative = folders.Path() + "data/pxkrd.res", group = folders.Path() + "data/pxkobs.res";
    std::string before;
    while (before.size() + 60 < static_cast<std::size_t>(measure::kProfileLogLimit))
        before += "earlier record\r\n";
    measure_test::WriteFile(cumulative, before);
    measure_test::WriteFile(group, "group\r\n");
    const std::string first = std::string(70, '1') + "\r\n", second = std::string(70, '2') + "\r\n";
    {
        platform::AppendJournal journal;
        measure::AppendToLogs({{cumulative, first, true}, {group, first, false}});
        ASSERT_GT(static_cast<std::int64_t>(measure_test::ReadFile(cumulative).size()), measure::kProfileLogLimit);
        measure::AppendToLogs({{cumulative, second, true}, {group, second, false}});
        ASSERT_EQ(static_cast<std::int64_t>(measure_test::ReadFile(cumulative).size()),
                  measure::kProfileLogKeep + static_cast<std::int64_t>(second.size()))
            << "cut before the second record";
        EXPECT_TRUE(journal.TakeBack().empty());
    }
    const std::string grown = before + first;
    const std::string tail = grown.substr(grown.size() - static_cast<std::size_t>(measure::kProfileLogKeep));
    EXPECT_TRUE(SameLog(measure_test::ReadFile(cumulative), tail.substr(0, tail.size() - first.size())));
    EXPECT_TRUE(SameLog(measure_test::ReadFile(group), "group\r\n"));

    // Another's record after the work's own keeps them all where they are.
    measure_test::WriteFile(cumulative, "earlier record\r\n");
    {
        platform::AppendJournal journal;
        measure::AppendToLogs({{cumulative, first, true}, {group, first, false}});
        platform::AppendWhole(cumulative, "another's\r\n");
        measure::AppendToLogs({{cumulative, second, true}, {group, second, false}});
        EXPECT_EQ(journal.TakeBack(), std::vector<std::string>{cumulative});
    }
    EXPECT_TRUE(SameLog(measure_test::ReadFile(cumulative), "earlier record\r\n" + first + "another's\r\n"));
    EXPECT_TRUE(SameLog(measure_test::ReadFile(group), "group\r\n"));
}

// The cut of the cumulative log keeps the records of another instance's
// running step whole, those in the part cut off first: that step finishes
// (they stand once) or is killed (they go). (Abandoned in its life, it cuts
// only what ends the file.)
TEST(MeasurementRecord, TheLogsCutKeepsTheRecordsOfAnotherInstancesRunningStep)
{
    for (const auto& [end, name] : testing_support::kLiveStepEnds) {
        if (end == testing_support::LiveStepChild::End::Abandon)
            continue;
        SCOPED_TRACE(name);
        measure_test::ScopedFolders folders;
        const std::string path = folders.Path() + "data/pxkrd.res";
        std::string old;
        while (old.size() < 300000)
            old += "old " + std::to_string(old.size()) + "\r\n";
        measure_test::WriteFile(path, old);
        // The running step's record in the part that the cut drops.
        testing_support::LiveStepChild first({{path, "live 1\r\n"}});
        ASSERT_TRUE(first.Ready());
        std::string more;
        while (more.size() < 460000)
            more += "more " + std::to_string(more.size()) + "\r\n";
        measure::AppendToLogs({{path, more, false}});
        measure::AppendToLogs({{path, "new line\r\n", true}});
        const std::string now = measure_test::ReadFile(path);
        const std::string all = old + "live 1\r\n" + more;
        EXPECT_TRUE(now == "live 1\r\n" + all.substr(all.size() - 450000) + "new line\r\n") << now.size();
        const int status = first.EndStep(end);
        if (end == testing_support::LiveStepChild::End::Kill)
            measure::AppendToLogs({{path, "next\r\n", false}});
        else
            ASSERT_TRUE(WIFEXITED(status)) << status;
        const std::string after = measure_test::ReadFile(path);
        const std::string kept = all.substr(all.size() - 450000) + "new line\r\n" +
                                 (end == testing_support::LiveStepChild::End::Kill ? "next\r\n" : "");
        EXPECT_TRUE(after == (end == testing_support::LiveStepChild::End::Finish ? "live 1\r\n" + kept : kept))
            << after.substr(0, 40);
    }
}
