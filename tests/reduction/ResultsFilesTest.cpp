// The result files are appended to, never truncated, and a file that cannot
// be written is reported instead of losing the observations silently.
#include "reduction/ResultsFiles.h"

#include "TestFiles.h"

#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepRecord.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "platform/SystemErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps each "\r\n" as it stands, so the tests compare exact bytes. A file that cannot
// be opened reads as an empty string, the same as an empty file.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test an empty results folder of its own. The folder setting is shared by the whole
// process, so the earlier one is kept and put back for the tests that follow.
class ResultsFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/orvela-results-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // Must be read before the new folder is set, or TearDown would restore the temporary one
        // it is about to delete.
        previous = platform::ResultsFolder();
        platform::SetResultsFolder(root.string());
    }
    void TearDown() override
    {
        platform::SetResultsFolder(previous.empty() ? std::string("/tmp") : previous);
        fs::remove_all(root);
    }
    fs::path root;
    std::string previous;
};

// The blocks end the first appender before the second opens the same file, as two solutions in
// turn would. A truncating open would lose "first".
TEST_F(ResultsFilesTest, CreatedWhenMissingAndAppendedAcrossSolutions)
{
    {
        reduction::ResultsAppender report(reduction::kMpcReportFile);
        ASSERT_TRUE(report.IsOpen());
        EXPECT_TRUE(report.Append("first\r\n"));
    }
    {
        reduction::ResultsAppender report(reduction::kMpcReportFile);
        EXPECT_TRUE(report.Append("second\r\n"));
        EXPECT_TRUE(report.Append("third\r\n"));
    }
    EXPECT_EQ(Read(root / "MpcReport.txt"), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(ResultsFilesTest, ExistingContentIsKept)
{
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the appender opens it.
    std::ofstream(root / "orvela.log", std::ios::binary) << "earlier records\r\n";
    {
        reduction::ResultsAppender log(reduction::kSolutionLogFile);
        EXPECT_TRUE(log.Append("  0  0\r\n"));
    }
    EXPECT_EQ(Read(root / "orvela.log"), "earlier records\r\n  0  0\r\n");
}

TEST_F(ResultsFilesTest, UnwritableFileIsReportedOnce)
{
    // Nothing creates this folder, so the file cannot be opened in it. The one scripted answer has
    // to cover the failed opening and both appends.
    platform::SetResultsFolder((root / "missing").string());
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "MpcReportOr.txt");
    {
        platform::ScopedPrompter use(script);
        reduction::ResultsAppender report(reduction::kMpcReportOrFile);
        EXPECT_FALSE(report.IsOpen());
        EXPECT_FALSE(report.Append("line\r\n"));
        EXPECT_FALSE(report.Append("line\r\n"));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    // Fatal on purpose, since the next line indexes the first question.
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].icon, platform::MessageIcon::Stop);
}

// A full disc midway through a record: each result file keeps the length
// it had, so the next run appends after whole records only.
TEST_F(ResultsFilesTest, AFailedAppendLeavesNoTornRecord)
{
    for (const char* name : {reduction::kMpcReportOrFile, reduction::kMpcReportFile, reduction::kSolutionLogFile}) {
        const std::string earlier = "earlier record\r\n";
        std::ofstream(root / name, std::ios::binary) << earlier;
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, name);
        {
            platform::ScopedPrompter use(script);
            reduction::ResultsAppender file(name);
            // The earlier record is 16 bytes, so the limit is 26 and only 10 bytes of the new line
            // can fit. Those bytes must be gone again when the file is read back. The limit is
            // scoped to the inner block, as the later append needs room.
            testing_support::ScopedFileSizeLimit full(earlier.size() + 10);
            EXPECT_FALSE(file.Append("     K22A01B  C2022 08 20.12345 10 00 00.000 +19 00 00.00         18.0 V      500\r\n"))
                << name;
        }
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(Read(root / name), earlier) << name;
        // A fresh appender shows that the next record starts right after the earlier one, with no
        // fragment between them.
        reduction::ResultsAppender next(name);
        EXPECT_TRUE(next.Append("next\r\n"));
        EXPECT_EQ(Read(root / name), earlier + "next\r\n") << name;
    }
}

// An append of a step that cannot keep its record (a file named "steps" in
// the data folder) writes nothing and is told as the step folder's failure,
// with its cause, not the result file's.
TEST_F(ResultsFilesTest, AStepThatCannotKeepItsRecordNamesTheStepFolder)
{
    // The fixture looks after the results folder only, so this test keeps and restores the data
    // folder itself.
    const std::string previousData = platform::DataFolder();
    platform::SetDataFolder(root.string());
    // A plain file under this name keeps a folder from being made there.
    std::ofstream(root / "steps", std::ios::binary) << "the user's";
    std::ofstream(root / "orvela.log", std::ios::binary) << "earlier records\r\n";
    // Read after the data folder is changed, so that it names the path under root. It ends in a
    // separator, which the expected message drops when it speaks of the file.
    const std::string steps = platform::StepFolder();
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, steps);
    {
        platform::ScopedPrompter use(script);
        // The step has to be open before the append, so that the append belongs to it and needs
        // its record.
        platform::ResultsStep step;
        reduction::ResultsAppender log(reduction::kSolutionLogFile);
        EXPECT_FALSE(log.Append("  0  0\r\n"));
    }
    // Restored before the checks, because a failing ASSERT_EQ returns from the test at once.
    platform::SetDataFolder(previousData);
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    // By what the folder holds, and what to change.
    EXPECT_EQ(script.Asked()[0].text, "Не удаётся записать журнал хода обработки (по нему программа после сбоя "
                                      "убирает недописанное) в папку " + steps + ": часть пути - не папка.\r\nВместо папки " +
                                      steps.substr(0, steps.size() - 1) +
                                      " стоит файл: переименуйте или перенесите его.");
    // The log itself was writable; it stays unchanged because the step's record could not be kept
    // first.
    EXPECT_EQ(Read(root / "orvela.log"), "earlier records\r\n");
}

} // namespace
