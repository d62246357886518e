/*
 * Carries a window's message handlers and timers on a child object that Qt delivers events to.
 * Posted messages and timer ticks enter through event, which hands them to Dispatch or Tick, while
 * sends call Dispatch directly. Ports share one list, which each joins on construction and leaves
 * on destruction, as well as the timer order, the manual switch and the handled count.
 */
#include "platform/ui/WindowPort.h"

#include "platform/ui/EscapedErrors.h"

#include <QTimerEvent>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform::ui::detail {

namespace {

std::vector<WindowPort*> g_ports;
std::uint64_t g_timerOrder = 0;
bool g_manualTimers = false;
int g_postedHandled = 0;

} // namespace

const std::vector<WindowPort*>& AllPorts()
{
    return g_ports;
}

int& PostedHandledCount()
{
    return g_postedHandled;
}

bool& InSendFlag()
{
    thread_local bool inSend = false;
    return inSend;
}

bool& ManualTimersFlag()
{
    return g_manualTimers;
}

WindowPort::WindowPort(QObject* window) : QObject(window)
{
    setObjectName(QStringLiteral("platform_ui_window_port"));
    g_ports.push_back(this);
}

WindowPort::~WindowPort()
{
    g_ports.erase(std::remove(g_ports.begin(), g_ports.end(), this), g_ports.end());
}

WindowPort* WindowPort::Find(QObject* window)
{
    if (!window)
        return nullptr;
    // Direct children only, otherwise the port of a child window could be taken for this window's
    // own.
    return window->findChild<WindowPort*>(QString(), Qt::FindDirectChildrenOnly);
}

WindowPort& WindowPort::Of(QObject* window)
{
    if (WindowPort* port = Find(window))
        return *port;
    return *new WindowPort(window);
}

int WindowPort::PostedMessageType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

void WindowPort::On(unsigned message, MessageHandler handler)
{
    m_handlers[message] = std::move(handler);
}

LResult WindowPort::Dispatch(unsigned message, WParam wParam, LParam lParam, bool* ran)
{
    auto it = m_handlers.find(message);
    if (it == m_handlers.end() || !it->second) {
        if (ran)
            *ran = false;
        return 0;
    }
    // A copy: the handler may replace or remove itself while it runs.
    MessageHandler handler = it->second;
    if (ran)
        *ran = true;
    LResult result = 0;
    RunGuarded([&] { result = handler(wParam, lParam); });
    return result;
}

void WindowPort::StartTimer(unsigned id, int periodMs)
{
    Timer& t = timers[id];
    // Needed in manual mode, where no start follows to replace a running Qt timer. A period of 3
    // is then stored as 10, and a restart takes a new order number, which puts the timer behind
    // those set earlier.
    t.timer.stop();
    t.periodMs = std::max(periodMs, kMinimumTimerPeriodMs);
    t.order = ++g_timerOrder;
    if (!g_manualTimers)
        t.timer.start(t.periodMs, this);
}

bool WindowPort::StopTimer(unsigned id)
{
    auto it = timers.find(id);
    if (it == timers.end())
        return false;
    it->second.timer.stop();
    timers.erase(it);
    return true;
}

void WindowPort::StartPendingTimers()
{
    for (auto& [id, t] : timers)
        if (!t.timer.isActive())
            t.timer.start(t.periodMs, this);
}

bool WindowPort::Tick(unsigned id)
{
    if (timers.count(id) == 0 || !timerHandler)
        return false;
    // A copy, as the handler may replace timerHandler while it runs.
    TimerHandler handler = timerHandler;
    RunGuarded([&] { handler(id); });
    return true;
}

bool WindowPort::event(QEvent* event)
{
    if (event->type() == static_cast<QEvent::Type>(PostedMessageType())) {
        auto* posted = static_cast<PostedMessageEvent*>(event);
        bool ran = false;
        // A handler reached by a send may pump the queue, so the flag can be true here; it is
        // cleared for the posted handler and restored for the outer one.
        const bool wasInSend = std::exchange(InSendFlag(), false);
        Dispatch(posted->message, posted->wParam, posted->lParam, &ran);
        InSendFlag() = wasInSend;
        if (ran)
            ++g_postedHandled;
        return true;
    }
    if (event->type() == QEvent::Timer) {
        const int qtId = static_cast<QTimerEvent*>(event)->timerId();
        for (auto& [id, t] : timers) {
            if (t.timer.timerId() == qtId) {
                // The loop ends with this tick because the handler may stop timers, which would
                // invalidate the iterator.
                Tick(id);
                return true;
            }
        }
        // A tick whose Qt id matches no entry is swallowed.
        return true;
    }
    return QObject::event(event);
}

} // namespace platform::ui::detail
