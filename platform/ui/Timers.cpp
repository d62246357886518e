/*
 * Gives windows numbered timers, kept in the WindowPort that belongs to each window. Queries and
 * kills go through WindowPort::Find and treat a null port as having no such timer. FireTimer and
 * StepTimers run ticks by hand, without waiting for a period to elapse.
 */
#include "platform/ui/Timers.h"

#include "platform/ui/WindowPort.h"

#include <algorithm>
#include <tuple>

#include <QPointer>

namespace platform::ui {

using detail::WindowPort;

void SetTimerHandler(QObject* window, TimerHandler handler)
{
    if (window)
        WindowPort::Of(window).timerHandler = std::move(handler);
}

bool SetTimer(QObject* window, unsigned id, int periodMs)
{
    if (!window)
        return false;
    WindowPort::Of(window).StartTimer(id, periodMs);
    return true;
}

bool KillTimer(QObject* window, unsigned id)
{
    WindowPort* port = WindowPort::Find(window);
    return port && port->StopTimer(id);
}

bool IsTimerActive(QObject* window, unsigned id)
{
    WindowPort* port = WindowPort::Find(window);
    return port && port->timers.count(id) != 0;
}

int TimerPeriod(QObject* window, unsigned id)
{
    WindowPort* port = WindowPort::Find(window);
    if (!port)
        return 0;
    auto it = port->timers.find(id);
    // The result is 0 both without a port and without the timer; IsTimerActive is the test for
    // existence.
    return it == port->timers.end() ? 0 : it->second.periodMs;
}

void SetManualTimers(bool manual)
{
    // Changed before the loop, so StartPendingTimers already runs with manual mode off.
    detail::ManualTimersFlag() = manual;
    if (!manual)
        for (WindowPort* port : detail::AllPorts())
            port->StartPendingTimers();
}

bool FireTimer(QObject* window, unsigned id)
{
    WindowPort* port = WindowPort::Find(window);
    return port && port->Tick(id);
}

// Ticks each timer that exists at the call at most once, in ascending order value. With orders 3,
// 5 and 8, if the handler of 3 kills 5, then 3 and 8 tick and the result is 2.
int StepTimers()
{
    // Collected first: handlers may set and kill timers, or destroy windows.
    std::vector<std::tuple<std::uint64_t, QPointer<WindowPort>, unsigned>> due;
    for (WindowPort* port : detail::AllPorts())
        for (const auto& [id, t] : port->timers)
            due.emplace_back(t.order, QPointer<WindowPort>(port), id);
    std::sort(due.begin(), due.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    int ticks = 0;
    for (auto& [order, port, id] : due) {
        // The QPointer turns null when an earlier handler has destroyed the port.
        if (!port)
            continue;
        auto it = port->timers.find(id);
        // A timer killed or set anew by an earlier handler of this round is
        // left for the next round.
        if (it == port->timers.end() || it->second.order != order)
            continue;
        if (port->Tick(id))
            ++ticks;
    }
    return ticks;
}

} // namespace platform::ui
