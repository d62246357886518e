#include "astro/AstroConstants.h"
#include "astro/Transforms.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace astro;

namespace {

double AngleDiff(double a, double b) { return std::remainder(a - b, pi2); }

} // namespace

TEST(Transforms, HorizontalCoordinatesAgreeWithErfa)
{
    // ERFA counts the azimuth from the north through the east, this library
    // from the south through the west: the two differ by 180 degrees.
    for (double phi : {-89.0, -45.0, 0.0, 30.0, 55.75, 89.9})
        for (double dec : {-80.0, -20.0, 0.0, 10.0, 60.0, 89.0})
            for (double ha : {0.0, 1.5, 4.0, 6.0, 11.9, 12.0, 13.0, 20.0}) {
                double h, Az, az, el;
                EquatorialToHorizontal(dec * Rad, ha * 15 * Rad, phi * Rad, h, Az);
                eraHd2ae(ha * 15 * Rad, dec * Rad, phi * Rad, &az, &el);
                EXPECT_NEAR(h, el, 1e-12) << "phi " << phi << " dec " << dec << " ha " << ha;
                if (std::cos(el) > 1e-6) {
                    EXPECT_NEAR(AngleDiff(Az, az - pi), 0.0, 1e-11) << "phi " << phi << " dec " << dec << " ha " << ha;
                }
                EXPECT_GE(Az, 0.0);
                EXPECT_LT(Az, pi2);

                double dec2, tau, haRef, decRef;
                HorizontalToEquatorial(h, Az, phi * Rad, dec2, tau);
                eraAe2hd(Az + pi, h, phi * Rad, &haRef, &decRef);
                EXPECT_NEAR(dec2, decRef, 1e-12);
                EXPECT_NEAR(dec2, dec * Rad, 1e-12);
                if (std::fabs(std::cos(dec * Rad)) > 1e-6) {
                    EXPECT_NEAR(AngleDiff(tau, haRef), 0.0, 1e-10);
                    EXPECT_NEAR(AngleDiff(tau, ha * 15 * Rad), 0.0, 1e-10);
                }
            }
}

TEST(Transforms, SiteVectorAgreesWithErfaOnTheSameEllipsoid)
{
    for (double lat : {-90.0, -33.9, 0.0, 45.0, 55.7, 89.99, 90.0})
        for (double lon : {-120.0, 0.0, 37.6, 180.0}) {
            double xyz[3];
            ASSERT_EQ(eraGd2gce(6378137.0, 1.0 / 298.257, lon * Rad, lat * Rad, 0.0, xyz), 0);
            const Vector3 site = GeocentricSiteVector(lon * Rad, lat * Rad);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(site.Component(k), xyz[k] / 1000.0, 1e-9) << "lon " << lon << " lat " << lat << " axis " << k;
        }
    const Vector3 equator = GeocentricSiteVector(0.0, 0.0);
    EXPECT_EQ(equator.Component(0), 6378.137);
    EXPECT_EQ(equator.Component(1), 0.0);
    EXPECT_EQ(equator.Component(2), 0.0);
    const double f = 1.0 / 298.257;
    EXPECT_NEAR(GeocentricSiteVector(0.0, pi / 2).Component(2), 6378.137 * std::sqrt(1 - (2 - f) * f), 1e-9);
}

TEST(Transforms, TangentPlaneAgreesWithErfaAlsoAcrossThePole)
{
    // X = -xi. Tangent points from the equator to a field that straddles the
    // pole: there, points beyond the pole lie more than 90 degrees in RA from
    // the tangent point and a one-argument arc tangent would put them 12 h off.
    const double centres[][2] = {{0.3, 0.0}, {4.0, 0.6}, {1.0, 88.0 * Rad}, {5.5, -89.5 * Rad}, {6.2, -30.0 * Rad}};
    int beyondNinety = 0;
    for (const auto& c : centres) {
        const double ra0 = c[0], dec0 = c[1];
        for (double X = -0.2; X <= 0.2001; X += 0.05)
            for (double Y = -0.2; Y <= 0.2001; Y += 0.05) {
                double ra, dec, raRef, decRef;
                TangentPlaneToEquatorial(ra0, dec0, X, Y, ra, dec);
                eraTpsts(-X, Y, ra0, dec0, &raRef, &decRef);
                EXPECT_NEAR(dec, decRef, 1e-14) << "centre " << ra0 << "," << dec0 << " X " << X << " Y " << Y;
                EXPECT_NEAR(AngleDiff(ra, raRef), 0.0, 1e-12 / std::fmax(std::cos(dec), 1e-3))
                    << "centre " << ra0 << "," << dec0 << " X " << X << " Y " << Y;
                EXPECT_LE(std::fabs(ra - ra0), pi + 1e-15) << "RA stays within 180 degrees of RA0, unreduced";
                if (std::fabs(AngleDiff(ra, ra0)) > pi / 2)
                    ++beyondNinety;

                double x, y, xi, eta;
                EquatorialToTangentPlane(ra0, dec0, raRef, decRef, x, y);
                ASSERT_EQ(eraTpxes(raRef, decRef, ra0, dec0, &xi, &eta), 0);
                EXPECT_NEAR(x, -xi, 1e-13);
                EXPECT_NEAR(y, eta, 1e-13);
                EXPECT_NEAR(x, X, 1e-13);
                EXPECT_NEAR(y, Y, 1e-13);
            }
    }
    EXPECT_GT(beyondNinety, 10) << "the grid must reach beyond the pole";

    // A point right across the pole from a tangent point at Dec 88: RA0 + 12 h.
    double ra, dec;
    const double ra0 = 1.0, dec0 = 88.0 * Rad;
    const double Y = std::tan(3.0 * Rad); // 3 degrees north along the meridian: Dec 89 on the far side
    TangentPlaneToEquatorial(ra0, dec0, 1e-9, Y, ra, dec);
    EXPECT_NEAR(std::fabs(ra - ra0), pi, 1e-6);
    EXPECT_NEAR(dec, 89.0 * Rad, 1e-12);
}

TEST(Transforms, TangentPointMapsToTheOrigin)
{
    for (double ra0 : {0.0, 2.0, 6.0})
        for (double dec0 : {-1.2, 0.0, 0.7}) {
            double X, Y, ra, dec;
            EquatorialToTangentPlane(ra0, dec0, ra0, dec0, X, Y);
            EXPECT_NEAR(X, 0.0, 1e-16);
            EXPECT_NEAR(Y, 0.0, 1e-16);
            TangentPlaneToEquatorial(ra0, dec0, 0.0, 0.0, ra, dec);
            EXPECT_EQ(ra, ra0);
            EXPECT_NEAR(dec, dec0, 1e-15);
        }
}

TEST(Transforms, SharedInverseProjectionMatchesThePlateFormWhereItsDenominatorIsPositive)
{
    // The plate conversions used to compute dra = atan((xi / cos d0) / (1 - tan d0 eta))
    // and dec = atan((tan d0 + eta) / (1 - tan d0 eta) cos dra). Where 1 - tan d0 eta > 0
    // the shared two-argument form gives the same values.
    for (double dec0 : {-70.0 * Rad, -5.0 * Rad, 0.0, 40.0 * Rad, 85.0 * Rad})
        for (double xi : {-0.05, -0.001, 0.0, 0.02})
            for (double eta : {-0.04, 0.0, 0.003, 0.05}) {
                const double ra0 = 0.1;
                const double t = std::tan(dec0), w = 1.0 - t * eta;
                ASSERT_GT(w, 0.0);
                const double a = std::atan((xi / std::cos(dec0)) / w) + ra0;
                const double d = std::atan(((t + eta) / w) * std::cos(a - ra0));
                double ra, dec;
                TangentPlaneToSky(ra0, dec0, xi, eta, ra, dec);
                EXPECT_NEAR(ra, a, 1e-14) << "dec0 " << dec0 << " xi " << xi << " eta " << eta;
                EXPECT_NEAR(dec, d, 1e-14) << "dec0 " << dec0 << " xi " << xi << " eta " << eta;
            }
    // West of RA 0 the right ascension comes out negative, not wrapped.
    double ra, dec;
    TangentPlaneToSky(10.0 / 60 * 15 * Rad, 0.0, std::tan(-15.0 / 60 * 15 * Rad), 0.0, ra, dec);
    EXPECT_NEAR(ra * Deg / 15 * 60, -5.0, 1e-9) << "minutes of time";
}
