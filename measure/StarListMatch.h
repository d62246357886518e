#pragma once
// Finding the stars of a reference list again in a longer list measured on
// another frame of the same field, at any rotation, mirrored or not, at any
// shift and, on request, over a range of scales: the stars of a photometry
// run over a turning field.
#include <cstdint>

namespace measure {

// Matches list B (nB stars at xB, yB) to list A (nA stars at xA, yA) by
// pair voting over 148 rotation classes of 2.5 degrees (74 direct, 74
// mirrored), then confirms the winning class with an affine fit that drops
// the worst star while it is off by more than one pixel.
//
// sx, sy scale the coordinate differences of list B. searchScale 0 tries
// the scale 1 (twice, as the attempts alternate a smaller and a larger
// scale); non-zero tries the scales 1 ∓ 0.01 k, k = 0..99, until one is
// accepted. match[i] receives the index in A of B star i, or -1; a failed
// matching leaves every entry -1, as do lists of fewer than two stars and a
// list A whose stars all lie at one place (no pair separation to index).
// Returns 1.
int MatchStarLists(double sx, double sy, int nA, int nB, std::uint8_t searchScale, const double* xA,
                   const double* yA, const double* xB, const double* yB, int* match);

} // namespace measure
