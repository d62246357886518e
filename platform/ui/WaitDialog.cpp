#include "platform/ui/WaitDialog.h"

#include "platform/ui/Application.h"
#include "platform/ui/WindowMessages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace platform::ui {

namespace {

const QColor kLightGrey(224, 224, 224);
const QColor kWhite(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kBlack(0, 0, 0);
const QColor kBarBlue(0, 85, 255);

// A 2-pixel edge along the inside of r: topLeft on the top and left,
// bottomRight on the bottom and right.
void DrawEdge(DeviceContext& dc, const Rect& r, const QColor& topLeft, const QColor& bottomRight)
{
    for (int i = 0; i < 2; ++i) {
        const int l = r.left + i, t = r.top + i, rr = r.right - 1 - i, b = r.bottom - 1 - i;
        if (rr < l || b < t)
            break;
        dc.FillRect({l, t, rr + 1, t + 1}, topLeft);
        dc.FillRect({l, t, l + 1, b + 1}, topLeft);
        dc.FillRect({l, b, rr + 1, b + 1}, bottomRight);
        dc.FillRect({rr, t, rr + 1, b + 1}, bottomRight);
    }
}

void DrawFrame(DeviceContext& dc, const Rect& r, const QColor& colour)
{
    dc.FillRect({r.left, r.top, r.right, r.top + 1}, colour);
    dc.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, colour);
    dc.FillRect({r.left, r.top, r.left + 1, r.bottom}, colour);
    dc.FillRect({r.right - 1, r.top, r.right, r.bottom}, colour);
}

// Every second pixel of the outline of r (right and bottom excluded).
void DrawDottedRect(DeviceContext& dc, const Rect& r, const QColor& colour)
{
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    for (int x = r.left; x < r.right; ++x)
        for (int y : {r.top, r.bottom - 1})
            if ((x + y) % 2 == 0)
                dc.SetPixel(x, y, colour);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x : {r.left, r.right - 1})
            if ((x + y) % 2 == 0)
                dc.SetPixel(x, y, colour);
}

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::InputMethod:
    case QEvent::WhatsThis:
    case QEvent::ToolTip:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::Enter:
    case QEvent::Leave:
        return true;
    default:
        return false;
    }
}

// The event filter that runs while a tracker pumps the event loop.
class PumpFilter final : public QObject {
public:
    explicit PumpFilter(CWaitDialog* dialog) : m_dialog(dialog) {}

    bool aborted = false;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (IsLayerMessageEvent(receiver, event))
            return true;
        const QEvent::Type type = event->type();
        // The main window's close (its title bar, the window manager) is the
        // user's end of the program: its handler lets the operation finish
        // at a safe point. Another window must not close under it.
        if (type == QEvent::Close && event->spontaneous() && !IsDialog(receiver) && !IsMainWindow(receiver))
            return true;
        if (!IsUserInput(type))
            return false;

        const bool toDialog = IsDialog(receiver);
        // Mouse input reaches the dialog's window first and then the dialog;
        // it is acted upon once, at the dialog, or at whichever object of
        // another window gets it first.
        if (toDialog && receiver != m_dialog)
            return false;
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (toDialog && mouse->button() == Qt::LeftButton && m_dialog)
                m_dialog->PressAt(mouse->position().toPoint());
            return true;
        }
        if (type == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && m_dialog && m_dialog->Release())
                aborted = true;
            return true;
        }
        // The wait window itself may see the pointer move; its keys go to it
        // too (it ignores Escape). Everything else is lost.
        return !toDialog;
    }

private:
    // The window of the main view, as a widget or as Qt's window under it.
    static bool IsMainWindow(QObject* receiver)
    {
        QWidget* view = MainView();
        if (!view)
            return false;
        QWidget* window = view->window();
        return receiver == window || (window->windowHandle() && receiver == window->windowHandle());
    }

    bool IsDialog(QObject* receiver) const
    {
        if (!m_dialog)
            return false;
        return receiver == m_dialog || receiver == m_dialog->windowHandle();
    }

    QPointer<CWaitDialog> m_dialog;
};

int g_facesUp = 0;

class WaitDialogFace final : public ProgressFace {
public:
    WaitDialogFace() : m_dialog(new CWaitDialog(MainView())) { ++g_facesUp; }
    ~WaitDialogFace() override
    {
        delete m_dialog.data();
        --g_facesUp;
    }

    void ShowCentred() override
    {
        if (!m_dialog)
            return;
        m_dialog->ShowCentred();
        Pump();
    }

    void SetPos(int position) override
    {
        if (m_dialog)
            m_dialog->SetPos(position);
    }

    bool PollAbort(bool shown) override
    {
        if (!shown || !m_dialog)
            return false;
        return Pump();
    }

    void Close() override
    {
        delete m_dialog.data();
        if (QWidget* view = MainView())
            view->update();
    }

private:
    // Runs the event loop once under the filter; returns whether Abort was
    // pressed and released meanwhile.
    bool Pump()
    {
        PumpFilter filter(m_dialog);
        qApp->installEventFilter(&filter);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        qApp->removeEventFilter(&filter);
        return filter.aborted;
    }

    QPointer<CWaitDialog> m_dialog;
};

} // namespace

bool ProgressTrackerRunning() { return g_facesUp > 0; }

QSize DialogUnitsToPixels(int width, int height)
{
    // Base units of the 8-point dialog font: 6 by 13 pixels, a dialog unit
    // being a quarter of the width and an eighth of the height.
    return QSize(width * 6 / 4, height * 13 / 8);
}

QSize CWaitDialog::ClientSize()
{
    return DialogUnitsToPixels(221, 61);
}

CWaitDialog::CWaitDialog(QWidget* owner)
    : QWidget(owner ? owner->window() : nullptr, Qt::Tool | Qt::FramelessWindowHint),
      m_owner(owner),
      m_font(8, 4, 400, "MS Sans Serif")
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(ClientSize());
    setFocusPolicy(Qt::StrongFocus);
}

CWaitDialog::~CWaitDialog() = default;

void CWaitDialog::SetPos(int position)
{
    m_fraction = std::clamp(position, 0, 100000) / 100000.0;
    if (isVisible())
        repaint();
}

void CWaitDialog::ShowCentred()
{
    QRect around;
    if (m_owner)
        around = QRect(m_owner->mapToGlobal(QPoint(0, 0)), m_owner->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        around = screen->availableGeometry();
    show();
    if (around.isValid()) {
        const QSize frame = frameGeometry().size();
        move(around.center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise();
    repaint();
}

void CWaitDialog::PressAt(const QPoint& point)
{
    if (!m_button.Contains(point.x(), point.y()))
        return;
    m_pressed = true;
    repaint();
}

bool CWaitDialog::Release()
{
    const bool was = m_pressed;
    m_pressed = false;
    repaint();
    return was;
}

void CWaitDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape must not close the window while the operation runs.
    event->accept();
}

void CWaitDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DeviceContext dc(painter);
    const int w = width();
    const int h = height();

    dc.FillRect({0, 0, w, h}, kLightGrey);
    DrawEdge(dc, {0, 0, w, h}, kWhite, kShadow);

    const int barRight = w - 20;
    const int barBottom = h / 2;
    const int split = 20 + static_cast<int>((w - 40) * m_fraction);
    dc.FillRect({20, 20, split, barBottom}, kBarBlue);
    if (m_fraction < 1.0)
        dc.FillRect({split + 1, 20, barRight, barBottom}, kWhite);

    dc.SelectFont(&m_font);
    const std::string text = "Abort";
    const QSize extent = dc.GetTextExtent(text);
    const int tx = (w - extent.width()) / 2;
    const int ty = h * 3 / 4 - extent.height() / 2;
    m_button = {tx - 18, ty - 5, tx + extent.width() + 18, ty + extent.height() + 5};
    dc.FillRect(m_button, kLightGrey);
    dc.SetBkColor(kLightGrey);
    dc.SetTextColor(kBlack);
    const Rect inside{m_button.left + 1, m_button.top + 1, m_button.right - 1, m_button.bottom - 1};
    if (m_pressed) {
        dc.TextOut(tx, ty, text);
        DrawEdge(dc, inside, kShadow, kShadow);
    } else {
        dc.TextOut(tx - 1, ty - 1, text);
        DrawEdge(dc, inside, kWhite, kShadow);
    }
    DrawFrame(dc, m_button, kBlack);
    DrawDottedRect(dc, {m_button.left + 3, m_button.top + 3, m_button.right - 5, m_button.bottom - 5}, kBlack);
    dc.SelectFont(nullptr);
}

ProgressFaceFactory WaitDialogFaceFactory()
{
    return []() -> std::unique_ptr<ProgressFace> {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return nullptr;
        return std::make_unique<WaitDialogFace>();
    };
}

} // namespace platform::ui
