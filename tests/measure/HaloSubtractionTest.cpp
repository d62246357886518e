// Halo subtraction: a faint star beside a bright star's halo comes out on a
// level sky with its flux kept; the search box, the excluded apertures, the
// saturated background level, Abort, and the surface fit's guards.
#include "ProfileTestSupport.h"

#include "platform/ProgressTracker.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The background level draws its samples from the program's one random
// sequence: each test starts it afresh and leaves it so for the next.
class HaloSubtraction : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetRand(); }
    void TearDown() override { platform::ResetRand(); }
};

// Normal deviates from a fixed 32-bit sequence (Box-Muller), the same on
// every machine.
class Noise {
public:
    double Next(double sigma)
    {
        const double u1 = (Draw() + 1.0) / 4294967297.0, u2 = Draw() / 4294967296.0;
        return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.141592653589793 * u2);
    }

private:
    double Draw()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<double>(m_state);
    }
    std::uint32_t m_state = 12345u;
};

// The bright star's halo in the fitted form, about a whole-pixel centre.
// s is the pixel aspect (width / height): rows count s times a column.
double Halo(double x, double y, double cx, double cy, double s = 1.0)
{
    const double rho = std::max(1.0, std::hypot(x - cx, (y - cy) * s));
    return 3000.0 / rho + 40000.0 / (rho * rho);
}

// A faint round Gaussian star.
double FaintStar(double x, double y, double cx, double cy)
{
    const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return 400.0 * std::exp(-d2 / (2.0 * 1.0 * 1.0));
}

struct DiscStats {
    double sum = 0;
    int count = 0;
};

// Sum and count of the pixels whose centres lie from rIn (exclusive, -1 for
// a disc) to rOut (inclusive) of (cx, cy), optionally one quadrant only.
DiscStats Ring(const CImageFrame& f, double cx, double cy, double rIn, double rOut, int quadrant = -1)
{
    DiscStats s;
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c) {
            const double d = std::hypot(c - cx, r - cy);
            if (d <= rIn || d > rOut)
                continue;
            if (quadrant >= 0 && ((c >= cx) + 2 * (r >= cy)) != quadrant)
                continue;
            s.sum += f.GetPixel(r, c);
            ++s.count;
        }
    return s;
}

double FrameSum(const CImageFrame& f)
{
    double sum = 0;
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c)
            sum += f.GetPixel(r, c);
    return sum;
}

// Pixels of the cleaned area: the first aperture as the fit regions build it.
int AreaPixels(CProfileFitter& fitter, double r, double x, double y)
{
    std::vector<double> rx, ry;
    int count = 0;
    fitter.CollectCirclePixels(&r, 1.0, 1, &x, &y, rx, ry, count);
    return count;
}

void AllowAnyValue(CImageFrame& f)
{
    f.m_dMinValue = -1e9;
    f.m_dMaxValue = 1e9;
}

} // namespace

namespace {

void FaintStarBesideAHalo(double aspect)
{
    SCOPED_TRACE(aspect);
    const double sky = 200, noise = 3;
    const double starX = 60, starY = 95, faintX = 90, faintY = 100;
    CImageFrame f;
    profile_test::MakeFrame(f, 160, 160);
    AllowAnyValue(f);
    f.m_dPixelWidth = 9 * aspect;
    f.m_dPixelHeight = 9;
    Noise gen;
    double injected = 0;
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c) {
            const double faint = FaintStar(c, r, faintX, faintY);
            if (std::hypot(c - faintX, r - faintY) <= 5)
                injected += faint;
            f.m_ppDoubleRows[r][c] = sky + Halo(c, r, starX, starY, aspect) + faint + gen.Next(noise);
        }

    // Each quadrant of the ring about the faint star against the ring's mean:
    // the halo tilts it by far more than the noise before, not after.
    auto tilt = [&] {
        const DiscStats all = Ring(f, faintX, faintY, 7, 11);
        double worst = 0;
        for (int q = 0; q < 4; ++q) {
            const DiscStats part = Ring(f, faintX, faintY, 7, 11, q);
            worst = std::max(worst, std::fabs(part.sum / part.count - all.sum / all.count));
        }
        return worst;
    };
    EXPECT_GT(tilt(), 20.0);

    CProfileFitter fitter;
    fitter.m_pFrame = &f;
    // The faint star's wide aperture is cleaned; its own narrow aperture and
    // the bright star's core stay out of the fits.
    double r[3] = {12, 5, 3}, x[3] = {faintX + 0.6, faintX, starX}, y[3] = {faintY + 0.3, faintY, starY};
    const double centreBefore = f.GetPixel(100, 90);
    fitter.SubtractRadialProfile(r, 3, x, y, 10);

    EXPECT_EQ(x[0], faintX);
    EXPECT_EQ(y[0], faintY);
    // The box rows, then the kept centre: the bright star.
    EXPECT_EQ(f.m_nFoundStars, 3);
    EXPECT_NEAR(f.m_FoundStars.x[2], starX, 1.0);
    EXPECT_NEAR(f.m_FoundStars.y[2], starY, 1.0);
    EXPECT_EQ(f.m_FoundStars.centroidX[2], f.m_FoundStars.x[2]);
    // Every pixel of A was changed by both fits (the excluded ones too) and
    // recorded each time.
    const int areaPixels = AreaPixels(fitter, 12, faintX, faintY);
    EXPECT_EQ(f.m_nModelAboveDataPixels + f.m_nDataAboveModelPixels, 2 * areaPixels);
    EXPECT_NE(f.GetPixel(100, 90), centreBefore);

    // Level within the noise of a quadrant's mean (about 30 pixels each).
    EXPECT_LT(tilt(), 3 * noise / std::sqrt(30.0));
    const DiscStats ring = Ring(f, faintX, faintY, 7, 11);
    const DiscStats disc = Ring(f, faintX, faintY, -1, 5);
    const double flux = disc.sum - disc.count * ring.sum / ring.count;
    EXPECT_NEAR(flux, injected, 0.02 * injected) << "injected " << injected;
    // The sky of the cleaned area is the frame's level that was added back.
    EXPECT_NEAR(ring.sum / ring.count, f.m_dBackground, 3 * noise / std::sqrt(ring.count));
    const double fluxOnLevel = disc.sum - disc.count * f.m_dBackground;
    EXPECT_NEAR(fluxOnLevel, injected, 0.02 * injected);
}

} // namespace

TEST_F(HaloSubtraction, FaintStarBesideAHaloEndsOnALevelSkyWithItsFlux)
{
    // Square pixels, and pixels 1.6 times as wide as high: the halo is round
    // on the sky, so its distances count rows by the aspect.
    for (double aspect : {1.0, 1.6})
        FaintStarBesideAHalo(aspect);
}

TEST_F(HaloSubtraction, SearchBoxAndSkippedCentres)
{
    struct Case {
        const char* what;
        double r[3], x[3], y[3];
        double box[4]; // X1 Y1 X2 Y2
    };
    const Case cases[] = {
        // 5 columns left to 99 right, 2 rows above to 39 below.
        {"third right and below", {6, 4, 3}, {100, 112, 150}, {100, 104, 120}, {95, 98, 200, 140}},
        {"third left and above: the pairs swap", {6, 4, 3}, {100.7, 90, 60}, {100.2, 96, 80}, {20, 60, 104, 102}},
        {"third on the first's row: no centre", {6, 4, 3}, {100, 112, 150}, {100, 104, 100}, {95, 100, 200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImageFrame f;
        profile_test::MakeFrame(f, 260, 200, 500);
        AllowAnyValue(f);
        for (int row = 0; row < 200; ++row)
            for (int col = 0; col < 260; ++col)
                f.m_ppDoubleRows[row][col] += 0.01 * col * col + 0.5 * row + ((row * 7 + col * 3) % 11);
        const double before = FrameSum(f);
        CProfileFitter fitter;
        fitter.m_pFrame = &f;
        double r[3], x[3], y[3];
        std::copy(c.r, c.r + 3, r);
        std::copy(c.x, c.x + 3, x);
        std::copy(c.y, c.y + 3, y);
        platform::ScriptedProgressFace face;
        fitter.SubtractRadialProfile(r, 3, x, y, 4);
        ASSERT_GE(f.m_nFoundStars, 2);
        EXPECT_EQ(f.m_FoundStars.x[0], c.box[0]);
        EXPECT_EQ(f.m_FoundStars.y[0], c.box[1]);
        EXPECT_EQ(f.m_FoundStars.x[1], c.box[2]);
        EXPECT_EQ(f.m_FoundStars.y[1], c.box[3]);
        EXPECT_EQ(f.m_FoundStars.size[0], 3);
        EXPECT_EQ(f.m_FoundStars.flux[1], 1000);

        // One progress step per centre tried: every centre of the box but
        // those within aperture + 3 of the first or second object.
        int tried = 0;
        for (int M = static_cast<int>(c.box[0]); M < c.box[2]; ++M)
            for (int N = static_cast<int>(c.box[1]); N < c.box[3]; ++N) {
                const double d0 = std::hypot(x[0] - M, y[0] - N) - 3, d1 = std::hypot(c.x[1] - M, c.y[1] - N) - 3;
                tried += d0 > c.r[0] && d1 > c.r[1];
            }
        EXPECT_EQ(face.Steps(), tried);
        if (tried == 0) {
            EXPECT_EQ(f.m_nFoundStars, 2);
            EXPECT_EQ(FrameSum(f), before);
            EXPECT_EQ(f.m_nModelAboveDataPixels + f.m_nDataAboveModelPixels, 0);
        } else {
            EXPECT_EQ(f.m_nFoundStars, 3);
            EXPECT_NE(FrameSum(f), before);
        }
    }
}

TEST_F(HaloSubtraction, AbortAndTooFewMarksLeaveThePixels)
{
    for (int abortStep : {1, 40, 0}) {
        SCOPED_TRACE(abortStep);
        CImageFrame f;
        profile_test::MakeFrame(f, 120, 120, 300);
        AllowAnyValue(f);
        for (int row = 0; row < 120; ++row)
            for (int col = 0; col < 120; ++col)
                f.m_ppDoubleRows[row][col] += Halo(col, row, 30, 55);
        const double before = FrameSum(f);
        CProfileFitter fitter;
        fitter.m_pFrame = &f;
        double r[3] = {8, 3, 3}, x[3] = {60, 60, 40}, y[3] = {60, 60, 50};
        if (abortStep == 0) {
            // Two marks: nothing at all.
            fitter.SubtractRadialProfile(r, 2, x, y, 10);
            EXPECT_EQ(f.m_nFoundStars, 0);
        } else {
            platform::ScriptedProgressFace face;
            face.AbortAtStep(abortStep);
            fitter.SubtractRadialProfile(r, 3, x, y, 10);
            EXPECT_EQ(face.Steps(), abortStep);
            // The box stays shown.
            EXPECT_EQ(f.m_nFoundStars, 2);
        }
        EXPECT_EQ(FrameSum(f), before);
        EXPECT_EQ(f.m_nModelAboveDataPixels + f.m_nDataAboveModelPixels, 0);
    }
}

TEST_F(HaloSubtraction, SurfaceAddsBackTheBackgroundOr291ForASaturatedOne)
{
    for (double level : {1000.0, 65535.0}) {
        SCOPED_TRACE(level);
        const bool saturated = level == 65535.0;
        CImageFrame f;
        profile_test::MakeFrame(f, 100, 100, level);
        AllowAnyValue(f);
        // A tilted patch inside A (the saturated frame stays flat, so that
        // its background is exactly 65535).
        for (int row = 40; row <= 60 && !saturated; ++row)
            for (int col = 40; col <= 60; ++col)
                f.m_ppDoubleRows[row][col] += 2.0 * (col - 50) - 1.5 * (row - 50) + 0.05 * (col - 50) * (row - 50);
        CProfileFitter fitter;
        fitter.m_pFrame = &f;
        double r[3] = {9, 2, 2}, x[3] = {50.4, 30, 70}, y[3] = {50.9, 30, 70};
        fitter.SubtractPolynomialSurface(r, 3, x, y, 3);
        ASSERT_EQ(f.m_dBackground == 65535.0, saturated);
        const double expected = saturated ? 291.0 : f.m_dBackground;
        EXPECT_NEAR(f.GetPixel(50, 50), expected, 1e-6);
        EXPECT_NEAR(f.GetPixel(45, 57), expected, 1e-6);
        EXPECT_EQ(f.GetPixel(30, 30), level); // outside A
        EXPECT_EQ(f.m_nModelAboveDataPixels + f.m_nDataAboveModelPixels, AreaPixels(fitter, 9, 50, 50));
    }
}

TEST_F(HaloSubtraction, SurfaceWithFewerFitPixelsThanTermsIsSkipped)
{
    // A radius-2 aperture has 13 pixels: enough for the degree + 2 rule, not
    // for the 16 terms of the cubic surface, whose values would not be
    // numbers; a radius-3 one (29 pixels) is fitted.
    for (double radius : {2.0, 3.0}) {
        SCOPED_TRACE(radius);
        CImageFrame f;
        profile_test::MakeFrame(f, 80, 80, 100);
        AllowAnyValue(f);
        for (int row = 0; row < 80; ++row)
            for (int col = 0; col < 80; ++col)
                f.m_ppDoubleRows[row][col] += 0.5 * col;
        const double before = FrameSum(f);
        CProfileFitter fitter;
        fitter.m_pFrame = &f;
        double r[3] = {radius, 2, 2}, x[3] = {40, 10, 70}, y[3] = {40, 10, 70};
        fitter.SubtractPolynomialSurface(r, 3, x, y, 3);
        double sum = FrameSum(f);
        ASSERT_TRUE(std::isfinite(sum));
        if (radius == 2.0)
            EXPECT_EQ(sum, before);
        else
            EXPECT_NE(sum, before);
    }
}

TEST_F(HaloSubtraction, SurfaceFarFromTheOriginIsFittedAsWellAsNearIt)
{
    // With raw pixel powers up to X³Y³ near (4000, 2000) the normal
    // equations lose every digit; fitted from the first object's centre the
    // cubic patch comes off exactly.
    for (int cx : {50, 4000}) {
        SCOPED_TRACE(cx);
        const int cy = cx == 50 ? 50 : 2000;
        CImageFrame f;
        ASSERT_TRUE(f.AllocatePixels(-32, cy + 40, cx + 40));
        AllowAnyValue(f);
        for (int row = 0; row < f.m_nRows; ++row)
            for (int col = 0; col < f.m_nCols; ++col) {
                const double u = col - cx, v = row - cy;
                const bool patch = std::fabs(u) <= 12 && std::fabs(v) <= 12;
                f.m_ppFloatRows[row][col] =
                    static_cast<float>(800.0 + (patch ? 3.0 * u - 2.0 * v + 0.02 * u * u * v : 0.0));
            }
        CProfileFitter fitter;
        fitter.m_pFrame = &f;
        double r[3] = {10, 1, 1}, x[3] = {static_cast<double>(cx), cx - 30.0, cx + 30.0},
               y[3] = {static_cast<double>(cy), cy - 30.0, cy + 30.0};
        fitter.SubtractPolynomialSurface(r, 3, x, y, 3);
        for (auto [du, dv] : {std::pair{0, 0}, std::pair{7, -6}, std::pair{-9, 3}, std::pair{2, 9}})
            EXPECT_NEAR(f.GetPixel(cy + dv, cx + du), f.m_dBackground, 0.01) << du << "," << dv;
    }
}
