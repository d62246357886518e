#pragma once
// Window timers by id. All ticks of a window's timers arrive at the window's
// one timer handler with the timer's id. Setting an id that runs already
// replaces it; periods below 10 ms run at 10 ms; a tick that comes due while
// the previous one has not been delivered yet is not queued twice, so ticks
// never pile up behind a slow handler. Tests switch the timers to manual mode
// and step them by hand.
#include <QObject>

#include <functional>
#include <vector>

namespace platform::ui {

using TimerHandler = std::function<void(unsigned id)>;

// Shortest period of a timer, in ms.
inline constexpr int kMinimumTimerPeriodMs = 10;

// Sets the handler that receives every tick of window's timers.
void SetTimerHandler(QObject* window, TimerHandler handler);

// Starts (or restarts with the new period) timer id of window, ticking every
// periodMs milliseconds (at least kMinimumTimerPeriodMs). Returns false when
// window is null.
bool SetTimer(QObject* window, unsigned id, int periodMs);

// Stops timer id of window; false when it was not running.
bool KillTimer(QObject* window, unsigned id);

// Whether timer id of window runs, and its period in ms (0 when it does not).
bool IsTimerActive(QObject* window, unsigned id);
int TimerPeriod(QObject* window, unsigned id);

// Manual mode, for tests: timers set while it is on never tick by
// themselves; FireTimer and StepTimers deliver their ticks. Switching it off
// starts the timers set meanwhile.
void SetManualTimers(bool manual);

// Delivers one tick of timer id of window now, when it runs; returns whether
// it did.
bool FireTimer(QObject* window, unsigned id);

// Delivers one tick of every running timer of every window, in the order the
// timers were set; returns the number of ticks.
int StepTimers();

} // namespace platform::ui
