// The view's timers: the one tick handler with its dispatch order, the job
// branches and their busy flag, the two batch commands, and what the batches'
// walks (ops/JobMachine.h) use of the view.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewTimerHold.h"
#include "frame/ImageFrame.h"
#include "platform/FileError.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowMessages.h"

#include <QCoreApplication>

#include <algorithm>

bool CorvelaView::TakeTimerHold(TimerHolder holder)
{
    if (m_bTimerBusy)
        return false;
    m_bTimerBusy = 1;
    m_timerHolder = holder;
    return true;
}

bool CorvelaView::ReleaseTimerHold(TimerHolder holder)
{
    if (!m_bTimerBusy || m_timerHolder != holder)
        return false;
    m_bTimerBusy = 0;
    m_timerHolder = TimerHolder::None;
    // From the queue: the work that held the flag unwinds first.
    if (!m_bRemoteKept)
        return false;
    m_bRemoteKept = 0;
    platform::ui::PostMessage(this, WM_REMOTE_IDENTIFY);
    return true;
}

bool CorvelaView::FrameWorkHoldsTimer() const
{
    return m_bTimerBusy && (m_timerHolder == TimerHolder::JobStep || m_timerHolder == TimerHolder::AutoProcessStep ||
                            m_timerHolder == TimerHolder::AutoProcessRun ||
                            m_timerHolder == TimerHolder::RemoteIdentify);
}

bool CorvelaView::JobStepHoldsTimer() const
{
    return m_bTimerBusy && m_timerHolder == TimerHolder::JobStep;
}

bool CorvelaView::RunAwaitsCatalogue() const
{
    return m_bTimerBusy && m_timerHolder == TimerHolder::AutoProcessRun && m_autoProcessing.m_bHeldForCatalog;
}

bool CorvelaView::StepHoldsTimer() const
{
    return FrameWorkHoldsTimer() || (m_bTimerBusy && m_timerHolder == TimerHolder::None);
}

void CorvelaView::OnTimer(unsigned id)
{
    if (id == ID_TIMER_AUTOPROCESS)
        AutoProcessStep();
    // A step inside a box of its own measures the frame in view: no other
    // frame is put in its place under it.
    if (id == ID_TIMER_BLINK && m_bBlinking && !FrameWorkHoldsTimer())
        BlinkStep();
    if (id == ID_TIMER_LOAD_LATEST && m_bLoadLatest && !FrameWorkHoldsTimer())
        OpenNewestFile();
    if (id == ID_TIMER_JOB) {
        using namespace ops;
        // Each branch tests the state as the branches before it left it.
        auto branch = [this](int first, int last, auto&& work) {
            if (m_bMainWindowClosed || m_nJobState < first || m_nJobState > last)
                return;
            ScopedTimerHold hold(*this, TimerHolder::JobStep);
            if (hold.Held())
                work();
        };
        CJobMachine& jobs = m_jobMachine;
        branch(kJobMacro, kJobMacro, [this] { RunMacroLine(); });
        branch(kJobFolderFile, kJobFolderFile, [&jobs] { jobs.FolderFileStep(); });
        branch(kJobFitsFile, kJobFitsFile, [&jobs] { jobs.FitsFileStep(); });
        branch(kJobSubFolderStart, kJobSubFolderStart, [&jobs] { jobs.SubFolderStartStep(); });
        branch(kJobSubFolder, kJobSubFolder, [&jobs] { jobs.SubFolderStep(); });
        branch(kJobTopFolderStart, kJobTopFolderStart, [&jobs] { jobs.TopFolderStartStep(); });
        branch(kJobStop, kJobStop, [&jobs] { jobs.StopStep(); });
        branch(kJobPhotometryFirst, kJobPhotometryLast, [this] { PhotometryJobStep(); });
        branch(kJobTopFolder, kJobTopFolder, [&jobs] { jobs.TopFolderStep(); });
        branch(kJobFolderStart, kJobFolderStart, [&jobs] { jobs.FolderStartStep(); });
        // The step in hand when the main window closed has ended (a tick
        // inside it finds it still held), also by an error raised.
        if (m_bMainWindowClosed && !JobStepHoldsTimer())
            EndWithTheMainWindow();
    }
    if (id == ID_TIMER_EXTERNAL_WAIT) {
        if (m_bWaitKortu)
            KortuWaitTick();
        PollStarsDownloader();
        PollCatalogModule();
    }
}

void CorvelaView::OnFolderBatch()
{
    m_jobMachine.StartFolderBatch();
}

void CorvelaView::OnFitsBatch()
{
    m_jobMachine.StartFitsBatch();
}

void CorvelaView::OnMainWindowClosed()
{
    m_bMainWindowClosed = 1;
    // A step in hand finishes its file whole; the tick that ran it ends the
    // program.
    if (!JobStepHoldsTimer())
        EndWithTheMainWindow();
}

void CorvelaView::EndWithTheMainWindow()
{
    m_jobMachine.Stop();
    StopJobTimer();
    QCoreApplication::quit();
}

int CorvelaView::FrameLinkCount() const
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    return frame ? frame->m_nCompanionLinks : 0;
}

int CorvelaView::FrameMarkCount() const
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    return frame ? frame->m_nMarkedObjects : 0;
}

void CorvelaView::SetFrameCounts(int links, int marks)
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame)
        return;
    // The counts come back over rows the frame keeps; a count beyond them
    // would read rows that are not there.
    frame->m_nCompanionLinks = std::clamp(links, 0, static_cast<int>(frame->m_CompanionLinks.Capacity()));
    frame->m_nMarkedObjects = std::clamp(marks, 0, static_cast<int>(frame->m_MarkedObjects.Capacity()));
}

void CorvelaView::KeepPartialFrameMarks()
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame)
        return;
    m_nStoredMarkCount = frame->m_nMarkedObjects;
    frame->m_nMarkedObjects = 0;
}

void CorvelaView::StartJobTimer()
{
    platform::ui::SetTimer(this, ID_TIMER_JOB, 5);
}

void CorvelaView::StopJobTimer()
{
    platform::ui::KillTimer(this, ID_TIMER_JOB);
}

void CorvelaView::CloseMacroFile()
{
    if (m_macroFile.IsOpen()) {
        try {
            m_macroFile.Close();
        } catch (const platform::FileError&) {
            // Opened for reading: nothing of the user's is lost.
        }
    }
}

void CorvelaView::Redraw()
{
    Invalidate();
}
