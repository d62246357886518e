/*
 * Prepares each frame of a photometry run in two steps that both work on the host's current frame.
 * CalibrateRunFrame picks a dark or flat from a library index, applies it and logs the outcome.
 * FindRunStars then marks the run's stars, either by placing their pattern or, when the field
 * rotates, by matching detected stars to reference stars and carrying the start positions through
 * a fit. The frame comes from the host by reference, so the pixels and marks change in place.
 */
#include "ops/PhotometryRun.h"

#include "astro/LeastSquares.h"
#include "catalog/FieldIdentifier.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/ResultFiles.h"
#include "measure/StarListMatch.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ops {

namespace {

measure::CalibrationTarget TargetOf(const CImageFrame& frame)
{
    measure::CalibrationTarget target;
    target.temperature = frame.m_dTemperature;
    target.startMjd = frame.m_dExposureMjd;
    target.exposure = frame.m_nExposure;
    target.rows = frame.m_nRows;
    target.columns = frame.m_nCols;
    return target;
}

// A turning field: the reference stars found again among the brightest
// stars of the frame, and the start positions carried over by the affine fit
// of the matched ones.
bool CarryStarsOver(CImageFrame& frame, CProperties& settings, const PhotometryRunStars& run)
{
    constexpr int kReference = kPhotometryReferenceStars;
    constexpr int kMatched = kPhotometryMatchedStars;
    std::vector<int> columns, rows;
    DetectBrightestStars(frame, settings, kMatched, columns, rows);
    std::vector<double> xA(columns.begin(), columns.end()), yA(rows.begin(), rows.end());
    std::vector<double> xB(run.refX, run.refX + kReference);
    std::vector<double> yB(run.refY, run.refY + kReference);
    // match[i] is the index of the detected star paired with reference star i, or -1 when it has
    // none.
    std::vector<int> match(kReference, -1);
    measure::MatchStarLists(1.0, 1.0, kMatched, kReference, 0, xA.data(), yA.data(), xB.data(), yB.data(),
                            match.data());

    astro::CLeastSquares fitX, fitY;
    // Each row holds 1, the reference x, the reference y and the observed coordinate: three
    // unknowns and the right-hand side. The two fits share the first three columns and differ only
    // in the last.
    fitX.Allocate(kReference, 4);
    fitY.Allocate(kReference, 4);
    int n = 0;
    for (int i = 0; i < kReference; ++i) {
        const int m = match[static_cast<std::size_t>(i)];
        if (m < 0)
            continue;
        for (auto [fit, value] : {std::pair{&fitX, xA[static_cast<std::size_t>(m)]},
                                  std::pair{&fitY, yA[static_cast<std::size_t>(m)]}}) {
            fit->SetCoefficient(n, 0, 1.0);
            fit->SetCoefficient(n, 1, xB[static_cast<std::size_t>(i)]);
            fit->SetCoefficient(n, 2, yB[static_cast<std::size_t>(i)]);
            fit->SetCoefficient(n, 3, value);
        }
        // n advances only for matched stars, so the rows handed to Solve are contiguous whatever
        // gaps the matching left.
        ++n;
    }
    // Three points would determine the affine map exactly; a fourth gives the fit some redundancy.
    // The test stands before the marks are cleared, so a failed match keeps the old ones.
    if (n <= 3)
        return false;
    const double* a = fitX.Solve(n, 3);
    const double* b = fitY.Solve(n, 3);
    frame.m_nMarkedObjects = 0;
    for (int k = 0; k < run.stars; ++k) {
        const double x0 = run.startX[k], y0 = run.startY[k];
        // The fit runs from reference to frame coordinates. With a = (5, 1, 0), a star that
        // started at x = 100 is looked for at 105.
        double x = a[0] + a[1] * x0 + a[2] * y0;
        double y = b[0] + b[1] * x0 + b[2] * y0;
        if (run.apertureCentring) {
            double cx = -1, cy = -1;
            frame.CentroidAboveMedian(static_cast<int>(x), static_cast<int>(y), run.radius[k], cx, cy);
            // A disc without a centroid (-1, -1) would put the mark in the
            // frame's corner: the star keeps its computed place, as the
            // pattern placement keeps it.
            if (cx >= 0 && cy >= 0) {
                // A centroid is rounded to the nearest pixel, 104.6 to 105, while a computed place
                // keeps its fraction.
                x = std::trunc(cx + 0.5);
                y = std::trunc(cy + 0.5);
            }
        }
        frame.AddMarkedObject(x, y, run.radius[k]);
    }
    frame.m_nCompanionLinks = 0;
    for (int l = 0; l < run.links; ++l)
        frame.AddCompanionLink(run.linkPrimary[l], run.linkCompanion[l]);
    return true;
}

} // namespace

void DetectBrightestStars(CImageFrame& frame, CProperties& settings, int count, std::vector<int>& columns,
                          std::vector<int>& rows)
{
    columns.assign(static_cast<std::size_t>(count), -1);
    rows.assign(static_cast<std::size_t>(count), -1);
    catalog::CFieldIdentifier identifier(&frame, &settings);
    identifier.DetectStars(nullptr, 1, 1);
    // The shorter of the two lists bounds the copy, so column and row exist for every index. The
    // identifier's order is kept, and places beyond its last star stay -1.
    const std::size_t found = std::min(identifier.m_pDetCol.size(), identifier.m_pDetRow.size());
    for (std::size_t i = 0; i < std::min(found, columns.size()); ++i) {
        columns[i] = identifier.m_pDetCol[i];
        rows[i] = identifier.m_pDetRow[i];
    }
}

void CalibrateRunFrame(PhotometryRunHost& host, measure::CalibrationKind kind, const measure::LibraryIndex& index,
                       const std::string& libraryField)
{
    CImageFrame& frame = host.CurrentFrame();
    const bool dark = kind == measure::CalibrationKind::Dark;
    // A negative index means that the library offers no match; the frame then stays uncalibrated.
    const int chosen = dark ? measure::ChooseDark(index, TargetOf(frame)) : measure::ChooseFlat(index, TargetOf(frame));
    int result = 0;
    if (chosen >= 0) {
        CImageFrame calibration;
        result = calibration.Open(index.path[static_cast<std::size_t>(chosen)], &host.Settings());
        if (result == 0 || result == 21) {
            // Only the frame just opened: the other frames of the document
            // are not the run's, and each file of the run would calibrate
            // them once more.
            if (dark)
                frame.SubtractDark(calibration);
            else
                frame.DivideByFlat(calibration);
            host.Redraw();
        }
    }
    // The log line is written in every case: with no choice made, result is still 0 and chosen is
    // negative; after a failed opening, result holds the error code.
    frame::AppendToResultFile(platform::DataFolder() + measure::kPhotometryLogName,
                              measure::CalibrationLogText(kind, index, chosen, result, libraryField));
}

bool FindRunStars(PhotometryRunHost& host, const PhotometryRunStars& run)
{
    CImageFrame& frame = host.CurrentFrame();
    if (!run.fieldRotates) {
        frame.PlaceStarPattern(run.startX, run.startY, run.radius, run.stars,
                               static_cast<std::uint8_t>(run.apertureCentring), run.linkPrimary, run.linkCompanion,
                               run.links);
        // The placement's outcome is read from the frame's mark count.
        return frame.m_nMarkedObjects > 0;
    }
    return CarryStarsOver(frame, host.Settings(), run);
}

} // namespace ops
