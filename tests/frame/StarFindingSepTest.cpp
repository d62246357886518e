// The star search and the centroids on a real frame against sep, the
// extraction library: the EY UMa thumbnail (256 x 256, BITPIX 16, BZERO
// 32768), its background mapped and its objects extracted by sep at 5 sigma
// of the global RMS with the 3 x 3 filter. The well-measured objects (no
// flag, not saturated, 12 px inside the edges, nothing else within 6 px)
// must each be a found star at sep's peak pixel, and the centroids must
// agree with sep's barycentres.
#include "frame/ImageFrame.h"

#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

extern "C" {
#include <sep.h>
}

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
    const int w = f.m_nCols, h = f.m_nRows;
    std::vector<double> data(static_cast<std::size_t>(w) * h), physical;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            data[static_cast<std::size_t>(r) * w + c] = f.GetPixel(r, c);
    physical = data;

    sep_image image{};
    image.data = data.data();
    image.dtype = SEP_TDOUBLE;
    image.w = w;
    image.h = h;
    sep_bkg* bkg = nullptr;
    EXPECT_EQ(sep_background(&image, 64, 64, 3, 3, 0.0, &bkg), 0);
    if (!bkg)
        return {};
    const double rms = sep_bkg_globalrms(bkg);
    EXPECT_NEAR(rms, 2.584, 0.001);
    sep_bkg_subarray(bkg, data.data(), SEP_TDOUBLE);
    image.noiseval = rms;
    image.noise_type = SEP_NOISE_STDDEV;
    const float conv[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    sep_catalog* cat = nullptr;
    EXPECT_EQ(sep_extract(&image, 5, SEP_THRESH_REL, 5, conv, 3, 3, SEP_FILTER_CONV, 32, 0.005, 1, 1.0, &cat), 0);
    std::vector<SepObject> objects;
    if (cat) {
        for (int i = 0; i < cat->nobj; ++i) {
            if (cat->flag[i] || !(physical[static_cast<std::size_t>(cat->ypeak[i]) * w + cat->xpeak[i]] < 65535))
                continue;
            const double x = cat->x[i], y = cat->y[i];
            if (x < 12 || y < 12 || x > w - 1 - 12 || y > h - 1 - 12)
                continue;
            bool isolated = true;
            for (int j = 0; j < cat->nobj; ++j)
                if (j != i && std::hypot(cat->x[j] - x, cat->y[j] - y) < 6)
                    isolated = false;
            if (!isolated)
                continue;
            objects.push_back({cat->xpeak[i], cat->ypeak[i], x, y, cat->flux[i] / (rms * std::sqrt(cat->npix[i])),
                               sep_bkg_pix(bkg, cat->xpeak[i], cat->ypeak[i])});
        }
        sep_catalog_free(cat);
    }
    sep_bkg_free(bkg);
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
