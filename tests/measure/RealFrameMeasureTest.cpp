// The profile measurement on a real frame: the EY UMa thumbnail (256 x 256,
// BITPIX 16, BZERO 32768), with Source Extractor's windowed centroids as the
// peer (tests/data/steps/65-measure.sh).
#include "MeasureTestSupport.h"
#include "TestData.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "measure/ProfileFitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

struct SeRow {
    int number = 0;
    double x = 0, y = 0, xwin = 0, ywin = 0, fluxAuto = 0, fluxMax = 0, background = 0, fwhm = 0;
    int flags = 0;
};

std::vector<SeRow> ReadSourceExtractor(const std::string& path)
{
    std::vector<SeRow> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        SeRow r;
        if (s >> r.number >> r.x >> r.y >> r.xwin >> r.ywin >> r.fluxAuto >> r.fluxMax >> r.background >> r.fwhm >>
            r.flags)
            rows.push_back(r);
    }
    return rows;
}

} // namespace

// The 20 brightest unsaturated stars (no extraction flag, peak above 300 and
// below 50000 counts over the sky, 10 pixels inside the frame), measured
// with the power form, exponent 4 and radius 5, against Source Extractor's
// XWIN_IMAGE - 1, YWIN_IMAGE - 1 (1-based FITS pixels; row 0 of the frame is
// the file's first row). The thumbnail is binned 16 × 16: its stars are one
// or two pixels wide, and there the centre depends on the estimator. Source
// Extractor's own isophotal and windowed centres of these stars lie 0.20 px
// apart (median), so the fit is held to 0.35 px (median) and to no shift of
// the whole set beyond 0.1 px, which would show a convention error (a half
// pixel, flipped rows).
TEST(RealFrameMeasure, EyUmaCentresAgreeWithSourceExtractor)
{
    const std::vector<SeRow> se = ReadSourceExtractor(testing_support::TestDataPath("measure/eyuma-se.txt"));
    ASSERT_GT(se.size(), 100u);

    measure_test::ScopedFolders folders;
    CProperties settings;
    settings.m_nAutoContrastStyle = 0;
    settings.m_nAperture = 4;
    CImageFrame frame;
    ASSERT_EQ(frame.Open(testing_support::TestDataPath("measure/eyuma.fits"), &settings), 0);
    CProfileFitter fitter;
    fitter.Attach(&frame, nullptr, &settings);

    std::vector<SeRow> stars;
    for (const SeRow& r : se)
        if (r.flags == 0 && r.fluxMax > 300 && r.fluxMax + r.background < 50000 && r.fwhm > 0.5 && r.xwin > 10 &&
            r.xwin < 246 && r.ywin > 10 && r.ywin < 246)
            stars.push_back(r);
    std::sort(stars.begin(), stars.end(), [](const SeRow& a, const SeRow& b) { return a.fluxMax > b.fluxMax; });
    if (stars.size() > 20)
        stars.resize(20);
    ASSERT_EQ(stars.size(), 20u);

    std::vector<double> distances;
    double sumDx = 0, sumDy = 0;
    for (const SeRow& star : stars) {
        double exponent = 4.0, x[1] = {star.xwin - 1.0}, y[1] = {star.ywin - 1.0}, r[1] = {5}, rho[1], theta[1];
        int catalog[1] = {-1};
        const int before = frame.m_nMeasuredObjects;
        fitter.Measure(&exponent, 0, 0, 0, 0, 1, 0, x, y, r, 1, rho, theta, catalog, 3, 0);
        ASSERT_EQ(frame.m_nMeasuredObjects, before + 1);
        const double fx = frame.m_MeasuredObjects.x[before], fy = frame.m_MeasuredObjects.y[before];
        if (fx > 0) {
            const double dx = fx - (star.xwin - 1.0), dy = fy - (star.ywin - 1.0);
            distances.push_back(std::hypot(dx, dy));
            sumDx += dx;
            sumDy += dy;
        }
    }
    // Two stars of one or two lit pixels do not converge within 200 passes.
    ASSERT_GE(distances.size(), 17u);
    EXPECT_LT(std::fabs(sumDx / distances.size()), 0.1);
    EXPECT_LT(std::fabs(sumDy / distances.size()), 0.1);
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    EXPECT_LT(distances[distances.size() / 2], 0.35) << "median distance over " << distances.size() << " stars";
}
