#include "platform/ProgressTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace platform;

namespace {

// Installs a manual clock and a scripted face for one test.
class ProgressTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { m_previousClock = SetProgressClock(&clock); }
    void TearDown() override { SetProgressClock(m_previousClock); }

    ManualProgressClock clock;
    ScriptedProgressFace face;

private:
    ProgressClock* m_previousClock = nullptr;
};

// One step of a schedule: at time ms the loop reports fraction; after it the
// window is expected shown or not, and the bar moved to pos (-1: not moved).
struct ScheduledStep {
    std::int64_t ms;
    double fraction;
    bool shown;
    int pos;
};

void RunSchedule(ManualProgressClock& clock, ScriptedProgressFace& face, CProgressTracker& tracker,
                 const std::vector<ScheduledStep>& schedule)
{
    for (const auto& s : schedule) {
        clock.SetMs(s.ms);
        const std::size_t before = face.Positions().size();
        EXPECT_EQ(tracker.Step(s.fraction), 1) << "at " << s.ms << " ms";
        EXPECT_EQ(tracker.IsShown(), s.shown) << "at " << s.ms << " ms, fraction " << s.fraction;
        if (s.pos < 0) {
            EXPECT_EQ(face.Positions().size(), before) << "bar moved at " << s.ms << " ms";
        } else {
            ASSERT_EQ(face.Positions().size(), before + 1) << "bar did not move at " << s.ms << " ms";
            EXPECT_EQ(face.Positions().back(), s.pos) << "at " << s.ms << " ms";
        }
    }
}

} // namespace

TEST_F(ProgressTrackerTest, LoopOfTwoSecondsNeverShowsTheWindowNorWaitsAtTheEnd)
{
    {
        CProgressTracker tracker;
        std::vector<ScheduledStep> schedule;
        // 2 s of work in 20 steps: at 0.6 s the estimate is 1.4 s remaining.
        for (int i = 1; i <= 19; ++i)
            schedule.push_back({i * 100, i / 20.0, false, -1});
        // The first fraction above 0.999999 sets the bar even when hidden.
        schedule.push_back({2000, 1.0, false, 100000});
        schedule.push_back({2010, 1.0, false, -1});
        RunSchedule(clock, face, tracker, schedule);
    }
    EXPECT_EQ(face.Shows(), 0);
    EXPECT_EQ(clock.Slept(), 0);
    EXPECT_EQ(face.Closes(), 1);
}

TEST_F(ProgressTrackerTest, TenPercentPerSecondShowsTheWindowAtTheFirstStepAfterHalfASecond)
{
    {
        CProgressTracker tracker;
        RunSchedule(clock, face, tracker,
                    {
                        {100, 0.01, false, -1},
                        {300, 0.03, false, -1},
                        {500, 0.05, false, -1},   // 0.5 s is not above half a second
                        {600, 0.06, true, 6000},  // 9.4 s remain; bar allowed (0.6 s since start)
                        // next threshold 0.06 + 0.05 * 0.06 / 0.6 = 0.065
                        {650, 0.064, true, -1},   // below the threshold: no estimate
                        {700, 0.07, true, -1},    // estimate, but only 0.1 s since the bar moved
                        {800, 0.08, true, 8000},
                        {850, 0.085, true, -1},   // threshold 0.08 + 0.005 = 0.085: not above
                        {860, 0.0851, true, -1},  // estimate; 0.06 s since the bar
                        {1000, 0.1, true, 10000},
                    });
    }
    EXPECT_EQ(face.Shows(), 1);
    // The end shows a full bar for 100 ms.
    EXPECT_EQ(face.Positions().back(), 100000);
    EXPECT_EQ(clock.Slept(), 100);
    EXPECT_EQ(face.Closes(), 1);
}

TEST_F(ProgressTrackerTest, BarMovesAtMostTenTimesASecond)
{
    CProgressTracker tracker;
    // A slow loop stepping every 10 ms; the fraction is chosen so that the bar
    // position equals the time in ms (to within the truncation).
    for (int ms = 10; ms <= 3000; ms += 10) {
        clock.SetMs(ms);
        tracker.Step(ms / 100000.0);
    }
    ASSERT_TRUE(tracker.IsShown());
    const auto& p = face.Positions();
    ASSERT_GE(p.size(), 10u);
    for (std::size_t i = 1; i < p.size(); ++i)
        EXPECT_GT(p[i] - p[i - 1], 99) << "bar moves " << i - 1 << " and " << i;
}

TEST_F(ProgressTrackerTest, FractionGoingBackReEstimatesAtOnceAndTheWindowStays)
{
    CProgressTracker tracker;
    RunSchedule(clock, face, tracker,
                {
                    {600, 0.5, false, -1},  // 0.6 s remaining: no window
                    {650, 0.5, false, -1},
                });
    // A second pass restarts at 0: estimate at once, with an unknown end.
    clock.SetMs(700);
    tracker.Step(0.0);
    EXPECT_TRUE(tracker.IsShown());
    // Back to near the end: the window, once shown, stays.
    clock.SetMs(5000);
    tracker.Step(0.999);
    EXPECT_TRUE(tracker.IsShown());
}

TEST_F(ProgressTrackerTest, FractionsAboveOneCountAsOneAndSetTheBarOnce)
{
    CProgressTracker tracker;
    clock.SetMs(100);
    tracker.Step(7.5);
    tracker.Step(1.0000001);
    ASSERT_EQ(face.Positions().size(), 1u);
    EXPECT_EQ(face.Positions()[0], 100000);
}

TEST_F(ProgressTrackerTest, OddFractionsNeverGiveAnOddBar)
{
    CProgressTracker tracker;
    clock.SetMs(700);
    tracker.Step(-0.25);  // went back: estimate; negative remaining, no window
    EXPECT_FALSE(tracker.IsShown());
    tracker.Step(std::numeric_limits<double>::quiet_NaN());
    clock.SetMs(900);
    tracker.Step(0.0);    // unknown end: the window appears, bar at 0
    EXPECT_TRUE(tracker.IsShown());
    for (int p : face.Positions()) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100000);
    }
}

TEST_F(ProgressTrackerTest, ScriptedAbortStopsAtTheChosenStepOverAllTrackers)
{
    face.AbortAtStep(5);
    std::vector<int> results;
    {
        CProgressTracker first;
        for (int i = 0; i < 3; ++i)
            results.push_back(first.Step(i / 3.0));
    }
    {
        CProgressTracker second;
        for (int i = 0; i < 3; ++i)
            results.push_back(second.Step(i / 3.0));
    }
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(face.Trackers(), 2);
    EXPECT_EQ(face.Closes(), 2);
}

TEST(ProgressTrackerWithoutFace, NeverStopsAndShowsNothing)
{
    ManualProgressClock clock;
    ProgressClock* previous = SetProgressClock(&clock);
    {
        CProgressTracker tracker;
        for (int ms = 0; ms <= 20000; ms += 100) {
            clock.SetMs(ms);
            EXPECT_EQ(tracker.Step(ms / 40000.0), 1);
        }
        // Without a face the tracker still keeps its own state.
        EXPECT_TRUE(tracker.IsShown());
    }
    SetProgressClock(previous);
}
