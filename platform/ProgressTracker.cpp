/*
 * Turns the fractions a long loop reports into an estimate of the time left, and drives a wait
 * window from it. A tracker asks the installed factory for its face once, when it is made, but
 * asks for the clock in force again at each use. Step does the timing first, then polls for Abort,
 * then shows the window or moves the bar. The scripted face at the end plugs into the same factory
 * and adds up what the trackers did.
 */
#include "platform/ProgressTracker.h"

#include <chrono>
#include <thread>
#include <utility>

namespace platform {

namespace {

class SystemProgressClock final : public ProgressClock {
public:
    std::int64_t NowMs() override
    {
        // Monotonic, so that a change of the wall clock during an operation
        // cannot fake a long or negative elapsed time.
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemProgressClock g_systemClock;
ProgressClock* g_clock = nullptr;
ProgressFaceFactory g_faceFactory;

constexpr int kFullBar = 100000;

int BarPosition(double fraction)
{
    // The bar takes the truncated share of 100000; a fraction that went
    // negative or is not a number stays at an empty bar.
    if (!(fraction > 0.0))
        return 0;
    if (fraction >= 1.0)
        return kFullBar;
    // Truncated, not rounded: 0.123456 gives 12345.
    return static_cast<int>(fraction * kFullBar);
}

} // namespace

ProgressClock& CurrentProgressClock()
{
    return g_clock ? *g_clock : g_systemClock;
}

ProgressClock* SetProgressClock(ProgressClock* clock)
{
    ProgressClock* old = g_clock;
    g_clock = clock;
    return old;
}

ProgressFaceFactory SetProgressFaceFactory(ProgressFaceFactory factory)
{
    return std::exchange(g_faceFactory, std::move(factory));
}

// m_startMs is declared before m_lastBarMs, so it is already set when the second initializer reads
// it; keep that order in the class.
CProgressTracker::CProgressTracker()
    : m_startMs(CurrentProgressClock().NowMs()), m_lastBarMs(m_startMs)
{
    if (g_faceFactory)
        m_face = g_faceFactory();
}

CProgressTracker::~CProgressTracker()
{
    if (!m_face)
        return;
    // The pause keeps the full bar visible for a moment. A window that was never shown skips it,
    // but its face is still closed.
    if (m_shown) {
        m_face->SetPos(kFullBar);
        CurrentProgressClock().SleepMs(100);
    }
    m_face->Close();
}

int CProgressTracker::Step(double fraction)
{
    if (fraction > 1.0)
        fraction = 1.0;

    bool moveBar = false;
    bool estimated = false;
    double remaining = 0.0;
    // The threshold starts at -1, so early steps pass here until half a second has gone by and the
    // first estimate sets it. The second test lets a fraction that went back be estimated again.
    if (fraction > m_nextThreshold || fraction < m_lastFraction) {
        const std::int64_t now = CurrentProgressClock().NowMs();
        const double elapsed = static_cast<double>(now - m_startMs) / 1000.0;
        if (elapsed > 0.5) {
            const double total = elapsed / fraction;
            remaining = total - elapsed;
            estimated = true;
            // With 2 s elapsed at 0.1, the total is 20 s and 18 s remain; the next estimate waits
            // until the fraction exceeds 0.1025.
            m_nextThreshold = fraction + 0.05 * fraction / elapsed;
            if (static_cast<double>(now - m_lastBarMs) / 1000.0 > 0.1) {
                moveBar = true;
                m_lastBarMs = now;
            }
        }
    }
    m_lastFraction = fraction;

    // Polled at every step, even while the window is hidden, and with the state from before this
    // step. An abort returns before the window is shown or the bar moved.
    if (m_face && m_face->PollAbort(m_shown))
        return 0;

    if (estimated && remaining > 3.0 && !m_shown) {
        if (m_face)
            m_face->ShowCentred();
        // Set without a face too, so IsShown follows the timing rule alone; it is never cleared.
        m_shown = true;
    }

    // The final move ignores both the 0.1 s limit and whether the window is shown; m_finished lets
    // it happen once.
    const bool finishing = fraction > 0.999999 && !m_finished;
    if ((m_shown && moveBar) || finishing) {
        if (finishing)
            m_finished = true;
        if (m_face)
            m_face->SetPos(BarPosition(fraction));
    }
    return 1;
}

class ScriptedProgressFace::Face final : public ProgressFace {
public:
    explicit Face(ScriptedProgressFace& script) : m_script(script) { ++m_script.m_trackers; }
    void ShowCentred() override { ++m_script.m_shows; }
    void SetPos(int position) override { m_script.m_positions.push_back(position); }
    bool PollAbort(bool) override
    {
        ++m_script.m_steps;
        // Equality makes a single step abort; later steps, of this tracker or the next, go on
        // normally.
        return m_script.m_abortAtStep > 0 && m_script.m_steps == m_script.m_abortAtStep;
    }
    void Close() override { ++m_script.m_closes; }

private:
    ScriptedProgressFace& m_script;
};

ScriptedProgressFace::ScriptedProgressFace()
{
    // The factory holds this object's address, so it must not stay installed after the object is
    // gone.
    m_previous = SetProgressFaceFactory([this] { return std::make_unique<Face>(*this); });
}

ScriptedProgressFace::~ScriptedProgressFace()
{
    // Puts back what was in force at construction, so nested scripted faces must end in reverse
    // order.
    SetProgressFaceFactory(std::move(m_previous));
}

} // namespace platform
