/*
 * Implements vectors whose cartesian components are the master data and whose angles and length
 * are derived on demand. Construction from spherical coordinates fills both forms at once;
 * in-place arithmetic changes the components and marks the derived values stale, and the next
 * Spherical() call recomputes them. The free operators read components through a small local copy
 * and return new vectors with no valid cache.
 */
#include "astro/Vector3.h"

#include "astro/AstroConstants.h"

#include <cmath>
#include <ostream>

namespace astro {

Vector3::Vector3(const SphericalCoords& s)
{
    const double cosTheta = std::cos(s.theta);
    x = s.r * cosTheta * std::cos(s.phi);
    y = s.r * cosTheta * std::sin(s.phi);
    z = s.r * std::sin(s.theta);
    phi = s.phi;
    theta = s.theta;
    r = s.r;
    // The caller's angles are kept as given: a phi of -0.5 reads back as -0.5, while the same
    // direction after a += or -= reads back as about 5.78.
    valid = true;
}

double Vector3::Component(int index) const
{
    switch (index) {
    case 0: return x;
    case 1: return y;
    default: return z;
    }
}

double Vector3::Spherical(int index) const
{
    // This writes the mutable cache of a const object, so concurrent first reads of one vector
    // need outside locking.
    if (!valid)
        UpdateSpherical();
    switch (index) {
    case 1: return theta;
    case 2: return r;
    default: return phi;
    }
}

void Vector3::UpdateSpherical() const
{
    // rho^2 is formed first and then added to z^2: the order fixes the rounding.
    const double rho2 = x * x + y * y;
    r = std::sqrt(z * z + rho2);
    // On the z axis the longitude is fixed at 0; atan2 alone could give pi there when x is a
    // negative zero.
    phi = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x);
    if (phi < 0.0)
        phi += pi2;
    const double rho = std::sqrt(rho2);
    // rho is never negative, so theta stays within -pi / 2 to pi / 2.
    theta = (z == 0.0 && rho == 0.0) ? 0.0 : std::atan2(z, rho);
    valid = true;
}

Vector3& Vector3::operator-=(const Vector3& v)
{
    x -= v.x;
    y -= v.y;
    z -= v.z;
    // Any new member that changes x, y or z must clear this too, or Spherical() keeps answering
    // for the old vector.
    valid = false;
    return *this;
}

Vector3& Vector3::operator+=(const Vector3& v)
{
    x += v.x;
    y += v.y;
    z += v.z;
    valid = false;
    return *this;
}

namespace {
// Lets the free operators, which have no access to the private components, write their formulas
// with plain names.
struct Xyz {
    double x, y, z;
    explicit Xyz(const Vector3& v) : x(v.Component(0)), y(v.Component(1)), z(v.Component(2)) {}
};
} // namespace

Vector3 operator+(const Vector3& va, const Vector3& vb)
{
    const Xyz a(va), b(vb);
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}

Vector3 operator-(const Vector3& va, const Vector3& vb)
{
    const Xyz a(va), b(vb);
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

Vector3 operator-(const Vector3& va)
{
    const Xyz a(va);
    return Vector3(-a.x, -a.y, -a.z);
}

Vector3 operator*(double f, const Vector3& vv)
{
    const Xyz v(vv);
    return Vector3(f * v.x, f * v.y, f * v.z);
}

Vector3 operator*(const Vector3& vv, double f)
{
    const Xyz v(vv);
    return Vector3(v.x * f, v.y * f, v.z * f);
}

Vector3 operator/(const Vector3& vv, double f)
{
    const Xyz v(vv);
    // A zero f is not intercepted: components become infinite, or NaN where they were 0.
    return Vector3(v.x / f, v.y / f, v.z / f);
}

double Dot(const Vector3& va, const Vector3& vb)
{
    const Xyz a(va), b(vb);
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double Norm(const Vector3& v) { return std::sqrt(Dot(v, v)); }

Vector3 Cross(const Vector3& va, const Vector3& vb)
{
    const Xyz a(va), b(vb);
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

std::ostream& operator<<(std::ostream& os, const Vector3& v)
{
    // A stream drops its width after each formatted output, so it is saved here and set again
    // before every component. Width 5 and (1,2,3) give " (    1,    2,    3)".
    const std::streamsize w = os.width();
    os.width(0);
    os << " (";
    os.width(w);
    os << v.Component(0);
    os.width(0);
    os << ",";
    os.width(w);
    os << v.Component(1);
    os.width(0);
    os << ",";
    os.width(w);
    os << v.Component(2);
    os.width(0);
    os << ")" << std::endl;
    return os;
}

} // namespace astro
