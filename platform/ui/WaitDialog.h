#pragma once
// The wait window of long operations: a small window without caption that
// the program draws itself, a progress bar and an "Abort" button, and the Qt
// face that lets a CProgressTracker drive it.
//
// While the window is up, each step of the tracker runs the event loop once
// under a filter: the wait window's own events and Qt's internal events
// (paints, exposes, deferred deletes, its queued calls and timers) go
// through; user input to every other window, and the posted messages and
// timer ticks of this layer, are dropped (lost, never delivered later), so
// no handler of the program runs inside a long operation while the user can
// still press Abort. The one handler that does is the close of the main
// view's window (its title bar, the window manager): the user's end of the
// program, which its handler must let the operation reach at a safe point.
// The close of any other window is dropped.
#include "platform/ProgressTracker.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/Fonts.h"

#include <QPointer>
#include <QWidget>

namespace platform::ui {

class CWaitDialog : public QWidget {
    Q_OBJECT
public:
    // Creates the hidden window owned by owner (the main view; may be null),
    // bar at 0.
    explicit CWaitDialog(QWidget* owner);
    ~CWaitDialog() override;

    // Moves the bar to position / 100000 of its length and draws it at once.
    void SetPos(int position);

    // Shows the window centred on the owner's window rectangle (on the screen
    // without owner) and paints it.
    void ShowCentred();

    // Where "Abort" was last drawn, in client coordinates.
    Rect ButtonRect() const { return m_button; }
    bool Pressed() const { return m_pressed; }

    // A left-button press at point (client coordinates): inside the button
    // it presses the button.
    void PressAt(const QPoint& point);
    // A left-button release anywhere: releases the button; returns whether
    // the button was pressed (the user chose Abort).
    bool Release();

    // The client size: 221 by 61 dialog units.
    static QSize ClientSize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> m_owner;
    Font m_font;
    double m_fraction = 0.0;
    Rect m_button;
    bool m_pressed = false;
};

// The face of a tracker: makes the wait window (hidden) when the tracker is
// made, drives it, and at the end closes it and repaints the main view.
// Without a running QApplication the factory makes no face.
ProgressFaceFactory WaitDialogFaceFactory();

// Whether a progress tracker with a wait window runs now (its steps pump the
// event loop): work that must not run inside a long operation waits for it.
bool ProgressTrackerRunning();

// The pixel size of a size in dialog units of the program's dialog font.
QSize DialogUnitsToPixels(int width, int height);

} // namespace platform::ui
