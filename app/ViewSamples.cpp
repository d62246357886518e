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
#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/SystemErrors.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "reduction/ResultsFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Moves from to to, replacing what is there, also across file systems (the
// copy is written whole before the original goes).
void MoveReplacing(const std::string& from, const std::string& to)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return;
    const int error = errno;
    if (error != EXDEV)
        throw platform::FileError(from, platform::SystemErrorText(error));
    platform::ReplaceFileAtomically(to, astro::ReadWholeFile(from));
    if (std::remove(from.c_str()) != 0)
        throw platform::FileError(from, platform::SystemErrorText(errno));
}

// The sample's result log: the three characters after the last '.' become
// "log".
std::string ResultLogPath(const std::string& samplePath)
{
    const std::size_t dot = samplePath.rfind('.');
    const std::string stem = dot == std::string::npos ? samplePath + "." : samplePath.substr(0, dot + 1);
    return stem + "log";
}

} // namespace

double CorvelaView::MidExposureMjd() const
{
    const CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame)
        return astro::ModifiedJulianDate(1, 1, 2000, 12.0);
    return ops::FrameMidExposureMjd(*frame, m_properties);
}

void CorvelaView::OnMeasureBySample()
{
    for (const platform::FoundFile& found : platform::ListFiles(platform::DataFolder() + "*.vhd")) {
        if (!(found.attributes & (platform::kAttributeNormal | platform::kAttributeArchive)))
            continue;
        MeasureSample(found.path);
    }
}

void CorvelaView::MeasureSample(const std::string& path)
{
    // A sample that cannot be read is the command's end.
    const std::vector<measure::SampleRecord> records = measure::ParseSampleRecords(astro::ReadWholeFile(path));
    if (records.empty())
        return;
    const measure::Sample sample = measure::PrepareSample(records, m_properties.m_nAperture);
    // Nothing of this sample is measured or filed when its image is not the
    // current frame: the marks would fall on another image.
    if (OpenImageFile(sample.image) != 0 || !m_document.m_pCurrentFrame)
        throw platform::FileError(sample.image, "the sample's image could not be opened");
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    measure::MarkPixelSample(frame, sample, m_bToolInteracting != 0);
    if (sample.catalogue)
        measure::PlaceCatalogueSample(frame, sample, MidExposureMjd());
    MeasureMarked();
    MoveReplacing(platform::ResultsFolder() + reduction::kSolutionLogFile, ResultLogPath(path));
}
