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

    const auto n = static_cast<std::size_t>(rows);
    std::vector<double> distance(n), angleOf(n), candidateAngles, selectedAngles;
    std::vector<int> byDistance(n), used;
    std::string summaryRows;
    int solved = 0;
    bool orFailed = false, reportFailed = false;
    for (int object = 0; object < rows; ++object) {
        const auto o = static_cast<std::size_t>(object);
        if (mo.catalogIndex[o] >= 0 || !OnImage(frame, object))
            continue;

        // The candidates by distance and by position angle from the object.
        for (std::size_t j = 0; j < n; ++j) {
            byDistance[j] = static_cast<int>(j);
            distance[j] = angleOf[j] = kNotACandidate;
        }
        candidateAngles.clear();
        for (int i : fit.candidates) {
            const auto j = static_cast<std::size_t>(i);
            const double dx = mo.x[j] - mo.x[o], dy = mo.y[j] - mo.y[o];
            distance[j] = dx * dx + dy * dy;
            angleOf[j] = std::atan2(dy, dx);
            // Only pixels at infinity give no angle; they must not upset the sort.
            candidateAngles.push_back(std::isnan(angleOf[j]) ? kNotACandidate : angleOf[j]);
        }
        SortWithIndex(distance.data(), byDistance.data(), rows);
        // Only the sorted angles of the candidates matter for the widest
        // gap, not which star holds each.
        const int candidates = static_cast<int>(fit.candidates.size());
        std::sort(candidateAngles.begin(), candidateAngles.end());

        // A sector that even all the candidates leave open cannot be closed.
        const double sectorLimit = std::max(sectorSetting, WidestGap(candidateAngles.data(), candidates).width);

        std::fill(s.ReferenceUsed.begin(), s.ReferenceUsed.end(), 1);
        std::fill(s.ReferenceInSelection.begin(), s.ReferenceInSelection.end(), 0);
        // Only candidates can be selected: the rest have no catalogue place.
        for (int e = 0; e < std::min(selectionSize, candidates); ++e)
            s.ReferenceInSelection[static_cast<std::size_t>(byDistance[static_cast<std::size_t>(e)])] = 1;
        fit.rejected = 0;
        int completions = 0;
        auto available = [&](int i) {
            const auto j = static_cast<std::size_t>(i);
            return s.ReferenceUsed[j] && !s.ReferenceInSelection[j];
        };
        auto selectedUsed = [&](int i) {
            const auto j = static_cast<std::size_t>(i);
            return s.ReferenceUsed[j] && s.ReferenceInSelection[j];
        };

        // Before every fit the selection is completed, nearest first, into
        // the widest empty sector around the object.
        auto gather = [&](std::vector<int>& stars) {
            for (;;) {
                ++completions;
                const auto free =
                    std::count_if(fit.candidates.begin(), fit.candidates.end(), [&](int i) { return available(i); });
                selectedAngles.clear();
                for (int e = 0; e < candidates; ++e) {
                    const int i = byDistance[static_cast<std::size_t>(e)];
                    if (selectedUsed(i))
                        selectedAngles.push_back(angleOf[static_cast<std::size_t>(i)]);
                }
                std::sort(selectedAngles.begin(), selectedAngles.end());
                const Gap gap = WidestGap(selectedAngles.data(), static_cast<int>(selectedAngles.size()));
                const bool open = gap.width > sectorLimit && free > 0;
                bool added = false;
                for (int e = 0; open && e < candidates; ++e) {
                    const int i = byDistance[static_cast<std::size_t>(e)];
                    if (available(i) && gap.Holds(angleOf[static_cast<std::size_t>(i)])) {
                        s.ReferenceInSelection[static_cast<std::size_t>(i)] = 1;
                        added = true;
                        break;
                    }
                }
                if (!open || completions > rows)
                    break;
                if (!added) {
                    // Nothing changes any more: the passes left would find
                    // nothing either, so count them as spent.
                    completions = std::max(completions, rows + 1);
                    break;
                }
            }
            for (int e = 0; e < candidates; ++e) {
                const int i = byDistance[static_cast<std::size_t>(e)];
                if (selectedUsed(i))
                    stars.push_back(i);
            }
        };
        FitWithRejection(fit, s, frame, settings, false, xiCat, etaCat, gather, used);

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
        SolvedPlace place;
        {
            // Opened for this object alone; a file that failed once is not
            // tried again, so that its message comes once.
            std::unique_ptr<ResultsAppender> reportOr, report;
            if (!orFailed) {
                reportOr = std::make_unique<ResultsAppender>(kMpcReportOrFile);
                orFailed = !reportOr->IsOpen();
            }
            if (!reportFailed) {
                report = std::make_unique<ResultsAppender>(kMpcReportFile);
                reportFailed = !report->IsOpen();
            }
            place = SolveObject(*this, frame, settings, fit, orValues, false, object, reportOr.get(), report.get());
        }
        summaryRows += SummaryTableRow(object + 1, place.ra, place.dec, place.magnitude);
        ++solved;

        std::string text = LogPlateSection(s, fit.eightConstants, fit.xi.data(), fit.eta.data(), fit.xiErr.data(),
                                           fit.etaErr.data());
        for (int i : fit.candidates)
            if (selectedUsed(i))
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
