// Command 32846, image-to-image reduction, run through the command router:
// two synthetic frames of a real star field, the second turned 3.05° about
// the centre, identified by a hook that marks the catalogue stars where the
// generator put them and measured by the real profile fits; the second
// frame is carried onto the first's pixels. And the pass itself over small
// frames: its order, its quiet identification, its end on a catalogue wait.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "TestData.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "ops/FrameToFrame.h"
#include "platform/ByteOrder.h"
#include "platform/ui/CommandTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace apptest;

namespace {

constexpr int kSide = 1024;
constexpr int kStarCount = 30; // the moving object follows them in the lists

struct Position {
    double x, y;
};

std::vector<Position> Positions(const std::string& path)
{
    std::vector<Position> list;
    std::istringstream in(Slurp(path));
    double x, y, mag;
    while (in >> x >> y >> mag)
        list.push_back({x, y});
    return list;
}

// The FITS file of a synthetic frame (little-endian int16, row 0 first).
std::string SyntheticFits(const std::string& i16, const char* time)
{
    const std::string bytes = Slurp(i16);
    EXPECT_EQ(bytes.size(), 2u * kSide * kSide);
    return FitsImage(kSide, kSide, std::string("2024-03-05T") + time, [&](int r, int c) {
        return platform::ReadLE<std::int16_t>(bytes.data() + 2 * (static_cast<std::size_t>(r) * kSide + c));
    });
}

// Sub-pixel centre of the light above the box's lowest value in the 7 × 7
// box about the brightest pixel within 3 px of (x, y).
Position Centre(const CImageFrame& f, double x, double y)
{
    int bx = static_cast<int>(x), by = static_cast<int>(y);
    double best = -1e300;
    for (int r = static_cast<int>(y) - 3; r <= static_cast<int>(y) + 3; ++r)
        for (int c = static_cast<int>(x) - 3; c <= static_cast<int>(x) + 3; ++c)
            if (f.GetPixel(r, c) > best) {
                best = f.GetPixel(r, c);
                bx = c;
                by = r;
            }
    double low = 1e300;
    for (int r = by - 3; r <= by + 3; ++r)
        for (int c = bx - 3; c <= bx + 3; ++c)
            low = std::min(low, f.GetPixel(r, c));
    double s = 0, sx = 0, sy = 0;
    for (int r = by - 3; r <= by + 3; ++r)
        for (int c = bx - 3; c <= bx + 3; ++c) {
            const double w = f.GetPixel(r, c) - low;
            s += w;
            sx += w * c;
            sy += w * r;
        }
    return {sx / s, sy / s};
}

class ReductionCommandTest : public ViewFixture {
protected:
    ReductionCommandTest() : ViewFixture("reduction") {}
    void SetUp() override
    {
        ViewFixture::SetUp();
        router.SetChain({&view->Commands(), &doc.Commands()});
    }
    void TearDown() override
    {
        view->m_bWaitCatalog = 0;
        ViewFixture::TearDown();
    }
    std::string Name() const
    {
        return std::filesystem::path(doc.m_pCurrentFrame->m_strPath).filename().string();
    }

    platform::ui::CommandRouter router;
    dialogtest::RecordingPrompter prompter;
};

TEST_F(ReductionCommandTest, TurnedFrameLandsOnTheReference)
{
    const std::string done = testing_support::TestDataPath("synthetic/done");
    const std::string dir = done.substr(0, done.size() - 4);
    std::map<std::string, std::vector<Position>> stars = {{"A.fit", Positions(dir + "field_0.pos")},
                                                          {"B.fit", Positions(dir + "field_1.pos")}};
    ASSERT_EQ(stars["A.fit"].size(), kStarCount + 1u);
    LoadFrame("A.fit", SyntheticFits(dir + "field_0.i16", "20:00:00"));
    LoadFrame("B.fit", SyntheticFits(dir + "field_1.i16", "20:20:00"));
    doc.SelectNextFrame();
    ASSERT_EQ(Name(), "A.fit");
    EXPECT_TRUE(router.Query(ID_REDUCTION).enabled);

    const FramePlateConstants plateA{0.95, 0.03, -0.02, 0.97, -480, -500};
    const InversePlateConstants inverseA{1.05, -0.03, 0.02, 1.03, 505, 515};
    std::vector<std::string> visited;
    view->SetIdentification([&] {
        CImageFrame& f = *doc.m_pCurrentFrame;
        const std::string name = Name();
        visited.push_back(name);
        CatalogStarColumns columns;
        for (int i = 0; i <= kStarCount; ++i) {
            columns.Ra.push_back(7 + i * 0.001);
            columns.Dec.push_back(30 + (i % 5) * 0.01);
        }
        f.StoreCatalogStarColumns(std::move(columns));
        // The catalogue stars that lie well inside the frame, marked where
        // the generator drew them.
        for (int i = 0; i < kStarCount; ++i) {
            const Position p = stars[name][static_cast<std::size_t>(i)];
            if (p.x > 40 && p.x < kSide - 40 && p.y > 40 && p.y < kSide - 40)
                f.AddMarkedObjectWithIndex(p.x, p.y, 8, i);
        }
        if (name == "A.fit") {
            f.m_plate = plateA;
            f.m_inversePlate = inverseA;
            f.m_dCentreRa = 7.01;
            f.m_dCentreDec = 30.02;
        }
        f.m_bFieldIdentified = 1;
    });
    ASSERT_TRUE(router.Execute(ID_REDUCTION));
    EXPECT_EQ(visited, (std::vector<std::string>{"A.fit", "B.fit"}));
    ASSERT_EQ(Name(), "A.fit");
    EXPECT_EQ(view->m_identifying.quiet, 1);

    // The forward map is the turn of 3.05° about (512, 512).
    ASSERT_TRUE(ops::HasFrameTransform(doc.m_forwardTransform, doc.m_inverseTransform, 1));
    EXPECT_FALSE(ops::HasFrameTransform(doc.m_forwardTransform, doc.m_inverseTransform, 0));
    const double a = 3.05 * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    for (const Position& p : {Position{100, 100}, Position{900, 150}, Position{512, 512}, Position{200, 880}}) {
        const auto& F = doc.m_forwardTransform;
        const double x = F[ops::kXx][1] * p.x + F[ops::kXy][1] * p.y + F[ops::kX0][1];
        const double y = F[ops::kYx][1] * p.x + F[ops::kYy][1] * p.y + F[ops::kY0][1];
        EXPECT_NEAR(x, 512 + ca * (p.x - 512) + sa * (p.y - 512), 0.5) << p.x << ", " << p.y;
        EXPECT_NEAR(y, 512 - sa * (p.x - 512) + ca * (p.y - 512), 0.5) << p.x << ", " << p.y;
    }

    const CImageFrame& A = *doc.Slot(0);
    const CImageFrame& B = *doc.Slot(1);
    // B's measured stars now stand where A's are.
    std::map<int, Position> measuredA;
    for (int i = 0; i < A.m_nMeasuredObjects; ++i)
        measuredA[A.m_MeasuredObjects.catalogIndex[static_cast<std::size_t>(i)]] =
            Position{A.m_MeasuredObjects.x[static_cast<std::size_t>(i)], A.m_MeasuredObjects.y[static_cast<std::size_t>(i)]};
    int compared = 0;
    for (int i = 0; i < B.m_nMeasuredObjects; ++i) {
        const int k = B.m_MeasuredObjects.catalogIndex[static_cast<std::size_t>(i)];
        if (!measuredA.count(k))
            continue;
        ++compared;
        EXPECT_NEAR(B.m_MeasuredObjects.x[static_cast<std::size_t>(i)], measuredA[k].x, 1.0) << "star " << k;
        EXPECT_NEAR(B.m_MeasuredObjects.y[static_cast<std::size_t>(i)], measuredA[k].y, 1.0) << "star " << k;
    }
    EXPECT_GE(compared, 15);

    // And so do its pixels: every star's light centre on the resampled
    // frame within 1 px of the reference's. The resampling takes the old
    // pixel at the truncated mapped position, whose centre lies on average
    // half a pixel further along each of B's axes: the picture moves by that
    // half pixel carried back through the inverse map, which is allowed for.
    const auto& I = doc.m_inverseTransform;
    const double biasX = 0.5 * (I[ops::kXx][1] + I[ops::kXy][1]);
    const double biasY = 0.5 * (I[ops::kYx][1] + I[ops::kYy][1]);
    int starsChecked = 0;
    double meanX = 0, meanY = 0;
    for (int i = 0; i < kStarCount; ++i) {
        const Position p = stars["A.fit"][static_cast<std::size_t>(i)];
        if (!(p.x > 40 && p.x < kSide - 40 && p.y > 40 && p.y < kSide - 40))
            continue;
        const Position ca2 = Centre(A, p.x, p.y), cb = Centre(B, p.x, p.y);
        EXPECT_LE(std::hypot(cb.x - biasX - ca2.x, cb.y - biasY - ca2.y), 1.0)
            << "star " << i << ": reference " << ca2.x << ", " << ca2.y << ", resampled " << cb.x << ", " << cb.y;
        meanX += cb.x - biasX - ca2.x;
        meanY += cb.y - biasY - ca2.y;
        ++starsChecked;
    }
    ASSERT_GT(starsChecked, 0);
    EXPECT_LE(std::hypot(meanX / starsChecked, meanY / starsChecked), 0.2) << "no systematic offset left";
    EXPECT_GE(starsChecked, 15);

    // B takes A's plate solution; the shift caches are forgotten and the
    // bright points rebuilt, so the shift is worked out afresh: none now.
    EXPECT_EQ(B.m_plate.xi_0, plateA.xi_0);
    EXPECT_EQ(B.m_inversePlate.y_0, inverseA.y_0);
    EXPECT_EQ(B.m_dCentreRa, 7.01);
    EXPECT_TRUE(B.m_shiftCache.ownPath.empty());
    double dx = 9, dy = 9;
    EXPECT_EQ(doc.Slot(0)->FindShift(doc.Slot(1), &dx, &dy), 1);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);

    // The registrations of the moving-object search between the carried
    // frames: the identity within the measurements, in the document's
    // tables as the search reads them.
    ASSERT_EQ(doc.ReduceFramesForSearch(3), 1);
    EXPECT_EQ(doc.m_nPolyOrder, 3);
    EXPECT_EQ(doc.m_nPolyTerms, 10);
    const frame::FrameRegistration registration = doc.SearchRegistration();
    ASSERT_EQ(registration.order, 3);
    EXPECT_TRUE(doc.m_polyTransforms[ops::kPolyFwdX][0].empty()) << "the reference has no registration";
    for (const Position& p : {Position{300, 400}, Position{700, 650}}) {
        double X = 0, Y = 0;
        ASSERT_EQ(CImageFrame::MapPositionByPolynomial(1, p.x, p.y, X, Y, registration.toSlotX,
                                                       registration.toSlotY, registration.order), 1);
        EXPECT_NEAR(X, p.x, 0.5);
        EXPECT_NEAR(Y, p.y, 0.5);
        ASSERT_EQ(CImageFrame::MapPositionByPolynomial(1, p.x, p.y, X, Y, registration.fromSlotX,
                                                       registration.fromSlotY, registration.order), 1);
        EXPECT_NEAR(X, p.x, 0.5);
        EXPECT_NEAR(Y, p.y, 0.5);
    }
}

// The pass goes round by slot from the reference, identifying quietly; a
// catalogue wait begun by the identification ends the command before any
// reduction. With one frame the command is disabled.
TEST_F(ReductionCommandTest, PassOrderAndItsEnds)
{
    auto small = [](int column) {
        return FitsImage(32, 24, "2024-03-05T20:00:00", [column](int r, int c) { return r == 12 && c == column ? 1000 : 100; });
    };
    LoadFrame("A.fit", small(10));
    EXPECT_FALSE(router.Query(ID_REDUCTION).enabled);
    LoadFrame("B.fit", small(11));
    LoadFrame("C.fit", small(12));
    // C is current: the pass starts there and goes round.
    std::vector<std::string> visited;
    std::vector<int> quiet;
    std::string waitOn;
    view->SetIdentification([&] {
        visited.push_back(Name());
        quiet.push_back(view->m_identifying.quiet);
        if (Name() == waitOn)
            view->m_bWaitCatalog = 1;
    });
    ASSERT_TRUE(router.Execute(ID_REDUCTION));
    EXPECT_EQ(visited, (std::vector<std::string>{"C.fit", "A.fit", "B.fit"}));
    EXPECT_EQ(quiet, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(Name(), "C.fit");
    // Nothing identified: tables made, every slot without transform.
    ASSERT_EQ(doc.m_forwardTransform.size(), 6u);
    for (std::size_t s = 0; s < 3; ++s)
        EXPECT_FALSE(ops::HasFrameTransform(doc.m_forwardTransform, doc.m_inverseTransform, s));

    doc.m_forwardTransform.clear();
    visited.clear();
    waitOn = "A.fit";
    ASSERT_TRUE(router.Execute(ID_REDUCTION));
    EXPECT_EQ(visited, (std::vector<std::string>{"C.fit", "A.fit"}));
    EXPECT_TRUE(doc.m_forwardTransform.empty()) << "no reduction after the wait began";
}

} // namespace
