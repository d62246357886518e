#pragma once
// Progress of long operations. Every long loop of the program creates a
// CProgressTracker on its stack and reports the fraction done at each step;
// the tracker estimates the remaining time and, only when more than 3 s
// remain, shows a wait window with a bar and an "Abort" button. Engines stay
// Qt-free: the window is a ProgressFace that the application installs (the
// Qt wait dialog of platform/ui); without a face (tests, batches) nothing is
// shown and nothing stops the operation. The clock is injectable so that the
// timing rules are tested with a fake clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// The program's return code for an operation the user stopped with Abort.
inline constexpr int kStoppedByUser = 21;

// Millisecond time source of the trackers.
class ProgressClock {
public:
    virtual ~ProgressClock() = default;
    // Milliseconds since an arbitrary, fixed origin; never goes back.
    virtual std::int64_t NowMs() = 0;
    // Waits ms milliseconds (the pause that shows a full bar at the end).
    virtual void SleepMs(int ms) = 0;
};

// The clock in force: the system's monotonic clock unless a test installed
// another.
ProgressClock& CurrentProgressClock();
// Installs clock (nullptr restores the system clock); returns the previous
// one. The caller keeps ownership.
ProgressClock* SetProgressClock(ProgressClock* clock);

// A clock that moves only when told: for tests. SleepMs advances it and adds
// to Slept().
class ManualProgressClock final : public ProgressClock {
public:
    std::int64_t NowMs() override { return m_now; }
    void SleepMs(int ms) override
    {
        m_now += ms;
        m_slept += ms;
    }
    void SetMs(std::int64_t now) { m_now = now; }
    void AdvanceMs(std::int64_t ms) { m_now += ms; }
    // Total milliseconds waited through SleepMs.
    std::int64_t Slept() const { return m_slept; }

private:
    std::int64_t m_now = 0;
    std::int64_t m_slept = 0;
};

// The wait window of one tracker, as the tracker drives it. A face is made,
// hidden, when the tracker is created and is closed when it ends.
class ProgressFace {
public:
    virtual ~ProgressFace() = default;
    // Shows the window centred on the main view (at most once per tracker).
    virtual void ShowCentred() = 0;
    // Moves the bar to position, 0 to 100000, and draws it at once.
    virtual void SetPos(int position) = 0;
    // Called at every step; shown tells whether ShowCentred has been called.
    // Looks at what the user did since the last step and returns true when a
    // press of the left button inside "Abort" has been followed by a release.
    virtual bool PollAbort(bool shown) = 0;
    // Removes the window; the tracker calls it once, at its end.
    virtual void Close() = 0;
};

// Makes the face of a new tracker; an empty function means no face.
using ProgressFaceFactory = std::function<std::unique_ptr<ProgressFace>()>;
// Installs factory for every tracker created from now on; returns the
// previous one.
ProgressFaceFactory SetProgressFaceFactory(ProgressFaceFactory factory);

// Progress of one long operation; lives on the operation's stack.
class CProgressTracker {
public:
    // Records the start time and makes the (hidden) face, when one is installed.
    CProgressTracker();
    // When the window was shown: sets the bar full, waits 100 ms, then closes
    // the window.
    virtual ~CProgressTracker();
    CProgressTracker(const CProgressTracker&) = delete;
    CProgressTracker& operator=(const CProgressTracker&) = delete;

    // Reports fraction done (0 to 1; values above 1 count as 1). Returns 0
    // when the user pressed Abort (the caller then stops and returns
    // kStoppedByUser), 1 otherwise.
    //
    // The remaining time is estimated never in the first half second and then
    // again only once the fraction has grown by 5 % of itself per second
    // elapsed, or has gone back; the window appears when an estimate gives
    // more than 3 s remaining; the bar moves at most ten times a second, and
    // is set once when the fraction first exceeds 0.999999.
    int Step(double fraction);

    // Whether the wait window has been shown.
    bool IsShown() const { return m_shown; }

private:
    std::int64_t m_startMs;
    std::int64_t m_lastBarMs;
    bool m_shown = false;
    bool m_finished = false;
    std::unique_ptr<ProgressFace> m_face;
    double m_nextThreshold = -1.0;
    double m_lastFraction = 0.0;
};

// A scripted face for tests of long operations: while it lives it is the face
// of every tracker created, records what the trackers did, and answers Abort
// at a chosen step. Restores the previous factory when destroyed; it must
// outlive the trackers created while it is installed.
class ScriptedProgressFace {
public:
    ScriptedProgressFace();
    ~ScriptedProgressFace();
    ScriptedProgressFace(const ScriptedProgressFace&) = delete;
    ScriptedProgressFace& operator=(const ScriptedProgressFace&) = delete;

    // The step-th call of Step (1-based, counted over every tracker created
    // while this lives) returns 0; 0 (the default) never aborts.
    void AbortAtStep(int step) { m_abortAtStep = step; }

    // What happened so far.
    int Trackers() const { return m_trackers; }
    int Steps() const { return m_steps; }
    int Shows() const { return m_shows; }
    int Closes() const { return m_closes; }
    // Every bar position set, in order.
    const std::vector<int>& Positions() const { return m_positions; }

private:
    class Face;
    friend class Face;
    ProgressFaceFactory m_previous;
    int m_abortAtStep = 0;
    int m_trackers = 0;
    int m_steps = 0;
    int m_shows = 0;
    int m_closes = 0;
    std::vector<int> m_positions;
};

} // namespace platform
