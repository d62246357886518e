#pragma once
// Internal: the object that carries a window's message table and timers. It
// is a child of the window, so it lives and dies with it.
#include "platform/ui/Timers.h"
#include "platform/ui/WindowMessages.h"

#include <QBasicTimer>
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <map>
#include <unordered_map>

namespace platform::ui::detail {

class WindowPort final : public QObject, public MessageTable {
    Q_OBJECT
public:
    explicit WindowPort(QObject* window);
    ~WindowPort() override;

    // The port of window, made on first use.
    static WindowPort& Of(QObject* window);
    // The port of window, or null when it has none yet.
    static WindowPort* Find(QObject* window);

    void On(unsigned message, MessageHandler handler) override;
    // Runs the handler of message; 0 when there is none. Sets ran.
    LResult Dispatch(unsigned message, WParam wParam, LParam lParam, bool* ran = nullptr);

    struct Timer {
        QBasicTimer timer;
        int periodMs = 0;
        std::uint64_t order = 0;
    };
    TimerHandler timerHandler;
    std::map<unsigned, Timer> timers;

    void StartTimer(unsigned id, int periodMs);
    bool StopTimer(unsigned id);
    // Starts the Qt timers of timers set in manual mode.
    void StartPendingTimers();
    bool Tick(unsigned id);

    static int PostedMessageType();

protected:
    bool event(QEvent* event) override;

private:
    std::unordered_map<unsigned, MessageHandler> m_handlers;
};

// A message waiting in the event queue.
class PostedMessageEvent final : public QEvent {
public:
    PostedMessageEvent(unsigned message, WParam wParam, LParam lParam)
        : QEvent(static_cast<QEvent::Type>(WindowPort::PostedMessageType())), message(message),
          wParam(wParam), lParam(lParam)
    {
    }
    unsigned message;
    WParam wParam;
    LParam lParam;
};

// Every live port, for StepTimers.
const std::vector<WindowPort*>& AllPorts();
// Number of posted messages whose handler ran, for DrainPostedMessages.
int& PostedHandledCount();
// The manual-timer switch.
bool& ManualTimersFlag();
// Whether the handler running now was reached by SendMessage.
bool& InSendFlag();

} // namespace platform::ui::detail
