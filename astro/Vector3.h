#pragma once
// 3-D vectors of doubles with a lazily recomputed spherical cache.
#include <iosfwd>

namespace astro {

// A plain triple: phi (longitude, radians), theta (latitude, radians), r.
struct SphericalCoords {
    double phi = 0.0;
    double theta = 0.0;
    double r = 0.0;
    SphericalCoords() = default;
    SphericalCoords(double phi_, double theta_, double r_) : phi(phi_), theta(theta_), r(r_) {}
};

// Cartesian vector that also answers its longitude, latitude and length. Every
// change of x, y or z clears the cache; only the construction from
// SphericalCoords and the recomputation in Spherical() set it.
class Vector3 {
public:
    // Zero vector, cache zero and not valid.
    Vector3() = default;
    // From cartesian components; cache not valid.
    Vector3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    // x = r cos theta cos phi, y = r cos theta sin phi, z = r sin theta; the
    // cache keeps phi, theta and r unchanged (phi is not reduced to [0, 2 pi)).
    explicit Vector3(const SphericalCoords& s);

    // Component by index: 0 x, 1 y, 2 z (any other index answers z).
    double Component(int index) const;
    // Spherical component by index: 1 theta, 2 r, any other index phi
    // (phi in [0, 2 pi) when recomputed). Recomputes the cache when needed.
    double Spherical(int index) const;

    Vector3& operator-=(const Vector3& v);
    Vector3& operator+=(const Vector3& v);

private:
    void UpdateSpherical() const;

    // The components are reached only through Component() so that nothing can
    // change them behind the cache's back.
    double x = 0.0, y = 0.0, z = 0.0;
    // The cache; mutable because Spherical() fills it on a const vector.
    mutable double phi = 0.0, theta = 0.0, r = 0.0;
    mutable bool valid = false;
};

Vector3 operator+(const Vector3& a, const Vector3& b);
Vector3 operator-(const Vector3& a, const Vector3& b);
Vector3 operator-(const Vector3& a);
Vector3 operator*(double f, const Vector3& v);
Vector3 operator*(const Vector3& v, double f);
Vector3 operator/(const Vector3& v, double f);

// x1 x2 + y1 y2 + z1 z2, summed in that order.
double Dot(const Vector3& a, const Vector3& b);
// Length: sqrt(Dot(v, v)).
double Norm(const Vector3& v);
// (y1 z2 - z1 y2, z1 x2 - x1 z2, x1 y2 - y1 x2).
Vector3 Cross(const Vector3& a, const Vector3& b);

// Writes " (x,y,z)" and a line end; each component in the field width the
// stream had on entry, the literal pieces in width 0.
std::ostream& operator<<(std::ostream& os, const Vector3& v);

} // namespace astro
