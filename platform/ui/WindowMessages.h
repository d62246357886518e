#pragma once
// Numbered private messages between windows. Each window keeps its own table
// from message number to handler, so the same number can mean different
// things at different windows. A message is sent (the handler runs before the
// call returns, and its result is returned) or posted (queued; the handler
// runs later from the event loop, and nothing is returned). While a wait
// window of a long operation is up, posted messages and timer ticks of the
// layer are dropped (see WaitDialog.h).
#include <QObject>

#include <cstdint>
#include <functional>

class QEvent;

namespace platform::ui {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// First number of the private messages (WM_USER).
inline constexpr unsigned kWmUser = 0x0400;

using MessageHandler = std::function<LResult(WParam, LParam)>;

// The handlers of one window.
class MessageTable {
public:
    virtual ~MessageTable() = default;
    // Sets the handler of message (replacing an earlier one).
    virtual void On(unsigned message, MessageHandler handler) = 0;
};

// The message table of window, made empty on first use; it lives as long as
// the window (it is a child object of it).
MessageTable& MessagesOf(QObject* window);

// Runs window's handler of message at once and returns its result; 0 when
// window is null or has no handler for message.
LResult SendMessage(QObject* window, unsigned message, WParam wParam = 0, LParam lParam = 0);

// Queues message for window; its handler runs from the event loop later (a
// message for a window without a handler then is dropped). Returns false when
// window is null. Messages posted to a window that is destroyed before they
// are delivered are dropped.
bool PostMessage(QObject* window, unsigned message, WParam wParam = 0, LParam lParam = 0);

// Whether the handler running now was reached by SendMessage (also a send
// from another program) rather than taken from the queue; false outside
// any handler.
bool InSendMessage();

// Delivers every message posted so far (also those posted by the handlers
// that run), for tests and for code that must act on them now. Returns the
// number of messages whose handler ran.
int DrainPostedMessages();

// Whether event is a posted message or a timer tick of this layer (the wait
// window's event filter drops them).
bool IsLayerMessageEvent(QObject* receiver, QEvent* event);

} // namespace platform::ui
