#pragma once
// The close of a top-level window as a window manager gives it (the title
// bar's ×), for tests of what a close meets.
class QWindow;

namespace testing_support {

// Queues the close of window where the X11 plug-in queues a window manager's
// WM_DELETE_WINDOW: as a window-system event, which the next pass of the
// event loop delivers, the QCloseEvent arriving spontaneous at the window
// and then at its widget.
void QueueWindowManagerClose(QWindow* window);

} // namespace testing_support
