/*
 * Feeds a close into Qt's window-system queue and returns before the window has seen it.
 */
#include "WindowManagerClose.h"

#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace testing_support {

void QueueWindowManagerClose(QWindow* window)
{
    // Explicit asynchronous delivery queues the event even if Qt's default is set to synchronous.
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
}

} // namespace testing_support
