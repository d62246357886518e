#pragma once
// A scrolling view drawn through a DeviceContext, with the scrolling rules
// the view code is written for: a total size in device pixels, page and line
// steps (by default a tenth of the total and a tenth of the page), the scroll
// position in device pixels, logical coordinates that include the scroll
// position, the whole view repainted on every scroll, and no scrolling by
// the arrow or page keys (the view's own key handler gets them). Printing
// goes through the same drawing code.
#include "platform/ui/DeviceContext.h"

#include <QAbstractScrollArea>
#include <QImage>

class QPaintDevice;

namespace platform::ui {

class ScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);

    // Sets the scrollable size; page and line steps of 0 take the defaults.
    // The position is kept within the new range.
    void SetScrollSizes(QSize total, QSize page = QSize(), QSize line = QSize());
    QSize TotalSize() const { return m_total; }
    QSize PageSize() const { return m_page; }
    QSize LineSize() const { return m_line; }

    // The scroll position: the logical point at the top-left of the client
    // area, in device pixels.
    QPoint GetScrollPosition() const;
    // Scrolls to position, kept within the scroll range.
    void ScrollToPosition(QPoint position);

    // The client area (the part inside the scroll bars) at (0, 0).
    QRect GetClientRect() const;
    // The size of the whole window, scroll bars included.
    QSize GetWindowSize() const { return size(); }

    // Repaints the whole view.
    void Invalidate();

    // Draws what the client area shows into an image of its size (for
    // tests and for looking at a view).
    QImage RenderClient();

    // Draws the view: dc's logical coordinates are client coordinates plus
    // the scroll position.
    virtual void OnDraw(DeviceContext& dc);

    // The view's key handler: every key press, arrows and page keys
    // included, arrives here and nothing scrolls by itself.
    virtual void OnKeyDown(QKeyEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateBars();
    void Draw(QPainter& painter, bool printing);
    friend void PrintView(ScrollView& view, QPaintDevice& device);

    QSize m_total{1, 1};
    QSize m_page;
    QSize m_line;
};

// Prints what view shows on device: its drawing code at the scroll position,
// scaled from the screen's resolution to the device's.
void PrintView(ScrollView& view, QPaintDevice& device);

// The print commands of a view: with the print dialog (false when the user
// cancels it), straight to the default printer, and the print preview.
bool PrintWithDialog(ScrollView& view);
void PrintDirect(ScrollView& view);
void PrintPreview(ScrollView& view);

} // namespace platform::ui
