// The identification command: the view's side of the identification flow
// (catalog/IdentifyFrame.h): the remote request, the local catalogue
// readers, the notice, the outside programs to start and wait for, and the
// redraw.
#include "app/IdentifyRequest.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"

#include "catalog/CatalogExtractor.h"
#include "catalog/IdentifyFrame.h"
#include "frame/ImageFrame.h"
#include "platform/FailureMessages.h"
#include "platform/Prompter.h"
#include "platform/ui/MessageDialog.h"

#include <string>

namespace {

using catalog::ExtractionRequest;

} // namespace

// The menu command drops the result; callers that need it use Identify directly.
void CorvelaView::OnIdentify()
{
    Identify();
}

// Gathers the view's state into a job, hands it to catalog::IdentifyFrame and then acts on what
// the job brings back. A set m_identify replaces the whole flow and counts as 1, the same value
// returned when the request or the frame is not usable.
int CorvelaView::Identify()
{
    if (m_identify) {
        m_identify();
        return 1;
    }
    CorvelaDoc& doc = *GetDocument();
    CProperties& settings = m_properties;
    const CAutoProcessingJob& run = m_autoProcessing;

    catalog::IdentifyFrameJob job;
    job.remote = m_bRemoteRequest != 0;
    if (job.remote) {
        RemoteRequest remoteRequest;
        const RemoteRead read = ReadRemoteRequest(remoteRequest);
        // Only RemoteUnanswered raises the flag; any other read that did not load ends the command
        // without it.
        if (read == RemoteUnanswered)
            m_bRemoteUnanswered = 1;
        if (read != RemoteLoaded)
            return 1;
        ExtractionRequest& request = job.remoteRequest;
        // The request's code is one above the catalogue index, so index 0 becomes code 1.
        request.Code = remoteRequest.CatalogIndex + 1;
        // Both centres are scaled by 60 while the sizes are copied as they are: a centre of 12.5
        // is passed on as 750.
        request.RaCenter = remoteRequest.RaCentre * 60.0;
        request.DecCenter = remoteRequest.DecCentre * 60.0;
        request.RaSize = remoteRequest.RaSize;
        request.DecSize = remoteRequest.DecSize;
        request.MagMin = remoteRequest.MagMin;
        request.MagMax = remoteRequest.MagMax;
        request.Folder = "A"; // a placeholder: the drive scan gives the disc
        request.Source = remoteRequest.Source;
    }
    CImageFrame* frame = doc.m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return 1;

    job.askCatalog = m_identifying.askCatalog != 0;
    // Must be read before the block below clears the flag, or the job would never learn that a
    // wait had taken place.
    job.waitedForCatalog = m_bWaitCatalog != 0;
    if (m_bWaitCatalog && m_identifying.askCatalog) {
        // The outside program has ended: the wait is over.
        m_bWaitCatalog = 0;
        m_nWaitCatalogMode = 0;
    }
    job.automatic = run.m_nStep != 0;
    // True from the second file of an automatic run on: with a step set, m_nProcessed = 0 gives
    // false and 1 gives true.
    job.laterAutomaticFile = run.m_nStep != 0 && run.m_nProcessed != 0;
    job.quiet = m_identifying.quiet != 0;
    job.ephemeris = &m_ephemerisService;
    // Without a marked lead object the callback stays empty.
    if (run.m_bMarkLeadObject)
        job.leadPosition = [&run](double mjd, double& ra, double& dec) { identify::LeadPosition(run, mjd, ra, dec); };
    job.extract = [this, &settings, frame](const ExtractionRequest& request, bool scanDrives, int& stars) {
        // A list that cannot be written is told as the identification it
        // leaves undone.
        platform::WorkInHand work("Снимок " + frame->m_strPath + " не отождествлён");
        catalog::CCatalogExtractor extractor(&settings);
        extractor.m_bScanDrives = scanDrives;
        // A set m_extractCatalog does the work in place of Extract but on the same extractor, so
        // the star count is read the same way after either, also when the result is a failure.
        const int result = m_extractCatalog ? m_extractCatalog(extractor, request) : extractor.Extract(request);
        stars = extractor.GetStarCount();
        work.Tell(result != catalog::kExtractOk);
        return result;
    };
    job.showNotice = [this](const std::string& text) {
        if (m_showNotice) {
            m_showNotice(text);
        } else {
            platform::ui::CNoticeDialog notice;
            notice.SetText(text);
            notice.DoModal();
        }
    };
    job.beforeMeasuredObject = [this, frame, &settings] {
        m_profileFitter.Attach(frame, ProfileGraphWindow(), &settings);
    };

    // The callbacks refer to this function's locals, so the job is good only for this call. The
    // job is also the way back: the fields read below are taken after the call.
    const int result = catalog::IdentifyFrame(settings, *frame, platform::CurrentPrompter(), job);

    // Starting an outside program returns at once, so the remote error, the last identified value,
    // the settings and the redraw below are left untouched.
    switch (job.next) {
    case catalog::IdentifyNext::StartCatalogModule:
        StartCatalogModule(job.moduleFolder, job.moduleLength, job.fieldWidth, job.fieldHeight, *frame, job.hours);
        return result;
    case catalog::IdentifyNext::StartDownloader:
        StartStarsDownloader(job.request);
        return result;
    case catalog::IdentifyNext::Nothing:
        break;
    }
    // WriteRemoteError is reached only for a remote job with a nonzero error; the request counts
    // as unanswered only if that write fails too.
    if (job.remote && job.remoteError != 0 && !WriteRemoteError(job.remoteError))
        m_bRemoteUnanswered = 1;
    if (job.remote && job.answerNotWritten)
        m_bRemoteUnanswered = 1;
    // A negative value leaves the earlier one in place, while 0 is stored as a result.
    if (job.identified >= 0)
        m_identifying.lastIdentified = job.identified;
    if (job.scaleSearchEnded)
        SaveSettings();
    if (job.reachedDetection)
        Invalidate();
    return result;
}
