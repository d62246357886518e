// The star search and the centroids on a real frame against sep, the
// extraction library: the EY UMa thumbnail (256 x 256, BITPIX 16, BZERO
// 32768), its background mapped and its objects extracted by sep at 5 sigma
// of the global RMS with the 3 x 3 filter. The well-measured objects (no
// flag, not saturated, 12 px inside the edges, nothing else within 6 px)
// must each be a found star at sep's peak pixel, and the centroids must
// agree with sep's barycentres.
#include "frame/ImageFrame.h"

#include "SepRun.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace {

using testing_support::TestDataPath;

struct SepObject {
    int xpeak, ypeak;
    double x, y;
    double snr;        // flux / (rms sqrt(npix))
    double background; // sep's background map at the peak
};

// The objects that sep measures well on the thumbnail.
std::vector<SepObject> SepObjects(const CImageFrame& f)
{
    SepRun sep(f);
    EXPECT_NEAR(sep.rms, 2.584, 0.001);
    std::vector<SepObject> objects;
    for (int i : sep.CleanIsolated(12, 6)) {
        const sep_catalog& cat = *sep.cat;
        objects.push_back({cat.xpeak[i], cat.ypeak[i], cat.x[i], cat.y[i], sep.Snr(i),
                           sep_bkg_pix(sep.bkg, cat.xpeak[i], cat.ypeak[i])});
    }
    return objects;
}

// The share-quantile of the values, interpolated linearly between the
// ranks (as numpy's percentile).
double Quantile(std::vector<double> v, double share)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const double at = share * static_cast<double>(v.size() - 1);
    const std::size_t k = static_cast<std::size_t>(at);
    if (k + 1 >= v.size())
        return v.back();
    return v[k] + (at - static_cast<double>(k)) * (v[k + 1] - v[k]);
}

struct Deviations {
    std::vector<double> dx, dy;
    void Add(double x, double y, const SepObject& o)
    {
        dx.push_back(std::fabs(x - o.x));
        dy.push_back(std::fabs(y - o.y));
    }
};

TEST(StarFindingAgainstSep, EyUmaThumbnail)
{
    CImageFrame f;
    ASSERT_EQ(f.ReadFits(TestDataPath("fits/thumbnail.fits")), 0);
    const std::vector<SepObject> objects = SepObjects(f);
    ASSERT_EQ(objects.size(), 74u);

    ASSERT_EQ(f.FindStars(2, 5, 1, 10, nullptr, 0, 1), 1);
    std::map<std::pair<int, int>, int> found;
    for (int i = 0; i < f.m_nFoundStars; ++i)
        found[{static_cast<int>(f.m_FoundStars.x[static_cast<std::size_t>(i)]),
               static_cast<int>(f.m_FoundStars.y[static_cast<std::size_t>(i)])}] = i;

    Deviations circle, circleBright, box;
    std::vector<double> backgroundOffsets;
    for (const SepObject& o : objects) {
        SCOPED_TRACE(testing::Message() << "sep object at " << o.x << ", " << o.y);
        const auto it = found.find({o.xpeak, o.ypeak});
        ASSERT_NE(it, found.end()) << "no found star at sep's peak " << o.xpeak << ", " << o.ypeak;
        const double background = f.m_FoundStars.background[static_cast<std::size_t>(it->second)];
        backgroundOffsets.push_back(std::fabs(background - o.background));

        double cx = 0, cy = 0, sum = 0;
        ASSERT_EQ(f.CentroidInCircle(o.xpeak, o.ypeak, 3, background, cx, cy, sum), 1);
        circle.Add(cx, cy, o);
        if (o.snr >= 50) {
            circleBright.Add(cx, cy, o);
            f.CentroidInBox(o.xpeak - 3, o.ypeak - 3, o.xpeak + 3, o.ypeak + 3, cx, cy);
            box.Add(cx, cy, o);
        }
    }
    ASSERT_GE(circleBright.dx.size(), 20u);
    // The disc of radius 3 sums the 29 pixels symmetric about the peak;
    // on the faint objects its rim pixels carry mostly noise, which sets
    // the tail: 90 % within 0.22 / 0.14 px here (those of SNR 50 and more
    // 0.08 / 0.06 px).
    for (const auto* axis : {&circle.dx, &circle.dy}) {
        EXPECT_LE(Quantile(*axis, 0.5), 0.05);
        EXPECT_LE(Quantile(*axis, 0.9), 0.25);
    }
    for (const auto* axis : {&circleBright.dx, &circleBright.dy})
        EXPECT_LE(Quantile(*axis, 0.9), 0.1);
    for (const auto* axis : {&box.dx, &box.dy}) {
        EXPECT_LE(Quantile(*axis, 0.5), 0.05);
        EXPECT_LE(Quantile(*axis, 1.0), 0.6);
    }
    EXPECT_LE(Quantile(backgroundOffsets, 0.5), 1.3);
}

} // namespace
