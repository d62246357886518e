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
#include "SepRun.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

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
    SepRun sep(f);
    std::vector<SepStar> stars;
    for (int i : sep.CleanIsolated(15, 12)) {
        if (sep.Snr(i) < 50)
            continue;
        const int x = sep.cat->xpeak[i], y = sep.cat->ypeak[i];
        double sum = 0, err = 0, area = 0;
        short flag = 0;
        sep_sum_circle(&sep.image, x, y, 4, 0, 0, 0, &sum, &err, &area, &flag);
        stars.push_back({x, y, sum, sep_bkg_pix(sep.bkg, x, y)});
    }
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
