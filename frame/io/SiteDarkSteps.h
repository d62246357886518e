#pragma once
// The site dark of one frame window times the scale E / 30 as whole 16-bit
// steps, so that the subtraction of every further image of the night runs on
// 16-bit integers with the results of the double subtraction, bit for bit.
#include <cstdint>
#include <vector>

namespace frame {

// The steps of `side` × `side` values of dark from row and column `offset`
// on, times scale: 2 c + 1 for a product q with a fraction, 2 c for a whole
// one, c = floor(q). False (steps left empty) unless every c lies within
// -16384..16383 and every q lies where a 16-bit value minus q in double
// cannot round onto a whole number: a fraction within 2^-30 of 0 or 1 (but
// not 0) refuses them, as does a product that is not finite.
bool MakeSiteDarkSteps(const double* const* dark, int offset, int side, double scale,
                       std::vector<std::int16_t>& steps);

// Each of count values p becomes p - q truncated toward zero and limited to
// the 16-bit range, from the step of q: p - c, less 1 when q has a fraction
// and p > c (p - q then lies strictly between p - c - 1 and p - c). low and
// high take in the extremes of the new values.
void SubtractSiteDarkSteps(std::int16_t* values, const std::int16_t* steps, int count, int& low, int& high);

} // namespace frame
