// The log move of a log the user keeps otherwise than as a plain file: saved
// with a byte-order mark, kept on another disc behind a symbolic link, or
// given a second name (a backup made with ln).
#include "ops/NightSeries.h"

#include "ScopedFolders.h"
#include "StepFiles.h"
#include "TestFiles.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kMark = "\xEF\xBB\xBF";

struct Night {
    ScopedFolders folders;
    std::string log = platform::ResultsFolder() + "orvela.log";
    std::string result = [] {
        fs::create_directories(fs::path(platform::DataFolder()) / "data");
        return platform::DataFolder() + "data/pxkQ0007.res";
    }();
};

} // namespace

// A log an editor saved with a byte-order mark, moved into a night's result
// that holds lines already, or into none: the mark is not carried into the
// result, whose lines stay lines.
TEST(LogMoveOfLinkedFiles, AMarkAtTheLogsStartIsNotCarriedIntoTheResult)
{
    for (const std::string& earlier : {std::string("earlier\r\n"), std::string()}) {
        SCOPED_TRACE(earlier);
        Night night;
        WriteBytes(night.log, kMark + "user 1\r\nrecord 1\r\n");
        if (!earlier.empty())
            WriteBytes(night.result, earlier);
        EXPECT_TRUE(ops::MoveLogToResult(night.result));
        EXPECT_EQ(Slurp(night.result), earlier + "user 1\r\nrecord 1\r\n");
        EXPECT_FALSE(fs::exists(night.log));
    }
}

// A log kept on another disc, a symbolic link at its path: it moves as the
// file it names, twice over, the link staying where the user made it; what
// the program appends after a move goes to the file the link names.
TEST(LogMoveOfLinkedFiles, ALogBehindASymbolicLinkMovesAsTheFileItNames)
{
    Night night;
    const fs::path disc = night.folders.Root() / "disc";
    fs::create_directories(disc);
    const std::string named = (disc / "orvela.log").string();
    WriteBytes(named, "record 1\r\n");
    fs::create_symlink(named, night.log);
    EXPECT_TRUE(ops::MoveLogToResult(night.result));
    EXPECT_EQ(Slurp(night.result), "record 1\r\n");
    EXPECT_TRUE(fs::is_symlink(night.log));
    EXPECT_FALSE(fs::exists(named) && !Slurp(named).empty());
    AppendNoted(night.log, "record 2\r\n");
    EXPECT_TRUE(fs::is_symlink(night.log));
    EXPECT_EQ(Slurp(named), "record 2\r\n");
    EXPECT_TRUE(ops::MoveLogToResult(night.result));
    EXPECT_EQ(Slurp(night.result), "record 1\r\nrecord 2\r\n");
    EXPECT_TRUE(fs::is_symlink(night.log));
    EXPECT_EQ(NamesOrNone(platform::ResultsFolder()), std::vector<std::string>{"orvela.log"});
    EXPECT_TRUE(NamesOrNone(platform::StepFolder()).empty());
}

// A log with a second name cannot be moved soundly: the second name would
// keep the moved records. The move leaves the log as it is and says so
// truly, with what to do, once however many moves are refused; with the
// second name gone, the next move moves it.
TEST(LogMoveOfLinkedFiles, ALogWithASecondNameIsToldOnceAndMovesOnceItIsGone)
{
    Night night;
    WriteBytes(night.log, "record 1\r\n");
    const std::string backup = night.log + ".bak";
    ASSERT_EQ(::link(night.log.c_str(), backup.c_str()), 0);
    platform::ScriptedPrompter prompter;
    prompter.AnswerMessage(platform::MessageAnswer::Ok, "второе имя");
    {
        platform::ScopedPrompter scoped(prompter);
        EXPECT_FALSE(ops::MoveLogToResult(night.result));
        EXPECT_FALSE(ops::MoveLogToResult(night.result));
    }
    EXPECT_TRUE(prompter.Done()) << prompter.Report();
    ASSERT_EQ(prompter.Asked().size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].text.find("прерванный раньше"), std::string::npos) << prompter.Asked()[0].text;
    EXPECT_EQ(Slurp(night.log), "record 1\r\n");
    EXPECT_FALSE(fs::exists(night.result) && !Slurp(night.result).empty());
    fs::remove(backup);
    EXPECT_TRUE(ops::MoveLogToResult(night.result));
    EXPECT_EQ(Slurp(night.result), "record 1\r\n");
}
