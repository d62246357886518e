// The expert test commands of the reduction: the sample image of the record
// base, the least-squares self-test, the UCAC2 disc test, the fixed star
// lists and the LSPM stars.
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "astro/LeastSquares.h"
#include "catalog/CatalogExtractor.h"
#include "catalog/StarListIdentifier.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "reduction/LspmStars.h"
#include "reduction/SampleBase.h"

namespace {

// Runs the expert commands: each handler gathers its settings, hands the work to a reduction,
// catalog or least-squares class, and has the view redrawn where marks or texts may have changed.
// Paths that name a drive go through platform::MapDrivePath, and an empty result is reported as a
// FileError. The star commands work on the current frame, while the self-test builds its own
// numbers and prints through m_transientTexts.
constexpr const char* kSampleBase = "\\baza.dbc";
constexpr const char* kUcac2DiscFolder = "G:";

platform::FileError UnmappedDrive(const std::string& path)
{
    return platform::FileError(path, "no folder is mapped for its drive");
}

} // namespace

// The number taken from the last image's path selects a record in the base, and the path found
// there is mapped to a real folder and opened. The missing-drive cases throw inside the try, so
// they end in the same message as file errors from the lookup or the opening.
void CorvelaView::OnLsqSampleTest()
{
    try {
        const std::string drive = platform::CurrentDriveFolder();
        if (drive.empty())
            throw UnmappedDrive(kSampleBase);
        const std::string sample =
            reduction::FindSamplePath(drive + "baza.dbc", reduction::SampleNumberOf(m_strLastImagePath));
        // A sample that is not found is an ordinary outcome with its own message, not a file
        // error.
        if (sample.empty()) {
            ShowMessageDialog("Do not sample.");
            return;
        }
        const std::string path = platform::MapDrivePath(sample);
        if (path.empty())
            throw UnmappedDrive(sample);
        OpenImageFile(path);
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
    }
}

constexpr int kSelfTestRows = 100, kSelfTestUnknowns = 10;

// Fills 100 rows of 11 values: ten coefficients and, in the last column, the right-hand side. The
// values are the same on each run, so results can be compared between runs.
void CorvelaView::FillLsqSelfTestSystem(astro::CLeastSquares& lsq)
{
    lsq.Allocate(kSelfTestRows, kSelfTestUnknowns);
    double v = 0;
    for (int i = 0; i < kSelfTestRows; ++i)
        for (int j = 0; j <= kSelfTestUnknowns; ++j) {
            // The value runs on across rows, so they do not repeat the same start, and it is
            // wrapped to stay at or below 1.5: 0.56789, 1.13578, then 1.70367 becomes 0.20367.
            v += 0.56789;
            if (v > 1.5)
                v -= 1.5;
            lsq.SetCoefficient(i, j, v);
        }
}

void CorvelaView::OnLsqSelfTest()
{
    constexpr int kRows = kSelfTestRows, kUnknowns = kSelfTestUnknowns;
    astro::CLeastSquares lsq;
    FillLsqSelfTestSystem(lsq);
    const double* solution = lsq.Solve(kRows, kUnknowns);
    const double* sigma = lsq.Errors(kRows, kUnknowns);
    // Texts of an earlier run go first, or the new lines would be added after them.
    m_transientTexts.clear();
    // Solutions count from 0 but errors from 1, so k = 1 pairs solution[0] with sigma[1]. The
    // lines stand 16 apart, from 16 to 160.
    for (int k = 1; k <= kUnknowns; ++k)
        m_transientTexts.push_back({0, 16 * k, platform::Format("%.19f %.19f", solution[k - 1], sigma[k])});
    Invalidate();
}

void CorvelaView::OnUcac2DiscTest()
{
    const std::string folder = platform::MapDrivePath(kUcac2DiscFolder);
    if (folder.empty()) {
        platform::ShowFileError(UnmappedDrive(kUcac2DiscFolder));
        return;
    }
    catalog::CCatalogExtractor extractor(&m_properties);
    extractor.m_nSource = catalog::SourceDisc;
    catalog::ExtractionRequest request;
    request.RaCenter = 1800.0;
    request.DecCenter = 600.0;
    request.RaSize = 5.0;
    request.DecSize = 30.0;
    request.MagMin = 0.0;
    request.MagMax = 30.0;
    request.Folder = folder;
    // When set, m_compactUcac2 takes the place of the extractor's own call and gets the same
    // extractor and request.
    if (m_compactUcac2)
        m_compactUcac2(extractor, request);
    else
        extractor.CompactUcac2(request);
    (void)extractor.GetStarCount();
}

void CorvelaView::OnIdentifyByList()
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return;
    catalog::CStarListIdentifier identifier(frame, &m_properties);
    // The identifier is built anew on each call, so the measured stars must be taken in before
    // matching.
    identifier.TakeMeasuredStars();
    try {
        identifier.IdentifyByList(m_properties.m_dScaleX, m_properties.m_dScaleY, m_properties.m_nAperture,
                                  m_identifying.quiet);
    } catch (const platform::FileError& error) {
        // The partial-frame file: the marks are made all the same.
        platform::ShowFileError(error);
    }
    Invalidate();
}

// Takes the same steps as OnIdentifyByList but matches through IdentifyByThreeStars, with the same
// scales, aperture and quiet setting.
void CorvelaView::OnIdentifyByThreeStars()
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame || !frame->IsLoaded())
        return;
    catalog::CStarListIdentifier identifier(frame, &m_properties);
    identifier.TakeMeasuredStars();
    identifier.IdentifyByThreeStars(m_properties.m_dScaleX, m_properties.m_dScaleY, m_properties.m_nAperture,
                                    m_identifying.quiet);
    Invalidate();
}

void CorvelaView::OnLspmStars()
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    // The command also runs without a loaded image, passing a null frame and 0 years. With one, a
    // Julian date 3652.5 days after 2451545.0 gives 0.1 century, that is 10 years.
    const bool image = frame && frame->IsLoaded();
    // Years from J2000.0 to the exposure start.
    const double years = image ? (CorvelaDoc::FrameJulianDate(*frame) - 2451545.0) / 36525.0 * 100.0 : 0.0;
    try {
        reduction::MarkLspmStars(image ? frame : nullptr, platform::DataFolder() + "lspm_n.dat", years,
                                 m_properties.m_nAperture);
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
    }
    Invalidate();
}
