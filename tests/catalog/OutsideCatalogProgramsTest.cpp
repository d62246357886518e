// The requests of the outside catalogue programs, their start and the
// watch over the module's answer, with shell scripts in the programs' place.
#include "tests/catalog/CatalogWorkspace.h"
#include "TestFiles.h"

#include "catalog/OutsideCatalogPrograms.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using testing_support::Slurp;
using testing_support::Spit;
using testing_support::TempFolder;
using testing_support::Workspace;

namespace {

void WriteScript(const std::string& path, const std::string& body)
{
    Spit(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// Waits up to 10 s for path to appear.
bool AwaitFile(const std::string& path)
{
    for (int i = 0; i < 200 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

// The program folder as a second folder beside the data.
struct Programs {
    TempFolder folder{"programs"};
    std::string old = platform::ProgramFolder();
    Programs() { platform::SetProgramFolder(folder.Path().string()); }
    ~Programs() { platform::SetProgramFolder(old); }
    std::string Path(const std::string& name) const { return (folder.Path() / name).string(); }
};

} // namespace

TEST(OutsideCatalogPrograms, RequestLines)
{
    CImageFrame frame;
    frame.m_nRaHours = 5;
    frame.m_nRaMinutes = 7;
    frame.m_dRaSeconds = 3.25;
    frame.m_bDecNegative = 1;
    frame.m_nDecDegrees = 0;
    frame.m_nDecMinutes = 12;
    frame.m_dDecSeconds = 30.5;
    frame.m_nYear = 2005;
    frame.m_nMonth = 3;
    frame.m_nDay = 7;
    const double side = 2 * 2048 * 1.2;
    const std::string module = catalog::CatalogModuleRequestLine(side, side, frame, 21.5);
    EXPECT_EQ(module, "   4915.200000    4915.200000 05 07 3.250 -00 12 30.50 2005  3  7 21.50000");
    EXPECT_EQ(module.size(), 74u);
    frame.m_bDecNegative = 0;
    frame.m_nDecDegrees = 41;
    frame.m_nRaHours = 23;
    frame.m_dRaSeconds = 13.5;
    EXPECT_EQ(catalog::CatalogModuleRequestLine(600, 450.5, frame, 0.25),
              "    600.000000     450.500000 23 07 13.500 +41 12 30.50 2005  3  7  0.25000");

    catalog::ExtractionRequest gaia;
    gaia.Code = 9;
    gaia.RaCenter = 300.0;
    gaia.DecCenter = -1230.5;
    gaia.RaSize = 20;
    gaia.DecSize = 20;
    gaia.MagMin = 0;
    gaia.MagMax = 16;
    const std::string line = catalog::StarFieldRequestLine(gaia);
    EXPECT_EQ(line, "   9       300.00000     -1230.50000   20.00000   20.00000    0.00000   16.00000\r\n");
    EXPECT_EQ(line.size(), 82u);
}

TEST(OutsideCatalogPrograms, ModuleStart)
{
    Workspace w;
    TempFolder moduleFolder{"module"};
    const std::string folder = moduleFolder.Path().string() + "/";
    const std::string data = platform::DataFolder();

    // A placeholder of 10 bytes is not started; the request is written and
    // the old extract is gone all the same, and so is an answer of an
    // earlier request.
    Spit(w.Data("vyb3.bin"), std::string(160, 'x'));
    Spit(w.Data("cat.txt"), "an earlier request's answer\r\n");
    Spit(folder + "catalog.exe", "0123456789");
    pid_t pid = 0;
    EXPECT_TRUE(catalog::StartCatalogModuleProgram(folder, 10, "request", pid));
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(Slurp(w.Data("cat.dat")), "request");
    EXPECT_FALSE(fs::exists(w.Data("vyb3.bin")));
    EXPECT_FALSE(fs::exists(w.Data("cat.txt")));

    // A real one runs in its own folder.
    WriteScript(folder + "catalog.exe", "pwd > '" + data + "cwd.txt'\n");
    EXPECT_TRUE(catalog::StartCatalogModuleProgram(folder, 11, "request 2", pid));
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(AwaitFile(w.Data("cwd.txt")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Slurp(w.Data("cwd.txt")), moduleFolder.Path().string() + "\n");
    EXPECT_EQ(Slurp(w.Data("cat.dat")), "request 2");

    // One that cannot be started is told, in the program's language, by
    // what was not started and the program's path, with what to check, and
    // gives nothing to wait for.
    Spit(folder + "catalog.exe", "not a program at all");
    fs::permissions(folder + "catalog.exe", fs::perms::owner_read | fs::perms::owner_write);
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok);
    {
        platform::ScopedPrompter use(script);
        EXPECT_FALSE(catalog::StartCatalogModuleProgram(folder, 20, "request 3", pid));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].text, "Внешний модуль каталогов не запущен: не удаётся запустить программу " + folder +
                                          "catalog.exe.\r\nПроверьте, что она есть в папке " + folder +
                                          " и её можно выполнять (права на выполнение).");
    EXPECT_EQ(pid, -1);
}

TEST(OutsideCatalogPrograms, DownloaderStart)
{
    Workspace w;
    Programs programs;
    catalog::ExtractionRequest request;
    request.Code = 9;
    request.RaCenter = 300;
    request.DecCenter = -1230.5;
    request.RaSize = request.DecSize = 20;
    request.MagMax = 16;

    // Missing: told by name, nothing waits.
    Spit(w.Data("vyb3.bin"), std::string(160, 'x'));
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok);
    {
        platform::ScopedPrompter use(script);
        EXPECT_FALSE(catalog::StartStarsDownloaderProgram(request));
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].text, "Загрузка звёзд поля через Интернет не запущена: не удаётся запустить программу " +
                                          programs.Path("rubifex.exe") + ".\r\nПроверьте, что она есть в папке " +
                                          programs.folder.Folder() + " и её можно выполнять (права на выполнение).");
    EXPECT_EQ(Slurp(w.Data("strsfi.txt")), catalog::StarFieldRequestLine(request));
    EXPECT_FALSE(fs::exists(w.Data("vyb3.bin")));

    // Present: the DataFolder, with its separator, as argument and working
    // folder; running while the child runs.
    const std::string data = platform::DataFolder();
    WriteScript(programs.Path("rubifex.exe"), "printf '%s|' \"$1\" > args.tmp\npwd >> args.tmp\n"
                                              "while [ ! -e stop ]; do sleep 0.05; done\nmv args.tmp args.txt\n");
    ASSERT_TRUE(catalog::StartStarsDownloaderProgram(request));
    EXPECT_TRUE(catalog::StarsDownloaderRunning());
    Spit(w.Data("stop"), "");
    ASSERT_TRUE(AwaitFile(w.Data("args.txt")));
    for (int i = 0; i < 200 && catalog::StarsDownloaderRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(catalog::StarsDownloaderRunning());
    EXPECT_EQ(Slurp(w.Data("args.txt")), data + "|" + w.data.Path().string() + "\n");
}

// A file that stays where the old answer or extract has to go (a folder of
// its name: not even root removes it) would be taken for the new program's
// answer: neither program is started, and the file is named.
TEST(OutsideCatalogPrograms, OldAnswerThatStaysStartsNothing)
{
    struct Row {
        const char* what;
        const char* stays;
    };
    for (const Row row : {Row{"catalogue module", "cat.txt"}, Row{"stars downloader", "vyb3.bin"}}) {
        SCOPED_TRACE(row.what);
        Workspace w;
        Programs programs;
        fs::create_directories(w.Data(row.stays) + "/inside");
        // Either program runs until told to stop (or its folder is gone).
        const std::string body = "while [ ! -e '" + w.Data("stop") + "' ] && [ -d '" + w.data.Path().string() +
                                 "' ]; do sleep 0.05; done\n";
        WriteScript(programs.Path("catalog.exe"), body);
        WriteScript(programs.Path("rubifex.exe"), body);
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, w.Data(row.stays) + ": ");
        bool started = true, running = true;
        {
            platform::ScopedPrompter use(script);
            if (std::string(row.stays) == "cat.txt") {
                pid_t pid = 0;
                started = catalog::StartCatalogModuleProgram(programs.folder.Path().string() + "/", 20, "request", pid);
                running = pid > 0;
            } else {
                catalog::ExtractionRequest request;
                request.Code = 9;
                started = catalog::StartStarsDownloaderProgram(request);
                running = catalog::StarsDownloaderRunning();
            }
        }
        Spit(w.Data("stop"), "");
        EXPECT_FALSE(started);
        EXPECT_FALSE(running) << "nothing started";
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_TRUE(fs::is_directory(w.Data(row.stays)));
        for (int i = 0; i < 200 && catalog::StarsDownloaderRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The answer is taken when the module has ended, or when it is unchanged
// between two looks; never an answer that was there before the request.
TEST(OutsideCatalogPrograms, AnswerWatch)
{
    Workspace w;
    const std::string answer = w.Data("cat.txt");
    const std::string request = w.Data("cat.dat");
    catalog::CatalogAnswerWatch watch;

    Spit(request, "request");
    watch.Start(-1, request, answer);
    EXPECT_FALSE(watch.Ready(answer)) << "no answer yet";
    Spit(answer, "first half");
    EXPECT_FALSE(watch.Ready(answer)) << "first look";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(answer, std::ios::app) << " and the rest";
    EXPECT_FALSE(watch.Ready(answer)) << "grew since the last look";
    EXPECT_TRUE(watch.Ready(answer)) << "unchanged";
    fs::remove(answer);
    EXPECT_FALSE(watch.Ready(answer));
    Spit(answer, "again");
    EXPECT_FALSE(watch.Ready(answer)) << "a file gone and back is looked at afresh";

    // A module that has ended: taken at the first look.
    TempFolder folder{"watch"};
    const pid_t done = platform::StartProgram("/bin/true", {}, folder.Path().string());
    ASSERT_GT(done, 0);
    for (int i = 0; i < 200 && platform::IsProgramRunning(done); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watch.Start(done, request, answer);
    EXPECT_FALSE(watch.Ready(answer)) << "the answer there at the start is an earlier request's";
    fs::remove(answer);
    Spit(answer, "the ended module's answer");
    EXPECT_TRUE(watch.Ready(answer));

    // A module that runs: only an unchanged file is taken.
    const pid_t running = platform::StartProgram("/bin/sleep", {"30"}, folder.Path().string());
    ASSERT_GT(running, 0);
    watch.Start(running, request, answer);
    EXPECT_FALSE(watch.Ready(answer));
    EXPECT_FALSE(watch.Ready(answer)) << "unchanged, but there at the start";
    fs::remove(answer);
    Spit(answer, "the running module's answer");
    EXPECT_FALSE(watch.Ready(answer));
    EXPECT_TRUE(watch.Ready(answer));

    // An answer put in place after the start but written before the request
    // is not this request's either.
    fs::remove(answer);
    watch.Start(done, request, answer);
    Spit(answer, "an old answer moved in");
    fs::last_write_time(answer, fs::last_write_time(request) - std::chrono::seconds(5));
    EXPECT_FALSE(watch.Ready(answer));
    EXPECT_FALSE(watch.Ready(answer));
    fs::last_write_time(answer, fs::last_write_time(request));
    EXPECT_TRUE(watch.Ready(answer)) << "as new as the request";
    ::kill(running, SIGTERM);
    for (int i = 0; i < 200 && platform::IsProgramRunning(running); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
