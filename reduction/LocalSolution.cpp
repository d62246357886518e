// The local plate solution: one fit per unidentified object, to the reference
// stars around it, so that a distorted field gets better places than one
// global model gives. The model, the filtering and the writing are those of
// the global solution.
#include "reduction/PlateSolver.h"

#include "astro/AstroConstants.h"
#include "frame/ImageFrame.h"
#include "reduction/SolutionSteps.h"
#include "reduction/SolutionSummary.h"
#include "settings/Properties.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace reduction {

using namespace solution;

namespace {

using astro::pi;
// Marks the distance and angle of a measured object that is no reference
// candidate, so that it sorts last.
constexpr double kNotACandidate = 1e39;

// The widest empty sector between sorted angles [rad], the wrap-around one
// included, and the angles that bound it.
struct Gap {
    double width = 2.0 * pi;
    double lower = 0, upper = 0;
    bool wraps = true;

    bool Holds(double angle) const
    {
        return wraps ? angle > lower || angle < upper : lower < angle && angle < upper;
    }
};

Gap WidestGap(const double* sorted, int n)
{
    Gap gap;
    if (n == 0) {
        // No star around: every direction is open.
        gap.lower = -10.0;
        gap.upper = 10.0;
        return gap;
    }
    gap.width = -1.0;
    for (int e = 1; e < n; ++e)
        if (sorted[e] - sorted[e - 1] > gap.width) {
            gap.width = sorted[e] - sorted[e - 1];
            gap.lower = sorted[e - 1];
            gap.upper = sorted[e];
            gap.wraps = false;
        }
    const double around = sorted[0] - sorted[n - 1] + 2.0 * pi;
    if (around > gap.width) {
        gap.width = around;
        gap.lower = sorted[n - 1];
        gap.upper = sorted[0];
        gap.wraps = true;
    }
    return gap;
}

// What the steps of one object's solution share: the candidates ordered
// around the object, the selection's limits, and the sector completion's
// count of passes.
struct LocalWork {
    PlateSolution& s;
    const CPlateSolver::GlobalFit& fit;
    const MeasuredObjectColumns& mo;
    int rows = 0;
    int candidates = 0;         // fit.candidates.size()
    std::vector<double> distance, angleOf, candidateAngles, selectedAngles;
    std::vector<int> byDistance;
    double sectorLimit = 0;     // [rad]
    int completions = 0;        // passes of the sector completion for this object

    LocalWork(PlateSolution& solution, const CPlateSolver::GlobalFit& f, const CImageFrame& frame, int measuredRows)
        : s(solution), fit(f), mo(frame.m_MeasuredObjects), rows(measuredRows),
          candidates(static_cast<int>(f.candidates.size())), distance(static_cast<std::size_t>(measuredRows)),
          angleOf(static_cast<std::size_t>(measuredRows)), byDistance(static_cast<std::size_t>(measuredRows))
    {
    }
    // A candidate still in use and not yet selected.
    bool Available(int i) const
    {
        const auto j = static_cast<std::size_t>(i);
        return s.ReferenceUsed[j] && !s.ReferenceInSelection[j];
    }
    // A selected candidate still in use.
    bool SelectedUsed(int i) const
    {
        const auto j = static_cast<std::size_t>(i);
        return s.ReferenceUsed[j] && s.ReferenceInSelection[j];
    }
};

// The candidates by distance and by position angle from the object, and
// the widest empty sector the object may keep: the settings' sector, or the
// one that even all the candidates leave open, which cannot be closed.
void OrderCandidatesAround(LocalWork& w, int object, double sectorSetting)
{
    const auto o = static_cast<std::size_t>(object);
    const auto n = static_cast<std::size_t>(w.rows);
    for (std::size_t j = 0; j < n; ++j) {
        w.byDistance[j] = static_cast<int>(j);
        w.distance[j] = w.angleOf[j] = kNotACandidate;
    }
    w.candidateAngles.clear();
    for (int i : w.fit.candidates) {
        const auto j = static_cast<std::size_t>(i);
        const double dx = w.mo.x[j] - w.mo.x[o], dy = w.mo.y[j] - w.mo.y[o];
        w.distance[j] = dx * dx + dy * dy;
        w.angleOf[j] = std::atan2(dy, dx);
        // Only pixels at infinity give no angle; they must not upset the sort.
        w.candidateAngles.push_back(std::isnan(w.angleOf[j]) ? kNotACandidate : w.angleOf[j]);
    }
    CPlateSolver::SortWithIndex(w.distance.data(), w.byDistance.data(), w.rows);
    // Only the sorted angles of the candidates matter for the widest gap,
    // not which star holds each.
    std::sort(w.candidateAngles.begin(), w.candidateAngles.end());
    w.sectorLimit = std::max(sectorSetting, WidestGap(w.candidateAngles.data(), w.candidates).width);
}

// The first selection: every star in use, the selectionSize nearest
// candidates selected (only candidates have a catalogue place).
void StartSelection(LocalWork& w, int selectionSize)
{
    std::fill(w.s.ReferenceUsed.begin(), w.s.ReferenceUsed.end(), 1);
    std::fill(w.s.ReferenceInSelection.begin(), w.s.ReferenceInSelection.end(), 0);
    for (int e = 0; e < std::min(selectionSize, w.candidates); ++e)
        w.s.ReferenceInSelection[static_cast<std::size_t>(w.byDistance[static_cast<std::size_t>(e)])] = 1;
    w.completions = 0;
}

// Before every fit the selection is completed, nearest first, into the
// widest empty sector around the object, while that sector is wider than
// the limit and a candidate is free; then the selected stars in use, nearest
// first, into stars. The passes are counted over the object's fits: past
// rows of them, or once nothing changes, no star is added any more.
void CompleteSelection(LocalWork& w, std::vector<int>& stars)
{
    for (;;) {
        ++w.completions;
        const auto free =
            std::count_if(w.fit.candidates.begin(), w.fit.candidates.end(), [&](int i) { return w.Available(i); });
        w.selectedAngles.clear();
        for (int e = 0; e < w.candidates; ++e) {
            const int i = w.byDistance[static_cast<std::size_t>(e)];
            if (w.SelectedUsed(i))
                w.selectedAngles.push_back(w.angleOf[static_cast<std::size_t>(i)]);
        }
        std::sort(w.selectedAngles.begin(), w.selectedAngles.end());
        const Gap gap = WidestGap(w.selectedAngles.data(), static_cast<int>(w.selectedAngles.size()));
        const bool open = gap.width > w.sectorLimit && free > 0;
        bool added = false;
        for (int e = 0; open && e < w.candidates; ++e) {
            const int i = w.byDistance[static_cast<std::size_t>(e)];
            if (w.Available(i) && gap.Holds(w.angleOf[static_cast<std::size_t>(i)])) {
                w.s.ReferenceInSelection[static_cast<std::size_t>(i)] = 1;
                added = true;
                break;
            }
        }
        if (!open || w.completions > w.rows)
            break;
        if (!added) {
            // Nothing changes any more: the passes left would find nothing
            // either, so count them as spent.
            w.completions = std::max(w.completions, w.rows + 1);
            break;
        }
    }
    for (int e = 0; e < w.candidates; ++e) {
        const int i = w.byDistance[static_cast<std::size_t>(e)];
        if (w.SelectedUsed(i))
            stars.push_back(i);
    }
}

// The report files of the local solution: each opened for one object
// alone; a file that failed once is not tried again, so that its message
// comes once.
struct ObjectReports {
    bool orFailed = false, reportFailed = false;

    SolvedPlace Solve(CPlateSolver& solver, CImageFrame& frame, const CProperties& settings,
                      const CPlateSolver::GlobalFit& fit, const OrLineValues& orValues, int object)
    {
        std::unique_ptr<ResultsAppender> reportOr, report;
        if (!orFailed) {
            reportOr = std::make_unique<ResultsAppender>(kMpcReportOrFile);
            orFailed = !reportOr->IsOpen();
        }
        if (!reportFailed) {
            report = std::make_unique<ResultsAppender>(kMpcReportFile);
            reportFailed = !report->IsOpen();
        }
        return SolveObject(solver, frame, settings, fit, orValues, false, object, reportOr.get(), report.get());
    }
};

} // namespace

void CPlateSolver::SolveLocal(CImageFrame& frame, const CProperties& settings, std::uint8_t rerunFlag)
{
    PlateSolution& s = m_PlateSolution;
    const auto& mo = frame.m_MeasuredObjects;
    const int rows = MeasuredRows(frame);
    const bool rerun = rerunFlag && FlagsFitTheFrame(s, frame);

    GlobalFit fit;
    if (!CountCandidates(frame, settings, rerun, s, fit)) {
        ShowNotEnoughStars(fit.unknowns, fit.equations);
        return;
    }
    ComputeMagnitudes(frame, &settings, 0);

    // The log head states the middle of the catalogue places as found and
    // the unknowns of the model.
    ResultsAppender log(kSolutionLogFile);
    double midRa = 0, midDec = 0;
    MidRangeCentre(frame, midRa, midDec);
    log.Append(LogHeading(true) + LogOpticalCentre(midRa, midDec) +
               LogModelSize(s.SolutionOrder, fit.unknowns, fit.counted));

    // One tangent point for every object.
    FindStartingTangentPoint(frame, settings, fit.centreRa, fit.centreDec);
    fit.tangentRa = fit.centreRa * 15.0 * pi / 180.0;
    fit.tangentDec = fit.centreDec * pi / 180.0;
    const auto objects = static_cast<std::size_t>(std::max(frame.m_nMeasuredObjects, 0));
    std::vector<double> xiCat(objects, 0.0), etaCat(objects, 0.0);
    ProjectCandidates(*this, frame, settings, fit.tangentRa, fit.tangentDec, fit.candidates, xiCat, etaCat);

    if (OnResidualTableReplaced)
        OnResidualTableReplaced();
    ResetSolutionTables(s, frame, false);
    frame.m_nReferenceStars = 0;
    frame.m_nSolvedObjects = 0;

    const int selectionSize =
        std::min(std::max(static_cast<int>(settings.m_nLocalMinStars), s.TermsPerAxis + 1), rows);
    const double sectorSetting = settings.m_dLocalMaxEmptySector * pi / 180.0;

    LocalWork w(s, fit, frame, rows);
    ObjectReports reports;
    std::vector<int> used;
    std::string summaryRows;
    int solved = 0;
    for (int object = 0; object < rows; ++object) {
        if (mo.catalogIndex[static_cast<std::size_t>(object)] >= 0 || !OnImage(frame, object))
            continue;
        OrderCandidatesAround(w, object, sectorSetting);
        StartSelection(w, selectionSize);
        fit.rejected = 0;
        FitWithRejection(fit, s, frame, settings, false, xiCat, etaCat,
                         [&w](std::vector<int>& stars) { CompleteSelection(w, stars); }, used);

        // Residuals of every candidate with this object's constants.
        s.ResidualRowCount = 0;
        FillResiduals(fit, s, frame, xiCat, etaCat);
        s.ReferenceCount = static_cast<int>(used.size());
        for (int i : used) {
            const auto j = static_cast<std::size_t>(i);
            frame.AddReferenceStar(mo.x[j], mo.y[j], i, fit.dxi[j], fit.deta[j]);
        }

        OrLineValues orValues = OrLineValuesFrom(s);
        orValues.candidates = fit.counted;
        orValues.exposure = frame.m_nExposure;
        AddMag1Range(orValues, frame, used);
        const SolvedPlace place = reports.Solve(*this, frame, settings, fit, orValues, object);
        summaryRows += SummaryTableRow(object + 1, place.ra, place.dec, place.magnitude);
        ++solved;

        std::string text = LogPlateSection(s, fit.eightConstants, fit.xi.data(), fit.eta.data(), fit.xiErr.data(),
                                           fit.etaErr.data());
        for (int i : fit.candidates)
            if (w.SelectedUsed(i))
                text += LogReferenceStar(ReferenceStarOf(frame, i, true, fit.dxi[static_cast<std::size_t>(i)],
                                                         fit.deta[static_cast<std::size_t>(i)]));
        text += LogObjectBlockHeading(true);
        text += LogSolvedObject(place.fields, object + 1, place.ra, place.dec, place.magnitude);
        log.Append(text);
    }

    // Without an object nothing was fitted: there is nothing to sum up.
    if (solved > 0)
        ShowSummary(SummaryMessage(s, fit.eightConstants, fit.rejected, summaryRows));
}

} // namespace reduction
