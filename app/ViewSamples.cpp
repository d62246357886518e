// Measuring by sample files: every "*.vhd" of the DataFolder names an image
// and the objects to measure on it, as pixel positions or as catalogue
// positions (read and placed by measure/SampleFiles.h); the view opens the
// image and measures, and the measurement log of each sample is moved
// beside it.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "astro/Dates.h"
#include "astro/TextFields.h"
#include "frame/ImageFrame.h"
#include "measure/SampleFiles.h"
#include "ops/AutoProcessing.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/FailureMessages.h"
#include "platform/FileError.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "reduction/EarlierResults.h"
#include "reduction/SampleLog.h"

#include <vector>

double CorvelaView::MidExposureMjd() const
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame)
        return astro::ModifiedJulianDate(1, 1, 2000, 12.0);
    return ops::FrameMidExposureMjd(*frame, m_properties);
}

void CorvelaView::OnMeasureBySample()
{
    // The earlier logs of samples measured again, in one folder of earlier
    // results, named to the user once the command ends, also on an error.
    reduction::SetAsideOutcome earlier;
    const std::string stamp = reduction::EarlierStamp();
    try {
        for (const platform::FoundFile& found : platform::ListFiles(platform::DataFolder() + "*.vhd")) {
            if (!(found.attributes & (platform::kAttributeNormal | platform::kAttributeArchive)))
                continue;
            if (!MeasureSample(found.path, stamp, earlier))
                break;
        }
    } catch (...) {
        reduction::TellEarlierSampleLogs(earlier);
        throw;
    }
    reduction::TellEarlierSampleLogs(earlier);
}

bool CorvelaView::MeasureSample(const std::string& path, const std::string& stamp,
                                reduction::SetAsideOutcome& earlier)
{
    // A sample that cannot be read is the command's end.
    const std::vector<measure::SampleRecord> records = measure::ParseSampleRecords(astro::ReadWholeFile(path));
    if (records.empty())
        return true;
    const measure::Sample sample = measure::PrepareSample(records, m_properties.m_nAperture);
    // From the opening of its image, where one full disc may meet the
    // image's size file before the measurement's records: told once.
    platform::WorkInHand hand("Образец " + path + " не измерен (снимок " + sample.image + ")");
    // The sample's records and the log that takes them beside it are one
    // step: a kill before the log is set aside takes the records back.
    platform::ResultsStep step;
    // Nothing of this sample is measured or filed when its image is not the
    // current frame: the marks would fall on another image.
    if (OpenImageFile(sample.image) != 0 || !m_document.m_pCurrentFrame)
        throw platform::FileError(sample.image, "снимок образца не открылся");
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    measure::MarkPixelSample(frame, sample, m_bToolInteracting != 0);
    if (sample.catalogue)
        measure::PlaceCatalogueSample(frame, sample, MidExposureMjd());
    const std::string stopped = "Измерение по образцам остановлено, следующие образцы не измерены. Повторный запуск "
                                "команды измерит все образцы снова, а прежние журналы уже измеренных перенесёт в "
                                "папку " + platform::ResultsFolder() + "earlier/.";
    // A measurement stopped or not recorded is not the sample's log: its
    // records are taken back, and the command ends.
    if (MeasureMarked() != 1) {
        hand.Tell(true, stopped);
        return false;
    }
    // Nor is one whose log cannot be filed (the earlier log not set aside,
    // the disc full): told as the sample not measured.
    try {
        reduction::FileSampleLog(step, path, stamp, earlier);
    } catch (const platform::FileError& error) {
        platform::TellWriteFailure(error);
        hand.Tell(true, stopped);
        return false;
    }
    return true;
}
