#include "catalog/IdentifyFrame.h"

#include "settings/Properties.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "catalog/CatalogPrompts.h"
#include "catalog/CatalogQuery.h"
#include "catalog/CatalogStarRecord.h"
#include "catalog/FieldIdentifier.h"
#include "catalog/IdentifyRequest.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/Drives.h"
#include "platform/File.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"

#include <cmath>
#include <string>
#include <vector>

namespace catalog {

namespace {

// Records in vyb3.bin, or -1 when it does not open.
std::int64_t ExtractRecords()
{
    platform::File file;
    if (!file.TryOpen(CatalogExtractPath(), platform::File::Mode::Read))
        return -1;
    return CatalogExtractStarCount(file.Length());
}

int ToCount(std::int64_t records)
{
    return records > 0x7fffffff ? 0x7fffffff : static_cast<int>(records);
}

// |value| as the dialog takes header values; what a header cannot mean as
// an angle (not finite, beyond the int range) gives 0.
int Magnitude(double value)
{
    const double a = std::fabs(value);
    return std::isfinite(a) && a < 2147483647.0 ? static_cast<int>(a) : 0;
}

void SetExtractCentre(CProperties& settings, const ExtractionRequest& request)
{
    settings.m_dExtractCenterRa = request.RaCenter / 60.0;
    settings.m_dExtractCenterDec = request.DecCenter / 60.0;
}

// The request stage: the request of the dialog (or the remote one), the
// extraction unless the extract there serves. Returns 1 with starCount set
// to go on; anything else ends the flow with that result (1 with job.next
// set when an outside program is to be started).
int ObtainExtract(CProperties& settings, CImageFrame& frame, platform::Prompter& prompter, IdentifyFrameJob& job,
                  double pointingRa, double pointingDec, bool hasPointing, int& starCount)
{
    CatalogQuerySettings remembered;
    LoadCatalogQuerySettings(remembered);
    const ExtractionRequest previous = identify::RememberedRequest(remembered);

    // Without a scale the field is not a number, which the dialog shows as
    // empty sizes for the user to type (never "-nan").
    job.fieldWidth = job.fieldHeight = std::nan("");
    if (const double scale = identify::FieldScale(settings, frame); scale > 0) {
        identify::DefaultFieldExtents(frame.m_nCols, frame.m_nRows, scale, settings.m_bVeryManyStars != 0,
                                      job.fieldWidth, job.fieldHeight);
    } else if (job.remote) {
        // Nobody answers a box at the workstation while the requesting
        // program waits; without a scale the field cannot be identified, so
        // the request is answered as one that cannot be worked.
        job.remoteError = -4;
        return -2;
    } else {
        platform::ShowMessage(identify::kNoFieldScaleMessage, platform::MessageButtons::Ok,
                              platform::MessageIcon::Exclamation);
    }
    const bool near = identify::IsNearRequest(pointingRa, pointingDec, previous);

    // The outside module takes the field as numbers: an unsized field goes to
    // the query dialog, where the user gives it.
    if (std::isfinite(job.fieldWidth) &&
        identify::FindCatalogModule(settings.m_bExternalCatalogModule != 0, job.moduleFolder, job.moduleLength)) {
        job.next = IdentifyNext::StartCatalogModule;
        return 1;
    }

    ExtractionRequest request;
    bool reuse = false;
    if (job.remote) {
        request = job.remoteRequest;
    } else {
        // The header's pointing replaces the remembered centre only when
        // it moved away from it; otherwise the dialog keeps its request.
        const bool takePointing = hasPointing && !near;
        CatalogQueryPrompt prompt;
        prompt.fieldWidth = job.fieldWidth;
        prompt.fieldHeight = job.fieldHeight;
        prompt.hasImageCentre = takePointing ? 1 : 0;
        prompt.raHours = frame.m_nRaHours;
        prompt.raMinutes = frame.m_nRaMinutes;
        prompt.raSeconds = frame.m_dRaSeconds;
        prompt.decDegrees = Magnitude(frame.m_nDecDegrees);
        prompt.decMinutes = Magnitude(frame.m_nDecMinutes);
        prompt.decSeconds = Magnitude(frame.m_dDecSeconds);
        prompt.decNegative = takePointing ? frame.m_bDecNegative : 0;
        prompt.imagePath = frame.m_strPath;
        prompt.year = frame.m_nYear;
        prompt.month = frame.m_nMonth;
        prompt.day = frame.m_nDay;
        prompt.hours = job.hours;
        prompt.settings = &settings;
        prompt.ephemeris = job.ephemeris;
        if (!prompter.RunDialog(CatalogQueryPrompt::kDialogName, prompt))
            return -1;
        request = prompt.request;
        // The dialog has just saved what it was confirmed with: an
        // unchanged request may keep the extract already there.
        reuse = identify::IsSameRequest(request, previous) && !job.automatic && ExtractRecords() >= 0 &&
                ExtractMatchesSource(request, &settings);
    }
    // An old extract that stays would be identified against as the new
    // field's, when the extraction or the downloader then writes none.
    if (!reuse && !platform::RemoveFileOrShowError(CatalogExtractPath())) {
        if (job.remote)
            job.remoteError = -3;
        return -2;
    }

    if (request.Source == SourceInternet && !reuse) {
        job.request = request;
        job.next = IdentifyNext::StartDownloader;
        return 1;
    }

    int result = 1;
    int extracted = 0;
    if (!reuse)
        result = job.extract(request, job.remote, extracted);
    SetExtractCentre(settings, request);
    if (result != 1) {
        if (job.remote)
            job.remoteError = -3;
        return result;
    }
    starCount = reuse ? ToCount(ExtractRecords()) : extracted;
    return 1;
}

// Later files of an automatic run: the field of the first file's request,
// moved to this frame's pointing or to the lead object.
int ExtractForLaterFile(CProperties& settings, const CImageFrame& frame, IdentifyFrameJob& job, double pointingRa,
                        double pointingDec, bool hasPointing)
{
    CatalogQuerySettings remembered;
    LoadCatalogQuerySettings(remembered);
    ExtractionRequest request = identify::RememberedRequest(remembered);
    const std::vector<std::string> discs = platform::OpticalDiscFolders();
    request.Folder = discs.empty() ? std::string() : discs.front();
    if (hasPointing) {
        request.RaCenter = pointingRa;
        request.DecCenter = pointingDec;
    }
    if (job.leadPosition) {
        const double mjd = astro::ModifiedJulianDate(frame.m_nDay, frame.m_nMonth, frame.m_nYear, job.hours);
        job.leadPosition(mjd, request.RaCenter, request.DecCenter);
    }
    int extracted = 0;
    const int result = job.extract(request, true, extracted);
    SetExtractCentre(settings, request);
    return result;
}

// Detection, the brightest detections as measured objects, and the
// identification. Returns 1, or 0 when the user stopped it.
int DetectAndIdentify(CProperties& settings, CImageFrame& frame, IdentifyFrameJob& job)
{
    CFieldIdentifier identifier(&frame, &settings);
    platform::CProgressTracker tracker;
    const identify::IdentificationTimeModel model = identify::ComputeIdentificationTimeModel(
        frame.m_nRows, frame.m_nCols, settings.m_nFrameStars, settings.m_nCatalogStars, settings.m_bNewScale != 0);
    job.reachedDetection = true;
    if (identifier.DetectStars(&tracker, model.detection, model.total) == platform::kStoppedByUser) {
        if (job.remote)
            job.remoteError = -21;
        return 0;
    }

    if (!frame.m_bSynthetic) {
        // The brightest detections become the image stars, unfitted.
        const double detected = model.detection / model.total;
        const double share = model.measured / model.total;
        for (int i = 0; i < 100; ++i) {
            const double x = identifier.m_pDetCol[static_cast<std::size_t>(i)];
            const double y = identifier.m_pDetRow[static_cast<std::size_t>(i)];
            if (x >= 1) {
                if (job.beforeMeasuredObject)
                    job.beforeMeasuredObject();
                frame.AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, -1, 0, 0);
            }
            int n = 0;
            for (int k = 0; k < frame.m_nMeasuredObjects; ++k)
                if (frame.m_MeasuredObjects.x[static_cast<std::size_t>(k)] > 0)
                    ++n;
            const double done =
                identifier.m_nImageStars > 0 ? n * share / identifier.m_nImageStars + detected : detected;
            if (tracker.Step(done) == 0)
                return 0;
            if (n >= identifier.m_nImageStars)
                break;
        }
    }

    identifier.TakeMeasuredStars();
    const std::int32_t newScale = settings.m_bNewScale;
    const int result = identifier.IdentifyField(settings.m_dScaleX, settings.m_dScaleY, settings.m_nAperture,
                                                job.remote || job.quiet, &tracker, model.catalogPairs,
                                                model.imagePairs1, model.imagePairs2, model.total,
                                                (model.detection + model.measured) / model.total);
    job.identified = identifier.m_bIdentified != 0 ? 1 : 0;
    job.answerNotWritten = identifier.m_bAnswerNotWritten != 0;
    if (result == platform::kStoppedByUser) {
        if (job.remote)
            job.remoteError = -24;
        return 0;
    }
    job.scaleSearchEnded = settings.m_bNewScale != newScale;
    return 1;
}

} // namespace

int IdentifyFrame(CProperties& settings, CImageFrame& frame, platform::Prompter& prompter, IdentifyFrameJob& job)
{
    // Every question and message of the flow, the readers' and the
    // identification's too, goes to the caller's prompter.
    struct UsePrompter {
        platform::Prompter* previous;
        explicit UsePrompter(platform::Prompter& p) : previous(platform::SetPrompter(&p)) {}
        ~UsePrompter() { platform::SetPrompter(previous); }
        UsePrompter(const UsePrompter&) = delete;
        UsePrompter& operator=(const UsePrompter&) = delete;
    } use(prompter);
    job.next = IdentifyNext::Nothing;
    if (!frame.IsLoaded())
        return 1;

    job.hours = astro::MidExposureHours(frame.m_nHour, frame.m_nMinute, frame.m_dSecond, frame.m_nExposure,
                                        settings.m_dTimeCorrection);
    double pointingRa = 0, pointingDec = 0;
    identify::HeaderPointing(frame, pointingRa, pointingDec);
    const bool hasPointing = !frame.m_strRa.empty();

    int starCount = 0;
    if (!job.waitedForCatalog && job.askCatalog && !job.laterAutomaticFile) {
        const int result =
            ObtainExtract(settings, frame, prompter, job, pointingRa, pointingDec, hasPointing, starCount);
        if (result != 1 || job.next != IdentifyNext::Nothing)
            return result;
    }

    if (job.waitedForCatalog && job.askCatalog) {
        // The outside program has ended: its extract is what there is.
        const std::int64_t records = ExtractRecords();
        if (records < 0)
            return -2;
        starCount = ToCount(records);
    }

    if ((starCount < 30 || starCount > 2000) && job.askCatalog && !job.automatic && !job.remote)
        job.showNotice(platform::Format("%d stars found.", starCount));

    if (job.laterAutomaticFile) {
        const int result = ExtractForLaterFile(settings, frame, job, pointingRa, pointingDec, hasPointing);
        if (result != 1)
            return result;
    }

    // Nothing to identify against: no extraction yet, or a catalogue
    // without a local reader, which writes none.
    if (ExtractRecords() < 0) {
        if (job.remote)
            job.remoteError = -3;
        return -2;
    }
    return DetectAndIdentify(settings, frame, job);
}

} // namespace catalog
