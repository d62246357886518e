/*
 * Numerical helpers for reducing and adding angles, converting and printing sexagesimal values,
 * and finding roots. They keep no state between calls. Printing a SexagesimalAngle first rounds
 * the value and then lets DmsFromDegrees split it. The two root finders report their outcome
 * through a count or a flag, which the caller must read before using the roots.
 */
#include "astro/Numerics.h"

#include <cmath>
#include <iomanip>
#include <ostream>

namespace astro {

double FloorFraction(double x) { return x - std::floor(x); }

// Takes the sign of y, unlike std::fmod: for x = -30 and y = 360 the result is 330.
double FloorModulo(double x, double y) { return y * FloorFraction(x / y); }

// Uses the addition theorems, with no trigonometric calls. The inputs are copies, so the outputs
// may be the caller's own input variables, as in a recurrence.
void AddAngles(double cosA, double sinA, double cosB, double sinB, double& cosSum, double& sinSum)
{
    cosSum = cosA * cosB - sinA * sinB;
    sinSum = sinA * cosB + cosA * sinB;
}

double DegreesFromDms(int degrees, int minutes, double seconds)
{
    // One negative field makes the whole angle negative, so (0, -30, 0) gives -0.5.
    const double sign = (degrees < 0 || minutes < 0 || seconds < 0.0) ? -1.0 : 1.0;
    return sign * ((std::abs(minutes) / 60.0 + std::abs(degrees)) + std::fabs(seconds) / 3600.0);
}

void DmsFromDegrees(double value, int& degrees, int& minutes, double& seconds)
{
    const double a = std::fabs(value);
    degrees = static_cast<int>(a);
    const double b = (a - degrees) * 60.0;
    minutes = static_cast<int>(b);
    seconds = (b - minutes) * 60.0;
    // The sign goes on the first nonzero field, because an integer 0 cannot carry it: -0.5 gives
    // 0, -30, 0. DegreesFromDms reads this form back.
    if (value < 0.0) {
        if (degrees != 0)
            degrees = -degrees;
        else if (minutes != 0)
            minutes = -minutes;
        else
            seconds = -seconds;
    }
}

std::ostream& operator<<(std::ostream& os, const SexagesimalAngle& angle)
{
    const std::streamsize w = os.width();
    const std::streamsize p = os.precision();
    const std::ios_base::fmtflags saved = os.flags();
    const char savedFill = os.fill();
    const int format = angle.Format();
    const double v = angle.Value();

    if (format < 1 || format > 4) {
        os << std::fixed << std::setw(static_cast<int>(w)) << v;
        os.flags(saved);
        return os;
    }

    // Rounded to the unit of the last field and nudged up, so that the split
    // below cannot leave 59.999... in a field.
    const double a = std::fabs(v);
    // The rounding has to precede the split so that carries reach the degrees: in format 1,
    // 1.99999 becomes 120 minutes, then 2.00001, and prints as 2 00. The nudge is too small to
    // change the last printed digit.
    double rounded = 0.0;
    switch (format) {
    case 1: rounded = std::floor(a * 60.0 + 0.5) / 60.0 + 0.00001; break;
    case 2: {
        const double f = std::pow(10.0, static_cast<double>(p)) * 60.0;
        rounded = std::floor(a * f + 0.5) / f + 0.1 / f;
        break;
    }
    case 3: rounded = std::floor(a * 3600.0 + 0.5) / 3600.0 + 0.00001; break;
    case 4: {
        const double f = std::pow(10.0, static_cast<double>(p)) * 3600.0;
        rounded = std::floor(a * f + 0.5) / f + 0.1 / f;
        break;
    }
    }
    int d = 0, m = 0;
    double s = 0.0;
    DmsFromDegrees(rounded, d, m, s);

    os.setf(std::ios_base::right, std::ios_base::adjustfield);
    // Without this a stream set to showpos would put a plus sign before the minutes and seconds as
    // well.
    os.unsetf(std::ios_base::showpos);
    bool signWritten = false;
    if (v < 0.0) {
        os << std::setw(1) << "-";
        signWritten = true;
    } else if (saved & std::ios_base::showpos) {
        os << std::setw(1) << "+";
        signWritten = true;
    }

    // What remains of the stream's width after the later fields: format 3 appends " mm ss", 6
    // characters, and format 4 appends p + 7. A written sign takes one more.
    std::streamsize degreeWidth = 0;
    switch (format) {
    case 1: degreeWidth = w - 3; break;
    case 2: degreeWidth = w - p - 4; break;
    case 3: degreeWidth = w - 6; break;
    case 4: degreeWidth = w - p - 7; break;
    }
    if (signWritten)
        --degreeWidth;
    os << std::setw(static_cast<int>(degreeWidth > 0 ? degreeWidth : 0)) << d;

    os << std::setw(0) << " " << std::setfill('0');
    if (format == 2) {
        os << std::fixed << std::setw(static_cast<int>(p + 3)) << m + s / 60.0;
    } else {
        os << std::setw(2) << m;
        if (format == 3)
            os << std::setw(0) << " " << std::setw(2) << static_cast<int>(s);
        else if (format == 4)
            os << std::setw(0) << " " << std::fixed << std::setw(static_cast<int>(p + 3)) << s;
    }
    os.fill(savedFill);
    os.flags(saved);
    return os;
}

void QuadraticInterpolation(double yMinus, double y0, double yPlus, double& xe, double& ye, double& root1,
                            double& root2, int& rootCount)
{
    // Parabola a x^2 + b x + y0 through the values at x = -1, 0 and 1; (xe, ye) is its extremum.
    const double a = 0.5 * (yPlus + yMinus) - y0;
    const double b = 0.5 * (yPlus - yMinus);
    xe = -b / (2.0 * a);
    ye = (a * xe + b) * xe + y0;
    rootCount = 0;
    const double dis = b * b - 4.0 * a * y0;
    // Without real roots, root1 and root2 are left unwritten.
    if (dis < 0.0)
        return;
    const double dx = 0.5 * std::sqrt(dis) / std::fabs(a);
    root1 = xe - dx;
    root2 = xe + dx;
    if (std::fabs(root1) <= 1.0)
        ++rootCount;
    if (std::fabs(root2) <= 1.0)
        ++rootCount;
    // Puts a single root inside [-1, 1] into root1: values -1.5, -1, 1.5 give roots -2 and 0.5, so
    // rootCount is 1 and root1 becomes 0.5.
    if (root1 < -1.0)
        root1 = root2;
}

void RegulaFalsi(const std::function<double(double)>& f, double x1, double x2, double accuracy, double& root,
                 bool& success)
{
    const int maxSteps = 30;
    double f1 = f(x1), f2 = f(x2);
    root = x1;
    success = false;
    // The end values must have opposite signs; otherwise root stays at x1 and success at false.
    if (f1 * f2 >= 0.0)
        return;
    for (int step = 0; step < maxSteps && !success; ++step) {
        // Where the chord through both ends crosses zero. Each step costs one call of f.
        const double x3 = x2 - f2 / ((f2 - f1) / (x2 - x1));
        const double f3 = f(x3);
        // A sign change between x2 and x3 makes the old x2 the other end, so the root stays
        // enclosed.
        if (f3 * f2 <= 0.0) {
            x1 = x2;
            f1 = f2;
        } else {
            // The modified false position: shrink the kept end's value so that
            // the bracket cannot stall on one side.
            f1 = f1 * f2 / (f2 + f3);
        }
        x2 = x3;
        f2 = f3;
        // Returns the end with the smaller |f|. This is set at each step, so after 30 steps
        // without success root still holds the best end, though f1 may be a reduced value.
        root = (std::fabs(f1) < std::fabs(f2)) ? x1 : x2;
        success = (std::fabs(x2 - x1) <= accuracy);
    }
}

} // namespace astro
