#pragma once
// The steps that the global and the local plate solution share: counting the
// reference candidates, the projection of their catalogue places, the fit
// with residual filtering, the residual table, and the writing of one solved
// object. Internal to the plate solver.
#include "reduction/MpcReportLines.h"
#include "reduction/PlateSolver.h"
#include "reduction/ResultsFiles.h"
#include "reduction/SolutionLog.h"

#include <functional>
#include <vector>

class CImageFrame;
class CProperties;

namespace reduction::solution {

// The measured objects of the frame that exist: the count, never more than
// the columns hold.
int MeasuredRows(const CImageFrame& frame);
// The catalogue row of measured object i, or -1 when it names none that exists.
int CatalogRow(const CImageFrame& frame, int i);
// Both pixel coordinates of measured object i above 0.
bool OnImage(const CImageFrame& frame, int i);
// column[row], 0 for a row the column does not hold.
double CatalogColumn(const std::vector<double>& column, int row);

// A rerun's flags belong to the frame's current measured-object list.
bool FlagsFitTheFrame(const PlateSolution& s, const CImageFrame& frame);

// "Not enough reference stars" with the two counts, stop icon.
void ShowNotEnoughStars(int unknowns, int equations);

// The model of the settings and the reference candidates of the frame (with
// rerun only the flagged ones count). False when 2 x the counted candidates
// are not more than the unknowns; otherwise SolutionOrder and TermsPerAxis
// (unknowns / 2) are stored in s.
bool CountCandidates(const CImageFrame& frame, const CProperties& settings, bool rerun, PlateSolution& s,
                     CPlateSolver::GlobalFit& fit);

// p, q and the limits reset; the residual table sized to the frame's
// measured objects and emptied; without keepFlags both flag arrays set to 1.
void ResetSolutionTables(PlateSolution& s, const CImageFrame& frame, bool keepFlags);

// Standard coordinates ["] of the candidates' catalogue places (apparent with
// the settings' refraction) about the tangent point (a0, d0) [rad].
void ProjectCandidates(CPlateSolver& solver, const CImageFrame& frame, const CProperties& settings, double a0,
                       double d0, const std::vector<int>& candidates, std::vector<double>& xiCat,
                       std::vector<double>& etaCat);

// The middle of the identified objects' catalogue RA [h] and Dec [deg]
// ranges, a field across 0 h kept together; no conversion.
void MidRangeCentre(const CImageFrame& frame, double& centreRa, double& centreDec);

// Fits the stars that gather lists (fresh for every fit) and drops the worst
// xi and the worst eta star (clearing ReferenceUsed) while they exceed the
// limits, but never so many that the next fit would lose its redundancy. A
// rerun fits once and drops nothing. used ends as the stars of the last fit.
void FitWithRejection(CPlateSolver::GlobalFit& fit, PlateSolution& s, const CImageFrame& frame,
                      const CProperties& settings, bool rerun, const std::vector<double>& xiCat,
                      const std::vector<double>& etaCat, const std::function<void(std::vector<int>&)>& gather,
                      std::vector<int>& used);

// Every candidate's residual into fit and the residual table (appended after
// ResidualRowCount rows), and the count of candidates with ReferenceUsed.
void FillResiduals(CPlateSolver::GlobalFit& fit, PlateSolution& s, const CImageFrame& frame,
                   const std::vector<double>& xiCat, const std::vector<double>& etaCat);

// The "  7  0" values of candidate i.
ReferenceStarValues ReferenceStarOf(const CImageFrame& frame, int i, bool used, double dxi, double deta);

// The smallest and largest catalogue Mag1 of the stars into values.
void AddMag1Range(OrLineValues& values, const CImageFrame& frame, const std::vector<int>& stars);

// A solved object's place (after the mean-place correction), magnitude and
// designation fields.
struct SolvedPlace {
    double ra = 0, dec = 0, magnitude = 0;
    DesignationFields fields;
};

// Solves measured object i through the fit: its place, both report lines
// (to the files that are given) and the frame's solved-object entry.
SolvedPlace SolveObject(CPlateSolver& solver, CImageFrame& frame, const CProperties& settings,
                        const CPlateSolver::GlobalFit& fit, const OrLineValues& orValues, bool globalSolution, int i,
                        ResultsAppender* reportOr, ResultsAppender* report);

} // namespace reduction::solution
