// Measuring by sample files: every "*.vhd" of the DataFolder names an image
// and the objects to measure on it, as pixel positions or as catalogue
// positions that are placed on the image here; the measurement log of each
// sample is moved beside it.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/TextFields.h"
#include "frame/ImageFrame.h"
#include "ops/AutoProcessing.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/SystemErrors.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "reduction/ResultsFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Only the first records of a catalogue sample are kept for the placement.
constexpr std::size_t kKeptRecords = 10000;
// Records that score an offset of the shift search.
constexpr std::size_t kScoredRecords = 15;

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

std::string WithoutTrailingReturn(std::string text)
{
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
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
    const std::vector<SampleRecord> records = ParseSampleRecords(astro::ReadWholeFile(path));
    if (records.empty())
        return;
    bool opened = false;
    bool catalogueSample = false;
    std::string image;
    std::vector<SampleRecord> kept;
    for (std::size_t g = 0; g < records.size(); ++g) {
        SampleRecord r = records[g];
        if (g == 0) {
            image = WithoutTrailingReturn(r.catalogue ? TextColumns(r.text, 29, std::string::npos) : r.text);
            opened = OpenImageFile(image) == 0;
        }
        // A catalogue position of zero or below is a real position (the
        // southern sky, the first hours of RA); only a pixel position of
        // zero or below stands for "no position".
        if (!r.catalogue) {
            if (r.values[0] <= 0)
                r.values[0] = 10.0;
            if (r.values[1] <= 0)
                r.values[1] = 10.0;
        }
        if (r.values[2] <= 0)
            r.values[2] = m_properties.m_nAperture;
        catalogueSample = catalogueSample || r.catalogue;
        CImageFrame* frame = m_document.m_pCurrentFrame;
        if (opened && frame && !catalogueSample) {
            frame->AddMarkedObject(r.values[0], r.values[1], r.values[2]);
            if (m_bToolInteracting && g % 2 == 1)
                frame->AddCompanionLink(static_cast<int>(g), static_cast<int>(g - 1));
        }
        if (g < kKeptRecords)
            kept.push_back(std::move(r));
    }
    // Nothing of this sample is measured or filed when its image is not the
    // current frame: the marks would fall on another image.
    if (!opened)
        throw platform::FileError(image, "the sample's image could not be opened");

    CImageFrame& frame = *m_document.m_pCurrentFrame;
    if (catalogueSample) {
        const double years = (MidExposureMjd() - astro::ModifiedJulianDate(1, 1, 2000, 12.0)) / 365.25;
        std::vector<double> ra(kept.size()), dec(kept.size()), px(kept.size()), py(kept.size());
        double sumRa = 0, sumDec = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const std::string& text = kept[i].text;
            const double pmRa = platform::CrtAtof(TextColumns(text, 2, 8));
            const double pmDec = platform::CrtAtof(TextColumns(text, 11, 8));
            dec[i] = kept[i].values[1] + pmDec * years / 3600.0;
            ra[i] = (kept[i].values[0] + pmRa * years / (3600.0 * std::cos(dec[i] * astro::pi / 180.0))) / 15.0;
            sumRa += ra[i];
            sumDec += dec[i];
        }
        if (frame.m_bDefaultPlate) {
            frame.m_dCentreRa = sumRa / kept.size();
            frame.m_dCentreDec = sumDec / kept.size();
        }
        for (std::size_t i = 0; i < kept.size(); ++i)
            frame.SkyToPixel(ra[i], dec[i], px[i], py[i]);

        frame.EstimateBackgroundAndNoise(1, 1);
        const double background = frame.m_dBackground;
        const int w = frame.m_bDefaultPlate ? 1000 : 45;
        const std::size_t scored = std::min(kScoredRecords, kept.size());
        double bestScore = -std::numeric_limits<double>::infinity();
        int bestDx = -w, bestDy = -w;
        for (int dx = -w; dx <= w; ++dx) {
            for (int dy = -w; dy <= w; ++dy) {
                double score = 0;
                for (std::size_t i = 0; i < scored; ++i) {
                    const int c = SaturatedFloor(px[i] + dx), r = SaturatedFloor(py[i] + dy);
                    if (c < 1 || c > frame.m_nCols - 2 || r < 1 || r > frame.m_nRows - 2)
                        continue;
                    const double m = std::min(std::min(frame.GetPixel(r - 1, c - 1), frame.GetPixel(r - 1, c + 1)),
                                              std::min(frame.GetPixel(r + 1, c - 1), frame.GetPixel(r + 1, c + 1)));
                    if (m - background > 0)
                        score += std::log(m - background);
                }
                if (score > bestScore) {
                    bestScore = score;
                    bestDx = dx;
                    bestDy = dy;
                }
            }
        }
        for (std::size_t i = 0; i < kept.size(); ++i) {
            double x = px[i] + bestDx, y = py[i] + bestDy;
            double cx = -1, cy = -1;
            if (SampleCentroid(frame, SaturatedFloor(x), SaturatedFloor(y), SaturatedFloor(kept[i].values[2]), cx, cy)
                && cx >= 0) {
                x = cx;
                y = cy;
            }
            frame.AddMarkedObject(x, y, kept[i].values[2]);
        }
    }
    MeasureMarked();
    MoveReplacing(platform::ResultsFolder() + reduction::kSolutionLogFile, ResultLogPath(path));
}

bool CorvelaView::SampleCentroid(CImageFrame& frame, int column, int row, int radius, double& x, double& y)
{
    frame.CentroidAboveMedian(column, row, radius, x, y);
    return x >= 0;
}
