#include "platform/ui/WaitDialog.h"

#include "UiTestSupport.h"
#include "WindowManagerClose.h"
#include "platform/ProgressTracker.h"
#include "platform/ui/Application.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <thread>

using namespace platform;
using namespace platform::ui;

namespace {

// A view that counts the keys, clicks and closes it receives.
class CountingView final : public QWidget {
public:
    int keys = 0;
    int clicks = 0;
    int closes = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        event->accept();
    }
};

CWaitDialog* FindWaitDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CWaitDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

void PostMouse(QWidget* target, QEvent::Type type, QPoint at)
{
    QCoreApplication::postEvent(target, new QMouseEvent(type, QPointF(at), QPointF(target->mapToGlobal(at)),
                                                        Qt::LeftButton,
                                                        type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                         : Qt::NoButton,
                                                        Qt::NoModifier));
}

QPoint Centre(const Rect& r)
{
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The real wait dialog as the face of the trackers, a shown main view and a
// manual clock; Start makes a tracker whose window is up.
class WaitDialogPumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousClock = SetProgressClock(&clock);
        m_previousFace = SetProgressFaceFactory(WaitDialogFaceFactory());
        view.resize(400, 300);
        view.show();
        SetMainView(&view);
    }
    void TearDown() override
    {
        tracker.reset();
        SetMainView(nullptr);
        SetProgressFaceFactory(std::move(m_previousFace));
        SetProgressClock(m_previousClock);
    }

    CWaitDialog* Start()
    {
        tracker = std::make_unique<CProgressTracker>();
        clock.SetMs(600);
        EXPECT_EQ(tracker->Step(0.06), 1);
        EXPECT_TRUE(tracker->IsShown());
        return FindWaitDialog();
    }

    ManualProgressClock clock;
    CountingView view;
    std::unique_ptr<CProgressTracker> tracker;

private:
    ProgressClock* m_previousClock = nullptr;
    ProgressFaceFactory m_previousFace;
};

} // namespace

TEST(WaitDialog, DrawsTheBarAndTheAbortButton)
{
    CWaitDialog dialog(nullptr);
    dialog.ShowCentred();
    dialog.SetPos(40000);
    const QImage image = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    uitest::SaveForInspection(image, "wait-dialog");
    const int w = image.width(), h = image.height();
    EXPECT_EQ(QSize(w, h), CWaitDialog::ClientSize());
    // Raised edge, grey face.
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(w - 1, h - 1), qRgb(128, 128, 128));
    EXPECT_EQ(image.pixel(10, 10), qRgb(224, 224, 224));
    // Bar from (20, 20) to (w - 20, h / 2): 40 % blue, then white.
    const int split = 20 + static_cast<int>((w - 40) * 0.4);
    EXPECT_EQ(image.pixel(20, 20), qRgb(0, 85, 255));
    EXPECT_EQ(image.pixel(split - 1, h / 2 - 1), qRgb(0, 85, 255));
    EXPECT_EQ(image.pixel(split + 1, 20), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(w - 21, h / 2 - 1), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(w - 20, 20), qRgb(224, 224, 224));
    EXPECT_EQ(image.pixel(20, h / 2), qRgb(224, 224, 224));
    // The button: centred, centre at three quarters of the height, black frame.
    const Rect b = dialog.ButtonRect();
    EXPECT_NEAR((b.left + b.right) / 2.0, w / 2.0, 1.0);
    EXPECT_NEAR((b.top + b.bottom) / 2.0, h * 3 / 4.0, 1.5);
    EXPECT_EQ(image.pixel(b.left, b.top + 3), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(b.right - 1, b.bottom - 4), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(b.left + 1, b.top + 1), qRgb(255, 255, 255));

    dialog.PressAt(Centre(b));
    const QImage pressed = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    uitest::SaveForInspection(pressed, "wait-dialog-pressed");
    EXPECT_EQ(pressed.pixel(b.left + 1, b.top + 1), qRgb(128, 128, 128));
    dialog.SetPos(100000);
    const QImage full = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(full.pixel(w - 21, h / 2 - 1), qRgb(0, 85, 255));
}

TEST_F(WaitDialogPumpTest, PressOnAbortAndReleaseAnywhereStopsAndNothingElseRuns)
{
    int messages = 0, ticks = 0;
    MessagesOf(&view).On(kWmUser + 31, [&](WParam, LParam) { return LResult(++messages); });
    SetTimerHandler(&view, [&](unsigned) { ++ticks; });

    CWaitDialog* dialog = Start();
    ASSERT_NE(dialog, nullptr);
    // The window is centred on the view.
    EXPECT_NEAR(dialog->frameGeometry().center().x(), view.mapToGlobal(view.rect().center()).x(), 2);

    // Meanwhile: a posted message, timer ticks, a key and a click for the view.
    PostMessage(&view, kWmUser + 31);
    SetTimer(&view, 1001, 10);
    QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    PostMouse(&view, QEvent::MouseButtonPress, QPoint(5, 5));
    PostMouse(&view, QEvent::MouseButtonRelease, QPoint(5, 5));
    clock.SetMs(700);
    EXPECT_EQ(tracker->Step(0.07), 1) << "a click on the view is not Abort";

    PostMouse(dialog, QEvent::MouseButtonPress, Centre(dialog->ButtonRect()));
    clock.SetMs(800);
    EXPECT_EQ(tracker->Step(0.08), 1) << "a press alone does not stop";
    EXPECT_TRUE(dialog->Pressed());
    // Released outside the button, over the view: stop.
    PostMouse(&view, QEvent::MouseButtonRelease, QPoint(50, 50));
    clock.SetMs(900);
    EXPECT_EQ(tracker->Step(0.09), 0);

    EXPECT_EQ(messages, 0);
    EXPECT_EQ(view.keys, 0);
    EXPECT_EQ(view.clicks, 0);
    tracker.reset();
    EXPECT_EQ(FindWaitDialog(), nullptr) << "the wait window outlived its tracker";
    KillTimer(&view, 1001);
    // The posted message was lost, not delayed.
    DrainPostedMessages();
    EXPECT_EQ(messages, 0);
    // After the operation, messages work as before.
    PostMessage(&view, kWmUser + 31);
    DrainPostedMessages();
    EXPECT_EQ(messages, 1);
}

TEST_F(WaitDialogPumpTest, APressBesideTheButtonOrAReleaseAloneDoesNotStop)
{
    CWaitDialog* dialog = Start();
    ASSERT_NE(dialog, nullptr);
    const Rect b = dialog->ButtonRect();
    // Just outside the right edge (excluded), then released on the button.
    PostMouse(dialog, QEvent::MouseButtonPress, QPoint(b.right, b.top));
    PostMouse(dialog, QEvent::MouseButtonRelease, Centre(b));
    clock.SetMs(700);
    EXPECT_EQ(tracker->Step(0.07), 1);
    // A release with nothing pressed.
    PostMouse(dialog, QEvent::MouseButtonRelease, Centre(b));
    clock.SetMs(800);
    EXPECT_EQ(tracker->Step(0.08), 1);
    // The top-left corner is inside.
    PostMouse(dialog, QEvent::MouseButtonPress, QPoint(b.left, b.top));
    PostMouse(dialog, QEvent::MouseButtonRelease, QPoint(b.left, b.top));
    clock.SetMs(900);
    EXPECT_EQ(tracker->Step(0.09), 0);
}

TEST_F(WaitDialogPumpTest, TimerTicksDuringTheOperationAreLost)
{
    int ticks = 0;
    SetTimerHandler(&view, [&](unsigned) { ++ticks; });
    Start();
    SetTimer(&view, 1002, 10);
    for (int i = 1; i <= 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        clock.SetMs(600 + 100 * i);
        tracker->Step(0.06 + 0.01 * i);
    }
    EXPECT_EQ(ticks, 0);
    tracker.reset();
    QElapsedTimer waited;
    waited.start();
    while (ticks == 0 && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    KillTimer(&view, 1002);
    EXPECT_GT(ticks, 0) << "the timer did not tick after the operation";
}

// A window manager's close (the title bar's ×) while the wait window is up:
// the main view's window takes it (the program's end, which its handler
// lets the operation reach), another window's is dropped, and the operation
// goes on.
TEST_F(WaitDialogPumpTest, TheMainWindowsCloseGoesThroughAnotherWindowsIsDropped)
{
    CountingView other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(view.windowHandle() && other.windowHandle());
    ASSERT_NE(Start(), nullptr);
    testing_support::QueueWindowManagerClose(other.windowHandle());
    testing_support::QueueWindowManagerClose(view.windowHandle());
    clock.SetMs(700);
    EXPECT_EQ(tracker->Step(0.07), 1);
    EXPECT_EQ(view.closes, 1);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(other.closes, 0);
    EXPECT_TRUE(other.isVisible());
    clock.SetMs(800);
    EXPECT_EQ(tracker->Step(0.08), 1) << "the operation stopped with the window";
}
