/*
 * Builds 3 x 3 matrices, combines them and applies them to vectors. The matrix functions fill a
 * fresh local result and return it by value, so operands stay unchanged and a = a * b works.
 * Scaling, negation, sums and differences share one elementwise helper; the transpose and the
 * products have loops of their own.
 */
#include "astro/Matrix3.h"

#include <cmath>
#include <ostream>

namespace astro {

Matrix3::Matrix3(const Vector3& col0, const Vector3& col1, const Vector3& col2)
{
    for (int i = 0; i < 3; ++i) {
        m[i][0] = col0.Component(i);
        m[i][1] = col1.Component(i);
        m[i][2] = col2.Component(i);
    }
}

// Only the diagonal is written: a default-constructed matrix is already zero, and the rotations
// below rely on that too.
Matrix3 IdentityMatrix()
{
    Matrix3 a;
    a(0, 0) = a(1, 1) = a(2, 2) = 1.0;
    return a;
}

Vector3 Column(const Matrix3& a, int j) { return Vector3(a(0, j), a(1, j), a(2, j)); }

Vector3 Row(const Matrix3& a, int i) { return Vector3(a(i, 0), a(i, 1), a(i, 2)); }

// The minus sign stands below the diagonal because the frame turns and the vector stays. The
// inverse is the rotation by -angle, which equals the transpose.
Matrix3 RotationX(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    Matrix3 a;
    a(0, 0) = 1.0;
    a(1, 1) = c;
    a(1, 2) = s;
    a(2, 1) = -s;
    a(2, 2) = c;
    return a;
}

// The minus sign moves above the diagonal because the positive sense about y carries z towards x:
// at 90 degrees (0, 0, 1) becomes (-1, 0, 0).
Matrix3 RotationY(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    Matrix3 a;
    a(0, 0) = c;
    a(0, 2) = -s;
    a(1, 1) = 1.0;
    a(2, 0) = s;
    a(2, 2) = c;
    return a;
}

// At 90 degrees (1, 0, 0) becomes (0, -1, 0): the old x axis lies along -y of the turned frame.
Matrix3 RotationZ(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    Matrix3 a;
    a(0, 0) = c;
    a(0, 1) = s;
    a(1, 0) = -s;
    a(1, 1) = c;
    a(2, 2) = 1.0;
    return a;
}

Matrix3 Transpose(const Matrix3& a)
{
    Matrix3 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t(i, j) = a(j, i);
    return t;
}

namespace {
// Calls op(element, i, j) for each element; the indices let the sum and the difference fetch the
// matching element of their second matrix.
template <class Op>
Matrix3 Elementwise(const Matrix3& a, Op op)
{
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = op(a(i, j), i, j);
    return r;
}
} // namespace

Matrix3 operator*(double f, const Matrix3& a)
{
    return Elementwise(a, [f](double e, int, int) { return f * e; });
}

Matrix3 operator*(const Matrix3& a, double f)
{
    return Elementwise(a, [f](double e, int, int) { return e * f; });
}

Matrix3 operator/(const Matrix3& a, double f)
{
    return Elementwise(a, [f](double e, int, int) { return e / f; });
}

Matrix3 operator-(const Matrix3& a)
{
    return Elementwise(a, [](double e, int, int) { return -e; });
}

Matrix3 operator+(const Matrix3& a, const Matrix3& b)
{
    return Elementwise(a, [&b](double e, int i, int j) { return e + b(i, j); });
}

Matrix3 operator-(const Matrix3& a, const Matrix3& b)
{
    return Elementwise(a, [&b](double e, int i, int j) { return e - b(i, j); });
}

Vector3 operator*(const Matrix3& a, const Vector3& v)
{
    double r[3];
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 3; ++j)
            sum += a(i, j) * v.Component(j);
        r[i] = sum;
    }
    return Vector3(r[0], r[1], r[2]);
}

// Sums down column i, so v * a equals Transpose(a) * v; for a rotation matrix that undoes a * v.
Vector3 operator*(const Vector3& v, const Matrix3& a)
{
    double r[3];
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 3; ++j)
            sum += v.Component(j) * a(j, i);
        r[i] = sum;
    }
    return Vector3(r[0], r[1], r[2]);
}

// Applied to a vector, a * b lets b act first and then a, so the factors cannot be swapped.
Matrix3 operator*(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += a(i, k) * b(k, j);
            r(i, j) = sum;
        }
    return r;
}

std::ostream& operator<<(std::ostream& os, const Matrix3& a)
{
    // The stream drops its width after each formatted output, so it is saved here and set again
    // for each element. Brackets and commas get width 0 and stay unpadded: width 8 gives rows of
    // 29 characters when the elements fit.
    const std::streamsize w = os.width();
    for (int i = 0; i < 3; ++i) {
        os.width(0);
        os << " (";
        for (int j = 0; j < 3; ++j) {
            if (j > 0) {
                os.width(0);
                os << ",";
            }
            os.width(w);
            os << a(i, j);
        }
        os.width(0);
        os << ")" << std::endl;
    }
    return os;
}

} // namespace astro
