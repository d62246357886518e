// The view's side of photometry: the command that opens and closes the
// photometry dialog, the dialog's messages, the run over the dialog's file
// list in job states 200 to 211, and the start of the companion program
// "wy.exe" that takes the results further.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "catalog/FieldIdentifier.h"
#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/ResultFiles.h"
#include "measure/PhotometryCalibration.h"
#include "measure/StarListMatch.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ui/Timers.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The run's job states.
constexpr int kRunOpen = 200;
constexpr int kRunDark = 201;
constexpr int kRunFinish = 202;
constexpr int kRunFindStars = 203;
constexpr int kRunMeasure = 204;
constexpr int kRunRecords = 205;
constexpr int kRunBinning = 210;
constexpr int kRunFlat = 211;

// Stars detected for the marks of a new dialog, and for the two lists of a
// turning field.
constexpr int kDefaultMarks = 10;
constexpr int kReferenceStars = 20;
constexpr int kMatchedStars = 100;

constexpr const char* kWyName = "wy.exe";

void AppendPhotometryLog(const std::string& text)
{
    frame::AppendToResultFile(platform::DataFolder() + measure::kPhotometryLogName, text);
}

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

} // namespace

std::string CorvelaView::GetDataFolder() const
{
    return platform::DataFolder();
}

void CorvelaView::StartWy(const std::string& folder)
{
    // Nothing waits for the program or looks at how it started.
    platform::StartProgram(folder + kWyName, {}, GetDataFolder());
}

void CorvelaView::OnStartWy()
{
    StartWy(platform::ProgramFolder());
    Invalidate();
}

void CorvelaView::DetectBrightestStars(int count, std::vector<int>& columns, std::vector<int>& rows)
{
    columns.assign(static_cast<std::size_t>(count), -1);
    rows.assign(static_cast<std::size_t>(count), -1);
    catalog::CFieldIdentifier identifier(m_document.m_pCurrentFrame, &m_properties);
    identifier.DetectStars(nullptr, 1, 1);
    const std::size_t found = std::min(identifier.m_pDetCol.size(), identifier.m_pDetRow.size());
    for (std::size_t i = 0; i < std::min(found, columns.size()); ++i) {
        columns[i] = identifier.m_pDetCol[i];
        rows[i] = identifier.m_pDetRow[i];
    }
}

void CorvelaView::OnPhotometry()
{
    m_bPhotometryOn = m_bPhotometryOn ? 0 : 1;
    if (m_bPhotometryOn && !m_pPhotometryDialog) {
        ResetClickTools();
        m_bToolMarkStar = 1;
        m_pPhotometryDialog = std::make_unique<CFotom>(this, [this] { return m_document.m_pCurrentFrame; });
        CImageFrame* frame = m_document.m_pCurrentFrame;
        if (frame && frame->IsLoaded() && frame->m_nMarkedObjects < 2) {
            std::vector<int> columns, rows;
            DetectBrightestStars(kDefaultMarks, columns, rows);
            for (std::size_t i = 0; i < columns.size(); ++i)
                frame->AddMarkedObject(columns[i], rows[i], m_properties.m_nAperture);
            Invalidate();
        }
        m_pPhotometryDialog->Create(0, 0);
    } else if (!m_bPhotometryOn && m_pPhotometryDialog) {
        ClosePhotometryDialog();
    }
}

void CorvelaView::OnUpdatePhotometry(platform::ui::CmdUI& ui)
{
    ui.SetCheck(m_bPhotometryOn);
}

void CorvelaView::ClosePhotometryDialog()
{
    m_bPhotometryOn = 0;
    if (!m_pPhotometryDialog)
        return;
    m_pPhotometryDialog->DestroyWindow();
    m_pPhotometryDialog.reset();
}

void CorvelaView::StopPhotometryRun()
{
    m_nJobState = 0;
    StopJobTimer();
    Invalidate();
}

void CorvelaView::OnPhotometryMessage(unsigned code)
{
    CFotom* dialog = m_pPhotometryDialog.get();
    CImageFrame* frame = m_document.m_pCurrentFrame;
    switch (code) {
    case kPhotometryMeasureOpenFrame: {
        if (!dialog || !frame)
            return;
        const int n = std::min(frame->m_nMarkedObjects, dialog->m_nStars);
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            dialog->m_pX[k] = static_cast<int>(frame->m_MarkedObjects.x[k]);
            dialog->m_pY[k] = static_cast<int>(frame->m_MarkedObjects.y[k]);
            dialog->m_pRadius[k] = static_cast<int>(frame->m_MarkedObjects.radius[k]);
        }
        if (MeasureMarked() == 0) {
            StopPhotometryRun();
            return;
        }
        PhotometryRecordsStep();
        return;
    }
    case kPhotometryStop:
        if (m_nJobState != 0)
            StopPhotometryRun();
        return;
    case kPhotometryClosed:
        ClosePhotometryDialog();
        return;
    case kPhotometryStarsFromCatalog:
        if (frame && frame->IsLoaded()) {
            Identify();
            if (m_pPhotometryDialog)
                m_pPhotometryDialog->ReloadStarLists();
        }
        return;
    case kPhotometryStart:
        if (!dialog)
            return;
        if (dialog->m_bFieldRotates && frame && frame->IsLoaded()) {
            std::vector<int> columns, rows;
            DetectBrightestStars(kReferenceStars, columns, rows);
            std::copy(columns.begin(), columns.end(), dialog->m_refX.begin());
            std::copy(rows.begin(), rows.end(), dialog->m_refY.begin());
        }
        // A frame on which the stars are not found writes no records, so the
        // positions carried from frame to frame start where the stars were
        // marked.
        dialog->m_pX = dialog->m_pStartX;
        dialog->m_pY = dialog->m_pStartY;
        m_nJobState = kRunOpen;
        StartJobTimer();
        return;
    default:
        return;
    }
}

// ---- The run ---------------------------------------------------------------

void CorvelaView::PhotometryJobStep()
{
    // The dialog holds the run's lists: without it there is nothing to run.
    if (!m_bPhotometryOn || !m_pPhotometryDialog) {
        m_nJobState = 0;
        StopJobTimer();
        return;
    }
    // Each test sees the state the steps before it left, so the records of a
    // frame and the opening of the next file share a tick.
    if (m_nJobState == kRunFinish) {
        PhotometryFinishStep();
    }
    if (m_nJobState == kRunRecords) {
        PhotometryRecordsStep();
        m_nJobState = m_pPhotometryDialog->m_nCurrentFile >= m_pPhotometryDialog->m_nFiles ? kRunFinish : kRunOpen;
    }
    if (m_nJobState == kRunMeasure) {
        if (!PhotometryMeasureStep())
            return;
        m_nJobState = kRunRecords;
    }
    if (m_nJobState == kRunFindStars) {
        PhotometryFindStep();
        m_nJobState = kRunMeasure;
    }
    if (m_nJobState == kRunBinning) {
        CImageFrame* frame = m_document.m_pCurrentFrame;
        frame->BuildBinnedGrid(measure::PatternBinning(frame->m_nRows, frame->m_nCols));
        m_nJobState = kRunFindStars;
        return;
    }
    if (m_nJobState == kRunFlat) {
        PhotometryCalibrationStep(measure::CalibrationKind::Flat);
        m_nJobState = kRunBinning;
    }
    if (m_nJobState == kRunDark) {
        PhotometryCalibrationStep(measure::CalibrationKind::Dark);
        m_nJobState = kRunFlat;
    }
    if (m_nJobState == kRunOpen)
        PhotometryOpenStep();
}

void CorvelaView::PhotometryOpenStep()
{
    CFotom& dialog = *m_pPhotometryDialog;
    // A recount while the run goes changes m_nFiles; the list bounds the run.
    if (dialog.m_nCurrentFile < 0 || dialog.m_nCurrentFile >= static_cast<int>(dialog.m_ppFiles.size())) {
        m_nJobState = kRunFinish;
        return;
    }
    const std::string path = dialog.m_ppFiles[static_cast<std::size_t>(dialog.m_nCurrentFile)];
    const int result = OpenImageFile(path);
    Invalidate();
    if (result == 21) {
        m_nJobState = 0;
        StopJobTimer();
        dialog.FreeStarArrays();
        ClosePhotometryDialog();
        return;
    }
    ++dialog.m_nCurrentFile;
    if (result == 0)
        m_nJobState = kRunDark;
    else
        m_nJobState = dialog.m_nCurrentFile == dialog.m_nFiles ? kRunFinish : kRunOpen;
}

void CorvelaView::PhotometryCalibrationStep(measure::CalibrationKind kind)
{
    CFotom& dialog = *m_pPhotometryDialog;
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    const bool dark = kind == measure::CalibrationKind::Dark;
    const measure::LibraryIndex& index = dark ? dialog.m_darkIndex : dialog.m_flatIndex;
    const int chosen = dark ? measure::ChooseDark(index, TargetOf(frame)) : measure::ChooseFlat(index, TargetOf(frame));
    int result = 0;
    if (chosen >= 0) {
        CImageFrame calibration;
        result = calibration.Open(index.path[static_cast<std::size_t>(chosen)], &m_properties);
        if (result == 0 || result == 21) {
            // Only the frame just opened: the other frames of the document
            // are not the run's, and each file of the run would calibrate
            // them once more.
            if (dark)
                frame.SubtractDark(calibration);
            else
                frame.DivideByFlat(calibration);
            Invalidate();
        }
    }
    AppendPhotometryLog(measure::CalibrationLogText(kind, index, chosen, result,
                                                    dark ? dialog.m_strDarkLibrary : dialog.m_strFlatLibrary));
}

void CorvelaView::PhotometryFindStep()
{
    CFotom& dialog = *m_pPhotometryDialog;
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    const int stars = std::min<int>(dialog.m_nStars, static_cast<int>(dialog.m_pStartX.size()));
    if (!dialog.m_bFieldRotates) {
        frame.PlaceStarPattern(dialog.m_pStartX.data(), dialog.m_pStartY.data(), dialog.m_pRadius.data(), stars,
                               static_cast<std::uint8_t>(dialog.m_bApertureCentring), dialog.m_pLinkPrimary.data(),
                               dialog.m_pLinkCompanion.data(), dialog.m_nLinks);
        m_bPhotometryStarsFound = frame.m_nMarkedObjects > 0;
        return;
    }

    std::vector<int> columns, rows;
    DetectBrightestStars(kMatchedStars, columns, rows);
    std::vector<double> xA(columns.begin(), columns.end()), yA(rows.begin(), rows.end());
    std::vector<double> xB(dialog.m_refX.begin(), dialog.m_refX.end());
    std::vector<double> yB(dialog.m_refY.begin(), dialog.m_refY.end());
    std::vector<int> match(kReferenceStars, -1);
    CFotom::MatchStarLists(1.0, 1.0, kMatchedStars, kReferenceStars, 0, xA.data(), yA.data(), xB.data(), yB.data(),
                           match.data());

    astro::CLeastSquares fitX, fitY;
    fitX.Allocate(kReferenceStars, 4);
    fitY.Allocate(kReferenceStars, 4);
    int n = 0;
    for (int i = 0; i < kReferenceStars; ++i) {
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
        ++n;
    }
    m_bPhotometryStarsFound = n > 3;
    if (!m_bPhotometryStarsFound)
        return;
    const double* a = fitX.Solve(n, 3);
    const double* b = fitY.Solve(n, 3);
    frame.m_nMarkedObjects = 0;
    for (int k = 0; k < stars; ++k) {
        const auto s = static_cast<std::size_t>(k);
        const double x0 = dialog.m_pStartX[s], y0 = dialog.m_pStartY[s];
        double x = a[0] + a[1] * x0 + a[2] * y0;
        double y = b[0] + b[1] * x0 + b[2] * y0;
        if (dialog.m_bApertureCentring) {
            double cx = -1, cy = -1;
            frame.CentroidAboveMedian(static_cast<int>(x), static_cast<int>(y), dialog.m_pRadius[s], cx, cy);
            // A disc without a centroid (-1, -1) would put the mark in the
            // frame's corner: the star keeps its computed place, as the
            // pattern placement keeps it.
            if (cx >= 0 && cy >= 0) {
                x = std::trunc(cx + 0.5);
                y = std::trunc(cy + 0.5);
            }
        }
        frame.AddMarkedObject(x, y, dialog.m_pRadius[s]);
    }
    frame.m_nCompanionLinks = 0;
    for (int l = 0; l < dialog.m_nLinks; ++l)
        frame.AddCompanionLink(dialog.m_pLinkPrimary[static_cast<std::size_t>(l)],
                               dialog.m_pLinkCompanion[static_cast<std::size_t>(l)]);
}

bool CorvelaView::PhotometryMeasureStep()
{
    CFotom& dialog = *m_pPhotometryDialog;
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    if (!m_bPhotometryStarsFound) {
        // Measuring would fall back on the series' star groups, and the
        // records would repeat another frame's sums: the frame is only told.
        AppendPhotometryLog(measure::StarsNotFoundLogText(frame.m_strPath));
        return true;
    }
    const int n = std::min({frame.m_nMarkedObjects, dialog.m_nStars, static_cast<int>(dialog.m_pX.size())});
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        dialog.m_pX[k] = static_cast<int>(frame.m_MarkedObjects.x[k]);
        dialog.m_pY[k] = static_cast<int>(frame.m_MarkedObjects.y[k]);
    }
    if (MeasureMarked() == 0) {
        StopPhotometryRun();
        return false;
    }
    return true;
}

void CorvelaView::PhotometryRecordsStep()
{
    CFotom& dialog = *m_pPhotometryDialog;
    // A run's frame whose stars were not found has nothing of its own to
    // write; the open frame measured on request always has.
    if (m_nJobState == kRunRecords && !m_bPhotometryStarsFound)
        return;
    const int stars = std::min<int>(dialog.m_nStars, static_cast<int>(dialog.m_pX.size()));
    m_document.m_pCurrentFrame->WriteAperturePhotometry(
        dialog.m_pX.data(), dialog.m_pY.data(), dialog.m_pRadius.data(), stars, dialog.m_pKinds.data(),
        dialog.m_nMaxStarNumber, dialog.m_pCatalog1.data(), dialog.m_pCatalog2.data(), dialog.m_pCatalog3.data(),
        dialog.m_pCatalog4.data(), dialog.m_nTag);
}

void CorvelaView::PhotometryFinishStep()
{
    m_nJobState = 0;
    StopJobTimer();
    m_pPhotometryDialog->OnStop();
    StartWy(GetDataFolder());
    Invalidate();
}
