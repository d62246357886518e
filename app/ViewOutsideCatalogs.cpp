// The outside catalogue programs (the outside catalogue module and the stars
// downloader): their start for the identification and the two waits that
// the external-wait timer runs, each ending in the identification of the
// delivered extract.
#include "app/OrvelaView.h"
#include "app/ViewTimerHold.h"

#include "catalog/CatalogExtractor.h"
#include "catalog/CatalogModuleAnswer.h"
#include "catalog/OutsideCatalogPrograms.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ui/Timers.h"

void CorvelaView::StartCatalogModule(const std::string& folder, std::int64_t length, double fieldWidth,
                                     double fieldHeight, const CImageFrame& frame, double hours)
{
    pid_t pid = -1;
    const bool started = catalog::StartCatalogModuleProgram(
        folder, length, catalog::CatalogModuleRequestLine(fieldWidth, fieldHeight, frame, hours), pid);
    Invalidate();
    if (!started)
        return;
    const std::string& data = platform::DataFolder();
    m_catalogAnswerWatch.Start(pid, data + catalog::kCatalogModuleRequestName, data + catalog::kCatalogAnswerName);
    m_bWaitCatalog = 1;
    platform::ui::SetTimer(this, ID_TIMER_EXTERNAL_WAIT, 1000);
    m_nWaitCatalogMode = 1;
}

void CorvelaView::StartStarsDownloader(const catalog::ExtractionRequest& request)
{
    const bool started = catalog::StartStarsDownloaderProgram(request);
    Invalidate();
    if (!started)
        return;
    m_bWaitCatalog = 1;
    platform::ui::SetTimer(this, ID_TIMER_EXTERNAL_WAIT, 1000);
}

void CorvelaView::ImportCatalogAnswer()
{
    const std::string& data = platform::DataFolder();
    const catalog::CatalogAnswerCentre centre =
        catalog::ImportCatalogAnswer(data + catalog::kCatalogAnswerName, catalog::CatalogExtractPath());
    m_properties.m_dExtractCenterRa = centre.RaMinutes / 60.0;
    m_properties.m_dExtractCenterDec = centre.DecArcmin / 60.0;
}

void CorvelaView::StopExternalWaitTimer()
{
    // The minor-planet export waits on the same timer.
    if (!m_bWaitKortu)
        platform::ui::KillTimer(this, ID_TIMER_EXTERNAL_WAIT);
}

void CorvelaView::EndCatalogWait()
{
    m_bWaitCatalog = 0;
    m_nWaitCatalogMode = 0;
    ++m_nFinishedCatalogWaits;
    Invalidate();
}

void CorvelaView::PollStarsDownloader()
{
    if (!m_bWaitCatalog || m_nWaitCatalogMode != 0 || catalog::StarsDownloaderRunning())
        return;
    // A step inside a dialog of its own would find its frame identified
    // under it: the identification waits for the step's end.
    if (StepHoldsTimer() && !RunAwaitsCatalogue())
        return;
    ScopedTimerHold hold(*this, TimerHolder::CatalogPoll);
    StopExternalWaitTimer();
    Identify();
    EndCatalogWait();
}

void CorvelaView::PollCatalogModule()
{
    if (!m_bWaitCatalog || m_nWaitCatalogMode != 1)
        return;
    std::string failure;
    {
        ScopedTimerHold hold(*this, TimerHolder::CatalogPoll);
        if ((!hold.Held() && !RunAwaitsCatalogue()) ||
            !m_catalogAnswerWatch.Ready(platform::DataFolder() + catalog::kCatalogAnswerName))
            return;
        StopExternalWaitTimer();
        try {
            ImportCatalogAnswer();
        } catch (const platform::FileError& error) {
            // The answer cannot become an extract: end the wait rather than
            // leave it set with nothing polling it.
            EndCatalogWait();
            failure = error.Path() + ": " + error.Cause();
        }
        if (failure.empty()) {
            Identify();
            EndCatalogWait();
        }
    }
    // Told once the hold is free.
    if (!failure.empty())
        platform::ShowMessage(failure, platform::MessageButtons::Ok, platform::MessageIcon::Stop);
}
