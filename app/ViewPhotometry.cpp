// The view's side of photometry: the command that opens and closes the
// photometry dialog, the dialog's messages, the run over the dialog's file
// list in job states 200 to 211, and the start of the companion program
// "wy.exe" that takes the results further.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/ResultFiles.h"
#include "measure/PhotometryCalibration.h"
#include "ops/PhotometryRun.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ui/Timers.h"

#include <algorithm>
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

constexpr const char* kWyName = "wy.exe";

void AppendPhotometryLog(const std::string& text)
{
    frame::AppendToResultFile(platform::DataFolder() + measure::kPhotometryLogName, text);
}

// What the run's frame steps use of the view.
class ViewPhotometryHost : public ops::PhotometryRunHost {
public:
    explicit ViewPhotometryHost(CorvelaView& view) : m_view(view) {}
    CImageFrame& CurrentFrame() override { return *m_view.GetDocument()->m_pCurrentFrame; }
    CProperties& Settings() override { return m_view.m_properties; }
    void Redraw() override { m_view.Invalidate(); }

private:
    CorvelaView& m_view;
};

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
            ops::DetectBrightestStars(*frame, m_properties, ops::kPhotometryDefaultMarks, columns, rows);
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
            ops::DetectBrightestStars(*frame, m_properties, ops::kPhotometryReferenceStars, columns, rows);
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
        const CFotom& dialog = *m_pPhotometryDialog;
        ops::PhotometryRunStars run;
        run.startX = dialog.m_pStartX.data();
        run.startY = dialog.m_pStartY.data();
        run.radius = dialog.m_pRadius.data();
        run.stars = std::min<int>(dialog.m_nStars, static_cast<int>(dialog.m_pStartX.size()));
        run.linkPrimary = dialog.m_pLinkPrimary.data();
        run.linkCompanion = dialog.m_pLinkCompanion.data();
        run.links = dialog.m_nLinks;
        run.refX = dialog.m_refX.data();
        run.refY = dialog.m_refY.data();
        run.fieldRotates = dialog.m_bFieldRotates != 0;
        run.apertureCentring = dialog.m_bApertureCentring != 0;
        ViewPhotometryHost host(*this);
        m_bPhotometryStarsFound = ops::FindRunStars(host, run);
        m_nJobState = kRunMeasure;
    }
    if (m_nJobState == kRunBinning) {
        CImageFrame* frame = m_document.m_pCurrentFrame;
        frame->BuildBinnedGrid(measure::PatternBinning(frame->m_nRows, frame->m_nCols));
        m_nJobState = kRunFindStars;
        return;
    }
    if (m_nJobState == kRunFlat) {
        ViewPhotometryHost host(*this);
        ops::CalibrateRunFrame(host, measure::CalibrationKind::Flat, m_pPhotometryDialog->m_flatIndex,
                               m_pPhotometryDialog->m_strFlatLibrary);
        m_nJobState = kRunBinning;
    }
    if (m_nJobState == kRunDark) {
        ViewPhotometryHost host(*this);
        ops::CalibrateRunFrame(host, measure::CalibrationKind::Dark, m_pPhotometryDialog->m_darkIndex,
                               m_pPhotometryDialog->m_strDarkLibrary);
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
