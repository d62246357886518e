/*
 * Checks a scrolling view with a test view that paints a 1000 by 800 board of squares coloured by
 * position, so one pixel tells which logical point was drawn there. The tests show a 300 by 200
 * view, set its total size and scroll it, then compare pixels, positions and the calls it
 * recorded. The last one prints the scrolled view onto an image of twice the resolution and
 * compares that with the screen.
 */
#include "platform/ui/ScrollView.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>

#include <vector>

using namespace platform::ui;

namespace {

// Colours 50-pixel squares by their logical position, so every pixel tells
// where the view drew it.
QRgb SquareColour(int x, int y)
{
    // x = 120 lies in column 2 and gives red 20; x = 150 starts column 3 and gives 30. With 20
    // columns and 16 rows nothing reaches 256, so no two squares of the board share a colour.
    return qRgb((x / 50) * 10 % 256, (y / 50) * 10 % 256, 200);
}

class SquaresView final : public ScrollView {
public:
    std::vector<QRect> paintedAreas;
    std::vector<int> keys;

    void OnDraw(DeviceContext& dc) override
    {
        if (!dc.IsPrinting() && dc.Painter().paintEngine())
            paintedAreas.push_back(dc.Painter().paintEngine()->systemClip().boundingRect());
        for (int y = 0; y < 800; y += 50)
            for (int x = 0; x < 1000; x += 50)
                dc.FillRect({x, y, x + 50, y + 50}, QColor(SquareColour(x, y)));
    }
    void OnKeyDown(QKeyEvent* event) override { keys.push_back(event->key()); }
};

} // namespace

TEST(ScrollView, ScrollSizesStepsAndPositionInDevicePixels)
{
    SquaresView view;
    view.resize(300, 200);
    view.show();
    view.SetScrollSizes(QSize(1000, 800));
    // Without explicit steps a page is a tenth of the total and a line a tenth of a page: 1000
    // gives 100, then 10.
    EXPECT_EQ(view.PageSize(), QSize(100, 80));
    EXPECT_EQ(view.LineSize(), QSize(10, 8));
    EXPECT_EQ(view.horizontalScrollBar()->pageStep(), 100);
    EXPECT_EQ(view.verticalScrollBar()->singleStep(), 8);

    view.ScrollToPosition(QPoint(120, 60));
    EXPECT_EQ(view.GetScrollPosition(), QPoint(120, 60));
    // Logical point = client point + scroll position.
    const QImage client = view.RenderClient();
    uitest::SaveForInspection(client, "scroll-view");
    EXPECT_EQ(client.pixel(0, 0), SquareColour(120, 60));
    // The last pixel of one square and, below, the first of the next: an offset wrong by one pixel
    // fails here.
    EXPECT_EQ(client.pixel(29, 39), SquareColour(149, 99));
    EXPECT_EQ(client.pixel(30, 40), SquareColour(150, 100));

    // Kept within the range: total less the client area.
    view.ScrollToPosition(QPoint(5000, -5));
    const QRect c = view.GetClientRect();
    EXPECT_EQ(view.GetScrollPosition(), QPoint(1000 - c.width(), 0));
    EXPECT_LE(c.width(), 300);

    // A total that fits: no scrolling at all.
    view.SetScrollSizes(QSize(100, 100), QSize(7, 7), QSize(3, 3));
    // The view stood at its right end before, so the new total must also pull the position back.
    EXPECT_EQ(view.GetScrollPosition(), QPoint(0, 0));
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.LineSize(), QSize(3, 3));
}

TEST(ScrollView, EveryScrollRepaintsTheWholeViewAndKeysNeverScroll)
{
    SquaresView view;
    view.resize(300, 200);
    view.show();
    view.SetScrollSizes(QSize(1000, 800));
    // Run off the paints left from showing the view, or they would pass for the repaint after the
    // scroll.
    QCoreApplication::processEvents();
    view.paintedAreas.clear();
    view.ScrollToPosition(QPoint(10, 0));
    QCoreApplication::processEvents();
    ASSERT_FALSE(view.paintedAreas.empty()) << "scrolling did not repaint";
    // The painted area is given in the window's coordinates: compare sizes.
    EXPECT_EQ(view.paintedAreas.back().size(), view.GetClientRect().size());

    for (int key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(view.GetScrollPosition(), QPoint(10, 0));
    EXPECT_EQ(view.keys, (std::vector<int>{Qt::Key_Right, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End}));
}

TEST(ScrollView, PrintingDrawsTheSamePictureAtThePrintersResolution)
{
    SquaresView view;
    view.resize(300, 200);
    view.show();
    view.SetScrollSizes(QSize(1000, 800));
    view.ScrollToPosition(QPoint(75, 25));
    const QImage screen = view.RenderClient();

    QImage paper(screen.width() * 2, screen.height() * 2, QImage::Format_RGB32);
    paper.fill(Qt::white);
    // Dots per metre are dpi / 0.0254, in integers: 96 dpi doubled gives 192 * 10000 / 254 = 7559,
    // which reads back as 192.
    paper.setDotsPerMeterX(view.logicalDpiX() * 2 * 10000 / 254);
    paper.setDotsPerMeterY(view.logicalDpiY() * 2 * 10000 / 254);
    ASSERT_NEAR(paper.logicalDpiX(), view.logicalDpiX() * 2, 1);
    PrintView(view, paper);
    uitest::SaveForInspection(paper, "scroll-view-printed");
    int differ = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (paper.pixel(2 * x + 1, 2 * y + 1) != screen.pixel(x, y))
                ++differ;
    // Rounding of the printer's scale may move square edges by a pixel.
    EXPECT_LT(differ, screen.width() * screen.height() / 50);
}
