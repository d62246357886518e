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
#include "ops/JobMachine.h"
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
    const std::string stopped = "Измерение по образцам остановлено, следующие образцы не измерены. Повторный запуск "
                                "команды измерит все образцы снова, а прежние журналы уже измеренных перенесёт в "
                                "папку " + platform::ResultsFolder() + "earlier/.";
    // The sample not measured: its records are taken back first, so that
    // what they leave in a file for the same cause is of the one message.
    auto notMeasured = [&] {
        try {
            step.Abandon();
        } catch (const platform::FileError&) {
            // As the step's end would: what it cannot do is the look's, which
            // tells it.
        }
        hand.Tell(true, stopped);
        return false;
    };
    // Nothing of this sample is measured or filed when its image is not the
    // current frame: the marks would fall on another image. An image that
    // cannot be read is why the sample was not measured, told as such.
    int opened = 0;
    try {
        opened = OpenImageFile(sample.image);
    } catch (const platform::FileError& error) {
        platform::TellWriteFailure(error);
        return notMeasured();
    }
    if (opened != 0 || !m_document.m_pCurrentFrame)
        throw platform::FileError(sample.image, "снимок образца не открылся");
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    measure::MarkPixelSample(frame, sample, m_bToolInteracting != 0);
    if (sample.catalogue)
        measure::PlaceCatalogueSample(frame, sample, MidExposureMjd());
    // A measurement stopped or not recorded is not the sample's log: its
    // records are taken back, and the command ends. What failed to write a
    // record is why the sample was not measured.
    int measured = 1;
    try {
        measured = MeasureMarked();
    } catch (const platform::FileError& error) {
        platform::TellWriteFailure(error);
        measured = ops::kMeasureNotRecorded;
    }
    if (measured != 1)
        return notMeasured();
    // Nor is one whose log cannot be filed (the earlier log not set aside,
    // the disc full): told as the sample not measured.
    try {
        reduction::FileSampleLog(step, path, stamp, earlier);
    } catch (const platform::FileError& error) {
        platform::TellWriteFailure(error);
        return notMeasured();
    }
    return true;
}
