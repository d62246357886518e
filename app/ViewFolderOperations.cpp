// The view's background levelling of folders and open images, the
// single-frame operations of the developer toolbar, and the meteor search
// and review.
#include "app/DlgVyrFon.h"
#include "app/DlgZagMet.h"
#include "app/MeteorSearchDlg.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewFolders.h"
#include "app/ViewFrameWalks.h"
#include "frame/ImageFrame.h"
#include "ops/FrameWalks.h"
#include "ops/MeteorRecords.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/TextLines.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The search's trail segment half-length [binned px] and window half-width.
constexpr double kMeteorSegment = 10.0;
// Passed unchanged to each SearchMeteorTrail call; of the search's settings only the binning and
// the background choice come from the dialog.
constexpr int kMeteorWindow = 2;

} // namespace

// The walker holds callbacks, not state: each lambda keeps a reference to the view or the
// document, so both must outlive it. The callers here build it on the stack and use it within the
// same command.
ops::FrameWalker ViewFrameWalker(CorvelaView& view, CorvelaDoc& doc)
{
    ops::FrameWalker walker;
    walker.openFile = [&view](const std::string& path) { return view.OpenImageFile(path); };
    // The loaded-frame count is taken after the close, so that it no longer includes the closed
    // frame; the redraw then shows the view without it.
    walker.closeCurrent = [&view, &doc] {
        doc.CloseCurrentFrame();
        doc.CountLoadedFrames();
        view.Invalidate();
    };
    // Asks the document on each call instead of keeping the pointer, because opening or stepping
    // may put another frame in its place.
    walker.current = [&doc] { return doc.m_pCurrentFrame; };
    walker.next = [&view] { view.OnNextImage(); };
    walker.slot = [&doc] { return doc.m_nCurrent; };
    walker.slotCount = [&doc] { return doc.SlotCount(); };
    return walker;
}

namespace {

// Saves the levelled frame under its new path; a failure is told with the
// file's name and the run goes on.
void SaveLevelledCopy(CImageFrame& frame)
{
    // Saving can fail in two ways, by a FileError raised or by the result 1. Both are told here
    // and neither reaches the caller, whose step still counts as done.
    int result = 0;
    try {
        result = frame.SaveFits();
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return;
    }
    if (result == 1)
        platform::ShowMessage("The levelled image was not saved: " + frame.m_strPath,
                              platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}

} // namespace

// Levels either the files of a folder or the frames already open. Files are saved as copies under
// a suffixed path; open images are changed in memory only and keep their path. Cancelling the
// dialog leaves everything as it was.
void CorvelaView::OnBackgroundLevelling()
{
    EnterFolder(m_strLastFolder);
    CDlgVyrFon dialog;
    dialog.m_strFolder = m_strLastFolder;
    if (dialog.DoModal() != platform::ui::IDOK)
        return;
    const ops::FrameWalker walker = ViewFrameWalker(*this, m_document);
    const int maskSize = dialog.m_nMaskSize;
    bool complete;
    if (dialog.m_bFiles) {
        // The step below holds this string by reference, so it has to live until WalkFiles
        // returns.
        const std::string suffix = dialog.m_strSuffix;
        complete = ops::WalkFiles(ops::GroupFilePaths(dialog.m_strFolder, dialog.m_strMask), walker,
                                  [maskSize, &suffix](CImageFrame& frame) {
                                      // Any result but 1 ends the step before the path is changed,
                                      // so a frame that was not levelled is never saved.
                                      if (frame.LevelBackground(maskSize) != 1)
                                          return false;
                                      // The path must change before the save, since
                                      // SaveLevelledCopy writes the frame under the path it
                                      // carries; in the other order the copy would go to the
                                      // source file's name.
                                      frame.m_strPath = ops::SuffixedPath(frame.m_strPath, suffix);
                                      SaveLevelledCopy(frame);
                                      return true;
                                  });
    } else {
        complete = ops::WalkOpenImages(walker,
                                       [maskSize](CImageFrame& frame) { return frame.LevelBackground(maskSize) == 1; });
    }
    if (complete)
        Invalidate();
}

void CorvelaView::OnBin3AndMirror()
{
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    frame.BinInPlace(3);
    frame.MirrorColumns();
    Invalidate();
}

void CorvelaView::OnFitBackgroundSurface()
{
    // The reference is taken before the loaded test, so the document must have a current frame
    // object even when no image is in it.
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    if (!frame.IsLoaded())
        return;
    frame.FitBackgroundSurface();
    Invalidate();
}

void CorvelaView::OnFitBackgroundInRectangle()
{
    CImageFrame& frame = *m_document.m_pCurrentFrame;
    if (!frame.IsLoaded())
        return;
    frame.FitBackgroundSurfaceInRectangle();
    Invalidate();
}

// Empties the meteor list, then runs one search step over files or open images. The list has to be
// creatable before any frame is searched; otherwise the command stops with a message.
void CorvelaView::OnMeteorSearch()
{
    EnterFolder(m_strLastFolder);
    CMeteorSearchDlg dialog;
    dialog.m_strFolder = m_strLastFolder;
    if (dialog.DoModal() != platform::ui::IDOK)
        return;
    // Emptied only now: a cancelled search keeps the list of the last one.
    {
        // The inner block ends this File's life before the walk starts, so the command does not
        // hold the list open while frames are searched.
        platform::File list;
        if (!list.TryOpen(platform::DataFolder() + ops::kMeteorListName, platform::File::Mode::Create)) {
            platform::ShowMessage("Cannot create " + platform::DataFolder() + ops::kMeteorListName,
                                  platform::MessageButtons::Ok, platform::MessageIcon::Stop);
            return;
        }
    }
    const ops::FrameWalker walker = ViewFrameWalker(*this, m_document);
    const int binning = dialog.m_nBinning;
    const std::uint8_t background = dialog.m_bUseBackground != 0;
    // One step serves both walks. It captures its settings by value and reports success only for
    // the result 1.
    const ops::FrameStep search = [binning, background](CImageFrame& frame) {
        return frame.SearchMeteorTrail(kMeteorSegment, binning, kMeteorWindow, background) == 1;
    };
    const bool complete = dialog.m_bFiles
                              ? ops::WalkFiles(ops::GroupFilePaths(dialog.m_strFolder, dialog.m_strMask), walker, search)
                              : ops::WalkOpenImages(walker, search);
    if (complete)
        Invalidate();
}

// Opens the best ranked records of the list, each in its own frame slot, and marks the trail
// found. An unreadable list ends the command silently.
void CorvelaView::OnMeteorReview()
{
    std::string bytes;
    if (!platform::ReadWholeFile(platform::DataFolder() + ops::kMeteorListName, bytes))
        return;
    const std::vector<std::string> lines = ops::SplitMeteorLines(bytes);
    const int n = static_cast<int>(lines.size());
    CDlgZagMet dialog;
    if (dialog.DoModalWithRange(1, std::min(10, n)) != platform::ui::IDOK)
        return;
    // Holds indices into lines in rank order; the lines themselves stay in file order, hence the
    // double indexing below.
    const std::vector<int> ranking = ops::RankMeteorLines(lines);
    // Ranks beyond the list have no record to read.
    const int last = std::min(dialog.m_nTo, n);
    bool first = true;
    // Ranks are 1-based in the dialog and 0-based here. From 3 to 10 with 7 lines gives last = 7
    // and rank 2 to 6, so five records.
    for (int rank = dialog.m_nFrom - 1; rank < last; ++rank) {
        ops::MeteorRecord record;
        if (!ops::ParseMeteorRecord(lines[static_cast<std::size_t>(ranking[static_cast<std::size_t>(rank)])], record))
            continue;
        // The first record that parses goes into the current slot and later ones ask for a new
        // slot first. A line that does not parse uses up its rank but no slot.
        if (!first)
            m_document.AddFrameSlot();
        first = false;
        if (OpenImageFile(record.path) != 0) {
            m_document.CloseCurrentFrame();
            m_document.CountLoadedFrames();
            Invalidate();
            continue;
        }
        CImageFrame& frame = *m_document.m_pCurrentFrame;
        if (!frame.IsLoaded())
            continue;
        const double xm = (record.x1 + record.x2) / 2;
        const double ym = (record.y1 + record.y2) / 2;
        const double radius = m_properties.m_nAperture;
        frame.AddTrailPoint(record.x1, record.y1, radius);
        frame.AddTrailPoint(xm, ym, radius);
        // The midpoint is entered twice so that the four points form two pairs, start to middle
        // and middle to end. With x1 = 100 and x2 = 140 the x values are 100, 120, 120, 140.
        frame.AddTrailPoint(xm, ym, radius);
        frame.AddTrailPoint(record.x2, record.y2, radius);
    }
    Invalidate();
}
