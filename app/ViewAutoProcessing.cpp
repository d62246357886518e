// Command 32913, the automatic processing of a folder of frames, and its
// step on timer 1004: the view's side of ops/AutoProcessing.h.
#include "app/DlgAvtPo2.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewFolders.h"

#include "frame/ImageFrame.h"
#include "ops/AutoProcessing.h"
#include "ops/JobMachine.h"
#include "platform/ui/Timers.h"
#include "settings/EphemerisFiles.h"


namespace {

// What the steps of the run use of the view.
class ViewAutoProcessHost : public ops::AutoProcessHost {
public:
    explicit ViewAutoProcessHost(CorvelaView& view) : m_view(view) {}

    // Takes the timer flag for one step. A hold kept under AutoProcessRun is only renamed to
    // AutoProcessStep, so the flag stays busy throughout and no other holder can slip in between.
    // Otherwise the flag must be obtained through TakeTimerHold, whose answer decides whether the
    // step may go on.
    bool TakeStepHold() override
    {
        if (m_view.m_bTimerBusy && m_view.m_timerHolder == Holder::AutoProcessRun) {
            m_view.m_timerHolder = Holder::AutoProcessStep;
            return true;
        }
        // A remote request kept through the run of the last frame runs from
        // the queue before the next frame is opened over its image.
        if (m_remotePosted)
            return false;
        return m_view.TakeTimerHold(Holder::AutoProcessStep);
    }
    // Hands the hold from the step to the run without freeing the flag; TakeStepHold recognises it
    // by that name later. It does nothing when the step is not the holder.
    void KeepStepHold() override
    {
        if (m_view.m_bTimerBusy && m_view.m_timerHolder == Holder::AutoProcessStep)
            m_view.m_timerHolder = Holder::AutoProcessRun;
    }
    void ReleaseStepHold() override
    {
        // Only the run's own two holders are released, so a hold that belongs to another job is
        // left alone.
        const Holder holder = m_view.m_timerHolder;
        if (holder == Holder::AutoProcessStep || holder == Holder::AutoProcessRun)
            m_remotePosted = m_view.ReleaseTimerHold(holder) || m_remotePosted;
    }
    int OpenImageFile(const std::string& path) override
    {
        return ops::OpenForJob([this](const std::string& p) { return m_view.OpenImageFile(p); }, path);
    }
    int Identify() override { return m_view.Identify(); }
    int LastFieldIdentified() const override { return m_view.m_identifying.lastIdentified; }
    void ForgetLastIdentification() override { m_view.m_identifying.lastIdentified = 0; }
    bool WaitingForCatalog() const override { return m_view.WaitingForCatalog(); }
    std::uint64_t FinishedCatalogWaits() const override { return m_view.FinishedCatalogWaits(); }
    int MeasureMarked() override { return m_view.MeasureMarked(); }
    CImageFrame* CurrentFrame() override { return m_view.GetDocument()->m_pCurrentFrame; }
    const CProperties& Settings() const override { return m_view.m_properties; }
    void SolveGlobal(CImageFrame& frame) override { m_view.m_plateSolver.SolveGlobal(frame, m_view.m_properties, 0, 1); }
    bool EphemerisFilesFound() override { return settings::EphemerisFilesFound(); }
    bool SearchKnownObjects(CImageFrame& frame, double limitMagnitude) override
    {
        return m_view.SearchKnownMinorPlanets(frame, limitMagnitude, true);
    }
    void SetQuietIdentify(bool quiet) override { m_view.m_identifying.quiet = quiet ? 1 : 0; }
    void SetAskField(int ask) override { m_view.m_identifying.askCatalog = ask; }
    // Must use the same id as the SetTimer call in OnAutomaticProcessing, or the ticks go on.
    void StopTimer() override { platform::ui::KillTimer(&m_view, ID_TIMER_AUTOPROCESS); }
    void Redraw() override { m_view.Invalidate(); }

private:
    using Holder = CorvelaView::TimerHolder;
    CorvelaView& m_view;
    // This tick freed the flag to a kept remote request.
    bool m_remotePosted = false;
};

} // namespace

// Prepares a run and starts its timer; the work itself is done later by AutoProcessStep. The order
// matters: the job is filled from the dialog, StartRun accepts or refuses it, and only then are
// the output files reset and the timer set.
void CorvelaView::OnAutomaticProcessing()
{
    ReleaseTimerHold(m_timerHolder);
    m_autoProcessing.m_bSearchDone = 0;
    EnterFolder(m_strLastFolder);
    CDlgAvtPo2 dialog(this);
    dialog.m_strFolder = m_strLastFolder;
    // Cancel leaves the job's folder, mask and lead values as they were, but the hold has already
    // been released and m_bSearchDone cleared.
    if (dialog.DoModal() != platform::ui::IDOK)
        return;
    CAutoProcessingJob& job = m_autoProcessing;
    // The track is stored by quantity and not by point: two dates, two right ascensions, two
    // declinations. The second point is therefore elements 1, 3 and 5.
    job.m_dLeadMjd1 = dialog.m_leadTrack[0];
    job.m_dLeadMjd2 = dialog.m_leadTrack[1];
    job.m_dLeadRa1 = dialog.m_leadTrack[2];
    job.m_dLeadRa2 = dialog.m_leadTrack[3];
    job.m_dLeadDec1 = dialog.m_leadTrack[4];
    job.m_dLeadDec2 = dialog.m_leadTrack[5];
    job.m_strFolder = dialog.m_strFolder;
    job.m_strMask = dialog.m_strMask;
    // The label reads characters 4 and 11 of the designation.
    job.m_strLeadName = ops::PadDesignation(dialog.m_strLeadName);
    job.m_dLimitMagnitude = dialog.m_dLimitMagnitude;
    job.m_bMarkLeadObject = dialog.m_bMarkLeadObject;
    job.m_bKnownObjects = dialog.m_bKnownObjects;
    std::string refusal;
    // On refusal the text is shown and no timer starts, though the job keeps the values just
    // entered.
    if (!ops::StartRun(job, &refusal)) {
        ShowMessageDialog(refusal);
        return;
    }
    ResetOutputFiles();
    // Released a second time because timers can run during the modal dialog, and one may have
    // taken the flag since the first release.
    ReleaseTimerHold(m_timerHolder);
    // One tick a second, set last so that no step can meet a job that StartRun has not accepted.
    platform::ui::SetTimer(this, ID_TIMER_AUTOPROCESS, 1000);
}

void CorvelaView::AutoProcessStep()
{
    // The host lives for a single tick, so m_remotePosted starts false each time; what has to last
    // between ticks is kept in the view and in m_autoProcessing.
    ViewAutoProcessHost host(*this);
    ops::AutoProcessStep(m_autoProcessing, host);
}
