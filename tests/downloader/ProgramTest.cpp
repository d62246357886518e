// The rubifex program itself, in batch mode and with its window (offscreen),
// on temporary folders against a fake catalogue service on 127.0.0.1.
#include "DownloaderTestSupport.h"
#include "FakeCatalogService.h"
#include "ProgramRunner.h"

#include "downloader/RubifexDlg.h"
#include "platform/ProgramWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace downloader;
using namespace downloader_test;
using testing_support::RunningProgram;

namespace {


// The tests start the real program as a child process and judge it from outside: by its exit code,
// its output streams, its registered window and the files it leaves in the data folder.
class ProgramTest : public ProgramEnvironment {
protected:
    // Waits (bounded) for the window "Stars downloader" to be registered.
    static std::optional<platform::ProgramWindowHandle> WaitForWindow(int ms = 20000)
    {
        // Polls every 20 ms and gives nullopt at the deadline. The search goes by title alone, so
        // tests that start several programs wait for one to end before they start the next.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (auto w = platform::FindProgramWindow(kDownloaderTitle))
                return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // GoogleTest builds a new fixture for each test, so this folder is not shared between tests,
    // but the cases looped over inside one test do share it.
    TempFolder m_data;
};

} // namespace

// Covers three lists: a missing file, an empty one, and one whose only line asks for something the
// program does not serve. The last two must give the same message, and no output file may appear
// in any case.
TEST_F(ProgramTest, BatchFailsOnListsWithoutAServedLine)
{
    struct Case {
        // nullopt means that no file is written, while an empty string still counts as a value and
        // writes a file of zero bytes.
        std::optional<std::string> list;
        const char* message;
    } cases[] = {
        {std::nullopt, "strsfi.txt"},
        {std::string(), "Ни одна строка запроса"},
        {RequestLine(1, 720, 2700), "Ни одна строка запроса"},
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

// Each case starts the program, waits until its request has reached the service, then cancels it
// by message or signal and measures how long it takes to end. Batch mode is expected to register
// the window too, since it must take the same stop message.
TEST_F(ProgramTest, StopMessageAndSignalsCancelAtOnce)
{
    // A service that takes the request and never answers.
    FakeCatalogService silent([](const RecordedRequest&, int) { return FakeReply{{{"", 20000}}}; }, 10, 60000);
    // The reply above is one empty piece after 20 s, well beyond the 5 s limit below, so a quick
    // end cannot come from an answer. When a cancelled program drops its connection, Pause notices
    // it and Serve is free for the next case.
    ASSERT_TRUE(silent.Valid());
    ::setenv("RUBIFEX_SERVICE", silent.Url().c_str(), 1);
    m_data.Write("strsfi.txt", RequestLine(6, 40, 600));
    struct Case {
        bool batch;
        // Nonzero values go to kill; 0 selects PostProgramMessage, which needs the window handle
        // found below.
        int signal; // 0: the stop message
    } cases[] = {{true, 0}, {true, SIGTERM}, {true, SIGINT}, {false, 0}, {false, SIGTERM}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {m_data.Folder()};
        if (c.batch)
            args.insert(args.begin(), "--batch");
        // The service keeps its requests over all the cases, so the wait below looks for growth
        // beyond this count and not for a first request.
        const std::size_t before = silent.Requests().size();
        RunningProgram program(args, m_runtime.Folder());
        ASSERT_TRUE(program.Started());
        const auto window = WaitForWindow();
        ASSERT_TRUE(window) << program.Err();
        // Wait until the request is under way.
        for (int i = 0; i < 500 && silent.Requests().size() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The loop above gives up after 500 steps of 20 ms, about 10 s. Without this check a case
        // could cancel a program that had not yet sent its request.
        ASSERT_GT(silent.Requests().size(), before);
        const auto sentAt = std::chrono::steady_clock::now();
        if (c.signal)
            ::kill(program.Pid(), c.signal);
        else
            EXPECT_TRUE(platform::PostProgramMessage(*window, WM_STOP_DOWNLOAD, 0, 0));
        // Cancelling has its own exit code, the same for the message and for both signals, with
        // and without the window.
        EXPECT_EQ(program.Wait(10000), kExitCancelled) << "batch " << c.batch << " signal " << c.signal << "\n"
                                                       << program.Err();
        EXPECT_LT(std::chrono::steady_clock::now() - sentAt, std::chrono::seconds(5));
        EXPECT_FALSE(m_data.Exists("vyb3.bin"));
        EXPECT_FALSE(m_data.Exists("br.html"));
    }
}

// SIGTERM ends the window wherever it stands: under the failure box at its
// start or after an answer, and while stars of an answer are arriving. The
// extract a run before left stays as it was, and nothing half-written stays
// beside it.
TEST_F(ProgramTest, SigtermEndsTheWindowAlsoUnderItsBox)
{
    // These strings are captured by reference and read on the server thread, so they are declared
    // before the service and destroyed after it.
    const std::string names = "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE\n";
    const std::string star = "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n";
    const std::string errorPage = "<html><body>Service unavailable</body></html>";
    FakeCatalogService service(
        [&](const RecordedRequest& r, int) {
            // The body of the request decides the answer: one that mentions gaia2 gets the error
            // page, any other the unfinished stream of stars.
            if (r.body.find("gaia2") != std::string::npos)
                return FakeReply::WithLength(errorPage, 503);
            // Stars, then a pause longer than the test.
            return FakeReply{{{FakeReply::StatusLine(200) + "Content-Length: 100000\r\n\r\n" + names + star + star, 0},
                              {star, 30000}}};
        },
        10, 60000);
    ASSERT_TRUE(service.Valid());
    ::setenv("RUBIFEX_SERVICE", service.Url().c_str(), 1);
    // A failure text means waiting for it on the error stream; null means waiting for a request at
    // the service. The exit code follows the same split: a failure already told stays kExitFailed
    // although SIGTERM ends the program, and a running download gives kExitCancelled.
    const struct {
        const char* where;
        std::optional<std::string> list;
        const char* failure; // told on the error stream before the box; null: no box
        int exitCode;
    } rows[] = {
        {"the box of a request list that does not read", std::nullopt, "strsfi.txt", kExitFailed},
        {"the box of an error page", RequestLine(9, 40, 600), "503", kExitFailed},
        {"the window, stars arriving", RequestLine(6, 40, 600), nullptr, kExitCancelled},
    };
    // 160 bytes is also the size the batch test below expects for an extract of one star, so a
    // size check alone could miss a replacement; the whole content is compared.
    const std::string earlier(160, '\x5a');
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        // A new folder for each row, so that a file left behind belongs to that row and a list
        // from an earlier row is not read.
        TempFolder data;
        if (row.list)
            data.Write("strsfi.txt", *row.list);
        data.Write("vyb3.bin", earlier);
        const std::size_t before = service.Requests().size();
        RunningProgram program({data.Folder()}, m_runtime.Folder());
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitForWindow()) << program.Err();
        // One deadline of 20 s serves whichever of the two waits applies; the assertion after each
        // loop tells success from running out of time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        if (row.failure) {
            while (program.Err().find(row.failure) == std::string::npos && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_NE(program.Err().find(row.failure), std::string::npos) << program.Err();
        } else {
            while (service.Requests().size() == before && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_GT(service.Requests().size(), before);
        }
        // The box (or the stars) have had their time to come up.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto sentAt = std::chrono::steady_clock::now();
        ::kill(program.Pid(), SIGTERM);
        EXPECT_EQ(program.Wait(10000), row.exitCode) << program.Err();
        EXPECT_LT(std::chrono::steady_clock::now() - sentAt, std::chrono::seconds(5));
        // Comparing inside EXPECT_TRUE keeps the 160 raw bytes out of the failure message, which
        // EXPECT_EQ would print.
        EXPECT_TRUE(data.Read("vyb3.bin") == earlier) << "the earlier extract changed";
        // br.html is allowed but not required; any other name, such as that of a temporary file,
        // is reported.
        for (const std::string& name : data.Files())
            EXPECT_TRUE(name == "strsfi.txt" || name == "vyb3.bin" || name == "br.html") << name << " left behind";
    }
    EXPECT_FALSE(platform::FindProgramWindow(kDownloaderTitle));
}

// Changes the environment of the test process itself, as these programs are started without an
// environment of their own. The checks up to the restoring loop are EXPECTs, which do not leave
// the test early; an ASSERT failing there would skip the restoring.
TEST_F(ProgramTest, HelpAndBatchRunWithoutADisplay)
{
    const std::string answer = "_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE\n"
                               "0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n";
    FakeCatalogService service([&](const RecordedRequest&, int) { return FakeReply::WithLength(answer); }, 2, 60000);
    ASSERT_TRUE(service.Valid());
    ::setenv("RUBIFEX_SERVICE", service.Url().c_str(), 1);
    m_data.Write("strsfi.txt", RequestLine(6, 720, 2700));
    // No display of any kind, and no platform plug-in chosen.
    std::vector<std::pair<std::string, std::string>> saved;
    // Only variables that were set are saved, so one that was absent stays absent afterwards.
    // QT_QPA_PLATFORM is the exception: it ends as offscreen whatever it was before.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(name))
            saved.emplace_back(name, value);
        ::unsetenv(name);
    }
    RunningProgram help({"--help"}, m_runtime.Folder());
    EXPECT_EQ(help.Wait(), kExitServed) << help.Err();
    EXPECT_NE(help.Out().find("rubifex [--batch] [папка]"), std::string::npos) << help.Out();
    EXPECT_NE(help.Out().find("папка обмена"), std::string::npos) << help.Out();

    RunningProgram batch({"--batch", m_data.Folder()}, m_runtime.Folder());
    EXPECT_EQ(batch.Wait(), kExitServed) << batch.Err();
    // The answer holds the line of names and one star, which must come to 160 bytes here and to
    // the count 1 in the message below.
    EXPECT_EQ(m_data.Read("vyb3.bin").size(), 160u);
    // The file name follows Folder() directly, since that path already ends with its separator.
    EXPECT_NE(batch.Out().find("Записано звёзд: 1 в " + m_data.Folder() + "vyb3.bin"), std::string::npos)
        << batch.Out();
    for (const auto& [name, value] : saved)
        ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Without --batch the program needs a display, so it must fail with its own message, point to
// --batch and write no extract. No service is set up here, as the program should end before it
// asks for anything.
TEST_F(ProgramTest, WindowWithoutADisplayEndsInTheProgramsWords)
{
    m_data.Write("strsfi.txt", RequestLine(6, 720, 2700));
    // No display of any kind: none named, or only platforms that need one.
    for (const char* platform : {"", "xcb", "wayland;xcb:nomousegrab"}) {
        // Built afresh for each case and handed to the child alone, so nothing has to be restored
        // in the test process.
        std::vector<std::string> environment =
            testing_support::EnvironmentWithout({"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
        // The empty case leaves QT_QPA_PLATFORM out altogether, which is not the same as setting
        // it to an empty value. The last case is a list of platforms to try in turn, one of them
        // with an option after the colon.
        if (*platform)
            environment.push_back(std::string("QT_QPA_PLATFORM=") + platform);
        RunningProgram program(testing_support::RubifexPath(), {m_data.Folder()}, m_runtime.Folder(), environment);
        ASSERT_TRUE(program.Started());
        EXPECT_EQ(program.Wait(), kExitFailed) << platform << "\n" << program.Err();
        EXPECT_NE(program.Err().find("rubifex: Нет дисплея"), std::string::npos) << program.Err();
        EXPECT_NE(program.Err().find("--batch"), std::string::npos) << program.Err();
        EXPECT_FALSE(m_data.Exists("vyb3.bin"));
    }
}

// A display that is named but does not open ends the window in the
// program's own words, naming the display and the way without one.
TEST_F(ProgramTest, WindowOnADisplayThatDoesNotOpenEndsInTheProgramsWords)
{
    m_data.Write("strsfi.txt", RequestLine(6, 720, 2700));
    // Each entry pairs an environment with the display name it uses; that name must turn up in the
    // message below.
    for (const auto& start : testing_support::DisplaysThatDoNotOpen(m_runtime.Folder())) {
        SCOPED_TRACE(start.named);
        RunningProgram program(testing_support::RubifexPath(), {m_data.Folder()}, m_runtime.Folder(),
                               start.environment);
        ASSERT_TRUE(program.Started());
        EXPECT_EQ(program.Wait(), kExitFailed) << program.Err();
        const std::string err = program.Err();
        // Position 0 means that the error stream begins with the program's message, so a line from
        // the windowing library before it would fail the test.
        EXPECT_EQ(err.find("rubifex: Не удаётся открыть дисплей"), 0u) << err;
        EXPECT_NE(err.find(start.named), std::string::npos) << err;
        EXPECT_NE(err.find("--batch"), std::string::npos) << err;
        // Together with the check for position 0, exactly one line end shows that nothing follows
        // the message on further lines either.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "only the program's line:\n" << err;
        EXPECT_FALSE(m_data.Exists("vyb3.bin"));
    }
}
