// Another program drives the view through the hidden window "Orvela": the
// requester here is a thread that speaks only the Qt-free registry API, as a
// separate program would.
#include "tests/app/ViewToolsFixture.h"

#include "app/MessageRelayDialog.h"
#include "platform/FileError.h"
#include "platform/ProgramWindows.h"
#include "platform/ProgressTracker.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgramWindowLink.h"
#include "platform/ui/WaitDialog.h"
#include "platform/ui/WindowMessages.h"
#include "platform/ui/WindowPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <optional>
#include <thread>

namespace {

class RemoteControlTest : public ViewToolsTest {
public:
    template <class Done>
    static void RunUntil(Done done, int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Runs the event loop for a while, delivering whatever arrives.
    static void Settle() { RunUntil([] { return false; }, 150); }

    static platform::ProgramWindowHandle Relay()
    {
        const auto relay = platform::FindProgramWindow("Orvela");
        EXPECT_TRUE(relay.has_value());
        return relay.value_or(platform::ProgramWindowHandle{});
    }
    // A request from the other program: posted, and delivered here. Waits
    // until both the relay and the view have run their handlers (however
    // long a loaded machine takes to pass it on), then a little more.
    void PostMeasure(std::int64_t x, std::int64_t y)
    {
        const platform::ProgramWindowHandle relay = Relay();
        const int handled = platform::ui::detail::PostedHandledCount();
        std::thread([&] { EXPECT_TRUE(platform::PostProgramMessage(relay, WM_REMOTE_MEASURE, x, y)); }).join();
        RunUntil([&] { return platform::ui::detail::PostedHandledCount() >= handled + 2; }, 10000);
        Settle();
    }
    // A sent request: the requester's call returns once the view has run it.
    std::optional<std::int64_t> Send(unsigned message, std::int64_t x = 0, std::int64_t y = 0)
    {
        const platform::ProgramWindowHandle relay = Relay();
        auto reply = std::async(std::launch::async, [=] { return platform::SendProgramMessage(relay, message, x, y); });
        RunUntil([&] { return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
        platform::ui::DrainPostedMessages();
        return reply.get();
    }
    // The completions that reached the requester's window so far.
    static int Completions(platform::ProgramWindowEndpoint& answers)
    {
        int n = 0;
        platform::IncomingWindowMessage m;
        while (answers.Accept(m)) {
            EXPECT_EQ(m.Record().message, WM_REMOTE_IDENTIFY);
            EXPECT_FALSE(m.Record().sent);
            ++n;
        }
        return n;
    }
};

} // namespace

TEST_F(RemoteControlTest, PostedMeasureCentresAtZoomTenAndLeavesOneMark)
{
    LoadFrame(2000, 1500);
    view->m_properties.m_nAperture = 7;
    Frame().AddMeasuredObject(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    // The main window, found by the part of its title.
    QWidget main;
    main.setWindowTitle("field.fit - orvela");
    new platform::ui::ProgramWindowLink(&main, std::string(), true);
    main.show();
    ASSERT_EQ(view->FindMainWindow(), &main);

    PostMeasure(5, 5);
    EXPECT_DOUBLE_EQ(view->m_dZoomX, 10.0);
    EXPECT_DOUBLE_EQ(view->m_dZoomY, 10.0);
    EXPECT_EQ(view->TotalSize(), QSize(20000, 15000));
    EXPECT_EQ(view->GetScrollPosition(), QPoint(0, 0));
    EXPECT_EQ(MarkList(), (std::vector<std::pair<double, double>>{{5, 5}}));
    EXPECT_EQ(Frame().m_MarkedObjects.radius[0], 7);
    EXPECT_EQ(Frame().m_nMeasuredObjects, 0); // the frame's lists were cleared first
    EXPECT_FALSE(main.isMinimized());
    EXPECT_TRUE(main.isVisible());

    // The last pixel scrolls to the end of both ranges; the first mark goes.
    PostMeasure(1999, 1499);
    EXPECT_EQ(view->GetScrollPosition(),
              QPoint(view->horizontalScrollBar()->maximum(), view->verticalScrollBar()->maximum()));
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(MarkList(), (std::vector<std::pair<double, double>>{{1999, 1499}}));

    // A pixel off the frame is ignored: nothing scrolls, nothing is cleared.
    const QPoint before = view->GetScrollPosition();
    for (const auto& [x, y] : {std::pair<std::int64_t, std::int64_t>{2000, 5}, {5, 1500}, {-1, 5}, {5, -3}}) {
        PostMeasure(x, y);
        EXPECT_EQ(MarkList(), (std::vector<std::pair<double, double>>{{1999, 1499}})) << x << "," << y;
        EXPECT_EQ(view->GetScrollPosition(), before);
    }
}

TEST_F(RemoteControlTest, SentMeasureAndMeasureWithoutImageDoNothing)
{
    PostMeasure(5, 5); // no image loaded
    EXPECT_DOUBLE_EQ(view->m_dZoomX, 1.0);
    EXPECT_EQ(Frame().m_nMarkedObjects, 0);

    LoadFrame(200, 100);
    EXPECT_EQ(Send(WM_REMOTE_MEASURE, 5, 5), std::optional<std::int64_t>(0));
    Settle();
    EXPECT_DOUBLE_EQ(view->m_dZoomX, 1.0);
    EXPECT_EQ(Frame().m_nMarkedObjects, 0);
}

TEST_F(RemoteControlTest, IdentificationRunsInsideTheSendAndAnswersByTitle)
{
    LoadFrame(64, 64);
    // The requester's own window for the answer, registered by its program.
    platform::ProgramWindowEndpoint answers("Requester answers");
    ASSERT_TRUE(answers.Valid());
    auto answered = [&] { return Completions(answers); };

    std::atomic<bool> finished{false};
    int runs = 0;
    std::uint8_t flagInside = 0;
    std::string answerTitle;
    view->SetIdentification([&] {
        ++runs;
        flagInside = view->m_bRemoteRequest;
        view->m_strAnswerWindow = answerTitle; // read from the request file
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });

    struct Case {
        const char* what;
        std::string title;
        bool posted;
        int answers;
    };
    const Case cases[] = {
        {"sent, answer window exists", "Requester answers", false, 1},
        {"posted, answer window exists", "Requester answers", true, 1},
        {"no such window", "Requester gone", false, 0},
        {"a part of the title is not enough", "Requester", false, 0},
        {"empty title", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answerTitle = c.title;
        finished = false;
        const int before = runs;
        if (c.posted) {
            const platform::ProgramWindowHandle relay = Relay();
            std::thread([&] { platform::PostProgramMessage(relay, WM_REMOTE_IDENTIFY, 0, 0); }).join();
            RunUntil([&] { return runs > before; });
        } else {
            // The sender waits for the whole identification.
            const platform::ProgramWindowHandle relay = Relay();
            auto reply = std::async(std::launch::async, [&] {
                const auto result = platform::SendProgramMessage(relay, WM_REMOTE_IDENTIFY, 0, 0);
                return std::make_pair(result, finished.load());
            });
            RunUntil([&] { return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
            const auto [result, finishedBeforeReply] = reply.get();
            EXPECT_EQ(result, std::optional<std::int64_t>(0));
            EXPECT_TRUE(finishedBeforeReply);
        }
        EXPECT_EQ(runs, before + 1);
        EXPECT_EQ(flagInside, 1);
        EXPECT_EQ(view->m_bRemoteRequest, 0);
        EXPECT_EQ(answered(), c.answers);
    }
}

// A request that comes while a step holds the busy flag (inside a box of
// its own) would load its image into the frame the step measures: it waits
// for the hold's end, then runs once from the queue, holding the flag
// itself, and completes. The minor-planet export's wait is no step.
TEST_F(RemoteControlTest, RequestDuringAStepWaitsForItsEnd)
{
    LoadFrame(64, 64);
    platform::ProgramWindowEndpoint answers("Requester answers");
    ASSERT_TRUE(answers.Valid());
    using Holder = CorvelaView::TimerHolder;
    int runs = 0;
    Holder heldBy = Holder::None;
    view->SetIdentification([&] {
        ++runs;
        heldBy = view->m_bTimerBusy ? view->m_timerHolder : Holder::None;
        view->m_strAnswerWindow = "Requester answers";
    });
    struct Case {
        const char* what;
        Holder holder;
        bool kept;
    };
    const Case cases[] = {
        {"automatic-processing step", Holder::AutoProcessStep, true},
        {"job step", Holder::JobStep, true},
        {"minor-planet export's wait", Holder::MinorPlanetExport, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runs = 0;
        ASSERT_TRUE(view->TakeTimerHold(c.holder));
        EXPECT_EQ(Send(WM_REMOTE_IDENTIFY), std::optional<std::int64_t>(0));
        EXPECT_EQ(runs, c.kept ? 0 : 1);
        EXPECT_EQ(Completions(answers), c.kept ? 0 : 1);
        view->ReleaseTimerHold(c.holder);
        platform::ui::DrainPostedMessages();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(Completions(answers), c.kept ? 1 : 0);
        EXPECT_EQ(heldBy, c.kept ? Holder::RemoteIdentify : c.holder);
        EXPECT_EQ(view->m_bTimerBusy, 0);
    }
}

// A remote identification that throws (a settings save or an image that
// fails) leaves neither the remote mode nor its hold: the user's next
// identification does not read the request file, and the next request runs.
TEST_F(RemoteControlTest, AnIdentificationThatThrowsLeavesNoRemoteMode)
{
    LoadFrame(64, 64);
    struct Case {
        const char* what;
        std::function<void()> fail;
    } const cases[] = {
        {"file error", [] { throw platform::FileError("/data/orvela.ini", "No space left on device"); }},
        {"out of memory", [] { throw std::bad_alloc(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> remoteMode; // as each identification saw it
        bool failing = true;
        view->SetIdentification([&] {
            remoteMode.push_back(view->m_bRemoteRequest);
            if (failing)
                c.fail();
        });
        EXPECT_ANY_THROW(view->OnRemoteIdentify());
        EXPECT_EQ(view->m_bTimerBusy, 0);
        failing = false;
        view->OnIdentify();
        view->OnRemoteIdentify();
        EXPECT_EQ(remoteMode, (std::vector<std::uint8_t>{1, 0, 1}));
        EXPECT_EQ(view->m_bRemoteRequest, 0);
    }
}

TEST_F(RemoteControlTest, WaitWindowDropsPostedRequestsAndDelaysSentOnes)
{
    LoadFrame(300, 200);
    platform::ui::SetMainView(view.get());
    platform::ManualProgressClock clock;
    platform::ProgressClock* oldClock = platform::SetProgressClock(&clock);
    platform::ProgressFaceFactory oldFace = platform::SetProgressFaceFactory(platform::ui::WaitDialogFaceFactory());
    int runs = 0;
    view->SetIdentification([&] { ++runs; });
    platform::ui::ProgramWindowLink* link = view->m_pRelayDialog->Link();
    const platform::ProgramWindowHandle relay = Relay();

    std::future<std::optional<std::int64_t>> reply;
    {
        auto tracker = std::make_unique<platform::CProgressTracker>();
        clock.SetMs(600);
        ASSERT_EQ(tracker->Step(0.1), 1);
        ASSERT_TRUE(platform::ui::ProgressTrackerRunning());
        ASSERT_TRUE(platform::PostProgramMessage(relay, WM_REMOTE_MEASURE, 10, 10));
        reply = std::async(std::launch::async,
                           [relay] { return platform::SendProgramMessage(relay, WM_REMOTE_IDENTIFY, 0, 0); });
        for (int i = 0; i < 50; ++i) {
            link->Poll();
            clock.SetMs(700 + i * 100);
            tracker->Step(0.1 + i * 0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    }
    RunUntil([&] { return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    EXPECT_EQ(reply.get(), std::optional<std::int64_t>(0));
    EXPECT_EQ(runs, 1);
    Settle();
    platform::ui::DrainPostedMessages();
    EXPECT_EQ(Frame().m_nMarkedObjects, 0);
    EXPECT_DOUBLE_EQ(view->m_dZoomX, 1.0);

    platform::SetProgressFaceFactory(std::move(oldFace));
    platform::SetProgressClock(oldClock);
    platform::ui::SetMainView(nullptr);
}
