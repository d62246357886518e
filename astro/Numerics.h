#pragma once
// Small numerical tools of the astronomy library: fractions and moduli of
// reals, the addition theorem, degrees-minutes-seconds, sexagesimal output,
// quadratic interpolation and a bracketing root finder.
#include <functional>
#include <iosfwd>

namespace astro {

// x - floor(x), in [0, 1).
double FloorFraction(double x);
// y * FloorFraction(x / y): x reduced to [0, y) for y > 0.
double FloorModulo(double x, double y);

// Addition theorem: cos(a + b) = cos a cos b - sin a sin b and
// sin(a + b) = sin a cos b + cos a sin b from the cosines and sines of a and b.
void AddAngles(double cosA, double sinA, double cosB, double sinB, double& cosSum, double& sinSum);

// Decimal degrees from degrees, minutes and seconds. A negative value is
// written with the minus on any one of the three parts: the result is negative
// when any part is negative, and its size uses the parts' absolute values.
double DegreesFromDms(int degrees, int minutes, double seconds);

// Splits decimal degrees into whole degrees, whole minutes and seconds. For a
// negative value the sign goes on the first non-zero part (degrees, else
// minutes, else seconds); the other parts are non-negative.
void DmsFromDegrees(double value, int& degrees, int& minutes, double& seconds);

// An angle in degrees with its sexagesimal output format:
//   1  degrees and whole minutes            ("DD MM")
//   2  degrees and decimal minutes          ("DD MM.mmm", precision = decimals)
//   3  degrees, minutes and whole seconds   ("DD MM SS")
//   4  degrees, minutes and decimal seconds ("DD MM SS.sss")
// Any other format writes the plain number in fixed notation.
class SexagesimalAngle {
public:
    explicit SexagesimalAngle(double degrees, int format = 4) : m_dValue(degrees), m_nFormat(format) {}
    void SetFormat(int format) { m_nFormat = format; }
    double Value() const { return m_dValue; }
    int Format() const { return m_nFormat; }

private:
    double m_dValue;
    int m_nFormat;
};

// Writes the angle in its format. The stream's width is the width of the whole
// angle and its precision the decimals of the last field (formats 2 and 4);
// a leading "+" is written only when the stream shows plus signs. The stream's
// flags and fill are the same afterwards.
std::ostream& operator<<(std::ostream& os, const SexagesimalAngle& angle);

// Parabola through (-1, yMinus), (0, y0), (1, yPlus): its extremum (xe, ye)
// and its roots. rootCount counts the roots within [-1, 1] (a double root
// twice); when root1 lies below -1 it is replaced by root2. No roots when the
// discriminant is negative. Callers pass curved data: three points on a line
// divide by zero.
void QuadraticInterpolation(double yMinus, double y0, double yPlus, double& xe, double& ye, double& root1,
                            double& root2, int& rootCount);

// Root of f between x1 and x2 by the secant method with the modified false
// position (at most 30 steps). success is set when the bracket has shrunk to
// the accuracy; without a sign change of f between x1 and x2 the root is x1 and
// success false; after 30 steps without the accuracy, the best point so far
// with success false.
void RegulaFalsi(const std::function<double(double)>& f, double x1, double x2, double accuracy, double& root,
                 bool& success);

} // namespace astro
