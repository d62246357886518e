/*
 * Checks window timers, first under manual control and then in the real event loop. In manual mode
 * StepTimers gives each active timer one tick whatever its period, and FireTimer ticks a single
 * one, so the results don't depend on the clock. Ticks reach the handler set for the window that
 * owns the timer, and a timer is known by its window and id together. The last test runs in real
 * time and bounds the number of ticks.
 */
#include "platform/ui/Timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

using namespace platform::ui;

namespace {

// The mode is a program-wide switch; it is turned off again so that the real timer test gets its
// ticks from the event loop.
class ManualTimersTest : public ::testing::Test {
protected:
    void SetUp() override { SetManualTimers(true); }
    void TearDown() override { SetManualTimers(false); }
};

} // namespace

TEST_F(ManualTimersTest, TicksArriveAtTheWindowsHandlerWithTheirIds)
{
    QObject view, dialog;
    std::vector<std::pair<char, unsigned>> ticks;
    SetTimerHandler(&view, [&](unsigned id) { ticks.emplace_back('v', id); });
    SetTimerHandler(&dialog, [&](unsigned id) { ticks.emplace_back('d', id); });
    SetTimer(&view, 1001, 5);
    SetTimer(&dialog, 1004, 3000);
    SetTimer(&view, 1002, 1000);

    EXPECT_EQ(StepTimers(), 3);
    // The order is that in which the timers were set, not that of their periods of 5, 3000 and
    // 1000 ms.
    EXPECT_EQ(ticks, (std::vector<std::pair<char, unsigned>>{{'v', 1001}, {'d', 1004}, {'v', 1002}}));
    EXPECT_TRUE(FireTimer(&dialog, 1004));
    EXPECT_FALSE(FireTimer(&dialog, 1001)) << "a timer of another window";
    EXPECT_EQ(ticks.back(), std::make_pair('d', 1004u));
}

TEST_F(ManualTimersTest, SettingAnIdAgainReplacesItAndShortPeriodsRunAtTenMs)
{
    QObject view;
    int ticks = 0;
    SetTimerHandler(&view, [&](unsigned) { ++ticks; });
    SetTimer(&view, 1003, 5000);
    SetTimer(&view, 1003, 250);
    EXPECT_EQ(TimerPeriod(&view, 1003), 250);
    SetTimer(&view, 1001, 5);
    EXPECT_EQ(TimerPeriod(&view, 1001), kMinimumTimerPeriodMs);
    EXPECT_EQ(StepTimers(), 2) << "the replaced timer must tick once, not twice";

    EXPECT_TRUE(KillTimer(&view, 1003));
    EXPECT_FALSE(KillTimer(&view, 1003));
    EXPECT_FALSE(IsTimerActive(&view, 1003));
    EXPECT_EQ(TimerPeriod(&view, 1003), 0);
    EXPECT_FALSE(FireTimer(&view, 1003));
    EXPECT_EQ(StepTimers(), 1);
    // Two ticks from the first step and one from the second; firing the killed timer added none.
    EXPECT_EQ(ticks, 3);
}

TEST_F(ManualTimersTest, AHandlerThatKillsOrDestroysDuringAStepIsSafe)
{
    // On the heap because the handler of view deletes it in the middle of the step.
    auto* other = new QObject;
    QObject view;
    std::vector<unsigned> ticks;
    SetTimerHandler(&view, [&](unsigned id) {
        ticks.push_back(id);
        if (id == 1001) {
            KillTimer(&view, 1002);  // killed before its turn in this round
            delete other;            // a window with a timer goes away
        }
    });
    SetTimerHandler(other, [&](unsigned id) { ticks.push_back(id); });
    SetTimer(&view, 1001, 100);
    SetTimer(&view, 1002, 100);
    SetTimer(other, 7, 100);
    // Three timers were set, but the killed one and the one of the deleted window neither run nor
    // count.
    EXPECT_EQ(StepTimers(), 1);
    EXPECT_EQ(ticks, std::vector<unsigned>{1001});
}

TEST(RealTimers, TicksDoNotPileUpBehindASlowHandler)
{
    QObject view;
    int ticks = 0;
    SetTimerHandler(&view, [&](unsigned) {
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    });
    SetTimer(&view, 1001, 5);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    KillTimer(&view, 1001);
    // Every tick takes 60 ms: at most one tick per 60 ms can have run, none
    // queued behind the others.
    EXPECT_GE(ticks, 2);
    // Ticks of 60 ms can start at most seven times within 400 ms, so 8 leaves one to spare.
    EXPECT_LE(ticks, 8);
    const int before = ticks;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(ticks, before) << "a tick arrived after the timer was killed";
}
