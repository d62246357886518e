// The identification command: a catalogue extract for the current frame's
// field, the frame's brightest stars as image stars, and the field
// identification against the extract.
#include "app/IdentifyRequest.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"

#include "astro/Dates.h"
#include "catalog/CatalogExtractor.h"
#include "catalog/CatalogPrompts.h"
#include "catalog/CatalogQuery.h"
#include "catalog/CatalogStarRecord.h"
#include "catalog/FieldIdentifier.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/Drives.h"
#include "platform/File.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"
#include "platform/ui/MessageDialog.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using catalog::ExtractionRequest;

// The local catalogue readers. The USNO-A and UCAC readers are not part of
// the program yet: a request for their catalogues is refused with a message
// and the code of a missing catalogue file.
class LocalExtractor : public catalog::CCatalogExtractor {
public:
    using CCatalogExtractor::CCatalogExtractor;
    int ExtractLocal(const ExtractionRequest& request)
    {
        Readers readers;
        readers.Hipparcos = [this](const ExtractionRequest& r) { return ReadHipparcos(r); };
        readers.Tycho2 = [this](const ExtractionRequest& r) { return ReadTycho2(r); };
        readers.Usno = ReaderNotBuilt("USNO-A");
        readers.Ucac2 = ReaderNotBuilt("UCAC2");
        readers.Ucac3 = ReaderNotBuilt("UCAC3");
        readers.Ucac4 = ReaderNotBuilt("UCAC4");
        return ExtractWith(request, readers);
    }

private:
    static Reader ReaderNotBuilt(const char* name)
    {
        return [name](const ExtractionRequest&) {
            platform::ShowMessage(std::string("The ") + name + " catalogue cannot be read by this program.",
                                  platform::MessageButtons::Ok, platform::MessageIcon::Stop);
            return catalog::kExtractMissingFile;
        };
    }
};

// Records in vyb3.bin, or -1 when it does not open.
std::int64_t ExtractRecords()
{
    platform::File file;
    if (!file.TryOpen(catalog::CatalogExtractPath(), platform::File::Mode::Read))
        return -1;
    return catalog::CatalogExtractStarCount(file.Length());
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

} // namespace

void CorvelaView::OnIdentify()
{
    Identify();
}

int CorvelaView::Identify()
{
    if (m_identify) {
        m_identify();
        return 1;
    }
    CorvelaDoc& doc = *GetDocument();
    CProperties& settings = m_properties;
    const bool remote = m_bRemoteRequest != 0;
    const CAutoProcessingJob& job = m_autoProcessing;
    const bool laterAutomaticFile = job.m_nStep != 0 && job.m_nProcessed != 0;

    auto extract = [this](LocalExtractor& extractor, const ExtractionRequest& request) {
        return m_extractCatalog ? m_extractCatalog(extractor, request) : extractor.ExtractLocal(request);
    };
    auto setExtractCentre = [&settings](const ExtractionRequest& request) {
        settings.m_dExtractCenterRa = request.RaCenter / 60.0;
        settings.m_dExtractCenterDec = request.DecCenter / 60.0;
    };

    RemoteRequest remoteRequest;
    if (remote && ReadRemoteRequest(remoteRequest) != RemoteLoaded)
        return 1;
    CImageFrame* frame = doc.m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return 1;

    const double hours = identify::MidExposureHours(*frame, settings.m_dTimeCorrection);
    double pointingRa = 0, pointingDec = 0;
    identify::HeaderPointing(*frame, pointingRa, pointingDec);
    const bool hasPointing = !frame->m_strRa.empty();

    int starCount = 0;
    if (!m_bWaitCatalog && m_bAskCatalog && !laterAutomaticFile) {
        // The request stage.
        catalog::CatalogQuerySettings remembered;
        catalog::LoadCatalogQuerySettings(remembered);
        const ExtractionRequest previous = identify::RememberedRequest(remembered);

        if (settings.m_dScaleX < 0.00001 || settings.m_dScaleY < 0.00001) {
            const double k = 206265.0 / settings.m_dFocalLength;
            settings.m_dScaleX = settings.m_dPixelSizeX * k;
            settings.m_dScaleY = settings.m_dPixelSizeY * k;
        }
        double fieldWidth = 0, fieldHeight = 0;
        identify::DefaultFieldExtents(frame->m_nCols, frame->m_nRows, settings.m_dScaleX,
                                      settings.m_bVeryManyStars != 0, fieldWidth, fieldHeight);
        const bool near = identify::IsNearRequest(pointingRa, pointingDec, previous);

        std::string moduleFolder;
        std::int64_t moduleLength = 0;
        if (identify::FindCatalogModule(settings.m_bExternalCatalogModule != 0, moduleFolder, moduleLength)) {
            StartCatalogModule(moduleFolder, moduleLength, fieldWidth, fieldHeight, *frame, hours);
            return 1;
        }

        ExtractionRequest request;
        bool reuse = false;
        if (remote) {
            request.Code = remoteRequest.CatalogIndex + 1;
            request.RaCenter = remoteRequest.RaCentre * 60.0;
            request.DecCenter = remoteRequest.DecCentre * 60.0;
            request.RaSize = remoteRequest.RaSize;
            request.DecSize = remoteRequest.DecSize;
            request.MagMin = remoteRequest.MagMin;
            request.MagMax = remoteRequest.MagMax;
            request.Folder = "A";  // a placeholder: the drive scan gives the disc
            request.Source = remoteRequest.Source;
        } else {
            // The header's pointing replaces the remembered centre only when
            // it moved away from it; otherwise the dialog keeps its request.
            const bool takePointing = hasPointing && !near;
            catalog::CatalogQueryPrompt prompt;
            prompt.fieldWidth = fieldWidth;
            prompt.fieldHeight = fieldHeight;
            prompt.hasImageCentre = takePointing ? 1 : 0;
            prompt.raHours = frame->m_nRaHours;
            prompt.raMinutes = frame->m_nRaMinutes;
            prompt.raSeconds = frame->m_dRaSeconds;
            prompt.decDegrees = Magnitude(frame->m_nDecDegrees);
            prompt.decMinutes = Magnitude(frame->m_nDecMinutes);
            prompt.decSeconds = Magnitude(frame->m_dDecSeconds);
            prompt.decNegative = takePointing ? frame->m_bDecNegative : 0;
            prompt.imagePath = frame->m_strPath;
            prompt.year = frame->m_nYear;
            prompt.month = frame->m_nMonth;
            prompt.day = frame->m_nDay;
            prompt.hours = hours;
            prompt.settings = &settings;
            prompt.ephemeris = &m_ephemerisService;
            if (!platform::CurrentPrompter().RunDialog(catalog::CatalogQueryPrompt::kDialogName, prompt))
                return -1;
            request = prompt.request;
            // The dialog has just saved what it was confirmed with: an
            // unchanged request may keep the extract already there.
            reuse = identify::IsSameRequest(request, previous) && job.m_nStep == 0 && ExtractRecords() >= 0;
        }
        if (!reuse)
            platform::RemoveFile(catalog::CatalogExtractPath());

        if (request.Source == catalog::SourceInternet && !reuse) {
            StartStarsDownloader(request);
            return 1;
        }

        LocalExtractor extractor(&settings);
        int result = 1;
        if (remote)
            extractor.m_bScanDrives = true;
        if (!reuse) {
            result = extract(extractor, request);
            extractor.m_bScanDrives = false;
        }
        setExtractCentre(request);
        if (result != 1) {
            if (remote)
                WriteRemoteError(-3);
            return result;
        }
        starCount = reuse ? ToCount(ExtractRecords()) : extractor.GetStarCount();
    }

    if (m_bWaitCatalog && m_bAskCatalog) {
        // The outside program has ended: its extract is what there is.
        const std::int64_t records = ExtractRecords();
        m_bWaitCatalog = 0;
        m_nWaitCatalogMode = 0;
        if (records < 0)
            return -2;
        starCount = ToCount(records);
    }

    if ((starCount < 30 || starCount > 2000) && m_bAskCatalog && job.m_nStep == 0 && !remote) {
        const std::string text = platform::Format("%d stars found.", starCount);
        if (m_showNotice) {
            m_showNotice(text);
        } else {
            platform::ui::CNoticeDialog notice;
            notice.SetText(text);
            notice.DoModal();
        }
    }

    if (laterAutomaticFile) {
        // Later files of a run: the field of the first file's request,
        // moved to this frame's pointing or to the lead object.
        catalog::CatalogQuerySettings remembered;
        catalog::LoadCatalogQuerySettings(remembered);
        ExtractionRequest request = identify::RememberedRequest(remembered);
        const std::vector<std::string> discs = platform::OpticalDiscFolders();
        request.Folder = discs.empty() ? std::string() : discs.front();
        if (hasPointing) {
            request.RaCenter = pointingRa;
            request.DecCenter = pointingDec;
        }
        if (job.m_bMarkLeadObject) {
            const double mjd = astro::ModifiedJulianDate(frame->m_nDay, frame->m_nMonth, frame->m_nYear, hours);
            identify::LeadPosition(job, mjd, request.RaCenter, request.DecCenter);
        }
        LocalExtractor extractor(&settings);
        extractor.m_bScanDrives = true;
        const int result = extract(extractor, request);
        setExtractCentre(request);
        if (result != 1)
            return result;
    }

    // Nothing to identify against: no extraction yet, or a catalogue
    // without a local reader, which writes none.
    if (ExtractRecords() < 0) {
        if (remote)
            WriteRemoteError(-3);
        return -2;
    }

    catalog::CFieldIdentifier identifier(frame, &settings);
    platform::CProgressTracker tracker;
    const identify::IdentificationTimeModel model = identify::ComputeIdentificationTimeModel(
        frame->m_nRows, frame->m_nCols, settings.m_nFrameStars, settings.m_nCatalogStars, settings.m_bNewScale != 0);
    if (identifier.DetectStars(&tracker, model.detection, model.total) == platform::kStoppedByUser) {
        if (remote)
            WriteRemoteError(-21);
        Invalidate();
        return 0;
    }

    if (!frame->m_bSynthetic) {
        // The brightest detections become the image stars, unfitted.
        const double detected = model.detection / model.total;
        const double share = model.measured / model.total;
        for (int i = 0; i < 100; ++i) {
            const double x = identifier.m_pDetCol[static_cast<std::size_t>(i)];
            const double y = identifier.m_pDetRow[static_cast<std::size_t>(i)];
            if (x >= 1) {
                m_profileFitter.Attach(frame, ProfileGraphWindow(), &settings);
                frame->AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, -1, 0, 0);
            }
            int n = 0;
            for (int k = 0; k < frame->m_nMeasuredObjects; ++k)
                if (frame->m_MeasuredObjects.x[static_cast<std::size_t>(k)] > 0)
                    ++n;
            const double done =
                identifier.m_nImageStars > 0 ? n * share / identifier.m_nImageStars + detected : detected;
            if (tracker.Step(done) == 0) {
                Invalidate();
                return 0;
            }
            if (n >= identifier.m_nImageStars)
                break;
        }
    }

    identifier.TakeMeasuredStars();
    const std::int32_t newScale = settings.m_bNewScale;
    const int result = identifier.IdentifyField(settings.m_dScaleX, settings.m_dScaleY, settings.m_nAperture,
                                                remote ? true : m_bQuietIdentify != 0, &tracker, model.catalogPairs,
                                                model.imagePairs1, model.imagePairs2, model.total,
                                                (model.detection + model.measured) / model.total);
    m_nLastIdentified = identifier.m_bIdentified;
    if (result == platform::kStoppedByUser) {
        if (remote)
            WriteRemoteError(-24);
        Invalidate();
        return 0;
    }
    if (settings.m_bNewScale != newScale)
        SaveSettings();
    Invalidate();
    return 1;
}
