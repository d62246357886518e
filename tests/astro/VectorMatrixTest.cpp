/*
 * Checks the vector and matrix arithmetic, the rotations, the stream output and the spherical view
 * of a vector. A vector holds x, y, z and answers longitude, latitude and length through
 * Spherical, which keeps a cache; much of the vector part is about when that cache may be
 * believed. Matrices are built from columns but indexed by row and column, and the tests fix that
 * convention before using it in products. Small integers and binary fractions allow exact
 * comparison, while results that pass through trigonometric functions get a small tolerance.
 */
#include "astro/AstroConstants.h"
#include "astro/Matrix3.h"
#include "astro/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

using namespace astro;

namespace {

// A tol of 0 demands exact equality, which the callers use where the arithmetic has no rounding.
void ExpectVector(const Vector3& v, double x, double y, double z, double tol, const char* what)
{
    EXPECT_NEAR(v.Component(0), x, tol) << what << ": x";
    EXPECT_NEAR(v.Component(1), y, tol) << what << ": y";
    EXPECT_NEAR(v.Component(2), z, tol) << what << ": z";
}

} // namespace

TEST(Vector3, SphericalComponentsOfCartesianVectors)
{
    // phi runs from 0 up to 2 pi and theta is the latitude above the xy plane, not the angle from
    // the z axis: (0, 0, 3) has theta pi / 2. On the z axis, where longitude is undefined, phi is
    // 0, and the zero vector answers 0 for each value.
    struct Case {
        double x, y, z;
        double phi, theta, r;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {0, -1, 0, 1.5 * pi, 0, 1},
        {0, 0, -2, 0, -pi / 2, 2},
        {0, 0, 3, 0, pi / 2, 3},
        {-1, 0, 0, pi, 0, 1},
        {1, 1, std::sqrt(2.0), pi / 4, pi / 4, 2},
        {1, -1e-300, 0, pi2, 0, 1}, // a tiny negative longitude wraps to 2 pi after the addition
        {-3, -4, 0, pi + std::atan2(4.0, 3.0), 0, 5},
    };
    for (const auto& c : cases) {
        const Vector3 v(c.x, c.y, c.z);
        EXPECT_NEAR(v.Spherical(0), c.phi, 1e-15) << "phi of (" << c.x << "," << c.y << "," << c.z << ")";
        EXPECT_NEAR(v.Spherical(1), c.theta, 1e-15) << "theta of (" << c.x << "," << c.y << "," << c.z << ")";
        EXPECT_NEAR(v.Spherical(2), c.r, 1e-15) << "r of (" << c.x << "," << c.y << "," << c.z << ")";
        EXPECT_EQ(v.Spherical(5), v.Spherical(0)) << "any other index answers phi";
        EXPECT_EQ(v.Spherical(-1), v.Spherical(0));
    }
}

TEST(Vector3, SphericalRoundTripsThroughCartesian)
{
    // The longitudes lie between 0 and 2 pi and the latitudes stay short of the poles, because
    // outside these ranges the same direction comes back with other angles.
    for (double phi : {0.1, 1.7, 3.3, 5.9})
        for (double theta : {-1.5, -0.4, 0.0, 0.9, 1.5})
            for (double r : {0.5, 1.0, 40.0}) {
                const Vector3 s(SphericalCoords(phi, theta, r));
                // Rebuilding from x, y, z forces the angles to be computed; asking s itself would
                // just return the values it was given.
                const Vector3 c(s.Component(0), s.Component(1), s.Component(2));
                EXPECT_NEAR(c.Spherical(0), phi, 1e-14);
                EXPECT_NEAR(c.Spherical(1), theta, 1e-14);
                EXPECT_NEAR(c.Spherical(2), r, 1e-14 * r);
            }
}

TEST(Vector3, CacheKeepsTheGivenSphericalValuesUntilAChange)
{
    // A longitude of -1 is one that the computation from x, y, z never returns, since it answers 2
    // pi - 1, about 5.283. The answer therefore tells whether it came from the cache or was
    // computed.
    Vector3 v(SphericalCoords(-1.0, 0.25, 2.0));
    EXPECT_EQ(v.Spherical(0), -1.0) << "built from spherical coordinates the cache is taken as given";
    EXPECT_EQ(v.Spherical(1), 0.25);
    EXPECT_EQ(v.Spherical(2), 2.0);

    const Vector3 same(v.Component(0), v.Component(1), v.Component(2));
    EXPECT_NEAR(same.Spherical(0), pi2 - 1.0, 1e-15) << "the same components from x, y, z answer 2 pi - 1";

    // Adding zero leaves the components alone, so a changed answer can come only from the cleared
    // cache.
    v += Vector3(0, 0, 0);
    EXPECT_NEAR(v.Spherical(0), pi2 - 1.0, 1e-15) << "+= clears the cache";

    Vector3 w(SphericalCoords(-1.0, 0.0, 1.0));
    w -= Vector3(0, 0, 0);
    EXPECT_NEAR(w.Spherical(0), pi2 - 1.0, 1e-15) << "-= clears the cache";

    // A stale cache after a change would answer the old direction.
    Vector3 u(1, 0, 0);
    // This query comes before the change on purpose: it has the angles worked out for (1, 0, 0),
    // so that there is something to go stale.
    EXPECT_EQ(u.Spherical(0), 0.0);
    // The vector becomes (0, 1, 0) here and (0, -1, 0) after the subtraction, so its longitude
    // goes from 0 to 90 and then 270 degrees.
    u += Vector3(-1, 1, 0);
    EXPECT_NEAR(u.Spherical(0), pi / 2, 1e-15);
    u -= Vector3(0, 2, 0);
    EXPECT_NEAR(u.Spherical(0), 1.5 * pi, 1e-15);
    EXPECT_NEAR(u.Spherical(2), 1.0, 1e-15);

    // Results of operators start with the cache cleared.
    const Vector3 s(SphericalCoords(-1.0, 0.0, 1.0));
    EXPECT_NEAR((s * 2.0).Spherical(0), pi2 - 1.0, 1e-15);
    // Negating twice restores the components but not the given longitude of -1.
    EXPECT_NEAR((-(-s)).Spherical(0), pi2 - 1.0, 1e-15);
    Vector3 copy = s;
    EXPECT_EQ(copy.Spherical(0), -1.0) << "a copy carries the cache along";
}

TEST(Vector3, ArithmeticDotNormAndCross)
{
    const Vector3 a(1, 2, 3), b(-4, 0.5, 2);
    ExpectVector(a + b, -3, 2.5, 5, 0, "sum");
    ExpectVector(a - b, 5, 1.5, 1, 0, "difference");
    ExpectVector(-a, -1, -2, -3, 0, "negation");
    ExpectVector(2.0 * a, 2, 4, 6, 0, "f * v");
    ExpectVector(a * 2.0, 2, 4, 6, 0, "v * f");
    ExpectVector(a / 4.0, 0.25, 0.5, 0.75, 0, "v / f");
    EXPECT_EQ(Dot(a, b), -4 + 1 + 6);
    EXPECT_EQ(Norm(Vector3(2, 3, 6)), 7.0);
    ExpectVector(Cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), 0, 0, 1, 0, "x cross y");
    ExpectVector(Cross(Vector3(0, 1, 0), Vector3(0, 0, 1)), 1, 0, 0, 0, "y cross z");
    // The cross product is (2.5, -14, 8.5); its dot product with a is 2.5 - 28 + 25.5, exactly 0,
    // so the check below needs no tolerance.
    ExpectVector(Cross(a, b), 2 * 2 - 3 * 0.5, 3 * -4 - 1 * 2, 1 * 0.5 - 2 * -4, 0, "a cross b");
    EXPECT_EQ(Dot(Cross(a, b), a), 0.0);
    EXPECT_EQ(a.Component(0), 1.0);
    EXPECT_EQ(a.Component(1), 2.0);
    EXPECT_EQ(a.Component(2), 3.0);
}

TEST(Vector3, StreamOutputUsesTheEntryWidthForEachComponent)
{
    std::ostringstream os;
    // A stream width normally lasts for one output item, so the operator has to pick it up on
    // entry and set it again for each number. The opening bracket is not padded.
    os << std::setw(5) << Vector3(1, -2, 3.5);
    EXPECT_EQ(os.str(), " (    1,   -2,  3.5)\n");
    std::ostringstream plain;
    plain << Vector3(1, 2, 3);
    EXPECT_EQ(plain.str(), " (1,2,3)\n");
}

TEST(Matrix3, ConstructionColumnsRowsAndTranspose)
{
    // Each vector becomes a column, so m(1, 0) is the second component of the first vector, 2, and
    // m(0, 1) is the first component of the second, 4.
    const Matrix3 m(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
    EXPECT_EQ(m(0, 0), 1.0);
    EXPECT_EQ(m(1, 0), 2.0);
    EXPECT_EQ(m(0, 1), 4.0);
    EXPECT_EQ(m(2, 2), 9.0);
    ExpectVector(Column(m, 1), 4, 5, 6, 0, "column 1");
    ExpectVector(Row(m, 1), 2, 5, 8, 0, "row 1");
    const Matrix3 t = Transpose(m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(t(i, j), m(j, i));
    const Matrix3 zero;
    const Matrix3 id = IdentityMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(zero(i, j), 0.0);
            EXPECT_EQ(id(i, j), i == j ? 1.0 : 0.0);
        }
}

TEST(Matrix3, RotationsTurnTheFrame)
{
    // Turning the frame by +90 degrees about an axis moves a fixed vector by
    // -90 degrees in the new coordinates.
    struct Case {
        const char* what;
        Matrix3 rot;
        Vector3 in;
        double x, y, z;
    } cases[] = {
        {"Rz(90) x", RotationZ(pi / 2), Vector3(1, 0, 0), 0, -1, 0},
        {"Rz(90) y", RotationZ(pi / 2), Vector3(0, 1, 0), 1, 0, 0},
        {"Rx(90) y", RotationX(pi / 2), Vector3(0, 1, 0), 0, 0, -1},
        {"Rx(90) z", RotationX(pi / 2), Vector3(0, 0, 1), 0, 1, 0},
        {"Ry(90) z", RotationY(pi / 2), Vector3(0, 0, 1), -1, 0, 0},
        {"Ry(90) x", RotationY(pi / 2), Vector3(1, 0, 0), 0, 0, 1},
        {"Rz(30) x", RotationZ(pi / 6), Vector3(1, 0, 0), std::sqrt(3.0) / 2, -0.5, 0},
    };
    // The tolerance is needed because cos(pi / 2) comes out as a tiny number and not as 0.
    for (const auto& c : cases)
        ExpectVector(c.rot * c.in, c.x, c.y, c.z, 1e-15, c.what);

    // A rotation's inverse is its transpose and the rotation by -a.
    for (double a : {0.3, -1.2, 2.9}) {
        for (const Matrix3& r : {RotationX(a), RotationY(a), RotationZ(a)}) {
            const Matrix3 p = r * Transpose(r);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(p(i, j), i == j ? 1.0 : 0.0, 1e-15);
        }
        // The first row is enough to catch a wrong sign: cos² + sin² gives 1, and the two
        // sine-cosine products cancel to 0.
        const Matrix3 back = RotationZ(a) * RotationZ(-a);
        EXPECT_NEAR(back(0, 0), 1.0, 1e-15);
        EXPECT_NEAR(back(0, 1), 0.0, 1e-15);
    }
}

TEST(Matrix3, ProductsAndElementwiseOperations)
{
    // Neither matrix is symmetric, so mixing up rows and columns or the order of the factors
    // changes the results. The first row of a is 1, 4, 7, which makes the first component of a * v
    // equal to 1 - 8 + 3.5 = -3.5; v * a uses the column 1, 2, 3 and gives -1.5.
    const Matrix3 a(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 10)); // columns
    const Matrix3 b(Vector3(0, 1, -1), Vector3(2, 0.5, 3), Vector3(-1, 4, 1));
    const Vector3 v(1, -2, 0.5);

    // a * v: rows of a dotted with v; v * a: v dotted with the columns of a.
    ExpectVector(a * v, 1 * 1 + 4 * -2 + 7 * 0.5, 2 * 1 + 5 * -2 + 8 * 0.5, 3 * 1 + 6 * -2 + 10 * 0.5, 0, "M v");
    ExpectVector(v * a, 1 - 4 + 1.5, 4 - 10 + 3, 7 - 16 + 5, 0, "v M");
    const Vector3 vt = Transpose(a) * v;
    ExpectVector(v * a, vt.Component(0), vt.Component(1), vt.Component(2), 0, "v M = M^T v");

    const Matrix3 ab = a * b;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The plain row-by-column sum serves as the reference for the operator, and the inputs
            // are simple enough for exact equality.
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += a(i, k) * b(k, j);
            EXPECT_EQ(ab(i, j), sum) << "(" << i << "," << j << ")";
        }
    // Products associate: (a b) v = a (b v).
    const Vector3 l = (a * b) * v, r = a * (b * v);
    ExpectVector(l, r.Component(0), r.Component(1), r.Component(2), 1e-13, "(a b) v");

    const Matrix3 sum = a + b, diff = a - b, neg = -a, twice = 2.0 * a, twice2 = a * 2.0, half = a / 2.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(sum(i, j), a(i, j) + b(i, j));
            EXPECT_EQ(diff(i, j), a(i, j) - b(i, j));
            EXPECT_EQ(neg(i, j), -a(i, j));
            EXPECT_EQ(twice(i, j), 2 * a(i, j));
            EXPECT_EQ(twice2(i, j), 2 * a(i, j));
            EXPECT_EQ(half(i, j), a(i, j) / 2);
        }
}

TEST(Matrix3, StreamOutputWritesOneRowPerLine)
{
    std::ostringstream os;
    // The width set once must reach all nine elements, not just the first, and each row ends in
    // its own line feed, the last one included.
    os << std::setw(3) << IdentityMatrix();
    EXPECT_EQ(os.str(), " (  1,  0,  0)\n (  0,  1,  0)\n (  0,  0,  1)\n");
}
