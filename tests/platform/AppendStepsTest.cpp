// Steps that append to results files, cut short by a kill in another
// process, and what every next writer makes of them.
#include "platform/AppendSteps.h"

#include "ScopedFolders.h"
#include "TestFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedFolders;
using testing_support::Slurp;

using testing_support::DieAsKilled;

int KilledChild(const std::function<void()>& work, rlim_t sizeLimit = RLIM_INFINITY)
{
    return testing_support::RunKilledChild(work, sizeLimit);
}

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void Append(const std::string& path, const std::string& bytes)
{
    platform::File file(path, platform::File::Mode::Append);
    platform::AppendWholeNoted(file, bytes);
}

std::string Record(const char* who, int n)
{
    return std::string(who) + " " + std::to_string(n) + " " + std::string(50, 'm') + "\r\n";
}

std::vector<std::string> Names(const std::string& folder)
{
    return fs::exists(folder) ? testing_support::NamesIn(folder) : std::vector<std::string>{};
}

} // namespace

// A step killed after any of its appends, or midway through one (the file
// size limit's signal at a known byte), is taken back by whatever writes
// next, whichever file it writes: every byte of the step goes from both
// files, every other byte stays, and the step leaves nothing behind.
TEST(ResultsStep, AStepKilledAnywhereIsTakenBackByWhicheverWriterComesNext)
{
    const std::string before = "earlier 1\r\nearlier 2\r\n";
    struct Next {
        const char* what;
        std::function<void(const std::string& log, const std::string& fotom)> write;
        const char* log;
        const char* fotom;
    };
    const Next nexts[] = {
        {"an append to the log", [](const std::string& log, const std::string&) { platform::AppendWhole(log, "next\r\n"); },
         "next\r\n", ""},
        {"an append to the other file in a step of its own",
         [](const std::string&, const std::string& fotom) {
             platform::ResultsStep step;
             Append(fotom, "next\r\n");
             step.Finish();
         },
         "", "next\r\n"},
        {"a step that appends nothing", [](const std::string&, const std::string&) { platform::ResultsStep step; }, "",
         ""},
    };
    // Killed after this many appends (of four), or by the size limit.
    const struct {
        const char* where;
        int appends;
        rlim_t limit;
    } kills[] = {
        {"before any append", 0, RLIM_INFINITY},
        {"after the first", 1, RLIM_INFINITY},
        {"after the last", 4, RLIM_INFINITY},
        {"midway through the third", 4, static_cast<rlim_t>(before.size() + 2 * Record("step", 0).size() + 30)},
    };
    for (const Next& next : nexts)
        for (const auto& kill : kills) {
            SCOPED_TRACE(std::string(next.what) + ", killed " + kill.where);
            ScopedFolders folders;
            const std::string log = platform::ResultsFolder() + "orvela.log";
            const std::string fotom = platform::ResultsFolder() + "fotom.txt";
            Write(log, before);
            Write(fotom, before);
            const int status = KilledChild(
                [&] {
                    platform::ResultsStep step("frame.fit");
                    for (int n = 0; n < kill.appends; ++n)
                        Append(n % 2 ? fotom : log, Record("step", n));
                    DieAsKilled();
                },
                kill.limit);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            next.write(log, fotom);
            EXPECT_EQ(Slurp(log), before + next.log);
            EXPECT_EQ(Slurp(fotom), before + next.fotom);
            // Only the note that the named step was cut stays.
            EXPECT_EQ(Names(platform::StepFolder()).size(), 1u);
        }
}

// Another instance appends while the step runs: the cut step's appends on
// both sides of its record are taken out, its record stays, and so does a
// line the user typed at the end afterwards without a line end.
TEST(ResultsStep, OnlyTheCutStepsBytesGoWhereverOthersWroteBetweenAndAfter)
{
    ScopedFolders folders;
    const std::string report = platform::ResultsFolder() + "MpcReport.txt";
    Write(report, "COD 500\r\n");
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::ResultsStep step;
        Append(report, Record("step", 1));
        char go = 0;
        if (::write(toParent[1], "1", 1) != 1 || ::read(toChild[0], &go, 1) != 1)
            ::_exit(1);
        Append(report, Record("step", 2));
        DieAsKilled();
    }
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    // The step's holder is alive: nothing of it is taken back.
    platform::AppendWhole(report, Record("other", 1));
    EXPECT_EQ(Slurp(report), "COD 500\r\n" + Record("step", 1) + Record("other", 1));
    ASSERT_EQ(::write(toChild[1], "1", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
    // The user types a line at the end with an editor that adds no line end.
    std::ofstream(report, std::ios::binary | std::ios::app) << "COM typed";
    platform::AppendWhole(report, Record("next", 1));
    EXPECT_EQ(Slurp(report), "COD 500\r\n" + Record("other", 1) + "COM typed\r\n" + Record("next", 1));
}

// A named step cut twice in a row says so to the third; a step of the same
// work that ends (finished or abandoned) starts the count again.
TEST(ResultsStep, CutsOfANamedStepAreCountedInARow)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    const std::string name = "Q0001/q0001aa1/m12a001.fit";
    auto cut = [&] {
        KilledChild([&] {
            platform::ResultsStep step(name);
            Append(log, Record("step", 1));
            DieAsKilled();
        });
    };
    cut();
    cut();
    {
        platform::ResultsStep third(name);
        EXPECT_EQ(third.EarlierCuts(), 2);
        platform::ResultsStep other("Q0001/q0001aa1/m12b002.fit");
        EXPECT_EQ(other.EarlierCuts(), 0);
        other.Finish();
        third.Abandon();
    }
    {
        platform::ResultsStep fourth(name);
        EXPECT_EQ(fourth.EarlierCuts(), 0);
        fourth.Finish();
    }
    cut();
    {
        platform::ResultsStep fifth(name);
        EXPECT_EQ(fifth.EarlierCuts(), 1);
        fifth.Finish();
    }
    EXPECT_EQ(Slurp(log), "");
    EXPECT_TRUE(Names(platform::StepFolder()).empty());
}

// A step whose commit (its source renamed aside) was reached when it was cut
// is finished instead: its appends stay, and the aside goes, or is put in
// place of its target.
TEST(ResultsStep, AStepCutAfterItsCommitIsFinished)
{
    for (const bool toTarget : {false, true}) {
        SCOPED_TRACE(toTarget ? "aside moved to its target" : "aside removed");
        ScopedFolders folders;
        const std::string log = platform::ResultsFolder() + "orvela.log";
        const std::string result = platform::DataFolder() + "pxkQ0001.res";
        const std::string target = platform::DataFolder() + "sample.log";
        Write(log, "record\r\n");
        Write(target, "an earlier sample\r\n");
        std::string aside;
        KilledChild([&] {
            platform::ResultsStep step;
            Append(result, "record\r\n");
            platform::File held(log, platform::File::Mode::ReadWrite);
            platform::AppendLock lock(held);
            platform::SetAsideHeld(held, step, log + "." + step.Id() + ".moved", toTarget ? target : "");
            DieAsKilled();
        });
        platform::RecoverCutSteps();
        EXPECT_EQ(Slurp(result), "record\r\n");
        EXPECT_FALSE(fs::exists(log));
        EXPECT_EQ(Slurp(target), toTarget ? "record\r\n" : "an earlier sample\r\n");
        EXPECT_EQ(Names(platform::ResultsFolder()), std::vector<std::string>{});
        EXPECT_TRUE(Names(platform::StepFolder()).empty());
    }
}

// A file that another program put at the path of the one held is not moved.
TEST(ResultsStep, OnlyTheFileHeldIsSetAside)
{
    ScopedFolders folders;
    const std::string log = platform::ResultsFolder() + "orvela.log";
    Write(log, "read\r\n");
    platform::ResultsStep step;
    platform::File held(log, platform::File::Mode::ReadWrite);
    platform::AppendLock lock(held);
    fs::rename(log, log + ".away");
    Write(log, "new\r\n");
    EXPECT_THROW(platform::SetAsideHeld(held, step, log + ".aside"), platform::FileError);
    EXPECT_EQ(Slurp(log), "new\r\n");
    EXPECT_FALSE(fs::exists(log + ".aside"));
}

// A record that is not one the program left (damaged, or naming files that
// are not its step's own) makes the look remove, move or cut nothing.
TEST(ResultsStep, ARecordThatIsNotTheProgramsChangesNoFile)
{
    ScopedFolders folders;
    const std::string user = platform::ResultsFolder() + "MpcReport.txt";
    const std::string bytes = "COD 500\r\nCOM typed\r\n";
    const std::string records[] = {
        "orvela step 1\nd\nc " + user + " -\n",
        "orvela step 1\nc " + platform::ResultsFolder() + "x.moved " + user + "\nd\n",
        "orvela step 9\na 1 2 0 9 0 " + user + "\n",
        "orvela step 1\na 1 2 0 9 zz " + user + "\n",
        std::string("\0\0\0\xff", 4),
    };
    for (const std::string& record : records) {
        SCOPED_TRACE(record);
        Write(user, bytes);
        fs::create_directories(platform::StepFolder());
        Write(platform::StepFolder() + "1-1-0.step", record);
        platform::RecoverCutSteps();
        EXPECT_EQ(Slurp(user), bytes);
        fs::remove_all(platform::StepFolder());
    }
}
