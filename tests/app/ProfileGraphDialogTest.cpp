// The profile graph: its picture checked by pixel (frame, model curve,
// measured points on an abscissa symmetric about 0), degenerate data, and
// the view's command and close message.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/SavedImage.h"
#include "tests/app/ViewTestFolder.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ProfileGraphDialog.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DeviceContext.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <vector>

using namespace platform::ui;

namespace {

constexpr int R = 200, B = 140;
const QRgb kBlack = qRgb(0, 0, 0), kWhite = qRgb(255, 255, 255), kRed = qRgb(255, 64, 64);

QImage Paint(CProfileGraphDialog& graph)
{
    QImage image(R, B, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DeviceContext dc(painter);
    graph.OnPaint(dc, R, B);
    return image;
}

// The image without its frame: every pixel white except those listed.
int NonWhiteInside(const QImage& image)
{
    int count = 0;
    for (int y = 1; y < B - 5; ++y)
        for (int x = 6; x < R - 5; ++x)
            count += image.pixel(x, y) != kWhite;
    return count;
}

// The four sides 5 pixels in from the left, right and bottom (corners left
// out: which end pixel a line keeps is the drawing layer's business).
void ExpectFrame(const QImage& image)
{
    for (int x = 6; x < R - 6; ++x) {
        EXPECT_EQ(image.pixel(x, 0), kBlack) << x;
        EXPECT_EQ(image.pixel(x, B - 5), kBlack) << x;
    }
    for (int y = 1; y < B - 6; ++y) {
        EXPECT_EQ(image.pixel(R - 5, y), kBlack) << y;
        EXPECT_EQ(image.pixel(5, y), kBlack) << y;
    }
}

TEST(ProfileGraph, PointsAndCurveOnASymmetricAbscissa)
{
    dialogtest::App();
    QObject owner;
    CProfileGraphDialog graph(&owner);
    graph.Create();
    {
        const QImage empty = Paint(graph);
        ExpectFrame(empty);
        EXPECT_EQ(NonWhiteInside(empty), 0) << "before the first fit only the frame";
    }

    // All points right of 0: x runs -4 .. 4, so they land in the right half.
    // y runs 10 .. 40 (the model's 0 .. 40 overall): Y(v) = 120 - 105 (v / 40).
    std::vector<double> x{1, 2, 4}, y{40, 20, 10};
    std::vector<double> mx{0, 4}, my{40, 0};
    graph.SetData(x.data(), y.data(), 3, mx.data(), my.data(), 2);
    x.assign(3, 99); // the graph keeps its own copies
    const QImage image = Paint(graph);
    SaveImagePng(image, "profile-graph");
    dialogtest::SavePng(graph, "profile-graph-window");
    ExpectFrame(image);
    // X(v) = trunc(20 + 160 (v + 4) / 8): 1 -> 120, 2 -> 140, 4 -> 180.
    struct {
        int x, y;
    } const points[] = {{120, 15}, {140, 67}, {180, 93}};
    for (const auto& p : points)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                EXPECT_EQ(image.pixel(p.x + dx, p.y + dy), kRed) << p.x << "," << p.y;
    // The model line from (100, 15) to (180, 120) with the default black pen.
    EXPECT_EQ(image.pixel(100, 15), kBlack);
    EXPECT_EQ(image.pixel(140, 67), kRed) << "points are drawn over the curve";
    for (int x = 21; x < 100; ++x)
        EXPECT_EQ(image.pixel(x, 60), kWhite) << "nothing left of the middle";
    graph.DestroyWindow();
    EXPECT_EQ(graph.PointCount(), 0);
}

TEST(ProfileGraph, DegenerateDataDrawsTheFrameOnly)
{
    dialogtest::App();
    QObject owner;
    struct {
        const char* what;
        std::vector<double> x, y;
    } const cases[] = {
        {"one abscissa, 0", {0, 0, 0}, {1, 2, 3}},
        {"one level", {-1, 2, 3}, {5, 5, 5}},
        {"one point", {2}, {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CProfileGraphDialog graph(&owner);
        graph.Create();
        graph.SetData(c.x.data(), c.y.data(), static_cast<int>(c.x.size()), c.x.data(), c.y.data(),
                      static_cast<int>(c.x.size()));
        const QImage image = Paint(graph);
        ExpectFrame(image);
        EXPECT_EQ(NonWhiteInside(image), 0);
    }
}

TEST(ProfileGraph, ViewCommandOpensAndClosesIt)
{
    dialogtest::App();
    const auto folder = MakeViewFolder("graph");
    {
        CorvelaDoc doc;
        CorvelaView view(doc);
        CommandRouter router;
        router.SetChain({&view.Commands()});
        EXPECT_EQ(view.ProfileGraphWindow(), nullptr);

        ASSERT_TRUE(router.Execute(ID_PROFILE_GRAPH));
        EXPECT_TRUE(router.Query(ID_PROFILE_GRAPH).checked);
        ASSERT_NE(view.m_pProfileGraph, nullptr);
        EXPECT_TRUE(view.m_pProfileGraph->isVisible());
        EXPECT_EQ(view.ProfileGraphWindow(), view.m_pProfileGraph.get());

        router.Execute(ID_PROFILE_GRAPH);
        EXPECT_FALSE(router.Query(ID_PROFILE_GRAPH).checked);
        EXPECT_EQ(view.ProfileGraphWindow(), nullptr);

        // Its close box tells the view, which lets it go; the fitter that
        // was handed the window no longer draws into it.
        router.Execute(ID_PROFILE_GRAPH);
        view.m_profileFitter.Attach(nullptr, view.ProfileGraphWindow(), &view.m_properties);
        view.m_pProfileGraph->close();
        EXPECT_EQ(DrainPostedMessages(), 1);
        EXPECT_EQ(view.m_bProfileGraph, 0);
        EXPECT_EQ(view.ProfileGraphWindow(), nullptr);
        EXPECT_EQ(view.m_profileFitter.m_pProfileGraph, nullptr);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
