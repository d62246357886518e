// Starting the results afresh moves the earlier ones aside, byte for byte,
// and names whatever could not be moved.
#include "reduction/EarlierResults.h"

#include "LiveStepChild.h"
#include "StepFiles.h"
#include "platform/IoSeam.h"
#include "platform/steps/StepLook.h"
#include "platform/Folders.h"
#include "platform/steps/ResultsStep.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class EarlierResultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvela-earlier-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "results");
        fs::create_directories(root / "data");
        previousResults = platform::ResultsFolder();
        previousData = platform::DataFolder();
        platform::SetResultsFolder((root / "results").string());
        platform::SetDataFolder((root / "data").string());
    }
    void TearDown() override
    {
        platform::SetResultsFolder(previousResults.empty() ? std::string("/tmp") : previousResults);
        platform::SetDataFolder(previousData.empty() ? std::string("/tmp") : previousData);
        fs::remove_all(root);
    }
    fs::path root;
    std::string previousResults, previousData;
};

TEST_F(EarlierResultsTest, EveryOutputFileIsMovedWholeAndTheFolderNamed)
{
    for (const char* name : reduction::kOutputFiles)
        Write(root / "results" / name, std::string("contents of ") + name);
    Write(root / "data" / "mpfmpc.bin", std::string("\0\1\2", 3));
    Write(root / "results" / "other.txt", "not an output file");

    const reduction::SetAsideOutcome first = reduction::SetAsideOutputFiles("2026-12-13_08-30-00");
    const fs::path earlier = root / "results" / "earlier" / "2026-12-13_08-30-00";
    EXPECT_EQ(first.folder, earlier.string() + "/");
    EXPECT_EQ(first.moved.size(), 5u);
    EXPECT_TRUE(first.kept.empty());
    for (const char* name : reduction::kOutputFiles) {
        EXPECT_FALSE(fs::exists(root / "results" / name)) << name;
        EXPECT_EQ(Read(earlier / name), std::string("contents of ") + name);
    }
    EXPECT_FALSE(fs::exists(root / "data" / "mpfmpc.bin"));
    EXPECT_EQ(Read(earlier / "mpfmpc.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(Read(root / "results" / "other.txt"), "not an output file");
    const std::string notice = reduction::SetAsideNotice(first);
    EXPECT_NE(notice.find("перенесены в " + earlier.string() + "/"), std::string::npos) << notice;
    EXPECT_NE(notice.find("orvela.log"), std::string::npos) << notice;

    // A second start within the same second keeps both sets apart.
    Write(root / "results" / "fotom.txt", "second run");
    const reduction::SetAsideOutcome second = reduction::SetAsideOutputFiles("2026-12-13_08-30-00");
    EXPECT_EQ(second.folder, earlier.string() + "-2/");
    EXPECT_EQ(Read(earlier / "fotom.txt"), "contents of fotom.txt");
    EXPECT_EQ(Read(root / "results" / "earlier" / "2026-12-13_08-30-00-2" / "fotom.txt"), "second run");
}

TEST_F(EarlierResultsTest, NothingToMoveCreatesNothingAndSaysNothing)
{
    const reduction::SetAsideOutcome outcome = reduction::SetAsideOutputFiles("2026-12-13_08-30-00");
    EXPECT_TRUE(outcome.folder.empty());
    EXPECT_TRUE(outcome.moved.empty());
    EXPECT_TRUE(outcome.kept.empty());
    EXPECT_FALSE(fs::exists(root / "results" / "earlier"));
    EXPECT_EQ(reduction::SetAsideNotice(outcome), "");
}

// As root a read-only folder does not stop a move; a regular file where the
// set-aside folder must go does.
TEST_F(EarlierResultsTest, FilesThatCannotBeMovedStayAndAreNamed)
{
    Write(root / "results" / "orvela.log", "log");
    Write(root / "results" / "MpcReport.txt", "report");
    Write(root / "results" / "earlier", "in the way");
    const reduction::SetAsideOutcome outcome = reduction::SetAsideOutputFiles("2026-12-13_08-30-00");
    EXPECT_TRUE(outcome.moved.empty());
    EXPECT_TRUE(outcome.folder.empty());
    ASSERT_EQ(outcome.kept.size(), 2u);
    EXPECT_EQ(Read(root / "results" / "orvela.log"), "log");
    EXPECT_EQ(Read(root / "results" / "MpcReport.txt"), "report");
    // Each file that stayed and why; then what to do, once, naming the file
    // in the way rather than the folder wanted below it.
    const std::string results = (root / "results").string();
    EXPECT_EQ(reduction::SetAsideNotice(outcome),
              "Не удалось перенести, файлы остались на месте:\r\n  " + results + "/orvela.log: часть пути - не "
              "папка\r\n  " + results + "/MpcReport.txt: часть пути - не папка\r\nВместо папки " + results +
              "/earlier стоит файл: переименуйте или перенесите его.");
}

// "Перезаписать?" answered on a full disc, where even a new folder takes
// room: the files stay, each named with the cause, and the notice says what
// to free, once.
TEST_F(EarlierResultsTest, FilesKeptByAFullDiscAreToldWithWhatToFree)
{
    Write(root / "results" / "orvela.log", "log");
    Write(root / "results" / "fotom.txt", "photometry");
    std::optional<reduction::SetAsideOutcome> outcome;
    {
        testing_support::ScopedIoHook full([](const platform::io::Event& event) {
            using platform::io::Call;
            using platform::io::Verdict;
            return event.call == Call::MakeFolder || event.call == Call::Write ? Verdict{Verdict::Kind::Fail, ENOSPC, 0}
                                                                               : Verdict{};
        });
        outcome = reduction::SetAsideOutputFiles("2026-12-16_08-30-00");
    }
    const std::string results = (root / "results").string();
    EXPECT_EQ(reduction::SetAsideNotice(*outcome),
              "Не удалось перенести, файлы остались на месте:\r\n  " + results + "/orvela.log: нет места на диске\r\n  " +
                  results + "/fotom.txt: нет места на диске\r\nОсвободите место на диске, где лежит папка " + results +
                  "/earlier/2026-12-16_08-30-00/.");
    EXPECT_EQ(Read(root / "results" / "orvela.log"), "log");
    EXPECT_EQ(Read(root / "results" / "fotom.txt"), "photometry");
}

// The move of a file into the folder is refused at its last rename, after
// the file left its path: the file is named as kept, and the folder stays
// for the next look at the steps, which puts the file there whole.
TEST_F(EarlierResultsTest, AMoveLeftToTheLookFindsItsFolder)
{
    const std::string log = (root / "results" / "orvela.log").string();
    Write(log, "log");
    reduction::SetAsideOutcome outcome;
    std::optional<platform::FileError> cause;
    {
        testing_support::ScopedIoHook refused([&](const platform::io::Event& event) {
            using platform::io::Verdict;
            const bool last = event.call == platform::io::Call::Rename && event.to &&
                              std::string(event.to).find("/earlier/") != std::string::npos;
            return last ? Verdict{Verdict::Kind::Fail, EACCES, 0} : Verdict{};
        });
        EXPECT_EQ(reduction::SetAsideEarlierFile(log, "2026-12-13_08-30-00", outcome, cause), reduction::SetAside::Kept);
    }
    EXPECT_FALSE(fs::exists(log));
    platform::steps::LookAgain();
    platform::RecoverCutSteps();
    EXPECT_EQ(Read(root / "results" / "earlier" / "2026-12-13_08-30-00" / "orvela.log"), "log");
    EXPECT_EQ(testing_support::NamesOrNone((root / "results").string()), std::vector<std::string>{"earlier"});
    EXPECT_TRUE(testing_support::NamesOrNone(platform::StepFolder()).empty());
}

// Another window's batch moves orvela.log into a night's result after the
// look that found it and before its own move could take it, or while its
// move waited for the log's lock: nothing is left to move, and the user is
// told so, not that the file stayed where it was; no folder of earlier
// results stands empty.
TEST_F(EarlierResultsTest, ALogMovedAwayMeanwhileIsNotToldAsStayingInPlace)
{
    const std::string log = (root / "results" / "orvela.log").string();
    const std::string fotom = (root / "results" / "fotom.txt").string();
    const struct {
        const char* what;
        platform::io::Call at; // the call of the set-aside just before which the log goes
        bool withFotom;
    } rows[] = {
        {"before its open", platform::io::Call::Open, true},
        {"while its lock is awaited", platform::io::Call::Lock, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Write(log, "log\r\n");
        if (row.withFotom)
            Write(fotom, "fotom");
        bool opened = false, moved = false;
        reduction::SetAsideOutcome outcome;
        {
            testing_support::ScopedIoHook otherWindow([&](const platform::io::Event& event) {
                const bool isLog = event.path && event.path == log;
                if (event.call == platform::io::Call::Open && isLog)
                    opened = true;
                if (!moved && event.call == row.at && (row.at == platform::io::Call::Open ? isLog : opened)) {
                    moved = true;
                    EXPECT_EQ(::rename(log.c_str(), (root / "night.res").c_str()), 0);
                }
                return platform::io::Verdict{};
            });
            outcome = reduction::SetAsideOutputFiles("2026-12-13_08-30-00");
        }
        ASSERT_TRUE(moved);
        EXPECT_TRUE(outcome.kept.empty());
        EXPECT_EQ(Read(root / "night.res"), "log\r\n");
        const std::string folder = (root / "results" / "earlier" / "2026-12-13_08-30-00").string() + "/";
        const std::string gone = "Уже убраны со своих мест (другим окном программы или другой программой), "
                                 "переносить нечего:\r\n  orvela.log";
        if (row.withFotom) {
            EXPECT_EQ(Read(folder + "fotom.txt"), "fotom");
            EXPECT_EQ(reduction::SetAsideNotice(outcome),
                      "Прежние выходные файлы перенесены в " + folder + ":\r\n  fotom.txt\r\n" + gone);
        } else {
            EXPECT_EQ(reduction::SetAsideNotice(outcome), gone);
            EXPECT_FALSE(fs::exists(root / "results" / "earlier"));
        }
        EXPECT_TRUE(testing_support::NamesOrNone(platform::StepFolder()).empty());
        fs::remove_all(root / "results" / "earlier");
        fs::remove(root / "night.res");
    }
}

} // namespace

// Another window's batch has a night's record in the log, its step still
// running, when the results are started afresh: the record stays in the
// log for its step, the rest of the log goes aside. The step then ends as
// it may: its record stands once, in the log, or not at all.
TEST_F(EarlierResultsTest, AnotherWindowsRunningRecordStaysInTheLog)
{
    for (const auto& [end, name] : testing_support::kLiveStepEnds) {
        SCOPED_TRACE(name);
        const fs::path log = root / "results" / "orvela.log";
        Write(log, "earlier record\r\n");
        testing_support::LiveStepChild other({{log.string(), "night 8 record 1\r\n"}});
        ASSERT_TRUE(other.Ready());
        const reduction::SetAsideOutcome outcome = reduction::SetAsideOutputFiles(reduction::EarlierStamp());
        ASSERT_FALSE(outcome.folder.empty());
        EXPECT_EQ(Read(outcome.folder + "orvela.log"), "earlier record\r\n");
        EXPECT_EQ(Read(log), "night 8 record 1\r\n");
        other.EndStep(end);
        platform::AppendWholeNoted(log.string(), "next\r\n");
        EXPECT_EQ(Read(log), (end == testing_support::LiveStepChild::End::Finish ? "night 8 record 1\r\n" : "") +
                                 std::string("next\r\n"));
        fs::remove_all(root / "results" / "earlier");
        fs::remove(log);
    }
}
