// Aperture photometry and the ring background on a real frame against sep:
// the EY UMa thumbnail (256 x 256, BITPIX 16, BZERO 32768), sep's background
// map (64 px boxes, 3 x 3 filter) and its objects extracted at 5 sigma of the
// global RMS. On the isolated, unflagged, unsaturated objects at least 15 px
// inside the edges with an SNR of 50 or more (sep flux / (rms sqrt(npix))):
// F1 of radius 4 against sep_sum_circle (radius 4, exact overlap, sep's
// background subtracted) about the same whole pixel, and RingBackground
// against sep's background at that pixel. The two apertures differ (whole
// pixels against exact overlap) and so do the sky estimates (a ring median
// against a filtered mesh), hence the stated spreads.
#include "frame/ImageFrame.h"
#include "ScopedFolders.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <sep.h>
}

namespace {

using testing_support::ScopedFolders;
using testing_support::TestDataPath;

struct SepStar {
    int x, y;
    double flux;       // sep_sum_circle r 4 on the background-subtracted image
    double background; // sep's background at the pixel
};

std::vector<SepStar> SepStars(const CImageFrame& f)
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
    sep_bkg_subarray(bkg, data.data(), SEP_TDOUBLE);
    image.noiseval = rms;
    image.noise_type = SEP_NOISE_STDDEV;
    const float conv[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    sep_catalog* cat = nullptr;
    EXPECT_EQ(sep_extract(&image, 5, SEP_THRESH_REL, 5, conv, 3, 3, SEP_FILTER_CONV, 32, 0.005, 1, 1.0, &cat), 0);
    std::vector<SepStar> stars;
    if (cat) {
        for (int i = 0; i < cat->nobj; ++i) {
            if (cat->flag[i] || !(physical[static_cast<std::size_t>(cat->ypeak[i]) * w + cat->xpeak[i]] < 65535))
                continue;
            const double x = cat->x[i], y = cat->y[i];
            if (x < 15 || y < 15 || x > w - 1 - 15 || y > h - 1 - 15)
                continue;
            if (cat->flux[i] / (rms * std::sqrt(cat->npix[i])) < 50)
                continue;
            bool isolated = true;
            for (int j = 0; j < cat->nobj; ++j)
                if (j != i && std::hypot(cat->x[j] - x, cat->y[j] - y) < 12)
                    isolated = false;
            if (!isolated)
                continue;
            double sum = 0, err = 0, area = 0;
            short flag = 0;
            sep_sum_circle(&image, cat->xpeak[i], cat->ypeak[i], 4, 0, 0, 0, &sum, &err, &area, &flag);
            stars.push_back({cat->xpeak[i], cat->ypeak[i], sum, sep_bkg_pix(bkg, cat->xpeak[i], cat->ypeak[i])});
        }
        sep_catalog_free(cat);
    }
    sep_bkg_free(bkg);
    return stars;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

double Share(const std::vector<double>& v, double lo, double hi)
{
    return static_cast<double>(std::count_if(v.begin(), v.end(), [&](double x) { return x >= lo && x <= hi; })) /
           static_cast<double>(v.size());
}

TEST(AperturePhotometryAgainstSep, EyUmaThumbnail)
{
    ScopedFolders folders;
    CImageFrame f;
    ASSERT_EQ(f.ReadFits(TestDataPath("fits/thumbnail.fits")), 0);
    const std::vector<SepStar> stars = SepStars(f);
    ASSERT_GE(stars.size(), 20u);
    std::vector<int> xs, ys, radii;
    std::vector<double> zero(stars.size(), 0.0);
    for (const SepStar& s : stars) {
        xs.push_back(s.x);
        ys.push_back(s.y);
        radii.push_back(4);
    }
    f.WriteAperturePhotometry(xs.data(), ys.data(), radii.data(), static_cast<int>(stars.size()), nullptr, 0,
                              zero.data(), zero.data(), zero.data(), zero.data(), 0);
    std::istringstream in(folders.Read("results/fotom.txt"));
    std::vector<double> ratios, skyOffsets;
    std::string line;
    for (const SepStar& s : stars) {
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream l(line);
        double v[12];
        for (double& x : v)
            l >> x; // code, sub-type, date and time (6), exposure, number, kind, x
        double y = 0, mag1 = 0;
        l >> y >> mag1;
        ASSERT_EQ(v[11], s.x);
        ASSERT_EQ(y, s.y);
        const double F1 = std::pow(2.512, 23.619 - mag1);
        ratios.push_back(F1 / s.flux);
        skyOffsets.push_back(f.RingBackground(s.x, s.y, 4) - s.background);
    }
    std::vector<double> absOffsets;
    for (double d : skyOffsets)
        absOffsets.push_back(std::fabs(d));
    std::sort(absOffsets.begin(), absOffsets.end());
    EXPECT_GE(Median(ratios), 0.97);
    EXPECT_LE(Median(ratios), 1.03);
    EXPECT_GE(Share(ratios, 0.88, 1.05), 0.8);
    EXPECT_LE(std::fabs(Median(skyOffsets)), 1.0);
    EXPECT_LE(absOffsets[static_cast<std::size_t>(0.9 * static_cast<double>(absOffsets.size() - 1))], 2.6);
    RecordProperty("stars", static_cast<int>(stars.size()));
}

} // namespace
