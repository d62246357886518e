#pragma once
// Constants shared by the vector, Kepler, precession and transform modules of
// the astronomy library.
#include <numbers>

namespace astro {

inline constexpr double pi = std::numbers::pi;
inline constexpr double pi2 = 2.0 * pi;           // 2 pi
inline constexpr double Rad = pi / 180.0;         // radians per degree
inline constexpr double Deg = 180.0 / pi;         // degrees per radian
inline constexpr double Arcs = 648000.0 / pi;     // arc seconds per radian
// The rounded value of arc seconds per radian, where the program's formats
// and fits were built on it; results depend on which of the two is used.
inline constexpr double Arcs206265 = 206265.0;
// Gauss's gravitational constant k squared: GM of the Sun in AU^3 / day^2.
inline constexpr double GM_Sun = 0.01720209895 * 0.01720209895;
// 2^-52, the distance from 1 to the next larger double; the iterations of the
// library stop at 100 times this residual.
inline constexpr double eps_mach = 1.0 / 4503599627370496.0;

} // namespace astro
