#pragma once
// Image-to-image reduction: every frame of a grid is tied to the reference
// frame by the stars that the field identification recognised on both (the
// same catalogue star, so the same catalogue position), their two measured
// positions giving one pair of equations of a frame-to-frame map. Affine
// maps carry whole frames onto the reference's pixels; polynomial maps
// register the frames for the moving-object search.
//
// The engine half; the document and the view call it.
#include "ops/ShiftAndAdd.h"

#include <array>
#include <vector>

class CImageFrame;

namespace ops {

// At most this many reference rows take part, and at most this many
// equations are written.
inline constexpr int kMaxMatchedRows = 300;
// Two catalogue positions are the same star when |Δα|·15 + |Δδ| is at most
// this many degrees (0.05″).
inline constexpr double kSameStarDistance = 1.3888888888888889e-5;
// A pair needs more matches than this to be fitted.
inline constexpr int kFewestMatches = 3;
// A largest residual [px] at or above this drops its star; above it another
// pass follows.
inline constexpr double kRejectionResidual = 3.0;

// The stars of a frame pair: entry l (a reference row of the measured list)
// holds the matched row of the other frame or -1.
struct StarMatches {
    int referenceRows = 0; // nR: the reference's measured rows taken, at most 300
    int catalogued = 0;    // kR: reference rows with a catalogue star
    int count = 0;         // rows matched
    std::array<int, kMaxMatchedRows + 1> row{};
};

// Matches the measured objects of reference and frame by their catalogue
// stars (the frames' own `CatalogStarColumns`): for each reference row with
// a catalogue star, the frame's row whose star is nearest by |Δα|·15 + |Δδ|
// (the first on ties) when at most kSameStarDistance away. Once a scan of the
// frame has met more than 300 rows with a catalogue star, later scans look
// at its first 300 rows only. A catalogue index beyond the catalogue columns
// counts as none.
StarMatches MatchCatalogueStars(const CImageFrame& reference, const CImageFrame& frame);

// The four maps of one frame pair, each a coefficient list over the terms:
// forward x' and y' of the frame in the reference position (x, y), inverse
// x and y of the reference in the frame position (x', y').
enum PairMap { kForwardX, kForwardY, kInverseX, kInverseY, kPairMaps };
using PairMaps = std::array<std::vector<double>, kPairMaps>;

// Fits the maps of a matched pair by passes with rejection. Pairs whose
// reference or frame position has x or y of 0 or below take no part, and at
// most kMaxMatchedRows equations are written. After each fit the largest
// forward residual (x before y of a row; only a strictly larger one replaces
// it) drops its row when it is kRejectionResidual or more, and another pass
// follows while it is above that and more than terms + 1 equations were
// used; the last pass's fit stands. False, maps unchanged, when the pair has
// kFewestMatches matches or fewer, the first pass has too few equations or
// a fit is not finite.
//
// Affine: x' = Xx·x + Xy·y + X0 and so on (AffineTerm order), at least 3
// equations.
bool FitAffinePair(const CImageFrame& reference, const CImageFrame& frame, const StarMatches& matches,
                   AffineMap& forward, AffineMap& inverse);
// Polynomial of order (terms 1, u, v, u², uv, v², ...), more equations than
// terms.
bool FitPolynomialPair(const CImageFrame& reference, const CImageFrame& frame, const StarMatches& matches,
                       int order, PairMaps& maps);

// Affine maps for every slot frame other than current, in the tables' layout
// (AffineTerm order; forward: reference pixel to the slot frame's pixel).
// Both tables are made anew with one entry per slot and every slot marked
// without transform (kNoFrameTransform in the first forward table, 0
// elsewhere) before the fits; a slot that cannot be fitted (3 matches or
// fewer, fewer than 3 usable equations, a fit not finite) keeps the marker.
// Returns the number of slots.
int ReduceFrameToFrame(const std::vector<CImageFrame*>& slots, const CImageFrame* current, TransformTables& forward,
                       TransformTables& inverse);

// Carries every slot frame other than current that has a transform onto
// current's pixels (CImageFrame::ResampleAffine with the slot's forward and
// inverse maps and current's plate constants and field centre); then every
// frame of the grid forgets its frame-shift cache and rebuilds its bright
// points. Returns the number of slots.
int ResampleOntoReference(const std::vector<CImageFrame*>& slots, CImageFrame& current,
                          const TransformTables& forward, const TransformTables& inverse);

// The polynomial registrations of the moving-object search: four per-slot
// tables in PolyTable order, each entry the (order + 1)(order + 2) / 2
// coefficients in the term order 1; x, y; x², xy, y²; ... An empty entry
// means no registration for that slot.
enum PolyTable { kPolyFwdX, kPolyInvX, kPolyFwdY, kPolyInvY, kPolyTables };
using PolynomialTransforms = std::vector<std::vector<std::vector<double>>>;

// Number of terms of a polynomial of order n in two variables.
int PolynomialTermCount(int order);

// Fits the registrations of order for every slot frame other than current:
// tables made anew (kPolyTables tables of one empty entry per slot), then
// every slot fitted that can be, a pair needing more usable equations than
// terms. Returns 1 when every such slot was fitted, 0 when one or more were
// not (their entries stay empty; the other slots are fitted all the same).
int ReduceFramesForSearch(const std::vector<CImageFrame*>& slots, const CImageFrame* current, int order,
                          PolynomialTransforms& tables);

} // namespace ops
