#pragma once
// The rules of the pair vote over rotation classes, one for the matching of
// star lists (measure/StarListMatch.cpp) and the field identification
// (catalog/FieldIdentification.cpp): a pair of one list and a pair of the
// other of similar length vote for the rotation that turns one into the
// other, in classes of 2.5 degrees, the direct image in classes 0..73 and
// the mirror image in 74..147. The walks over the pairs stay with their
// callers (the identification carries votes between runs and reports
// progress); which classes a pair votes in and which class wins are here.
#include "astro/AstroConstants.h"

#include <algorithm>
#include <cmath>

namespace measure::pairvote {

constexpr double kClassWidth = 2.5;                                          // degrees
constexpr int kClassesPerHalfTurn = static_cast<int>(180.0 / kClassWidth);   // 72
constexpr int kClassesPerSide = kClassesPerHalfTurn + 2;                     // 74: the mirror image's first class
constexpr int kClasses = 2 * kClassesPerSide;                                // 148
// Votes a star's choice needs in the second pass to count for its class.
constexpr int kMinimumSupport = 3;

// Direction of a separation (dx, dy), 0 to 180 degrees; 180 when dy is 0
// to 1e-8.
inline double PairDirection(double dx, double dy)
{
    if (std::fabs(dy) > 1e-8)
        return 90.0 + std::atan(dx / dy) / (astro::pi / 180.0);
    return 180.0;
}

// The difference of two directions (each 0..180) brought into 0..180; one
// that is not a number counts as 0.
inline double RotationDifference(double direction, double reference)
{
    double d = direction - reference;
    // Without branches: the signs follow no pattern from one pair to the next.
    d += d < 0 ? 180.0 : 0.0;
    // max(0, d) takes a difference that is not a number to 0.
    return std::min(std::max(0.0, d), 180.0);
}

// The rotation class of a difference d in 0..180: trunc(trunc(d + 2.5) /
// 2.5), 0..72. k / 2.5 is 2k / 5, whose truncation the integer division
// gives.
inline int ClassOfDifference(double d)
{
    return 2 * static_cast<int>(d + kClassWidth) / 5;
}

// The rotation class of the difference of two directions.
inline int RotationClass(double direction, double reference)
{
    return ClassOfDifference(RotationDifference(direction, reference));
}

// The two classes a pair votes in: its rotation class and the next, each
// taken round the half turn. Classes 72 and 73 hold the differences just
// short of 180 degrees, the same rotation as classes 0 and 1 just above 0:
// without the wrap the pairs of an unturned field fell by rounding on either
// side and split their votes. offset is 0 for the direct image,
// kClassesPerSide for the mirror image.
struct ClassPair {
    int first, second;
};
inline ClassPair VoteClasses(int rotationClass, int offset)
{
    const int c = rotationClass % kClassesPerHalfTurn;
    return {offset + c, offset + (c + 1 == kClassesPerHalfTurn ? 0 : c + 1)};
}

// The class in which most of the stars keep their choice, the first among
// equals; none when no class keeps any. keeps(c, i) tells whether star i's
// choice in class c has the support it needs (and may clear one that has
// not).
template <typename Keeps>
int WinningClass(int stars, int none, Keeps&& keeps)
{
    int winner = none, winnerCount = 0;
    for (int c = 0; c < kClasses; ++c) {
        int count = 0;
        for (int i = 0; i < stars; ++i)
            count += keeps(c, i) ? 1 : 0;
        if (count > winnerCount) {
            winnerCount = count;
            winner = c;
        }
    }
    return winner;
}

} // namespace measure::pairvote
