// Equatorial <-> horizontal rotations against ERFA's eraHd2ae / eraAe2hd
// (azimuth from the north through the east there, from the south through the
// west here: 180 degrees apart).
#include "reduction/PlateSolver.h"

#include "astro/AstroConstants.h"

#include <gtest/gtest.h>
#include <erfa.h>

#include <cmath>

using reduction::CPlateSolver;

namespace {

// Difference of two angles in degrees, folded into -180..180.
double AngleDiff(double a, double b)
{
    return std::remainder(a - b, 360.0);
}

} // namespace

TEST(HorizontalCoordinates, AgreeWithErfaOffTheMeridian)
{
    const double latitudes[] = {55.75, -33.9, -0.5, 0.0, 78.2};
    const double hourAngles[] = {15.0, 100.0, 179.0, 181.0, 250.0, 359.0};
    const double decs[] = {-60.0, -5.0, 0.0, 20.0, 71.0};
    for (double f : latitudes)
        for (double H : hourAngles)
            for (double d : decs) {
                double az, el;
                eraHd2ae(H * astro::Rad, d * astro::Rad, f * astro::Rad, &az, &el);
                double A, z;
                CPlateSolver::EquatorialToHorizontal(H, d, f, A, z);
                EXPECT_NEAR(z, 90.0 - el / astro::Rad, 1e-10) << f << " " << H << " " << d;
                EXPECT_NEAR(AngleDiff(A, az / astro::Rad + 180.0), 0.0, 1e-9) << f << " " << H << " " << d;
                EXPECT_GE(A, 0.0);
                EXPECT_LE(A, 360.0);

                double ha, dec;
                eraAe2hd(az, el, f * astro::Rad, &ha, &dec);
                double H2, d2;
                CPlateSolver::HorizontalToEquatorial(A, z, f, H2, d2);
                EXPECT_NEAR(d2, dec / astro::Rad, 1e-9) << f << " " << H << " " << d;
                EXPECT_NEAR(AngleDiff(H2, ha / astro::Rad), 0.0, 1e-8) << f << " " << H << " " << d;
                EXPECT_NEAR(AngleDiff(H2, H), 0.0, 1e-8);
            }
}

// On the meridian, at the zenith and at the pole the cosines reach +-1, where
// rounding used to push acos and asin out of their domain (NaN). The result
// is defined: azimuth 0 at the zenith, hour angle 0 exactly at the pole (any
// hour angle describes a place within rounding of it), and a place within
// rounding of the true one elsewhere.
TEST(HorizontalCoordinates, LimitsGiveDefinedPlaces)
{
    struct Row { double H, d, f; } rows[] = {
        {0.0, 20.0, 55.75},   // upper culmination, south of the zenith
        {0.0, 70.0, 55.75},   // upper culmination, north of the zenith
        {180.0, 70.0, 55.75}, // lower culmination
        {0.0, -33.9, -33.9},  // zenith
        {0.0, 41.7, 41.7},
        {0.0, 0.1, 0.1},
        {37.0, 90.0, 50.0},   // celestial pole
        {0.0, -90.0, -12.0},
    };
    for (const Row& r : rows) {
        double A, z;
        CPlateSolver::EquatorialToHorizontal(r.H, r.d, r.f, A, z);
        ASSERT_FALSE(std::isnan(A) || std::isnan(z)) << r.H << " " << r.d << " " << r.f;
        double az, el;
        eraHd2ae(r.H * astro::Rad, r.d * astro::Rad, r.f * astro::Rad, &az, &el);
        EXPECT_NEAR(z, 90.0 - el / astro::Rad, 1e-6);
        if (std::fabs(r.d - r.f) < 1e-12 && r.H == 0.0) {
            EXPECT_EQ(A, 0.0);
        } else if (z > 1e-3) {
            EXPECT_NEAR(AngleDiff(A, az / astro::Rad + 180.0), 0.0, 1e-5) << r.H << " " << r.d << " " << r.f;
        }

        double H2, d2;
        CPlateSolver::HorizontalToEquatorial(A, z, r.f, H2, d2);
        ASSERT_FALSE(std::isnan(H2) || std::isnan(d2)) << r.H << " " << r.d << " " << r.f;
        EXPECT_NEAR(d2, r.d, 1e-6);
        if (std::fabs(std::fabs(r.d) - 90.0) >= 1e-12) {
            EXPECT_NEAR(AngleDiff(H2, r.H), 0.0, 1e-5) << r.H << " " << r.d << " " << r.f;
        }
    }
    // Zenith and pole passed in directly.
    double H, d;
    CPlateSolver::HorizontalToEquatorial(123.0, 0.0, 90.0, H, d);
    EXPECT_EQ(H, 0.0);
    EXPECT_NEAR(d, 90.0, 1e-12);
    double A, z;
    CPlateSolver::EquatorialToHorizontal(0.0, 90.0, 90.0, A, z);
    EXPECT_EQ(A, 0.0);
    EXPECT_EQ(z, 0.0);
}
