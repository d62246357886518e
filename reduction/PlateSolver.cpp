/*
 * Supplies the angle, vector, precession and sorting operations for the plate solutions. A place
 * is precessed by turning it into a unit vector with PolarToCartesian, multiplying it in
 * ApplyPrecession and reading the angles back with CartesianToPolar. PrecessionMatrix has to run
 * first, because the matrix is kept in the object and starts as all zeros; a later call replaces
 * it for every following ApplyPrecession.
 */
#include "reduction/PlateSolver.h"

#include "astro/Angles.h"
#include "astro/Dates.h"
#include "astro/AstroConstants.h"
#include "astro/Precession.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace reduction {

using astro::pi;

CPlateSolver::CPlateSolver()
{
    m_dEpochJ2000 = (astro::JulianDate(1, 1, 2000, 12.0) - 2451545.0) / 36525.0;
}

CPlateSolver::~CPlateSolver() = default;

double CPlateSolver::RefractionCoefficient(double temperature, double pressure)
{
    return 17091.489 * pressure / ((temperature + 273.15) * 1002.0);
}

void CPlateSolver::SplitDegrees(double value, int& degrees, int& minutes, double& seconds)
{
    astro::SplitDegrees(value, degrees, minutes, seconds);
}

double CPlateSolver::CosDeg(double angle)
{
    return std::cos(angle * pi / 180.0);
}

double CPlateSolver::SinDeg(double angle)
{
    return std::sin(angle * pi / 180.0);
}

void CPlateSolver::PrecessionMatrix(double T0, double T)
{
    const astro::Matrix3 p = astro::PrecessionMatrixEquatorial(T0, T);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_Precession[i][j] = p(i, j);
}

void CPlateSolver::ApplyPrecession(double& x, double& y, double& z) const
{
    const double (&P)[3][3] = m_Precession;
    // All three sums need the old x, y and z, so the results wait in locals until the last one is
    // formed.
    const double x2 = P[0][0] * x + P[0][1] * y + P[0][2] * z;
    const double y2 = P[1][0] * x + P[1][1] * y + P[1][2] * z;
    const double z2 = P[2][0] * x + P[2][1] * y + P[2][2] * z;
    x = x2;
    y = y2;
    z = z2;
}

void CPlateSolver::PolarToCartesian(double dec, double ra, double& x, double& y, double& z)
{
    const double cd = CosDeg(dec);
    x = cd * CosDeg(ra);
    y = cd * SinDeg(ra);
    z = SinDeg(dec);
}

void CPlateSolver::CartesianToPolar(double x, double y, double z, double& length, double& latitude,
                                    double& longitude)
{
    length = std::sqrt(x * x + y * y + z * z);
    latitude = std::atan2(z, std::sqrt(x * x + y * y)) * 180.0 / pi;
    longitude = std::atan2(y, x) * 180.0 / pi;
    // atan2 gives -180 to 180, so -90 becomes 270 here.
    if (longitude < 0.0)
        longitude += 360.0;
}

void CPlateSolver::SortWithIndex(double* values, int* indices, int n)
{
    // This also keeps a zero or negative n away from the size conversion below.
    if (n < 2)
        return;
    // The exchange sort this replaces never swaps equal neighbours, so it
    // yields the stable ascending order; a NaN never compares greater, and the
    // passes then leave an order no comparison sort reproduces, so that case
    // keeps the passes themselves.
    bool hasNaN = false;
    for (int i = 0; i < n; ++i)
        hasNaN = hasNaN || std::isnan(values[i]);
    if (hasNaN) {
        // Each pass carries the smallest remaining value down to index i - 2. A NaN stops that
        // movement: 3, NaN, 1 stays exactly as it is.
        for (int i = 2; i <= n; ++i)
            for (int j = n; j >= i; --j)
                if (values[j - 2] > values[j - 1]) {
                    std::swap(values[j - 2], values[j - 1]);
                    std::swap(indices[j - 2], indices[j - 1]);
                }
        return;
    }
    // Sorting the pairs themselves keeps the comparisons on contiguous memory.
    std::vector<std::pair<double, int>> pairs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        pairs[static_cast<std::size_t>(i)] = {values[i], indices[i]};
    // Only the values are compared; comparing whole pairs would reorder equal values by their
    // index.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int i = 0; i < n; ++i) {
        values[i] = pairs[static_cast<std::size_t>(i)].first;
        indices[i] = pairs[static_cast<std::size_t>(i)].second;
    }
}

} // namespace reduction
