#pragma once
// The two walks of the commands that work on a series of frames (background
// levelling, meteor search): over the files of a group, each opened into the
// current frame, and over the open images, from the current one round the
// document back to it. The view supplies its own steps (open, close, next).
#include <functional>
#include <string>
#include <vector>

class CImageFrame;

namespace ops {

// What a walk asks of the view.
struct FrameWalker {
    // Opens path into the current frame (CorvelaView::OpenImageFile); 0 when read.
    std::function<int(const std::string& path)> openFile;
    // Closes the current frame after a failed open (CorvelaDoc::CloseCurrentFrame)
    // and redraws.
    std::function<void()> closeCurrent;
    // The document's current frame.
    std::function<CImageFrame*()> current;
    // Makes the next loaded frame current (CorvelaView::OnNextImage).
    std::function<void()> next;
    // The current frame's slot and the number of slots (CorvelaDoc::m_nCurrent,
    // CorvelaDoc::SlotCount), by which a walk over the open images goes (see
    // WalkOpenImages).
    std::function<int()> slot;
    std::function<int()> slotCount;
};

// The step on one frame: false ends the walk at once.
using FrameStep = std::function<bool(CImageFrame& frame)>;

// Opens every path in turn into the current frame; a file that does not open
// has its frame closed and the walk goes on; a loaded frame gets step.
// Returns false when a step ended the walk. The paths are taken before the
// walk, so files the steps write are not met again.
bool WalkFiles(const std::vector<std::string>& paths, const FrameWalker& walker, const FrameStep& step);

// step on the current frame when loaded, then the next one, until the slot
// the walk began with is current again (A, B, C with B current: B, C, A; B
// current at the end), or after as many steps as there are slots. By slot,
// not by path: a second frame of the same path does not end the walk early.
// Returns false when a step ended the walk.
bool WalkOpenImages(const FrameWalker& walker, const FrameStep& step);

// The paths of the files of folder + "/" + mask (folders left out), in the
// order of the directory enumeration.
std::vector<std::string> GroupFilePaths(const std::string& folder, const std::string& mask);

// The levelled copy's path: path without the extension of its file name +
// suffix + that extension ("/obs/m31_001.fit" and "VF" give
// "/obs/m31_001VF.fit"); a name without a dot gets the suffix at its end,
// never in front of the folder.
std::string SuffixedPath(const std::string& path, const std::string& suffix);

} // namespace ops
