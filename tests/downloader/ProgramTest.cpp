// The rubifex program itself, in batch mode and with its window (offscreen),
// on temporary folders against a fake catalogue service on 127.0.0.1.
#include "DownloaderTestSupport.h"
#include "FakeCatalogService.h"
#include "ProgramRunner.h"

#include "downloader/RubifexDlg.h"
#include "platform/ProgramWindows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace downloader;
using namespace downloader_test;

namespace {


class ProgramTest : public ProgramEnvironment {
protected:
    // Waits (bounded) for the window "Stars downloader" to be registered.
    static std::optional<platform::ProgramWindowHandle> WaitForWindow(int ms = 20000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (auto w = platform::FindProgramWindow(kDownloaderTitle))
                return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    TempFolder m_data;
};

} // namespace

TEST_F(ProgramTest, BatchFailsOnListsWithoutAServedLine)
{
    struct Case {
        std::optional<std::string> list;
        const char* message;
    } cases[] = {
        {std::nullopt, "strsfi.txt"},
        {std::string(), "No request line"},
        {RequestLine(1, 720, 2700), "No request line"},
    };
    for (const Case& c : cases) {
        TempFolder data;
        if (c.list)
            data.Write("strsfi.txt", *c.list);
        // The folder without its separator: the program adds it.
        std::string folder = data.Folder();
        folder.pop_back();
        RunningProgram program({"--batch", folder}, m_runtime.Folder());
        ASSERT_TRUE(program.Started());
        EXPECT_EQ(program.Wait(), kExitFailed) << program.Err();
        EXPECT_NE(program.Err().find(c.message), std::string::npos) << program.Err();
        EXPECT_FALSE(data.Exists("vyb3.bin"));
        EXPECT_FALSE(data.Exists("br.html"));
    }
    EXPECT_FALSE(platform::FindProgramWindow(kDownloaderTitle)); // the window went with the program
}

TEST_F(ProgramTest, StopMessageAndSignalsCancelAtOnce)
{
    // A service that takes the request and never answers.
    FakeCatalogService silent([](const RecordedRequest&, int) { return FakeReply{{{"", 20000}}}; }, 10, 60000);
    ASSERT_TRUE(silent.Valid());
    ::setenv("RUBIFEX_SERVICE", silent.Url().c_str(), 1);
    m_data.Write("strsfi.txt", RequestLine(6, 40, 600));
    struct Case {
        bool batch;
        int signal; // 0: the stop message
    } cases[] = {{true, 0}, {true, SIGTERM}, {true, SIGINT}, {false, 0}, {false, SIGTERM}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {m_data.Folder()};
        if (c.batch)
            args.insert(args.begin(), "--batch");
        const std::size_t before = silent.Requests().size();
        RunningProgram program(args, m_runtime.Folder());
        ASSERT_TRUE(program.Started());
        const auto window = WaitForWindow();
        ASSERT_TRUE(window) << program.Err();
        // Wait until the request is under way.
        for (int i = 0; i < 500 && silent.Requests().size() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(silent.Requests().size(), before);
        const auto sentAt = std::chrono::steady_clock::now();
        if (c.signal)
            ::kill(program.Pid(), c.signal);
        else
            EXPECT_TRUE(platform::PostProgramMessage(*window, WM_STOP_DOWNLOAD, 0, 0));
        EXPECT_EQ(program.Wait(10000), kExitCancelled) << "batch " << c.batch << " signal " << c.signal << "\n"
                                                       << program.Err();
        EXPECT_LT(std::chrono::steady_clock::now() - sentAt, std::chrono::seconds(5));
        EXPECT_FALSE(m_data.Exists("vyb3.bin"));
        EXPECT_FALSE(m_data.Exists("br.html"));
    }
}
