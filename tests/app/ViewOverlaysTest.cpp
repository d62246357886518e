// The marks over the picture: one scene with every kind of object drawn
// offscreen at zoom 2, checked at the pixels where each mark must (and must
// not) be; the two toggles; the found-star level of the moving-object search;
// the text background in negative mode.
#include "tests/app/ViewTestSupport.h"

#include <QColor>

#include <functional>

namespace {

const QRgb kRed = qRgb(255, 64, 64);
const QRgb kGreen = qRgb(64, 255, 64);
const QRgb kBlue = qRgb(64, 64, 255);
const QRgb kYellow = qRgb(255, 255, 64);
const QRgb kBlack = qRgb(0, 0, 0);

class OverlayTest : public viewtest::ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        ShowView(400, 300);
        // A flat frame at level 127, 100 × 70 pixels, shown at zoom 2 and
        // centred: every mark stands on the same grey.
        frame = &MakeFrame(16, 100, 70, [](int, int) { return 500; }, 0, 1000, 0, 1000);
        view->m_dZoomX = view->m_dZoomY = 2;
        view->m_properties.m_nAperture = 4;
        kImage = DisplayPalette(view->DisplayHeader())[127] | 0xFF000000u;
    }

    QImage Render(const std::string& name)
    {
        QImage image = view->RenderClient();
        viewtest::SavePicture(image, name);
        return image;
    }

    // Window position of the centre of image point (x, y).
    QPoint Centre(double x, double y) const
    {
        return QPoint(static_cast<int>(view->m_nImageLeft + (x + 0.5) * 2),
                      static_cast<int>(view->m_nImageTop + (y + 0.5) * 2));
    }

    // Pixels of colour inside the box (right and bottom excluded).
    static int Count(const QImage& image, QRect box, const std::function<bool(QRgb)>& match)
    {
        int n = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (image.rect().contains(x, y) && match(image.pixel(x, y)))
                    ++n;
        return n;
    }
    static int Count(const QImage& image, QRect box, QRgb colour)
    {
        return Count(image, box, [colour](QRgb c) { return (c & 0xFFFFFF) == (colour & 0xFFFFFF); });
    }
    // Text drawn in colour: pixels nearer to it than to the black background.
    static int TextPixels(const QImage& image, QRect box, QRgb colour)
    {
        return Count(image, box, [colour](QRgb c) {
            return std::abs(qRed(c) - qRed(colour)) + std::abs(qGreen(c) - qGreen(colour)) +
                       std::abs(qBlue(c) - qBlue(colour)) <
                   120;
        });
    }

    CImageFrame* frame = nullptr;
    QRgb kImage = 0; // the frame's level in the display palette
};

TEST_F(OverlayTest, SceneWithEveryKindOfMark)
{
    CImageFrame& f = *frame;
    f.AddMeasuredObject(10, 10, 1, 1, 1, 1, 1, 1, -1000, 0, 0); // placed by eye: crosses on
    f.AddMarkedObject(40, 10, 3.9);
    f.AddMarkedObject(70, 10, 0.9);
    f.AddMarkedObject(40, 60, 2);
    f.AddCompanionLink(0, 2);
    f.AddCompanionLink(0, 99); // names no marked object: skipped
    f.AddTrailPoint(10, 30, 2);
    f.AddTrailPoint(10, 45, 2);
    f.AddTrailPoint(90, 60, 3); // without a partner
    f.AddObjectLabel(60, 40, "Ceres");
    f.AddReferenceStar(25, 25, 6, 0, 0);
    f.AddOutlinePixel(80, 30);
    f.AddSolvedObject(60, 15, 11, 1, 2);
    f.AddFoundStar(85, 45, 3.7, 0, 0, 0, 0, 1, 0, 0, 10);
    f.AddFoundStar(75, 50, 3, 0, 0, 0, 0, 0, 0, 0, 10); // not isolated
    f.AddFoundStar(65, 50, 3, 0, 0, 0, 0, 1, 0, 0, 0);  // peak not above 0
    const QImage image = Render("view-overlays");
    EXPECT_GT(view->m_nImageLeft, 0);

    // Measured object: circle of the aperture (4 px, 8 at zoom 2), the
    // cross through its centre, and its number right of it on black.
    QPoint c = Centre(10, 10);
    EXPECT_EQ(image.pixel(c.x() - 8, c.y()), kRed);
    EXPECT_EQ(image.pixel(c.x(), c.y() - 8), kRed);
    EXPECT_EQ(image.pixel(c.x(), c.y() + 7), kRed);
    EXPECT_EQ(image.pixel(c.x() + 7, c.y()), kRed);
    EXPECT_EQ(image.pixel(c.x(), c.y()), kRed);
    EXPECT_EQ(image.pixel(c.x() - 4, c.y()), kRed);
    EXPECT_EQ(image.pixel(c.x() + 4, c.y() + 4), kImage);
    EXPECT_EQ(image.pixel(c.x() + 9, c.y()), kImage); // the gap of one digit's width
    EXPECT_GT(TextPixels(image, QRect(c.x() + 9, c.y() - 10, 12, 20), kRed), 0);
    EXPECT_GT(Count(image, QRect(c.x() + 9, c.y() - 10, 12, 20), kBlack), 0);

    // Marked objects: radius 3.9 draws as 3 (6 at zoom 2); radius 0.9 as 0.
    c = Centre(40, 10);
    EXPECT_EQ(image.pixel(c.x() - 6, c.y()), kGreen);
    EXPECT_EQ(image.pixel(c.x() - 8, c.y()), kImage);
    c = Centre(70, 10);
    EXPECT_EQ(Count(image, QRect(c.x() - 3, c.y() - 3, 6, 6), kGreen), 0);
    EXPECT_GT(TextPixels(image, QRect(c.x(), c.y() - 10, 12, 20), kGreen), 0);

    // The link between marked objects 1 and 3 runs down from one to the other.
    const QPoint from = Centre(40, 10), to = Centre(40, 60);
    EXPECT_EQ(image.pixel(from.x(), (from.y() + to.y()) / 2), kGreen);

    // Trail 1 from (10, 30) to (10, 45): two sides 4 px left and right of
    // the centre line, the inside untouched, half circles closing the ends.
    const QPoint a = Centre(10, 30), b = Centre(10, 45);
    const int midY = (a.y() + b.y()) / 2;
    EXPECT_EQ(image.pixel(a.x() - 4, midY), kGreen);
    EXPECT_EQ(image.pixel(a.x() + 4, midY), kGreen);
    EXPECT_EQ(image.pixel(a.x(), midY), kImage);
    EXPECT_EQ(image.pixel(a.x(), a.y() - 4), kGreen); // the far side of end A
    EXPECT_EQ(image.pixel(b.x(), b.y() + 3), kGreen); // the far side of end B
    EXPECT_EQ(image.pixel(a.x(), a.y() + 3), kImage); // no arc between the ends
    EXPECT_GT(TextPixels(image, QRect(b.x() + 5, b.y() - 10, 12, 20), kGreen), 0);
    // The single end: a circle of radius 3 and no number.
    c = Centre(90, 60);
    EXPECT_EQ(image.pixel(c.x() - 6, c.y()), kGreen);
    EXPECT_EQ(TextPixels(image, QRect(c.x() + 7, c.y() - 10, 14, 20), kGreen), 0);

    // The label stands centred above its point, clear of the aperture.
    c = Centre(60, 40);
    EXPECT_GT(TextPixels(image, QRect(c.x() - 25, c.y() - 45, 50, 37), kGreen), 5);
    EXPECT_EQ(Count(image, QRect(c.x() - 30, c.y() - 7, 60, 14), kBlack), 0);

    // Reference and solved objects: aperture circles, numbered by their
    // measured object (7 and 12).
    c = Centre(25, 25);
    EXPECT_EQ(image.pixel(c.x() - 8, c.y()), kBlue);
    EXPECT_GT(TextPixels(image, QRect(c.x() + 9, c.y() - 10, 12, 20), kBlue), 0);
    c = Centre(60, 15);
    EXPECT_EQ(image.pixel(c.x() - 8, c.y()), kYellow);
    EXPECT_GT(TextPixels(image, QRect(c.x() + 9, c.y() - 10, 30, 20), kYellow), 0);

    // Outline pixel: a 2 × 2 square at the pixel's centre position.
    c = Centre(80, 30);
    EXPECT_EQ(Count(image, QRect(c.x() - 1, c.y() - 1, 4, 4), kRed), 4);
    EXPECT_EQ(image.pixel(c.x(), c.y()), kRed);
    EXPECT_EQ(image.pixel(c.x() + 1, c.y() + 1), kRed);

    // Found stars: only the isolated one with a peak above 0, a square of
    // half side trunc(3.7) × 2 = 6.
    c = Centre(85, 45);
    EXPECT_EQ(image.pixel(c.x() - 6, c.y() - 6), kGreen);
    EXPECT_EQ(image.pixel(c.x() + 6, c.y()), kGreen);
    EXPECT_EQ(image.pixel(c.x(), c.y() + 6), kGreen);
    for (const QPoint& hidden : {Centre(75, 50), Centre(65, 50)})
        EXPECT_EQ(Count(image, QRect(hidden.x() - 7, hidden.y() - 7, 15, 15), kGreen), 0);
}

TEST_F(OverlayTest, ResidualsAndNumbersToggles)
{
    CImageFrame& f = *frame;
    f.AddDataAboveModelPixel(20, 20);
    f.AddModelAboveDataPixel(21, 20);
    f.AddMarkedObject(50, 50, 3);
    f.AddMeasuredObject(30, 30, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    auto corner = [this](int x, int y) {
        return QPoint(view->m_nImageLeft + 2 * x, view->m_nImageTop + 2 * y);
    };
    const QRect whole(0, 0, 400, 300);

    // Residuals off at start: only the marks.
    QImage image = Render("view-overlays-residuals-off");
    EXPECT_EQ(image.pixel(corner(20, 20)), kImage);
    EXPECT_GT(Count(image, whole, kGreen), 0);
    // The measured circle has no cross without an object placed by eye.
    EXPECT_EQ(image.pixel(Centre(30, 30)), kImage);

    platform::ui::CommandRouter router;
    router.SetChain({&view->Commands()});
    EXPECT_TRUE(router.Query(ID_SHOW_NUMBERS).checked);
    EXPECT_FALSE(router.Query(ID_SHOW_RESIDUALS).checked);
    router.Execute(ID_SHOW_RESIDUALS);
    router.Execute(ID_SHOW_NUMBERS);
    image = Render("view-overlays-residuals-only");
    // Residual pixels: trunc(2 + 0.6) = 2 squares from the pixel's corner.
    EXPECT_EQ(Count(image, QRect(corner(20, 20), QSize(2, 2)), kRed), 4);
    EXPECT_EQ(Count(image, QRect(corner(21, 20), QSize(2, 2)), kBlue), 4);
    EXPECT_EQ(image.pixel(corner(20, 20) + QPoint(-1, -1)), kImage);
    EXPECT_EQ(Count(image, whole, kGreen), 0);
    EXPECT_EQ(Count(image, whole, kRed), 4);
    EXPECT_FALSE(router.Query(ID_SHOW_NUMBERS).checked);
    EXPECT_TRUE(router.Query(ID_SHOW_RESIDUALS).checked);
}

TEST_F(OverlayTest, FoundStarsOfTheSearchFramesStandAboveTheirLevel)
{
    CImageFrame& f = *frame;
    f.AddFoundStar(20, 20, 2, 0, 0, 0, 0, 1, 0, 0, 40);
    f.AddFoundStar(60, 20, 2, 0, 0, 0, 0, 1, 0, 0, 60);
    view->m_dSearchLevel1 = 50;
    view->m_dSearchLevel2 = 30;
    struct Case {
        int searchImage;
        bool first, second;
    } cases[] = {{0, true, true}, {1, false, true}, {2, true, true}};
    for (const Case& k : cases) {
        view->m_pSearchImage1 = k.searchImage == 1 ? frame : nullptr;
        view->m_pSearchImage2 = k.searchImage == 2 ? frame : nullptr;
        const QImage image = Render("view-overlays-search");
        for (const auto& [x, shown] : {std::pair{20, k.first}, std::pair{60, k.second}}) {
            const QPoint c = Centre(x, 20);
            EXPECT_EQ(image.pixel(c.x() - 4, c.y() - 4) == kGreen, shown) << "search image " << k.searchImage;
        }
    }
}

TEST_F(OverlayTest, NegativeLabelsStandOnTheDefaultBackground)
{
    frame->AddMarkedObject(50, 35, 3);
    QImage image = Render("view-overlays-label");
    const QPoint c = Centre(50, 35);
    const QRect label(c.x() + 7, c.y() - 10, 14, 20);
    EXPECT_GT(Count(image, label, kBlack), 0);
    view->OnNegative();
    image = Render("view-overlays-label-negative");
    EXPECT_EQ(Count(image, label, kBlack), 0);
    EXPECT_GT(Count(image, label, qRgb(255, 255, 255)), 0);
    EXPECT_EQ(image.pixel(c.x() - 6, c.y()), kGreen);
}

} // namespace
