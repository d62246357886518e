// The chart's sky-pixel model: projection, polynomials, fits, corner model
// and the frame's fallback on the chart.
#include "frame/ImageFrame.h"
#include "skychart/ConstellationChart.h"

#include <gtest/gtest.h>
#include <lapacke.h>
#include <wcslib/wcs.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A chart whose model is the identity between standard coordinates [arcsec]
// and "pixels": its conversions are the bare projection pair.
void IdentityModel(CConstellationChart& c, double raHours, double decDeg)
{
    for (auto* v : {&c.m_pSkyToX, &c.m_pSkyToY, &c.m_pPixelToXi, &c.m_pPixelToEta})
        v->assign(200, 0.0);
    c.m_pSkyToX[1] = c.m_pSkyToY[2] = c.m_pPixelToXi[1] = c.m_pPixelToEta[2] = 1.0;
    c.m_nPolyOrder = 1;
    c.m_dCentreRa = raHours * 15 * kPi / 180;
    c.m_dCentreDec = decDeg * kPi / 180;
    c.m_bModelValid = 1;
}

// wcslib's TAN about (ra0, dec0) with one pixel = one arc second of the
// tangent plane along xi (east) and eta (north), pixel 0 at the tangent point.
struct WcslibTan {
    wcsprm wcs{};
    WcslibTan(double raDeg, double decDeg)
    {
        wcs.flag = -1;
        wcsini(1, 2, &wcs);
        wcs.crpix[0] = wcs.crpix[1] = 1;
        wcs.cdelt[0] = wcs.cdelt[1] = 1.0 / 3600 * 206264.80624709636 / 206265.0;
        wcs.crval[0] = raDeg;
        wcs.crval[1] = decDeg;
        std::strcpy(wcs.ctype[0], "RA---TAN");
        std::strcpy(wcs.ctype[1], "DEC--TAN");
        wcsset(&wcs);
    }
    ~WcslibTan() { wcsfree(&wcs); }
    WcslibTan(const WcslibTan&) = delete;
    WcslibTan& operator=(const WcslibTan&) = delete;
    void ToPlane(double raDeg, double decDeg, double& xi, double& eta)
    {
        double world[2] = {raDeg, decDeg}, img[2], phi, theta, pix[2];
        int stat = 0;
        wcss2p(&wcs, 1, 2, world, &phi, &theta, img, pix, &stat);
        xi = pix[0] - 1;
        eta = pix[1] - 1;
    }
    void ToSky(double xi, double eta, double& raDeg, double& decDeg)
    {
        double pix[2] = {xi + 1, eta + 1}, img[2], phi, theta, world[2];
        int stat = 0;
        wcsp2s(&wcs, 1, 2, pix, img, &phi, &theta, world, &stat);
        raDeg = world[0];
        decDeg = world[1];
    }
};

double Wrap180(double d)
{
    return d - 360.0 * std::floor((d + 180.0) / 360.0);
}

} // namespace

TEST(SkyPixelModel, NoModelGivesTheNoAnswerValues)
{
    CConstellationChart c;
    double x = 5, y = 5, ra = 5, dec = 5;
    c.SkyToPixel(5.5, 20, &x, &y);
    c.PixelToSky(&ra, &dec, 100, 100);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(dec, 0);
}

TEST(SkyPixelModel, ProjectionPairAgreesWithWcslibTan)
{
    struct Case {
        double ra0, dec0, ra, dec; // [deg]
    } cases[] = {
        {83.8, 0.0, 88.8, 7.4},    {83.8, 0.0, 70.0, -20.0},  {2.5, 45.0, 350.0, 60.0},
        {200.0, -60.0, 230.0, -80.0}, {10.0, 80.0, 150.0, 75.0}, // more than 90 deg of RA away, near the pole
        {120.0, -89.0, 300.0, -85.0}, {0.0, 20.0, 359.0, 21.0},
    };
    for (const Case& k : cases) {
        CConstellationChart c;
        IdentityModel(c, k.ra0 / 15, k.dec0);
        WcslibTan w(k.ra0, k.dec0);
        double xi = 0, eta = 0, wxi = 0, weta = 0;
        c.SkyToPixel(k.ra / 15, k.dec, &xi, &eta);
        w.ToPlane(k.ra, k.dec, wxi, weta);
        EXPECT_NEAR(xi, wxi, 1e-9 * std::max(1.0, std::fabs(wxi) / 1e5)) << k.ra0 << " " << k.dec0;
        EXPECT_NEAR(eta, weta, 1e-9 * std::max(1.0, std::fabs(weta) / 1e5)) << k.ra0 << " " << k.dec0;
        double ra = 0, dec = 0, wra = 0, wdec = 0;
        c.PixelToSky(&ra, &dec, wxi, weta);
        w.ToSky(wxi, weta, wra, wdec);
        EXPECT_NEAR(Wrap180(ra * 15 - wra) * 3600 * std::cos(wdec * kPi / 180), 0.0, 1e-6) << k.ra0 << " " << k.dec0;
        EXPECT_NEAR((dec - wdec) * 3600, 0.0, 1e-6) << k.ra0 << " " << k.dec0;
    }
}

TEST(SkyPixelModel, RaIsNotBroughtIntoTheDayButTheFrameBringsIt)
{
    auto* c = new CConstellationChart;
    IdentityModel(*c, 10.0 / 60, 0.0);
    // 15 minutes of RA west of 0h10m on the equator: xi = tan(-3.75 deg).
    const double xi = std::tan(-3.75 * kPi / 180) * 206265.0;
    double ra = 0, dec = 0;
    c->PixelToSky(&ra, &dec, xi, 0);
    EXPECT_NEAR(ra, -5.0 / 60, 1e-12);
    EXPECT_NEAR(dec, 0.0, 1e-12);

    skychart::InstallFrameHooks();
    CImageFrame frame;
    frame.m_pSkyChart = c; // the frame frees it through the installed call
    double fra = 0, fdec = 0, x = 0, y = 0;
    frame.PixelToSky(fra, fdec, xi, 0);
    EXPECT_NEAR(fra, 24.0 - 5.0 / 60, 1e-12);
    frame.SkyToPixel(24.0 - 5.0 / 60, 0.0, x, y);
    EXPECT_NEAR(x, xi, 1e-6);
    c->m_bModelValid = 0;
    frame.PixelToSky(fra, fdec, xi, 0);
    EXPECT_EQ(fra, 0);
    EXPECT_EQ(fdec, 0);
}

namespace {

// Pixel positions of n stars of a 40 x 27 deg field from a fifth-order
// distortion of the tangent plane (arc seconds -> pixels).
struct DistortedField {
    std::vector<double> xi, eta, x, y;
    static void Pixel(double u, double v, double& x, double& y)
    {
        const double s = 1.0 / 100.0; // 100 arcsec a pixel
        const double r2 = (u * u + v * v) * 1e-10;
        const double k = 1 + 0.02 * r2 - 0.003 * r2 * r2;
        x = 1500 + s * k * (0.98 * u - 0.17 * v) + 2e-9 * u * v;
        y = 1000 + s * k * (0.17 * u + 0.98 * v) - 1e-9 * v * v;
    }
    explicit DistortedField(int n, unsigned seed = 11)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-72000, 72000), v(-48600, 48600);
        for (int i = 0; i < n; ++i) {
            xi.push_back(u(rng));
            eta.push_back(v(rng));
            double px, py;
            Pixel(xi.back(), eta.back(), px, py);
            x.push_back(px);
            y.push_back(py);
        }
    }
};

} // namespace

TEST(SkyPixelModel, FifthOrderFieldIsReproduced)
{
    DistortedField f(100);
    CConstellationChart c;
    c.m_pSkyToX.assign(200, 0);
    std::vector<std::uint8_t> use(100, 1);
    ASSERT_TRUE(c.FitModel(100, f.xi.data(), f.eta.data(), f.x.data(), f.y.data(), use.data()));
    EXPECT_EQ(c.m_nPolyOrder, 5);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(use[i], 1);
        double x = 0, y = 0;
        EvaluatePolynomial2D(f.xi[i], f.eta[i], c.m_pSkyToX.data(), c.m_pSkyToY.data(), 5, &x, &y);
        EXPECT_NEAR(x, f.x[i], 1e-6) << "star " << i;
        EXPECT_NEAR(y, f.y[i], 1e-6) << "star " << i;
        double xi = 0, eta = 0;
        EvaluatePolynomial2D(f.x[i], f.y[i], c.m_pPixelToXi.data(), c.m_pPixelToEta.data(), 5, &xi, &eta);
        EXPECT_NEAR(xi, f.xi[i], 2.0) << "star " << i; // the inverse is itself a fit: within 0.02 px
        EXPECT_NEAR(eta, f.eta[i], 2.0) << "star " << i;
    }
}

TEST(SkyPixelModel, OutliersAreDroppedAndFewStarsLowerTheOrder)
{
    {
        DistortedField f(40);
        f.x[7] += 50;
        f.y[23] -= 30;
        CConstellationChart c;
        std::vector<std::uint8_t> use(40, 1);
        ASSERT_TRUE(c.FitModel(40, f.xi.data(), f.eta.data(), f.x.data(), f.y.data(), use.data()));
        EXPECT_EQ(use[7], 0);
        EXPECT_EQ(use[23], 0);
        EXPECT_EQ(std::count(use.begin(), use.end(), 1), 38);
    }
    // About three stars a term: 18 for order 2, 30 for 3, 45 for 4, 63 for 5.
    // The field holds terms of orders 1, 2, 3 and 5: order 4 earns nothing
    // over 3, order 5 does once it is allowed.
    struct Row {
        int stars, order;
    } rows[] = {{100, 5}, {63, 5}, {62, 3}, {45, 3}, {44, 3}, {30, 3}, {29, 2}, {18, 2}, {17, 1}, {6, 1}, {5, -1}};
    for (const Row& r : rows) {
        DistortedField f(r.stars, 5);
        CConstellationChart c;
        std::vector<std::uint8_t> use(static_cast<std::size_t>(r.stars), 1);
        const bool ok = c.FitModel(r.stars, f.xi.data(), f.eta.data(), f.x.data(), f.y.data(), use.data());
        if (r.order < 0) {
            EXPECT_FALSE(ok) << r.stars << " stars";
            continue;
        }
        ASSERT_TRUE(ok) << r.stars << " stars";
        EXPECT_EQ(c.m_nPolyOrder, r.order) << r.stars << " stars";
    }
}

TEST(SkyPixelModel, FewNoisyStarsKeepAnOrderThatHoldsBeyondThem)
{
    // 24 stars of a camera without distortion, measured as whole 4-pixel
    // cells (up to 2 px off each way), over the middle of a 3000 x 2000
    // frame: 21 terms of order 5 would follow the noise and swing off
    // between and beyond them.
    const auto truth = [](double xi, double eta, double& x, double& y) {
        x = 1500 + (0.97 * xi - 0.24 * eta) / 60;
        y = 1000 + (0.24 * xi + 0.97 * eta) / 60;
    };
    std::mt19937 rng(24);
    std::uniform_real_distribution<double> u(-70000, 70000), v(-45000, 45000), cell(-2, 2);
    std::vector<double> xi, eta, x, y;
    for (int i = 0; i < 24; ++i) {
        xi.push_back(u(rng));
        eta.push_back(v(rng));
        double px, py;
        truth(xi.back(), eta.back(), px, py);
        x.push_back(px + cell(rng));
        y.push_back(py + cell(rng));
    }
    CConstellationChart c;
    std::vector<std::uint8_t> use(24, 1);
    ASSERT_TRUE(c.FitModel(24, xi.data(), eta.data(), x.data(), y.data(), use.data()));
    EXPECT_LE(c.m_nPolyOrder, 2);
    double worst = 0;
    for (double gx = 0; gx <= 1; gx += 0.125)
        for (double gy = 0; gy <= 1; gy += 0.125) {
            // The sky of frame pixel (3000 gx, 2000 gy) by the true camera.
            const double px = 3000 * gx - 1500, py = 2000 * gy - 1000;
            const double det = 0.97 * 0.97 + 0.24 * 0.24;
            const double sxi = 60 * (0.97 * px + 0.24 * py) / det, seta = 60 * (-0.24 * px + 0.97 * py) / det;
            double mx = 0, my = 0;
            EvaluatePolynomial2D(sxi, seta, c.m_pSkyToX.data(), c.m_pSkyToY.data(), c.m_nPolyOrder, &mx, &my);
            worst = std::max(worst, std::hypot(mx - 3000 * gx, my - 2000 * gy));
        }
    EXPECT_LT(worst, 5.0) << "order " << c.m_nPolyOrder;
}

TEST(SkyPixelModel, CornerModelIsTheLeastSquaresPlaneOfTheCorners)
{
    DistortedField f(60);
    CConstellationChart c;
    std::vector<std::uint8_t> use(60, 1);
    ASSERT_TRUE(c.FitModel(60, f.xi.data(), f.eta.data(), f.x.data(), f.y.data(), use.data()));
    const int cols = 3000, rows = 2000;
    double l[3], m[3];
    c.CornerModel(cols, rows, l, m);
    const double corners[4][2] = {{0, 0}, {3000, 0}, {3000, 2000}, {0, 2000}};
    std::vector<double> a, bx, by;
    for (const auto& k : corners) {
        double xi = 0, eta = 0;
        EvaluatePolynomial2D(k[0], k[1], c.m_pPixelToXi.data(), c.m_pPixelToEta.data(), c.m_nPolyOrder, &xi, &eta);
        a.insert(a.end(), {1.0, xi, eta});
        bx.push_back(k[0]);
        by.push_back(k[1]);
    }
    std::vector<double> a2 = a;
    ASSERT_EQ(LAPACKE_dgels(LAPACK_ROW_MAJOR, 'N', 4, 3, 1, a.data(), 3, bx.data(), 1), 0);
    ASSERT_EQ(LAPACKE_dgels(LAPACK_ROW_MAJOR, 'N', 4, 3, 1, a2.data(), 3, by.data(), 1), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(l[k], bx[k], 1e-9 * std::max(1.0, std::fabs(bx[k]))) << "l" << k;
        EXPECT_NEAR(m[k], by[k], 1e-9 * std::max(1.0, std::fabs(by[k]))) << "m" << k;
    }
}

TEST(SkyPixelModel, GuardedEvaluationKeepsPointsOffTheImage)
{
    // Linear polynomials x = xi, y = eta; the corner model x = 35 + xi, y = 35 + eta.
    const double a[3] = {0, 1, 0}, b[3] = {0, 0, 1}, l[3] = {35, 1, 0}, m[3] = {35, 0, 1};
    const int cols = 100, rows = 80;
    struct Row {
        double xi, eta, x, y;
    } table[] = {
        {50, 40, 50, 40},       // inside: the polynomials
        {-30, 40, -12, 75},     // x -30 while the corner model says +5: -12 (y from the corner model)
        {-40, 40, -5, 75},      // both negative: the corner model's value
        {98, 20, 98, 20},       // inside near the edge: polynomials
        {99.5, 79.5, 134.5, 114.5}, // y between rows - 1 and rows: the corner model's values
        {50, 79.5, 85, 114.5},  // y in the last row: corner model
        {50, -10, 85, -12},     // y above the image, corner model inside: -12
        {120, 90, 155, 125},    // past both far edges, corner model also past: its values
        {70, 85, 105, 120},     // x inside, y past rows: corner model
        {101, 90, 136, 125},
    };
    for (const Row& r : table) {
        double x = 0, y = 0;
        EvaluatePolynomial2DGuarded(r.xi, r.eta, a, b, 1, &x, &y, cols, rows, l, m);
        EXPECT_DOUBLE_EQ(x, r.x) << "(" << r.xi << ", " << r.eta << ")";
        EXPECT_DOUBLE_EQ(y, r.y) << "(" << r.xi << ", " << r.eta << ")";
    }
    // x = cols exactly counts as outside, yet not past: the corner model keeps its value.
    double x = 0, y = 0;
    EvaluatePolynomial2DGuarded(100, 10, a, b, 1, &x, &y, cols, rows, l, m);
    EXPECT_EQ(x, 135);
}
