/*
 * Runs small shell scripts from temporary folders as real child processes and checks how programs
 * are found, started, watched and used as the desktop opener. Script writes an executable file,
 * StartProgram launches it, and WaitEnd polls IsProgramRunning until the child is gone. What a
 * script received is read back from the text file it wrote.
 */
#include "platform/Processes.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace platform;
using testing_support::TempFolder;

using testing_support::Slurp;

namespace {

std::string Script(const TempFolder& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.Write(name, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Waits (at most 10 s) for the child to end.
bool WaitEnd(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        if (!IsProgramRunning(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(Processes, ExeNamesResolve)
{
    TempFolder dir("exe");
    dir.Write("rubifex");
    dir.Write("wy.exe");
    dir.Write("peld2");
    dir.Write("both");
    dir.Write("both.exe");
    struct Case {
        const char* asked;
        const char* found; // relative to dir; empty: unchanged
    } cases[] = {
        {"rubifex.exe", "rubifex"}, {"wy.exe", "wy.exe"},   {"PELD2.EXE", "peld2"},
        {"both.exe", "both.exe"},   {"kortu.exe", ""},       {"rubifex", "rubifex"},
    };
    for (const auto& c : cases) {
        // An empty found expects the asked path back unchanged, as for kortu.exe, which dir lacks.
        // PELD2.EXE gives peld2, so case and suffix may both differ, while both.exe stays itself
        // because the exact name wins over both.
        const std::string want = *c.found ? dir.Folder() + c.found : dir.Folder() + c.asked;
        EXPECT_EQ(ResolveProgramPath(dir.Folder() + c.asked), want) << c.asked;
    }
}

TEST(Processes, StartsWithoutAShellInTheWorkingFolder)
{
    TempFolder dir("spawn");
    const std::string work = dir.MakeFolder("work dir");
    // Records its folder and each argument on a line of its own.
    Script(dir, "rubifex", "pwd > out.txt\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> out.txt; done\n");
    // A shell would change each of these: split at the space, run touch, end the command at the
    // semicolon, expand the star. Arriving unchanged in out.txt shows that none parsed them.
    const std::vector<std::string> args = {"/data folder/", "$(touch pwned)", "a;b", "*"};
    const pid_t pid = StartProgram(dir.Folder() + "rubifex.exe", args, work);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitEnd(pid));
    EXPECT_EQ(Slurp(work + "/out.txt"), work + "\n/data folder/\n$(touch pwned)\na;b\n*\n");
    EXPECT_FALSE(std::filesystem::exists(work + "/pwned"));
    EXPECT_FALSE(IsProgramRunning(pid)); // reaped, stays not running
    EXPECT_FALSE(IsProgramRunning(1));   // not our child

    EXPECT_EQ(StartProgram(dir.Folder() + "kortu.exe", {}, work), -1);
    EXPECT_EQ(StartProgram(dir.Folder() + "rubifex", {}, dir / "no such folder"), -1);
}

TEST(Processes, WindowTitleExistsWhileTheChildRuns)
{
    TempFolder dir("window");
    // The child loops until a file named stop appears in its working folder, so the title checks
    // below run while it is still alive.
    Script(dir, "tool", "while [ ! -e stop ]; do sleep 0.02; done\n");
    const pid_t pid = StartProgram(dir.Folder() + "tool", {}, dir.Folder(), "Stars downloader");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(IsProgramRunning(pid));
    EXPECT_TRUE(ProgramWindowExists("Stars downloader"));
    EXPECT_FALSE(ProgramWindowExists("kortu"));
    EXPECT_FALSE(ProgramWindowExists(""));
    dir.Write("stop");
    ASSERT_TRUE(WaitEnd(pid));
    EXPECT_FALSE(ProgramWindowExists("Stars downloader"));
    EXPECT_EQ(ReapChildren(), 0u);
}

TEST(Processes, DesktopOpenerGetsTheTargetAsOneArgument)
{
    TempFolder dir("opener");
    const std::string log = dir / "opened.txt";
    const std::string opener =
        Script(dir, "opener", "pwd > '" + log + "'\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n");
    SetDesktopOpener(opener);
    const std::string target = dir.Folder() + "O-C.txt; rm -rf $HOME";
    EXPECT_TRUE(OpenWithDesktop(target, dir.Folder()));
    // The log exists once pwd has written to it, so the wait is for the bar, which comes only with
    // the second line.
    for (int i = 0; i < 1000 && Slurp(log).find('|') == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // pwd prints no trailing slash, but Folder() ends in one.
    std::string folder = dir.Folder();
    folder.pop_back();
    EXPECT_EQ(Slurp(log), folder + "\n1|" + target + "\n");

    SetDesktopOpener(dir / "missing-opener");
    EXPECT_FALSE(OpenWithDesktop("https://example.org/"));
    SetDesktopOpener("");
    // Lets the remaining children end, so none is left over for a test that expects ReapChildren
    // to return 0.
    for (int i = 0; i < 1000 && ReapChildren() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
