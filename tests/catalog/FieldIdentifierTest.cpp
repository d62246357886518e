// The field identifier's construction and the image stars it takes from the
// frame's measured objects.
#include "catalog/FieldIdentifier.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <vector>

using catalog::CFieldIdentifier;

namespace {

TEST(FieldIdentifierTest, ConstructionSizesTheTablesFromTheSettings)
{
    struct Case {
        int frameStars, catalogStars;
        std::size_t votes, best, image;
    };
    // The largest settings give the largest table (about 12 MB); negative
    // counts from a damaged settings file allocate nothing.
    const Case cases[] = {
        {100, 200, 148u * 100 * 200, 148u * 100, 100},
        {30, 60, 148u * 30 * 60, 148u * 30, 30},
        {5, 5, 148u * 5 * 5, 148u * 5, 5},
        {-3, 60, 0, 0, 0},
        {30, -1, 0, 148u * 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameStars << " x " << c.catalogStars);
        CImageFrame frame;
        CProperties settings;
        settings.m_nFrameStars = c.frameStars;
        settings.m_nCatalogStars = c.catalogStars;
        settings.m_dIdentMaxResidual = 0.75;
        settings.m_nIdentMinStars = 7;
        CFieldIdentifier id(&frame, &settings);
        EXPECT_EQ(id.m_pFrame, &frame);
        EXPECT_EQ(id.m_pSettings, &settings);
        EXPECT_EQ(id.m_nClasses, 148);
        EXPECT_EQ(id.m_nMirrorOffset, 74);
        EXPECT_EQ(id.m_dClassWindow, 5.0);
        EXPECT_EQ(id.m_dAngleOrigin, 0.0);
        EXPECT_EQ(id.m_dAngleSpan, 180.0);
        EXPECT_EQ(id.m_votes.size(), c.votes);
        EXPECT_EQ(id.m_best.size(), c.best);
        EXPECT_EQ(id.m_pImageX.size(), c.image);
        EXPECT_EQ(id.m_pImageY.size(), c.image);
        EXPECT_EQ(id.m_nAllocatedImageStars, static_cast<int>(c.image));
        EXPECT_EQ(id.m_dMaxResidual, 0.75);
        EXPECT_EQ(id.m_nMinStars, 7);
        EXPECT_EQ(id.m_bIdentified, 0);
        // No detection has run and no identification has left anything.
        EXPECT_TRUE(id.m_pDetCol.empty());
        EXPECT_TRUE(id.m_pPairFirst.empty());
        EXPECT_TRUE(id.m_catalog.Ra.empty());
        // The vote table is one zeroed block, class by class.
        for (int v : id.m_votes)
            ASSERT_EQ(v, 0);
        if (c.votes) {
            const int n = id.m_nAllocatedImageStars, m = id.m_nAllocatedCatalogStars;
            EXPECT_EQ(&id.Vote(147, n - 1, m - 1) - &id.Vote(0, 0, 0), static_cast<long>(c.votes) - 1);
            EXPECT_EQ(&id.Vote(1, 0, 0) - &id.Vote(0, 0, 0), static_cast<long>(n) * m);
        }
    }
}

TEST(FieldIdentifierTest, TakeMeasuredStarsSkipsUnmeasuredObjectsAndLowersN)
{
    struct Case {
        int frameStars;       // n before
        int expectedTaken;    // n after
    };
    // 30 measured objects, every sixth one never measured (x = -1): 25 have
    // positions. A smaller n takes only the first n of them.
    const Case cases[] = {{100, 25}, {25, 25}, {10, 10}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameStars);
        CImageFrame frame;
        std::vector<double> xs, ys;
        for (int k = 0; k < 30; ++k) {
            const bool unmeasured = k % 6 == 2;
            const double x = unmeasured ? -1 : 10.5 + k;
            const double y = unmeasured ? -1 : 200.25 - k;
            frame.AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, -1, 0, 0);
            if (!unmeasured) {
                xs.push_back(x);
                ys.push_back(y);
            }
        }
        CProperties settings;
        settings.m_nFrameStars = c.frameStars;
        CFieldIdentifier id(&frame, &settings);
        id.TakeMeasuredStars();
        ASSERT_EQ(id.m_nImageStars, c.expectedTaken);
        for (int i = 0; i < c.expectedTaken; ++i) {
            EXPECT_EQ(id.m_pImageX[static_cast<std::size_t>(i)], xs[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(id.m_pImageY[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)]) << i;
        }
        // The tables stay as allocated: n only ever goes down.
        EXPECT_EQ(id.m_nAllocatedImageStars, c.frameStars);
    }
}

TEST(FieldIdentifierTest, TakeMeasuredStarsOnAFrameWithoutMeasuredObjectsTakesNone)
{
    CImageFrame frame;
    frame.AddMeasuredObject(0, 5, 1, 1, 1, 1, 1, 1, -1, 0, 0); // x = 0 is not a position either
    CProperties settings;
    settings.m_nFrameStars = 30;
    CFieldIdentifier id(&frame, &settings);
    id.TakeMeasuredStars();
    EXPECT_EQ(id.m_nImageStars, 0);
    // A second call cannot raise n again.
    frame.AddMeasuredObject(3, 4, 1, 1, 1, 1, 1, 1, -1, 0, 0);
    id.TakeMeasuredStars();
    EXPECT_EQ(id.m_nImageStars, 0);
}

} // namespace
