/*
 * Passes numbered messages to the port object that hangs under each window. A send runs the
 * handler within the call, while a post queues an event to the port, whose event method dispatches
 * it later. Both paths set the in-send flag around the handler, and only posted messages raise the
 * handled count that draining relies on.
 */
#include "platform/ui/WindowMessages.h"

#include "platform/ui/WindowPort.h"

#include <QCoreApplication>

#include <utility>

namespace platform::ui {

using detail::WindowPort;

MessageTable& MessagesOf(QObject* window)
{
    return WindowPort::Of(window);
}

LResult SendMessage(QObject* window, unsigned message, WParam wParam, LParam lParam)
{
    // Find rather than Of, so a send to a window without a port creates none.
    WindowPort* port = WindowPort::Find(window);
    if (!port)
        return 0;
    const bool wasInSend = std::exchange(detail::InSendFlag(), true);
    const LResult result = port->Dispatch(message, wParam, lParam);
    // Puts back the earlier value, so a nested send leaves the outer handler's flag true.
    detail::InSendFlag() = wasInSend;
    return result;
}

bool PostMessage(QObject* window, unsigned message, WParam wParam, LParam lParam)
{
    if (!window)
        return false;
    QCoreApplication::postEvent(&WindowPort::Of(window),
                                new detail::PostedMessageEvent(message, wParam, lParam));
    return true;
}

int DrainPostedMessages()
{
    const int before = detail::PostedHandledCount();
    const auto type = static_cast<QEvent::Type>(WindowPort::PostedMessageType());
    // Handlers may post again; go on until a round delivers nothing new.
    for (int round = 0; round < 1000; ++round) {
        const int start = detail::PostedHandledCount();
        QCoreApplication::sendPostedEvents(nullptr, type);
        // The count moves only when a handler ran, so a round of messages without handlers also
        // ends the loop.
        if (detail::PostedHandledCount() == start)
            break;
    }
    return detail::PostedHandledCount() - before;
}

bool InSendMessage()
{
    return detail::InSendFlag();
}

bool IsLayerMessageEvent(QObject* receiver, QEvent* event)
{
    if (!qobject_cast<WindowPort*>(receiver))
        return false;
    return event->type() == static_cast<QEvent::Type>(WindowPort::PostedMessageType())
           || event->type() == QEvent::Timer;
}

} // namespace platform::ui
