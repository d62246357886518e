/*
 * Checks messages between program windows that find each other by a registered name. A send waits
 * for the handler's result, while a post returns without one. The receiving side works in the
 * event loop of the test's own thread, so sends come from a second thread while the test pumps the
 * loop. The last test adds a running progress tracker, which holds sends back and drops posts.
 */
#include "platform/ui/ProgramWindowLink.h"

#include "platform/ProgressTracker.h"
#include "platform/ui/Application.h"
#include "platform/ui/WaitDialog.h"
#include "platform/ui/WindowMessages.h"
#include "UiTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

using namespace platform;
using namespace platform::ui;

namespace {

class ProgramWindowLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps test runs going on at the same time apart. All tests of one
        // process get the same path, which TearDown empties for the next.
        m_folder = std::filesystem::temp_directory_path() / ("orvela-link-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Runs the event loop until done says so (a sender on another thread).
    template <class Done>
    static void RunUntil(Done done)
    {
        // Gives up after five seconds without reporting it; the checks that follow the call have
        // to notice.
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::filesystem::path m_folder;
};

} // namespace

TEST_F(ProgramWindowLinkTest, SentMessageRunsTheHandlerAndAnswers)
{
    QWidget window;
    ProgramWindowLink* link = new ProgramWindowLink(&window, "Orvela");
    ASSERT_TRUE(link->Valid());
    std::string seen;
    MessagesOf(&window).On(0xBB5, [&](WParam w, LParam l) -> LResult {
        seen = ProgramWindowLink::CurrentPayload();
        return static_cast<LResult>(w + l);
    });

    const ProgramWindowHandle handle = *FindProgramWindow("Orvela");
    // SendProgramMessage blocks its thread until the answer comes, and the answer needs this
    // thread's event loop. The handler adds the two parameters: 40 + 2 = 42.
    auto reply = std::async(std::launch::async, [&] { return SendProgramMessage(handle, 0xBB5, 40, 2, "abc"); });
    RunUntil([&] { return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    EXPECT_EQ(reply.get(), std::optional<std::int64_t>(42));
    EXPECT_EQ(seen, "abc");
    // The payload belongs to the message being handled and is gone once the handler has returned.
    EXPECT_TRUE(ProgramWindowLink::CurrentPayload().empty());

    // A send to one's own window runs at once instead of waiting for itself.
    EXPECT_EQ(SendToProgramWindow(handle, 0xBB5, 1, 1), std::optional<std::int64_t>(2));
}

TEST_F(ProgramWindowLinkTest, PostedMessageJoinsTheQueue)
{
    QWidget window;
    new ProgramWindowLink(&window, "Orvela");
    int runs = 0;
    WParam got = 0;
    MessagesOf(&window).On(kWmUser + 120, [&](WParam w, LParam) -> LResult {
        ++runs;
        got = w;
        return 0;
    });
    ASSERT_TRUE(PostProgramMessage(*FindProgramWindow("Orvela"), kWmUser + 120, 9, 0));
    RunUntil([&] { return runs > 0; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(got, 9u);
}

TEST_F(ProgramWindowLinkTest, RegistrationFollowsTheWindowTitle)
{
    QWidget window;
    window.setWindowTitle("a.fit - orvela");
    // With an empty name and true as the last argument, the window's title serves as the name.
    new ProgramWindowLink(&window, std::string(), true);
    EXPECT_TRUE(FindProgramWindow("a.fit - orvela"));
    window.setWindowTitle("b.fit - orvela");
    // The new title replaces the old registration instead of adding a second one.
    EXPECT_FALSE(FindProgramWindow("a.fit - orvela"));
    EXPECT_TRUE(FindProgramWindowContaining("b.fit"));
    // Its window is this program's own; a registration without a window
    // here (another program's) has none.
    EXPECT_EQ(LocalProgramWindow(*FindProgramWindowContaining("b.fit")), &window);
    ProgramWindowEndpoint other("c.fit - orvela");
    EXPECT_EQ(LocalProgramWindow(*FindProgramWindow("c.fit - orvela")), nullptr);
}

TEST_F(ProgramWindowLinkTest, SendWaitsForARunningTrackerAndPostIsLost)
{
    QWidget view;
    view.resize(300, 200);
    view.show();
    SetMainView(&view);
    ManualProgressClock clock;
    // Clock and face factory are shared by the process, so the old ones are kept and put back at
    // the end.
    ProgressClock* oldClock = SetProgressClock(&clock);
    ProgressFaceFactory oldFace = SetProgressFaceFactory(WaitDialogFaceFactory());

    QWidget window;
    ProgramWindowLink* link = new ProgramWindowLink(&window, "Orvela");
    int sends = 0, posts = 0;
    // The handlers return the new count, so the sender's reply also tells how many sends had run.
    MessagesOf(&window).On(1, [&](WParam, LParam) -> LResult { return ++sends; });
    MessagesOf(&window).On(2, [&](WParam, LParam) -> LResult { return ++posts; });
    const ProgramWindowHandle handle = *FindProgramWindow("Orvela");

    std::future<std::optional<std::int64_t>> reply;
    {
        // Kept in an inner block so that the tracker is destroyed, and the operation over, before
        // the replies are checked.
        auto tracker = std::make_unique<CProgressTracker>();
        // This clock moves by hand alone, so the test sets the time before each step.
        clock.SetMs(600);
        ASSERT_EQ(tracker->Step(0.1), 1);
        ASSERT_TRUE(ProgressTrackerRunning());
        reply = std::async(std::launch::async, [&] { return SendProgramMessage(handle, 1, 0, 0); });
        // True says the message was handed over, not that a handler will run: this one is dropped
        // later.
        ASSERT_TRUE(PostProgramMessage(handle, 2, 0, 0));
        // The long operation's steps pump the loop: the message arrives, the
        // send waits and the post is dropped.
        for (int i = 0; i < 50; ++i) {
            // The clock goes from 700 to 5600 ms and the progress from 0.1 to 0.59, so the
            // operation is still unfinished when the loop ends.
            link->Poll();
            clock.SetMs(700 + i * 100);
            tracker->Step(0.1 + i * 0.01);
        }
        EXPECT_EQ(sends, 0);
        // A timeout on a zero wait means that the sender is still blocked.
        EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    }
    EXPECT_FALSE(ProgressTrackerRunning());
    RunUntil([&] { return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    EXPECT_EQ(reply.get(), std::optional<std::int64_t>(1));
    EXPECT_EQ(sends, 1);
    // Empties the queue first, so that a post merely delayed would be counted here.
    DrainPostedMessages();
    EXPECT_EQ(posts, 0);

    SetProgressFaceFactory(std::move(oldFace));
    SetProgressClock(oldClock);
    SetMainView(nullptr);
}
