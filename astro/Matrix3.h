#pragma once
// 3 x 3 matrices of doubles with the elementary frame rotations.
#include "astro/Vector3.h"

#include <iosfwd>

namespace astro {

// Nine doubles stored by rows; (i, j) is row i, column j, both 0 to 2.
class Matrix3 {
public:
    // Zero matrix.
    Matrix3() = default;
    // The three vectors become the columns: (i, j) = component i of vector j.
    Matrix3(const Vector3& col0, const Vector3& col1, const Vector3& col2);

    double& operator()(int i, int j) { return m[i][j]; }
    double operator()(int i, int j) const { return m[i][j]; }

private:
    double m[3][3] = {};
};

Matrix3 IdentityMatrix();
// Column j and row i as vectors.
Vector3 Column(const Matrix3& a, int j);
Vector3 Row(const Matrix3& a, int i);

// Rotations of the coordinate frame by the angle a (radians) in the positive
// sense about the x, y or z axis: applied to a vector they give its components
// in the turned frame.
Matrix3 RotationX(double a); // rows (1, 0, 0), (0, cos, sin), (0, -sin, cos)
Matrix3 RotationY(double a); // rows (cos, 0, -sin), (0, 1, 0), (sin, 0, cos)
Matrix3 RotationZ(double a); // rows (cos, sin, 0), (-sin, cos, 0), (0, 0, 1)

Matrix3 Transpose(const Matrix3& a);

Matrix3 operator*(double f, const Matrix3& a);
Matrix3 operator*(const Matrix3& a, double f);
Matrix3 operator/(const Matrix3& a, double f);
Matrix3 operator-(const Matrix3& a);
Matrix3 operator+(const Matrix3& a, const Matrix3& b);
Matrix3 operator-(const Matrix3& a, const Matrix3& b);

// Products; every sum starts from 0 and adds its terms in ascending index order.
Vector3 operator*(const Matrix3& a, const Vector3& v); // result[i] = sum_j a(i, j) v[j]
Vector3 operator*(const Vector3& v, const Matrix3& a); // result[i] = sum_j v[j] a(j, i)
Matrix3 operator*(const Matrix3& a, const Matrix3& b);

// Each row as " (a,b,c)" and a line end, the elements in the stream's width.
std::ostream& operator<<(std::ostream& os, const Matrix3& a);

} // namespace astro
