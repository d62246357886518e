#pragma once
// The program's one document: the grid of loaded frames (rows of two slots),
// the current frame that the view shows and every command works on, stepping
// through the frames, closing and sorting them, and the storage of the
// per-frame transformation tables of the multi-frame operations. The document
// stands for no file: its title is what the main window shows before
// " - orvela".
#include "frame/analysis/MovingObjects.h"
#include "frame/io/AscSeries.h"
#include "platform/ui/CommandTable.h"

#include <functional>
#include <string>
#include <vector>

class CImageFrame;
class CProperties;
namespace platform { class CProgressTracker; }

// The ".asc" position files are read by frame/io (frame/io/AscSeries.h).
using frame::AscSeries;
using frame::ReadAscSeries;

// Builds frame frameIndex of series into frame under path: the synthetic
// image of the positions (CImageFrame::BuildFromPositions with the series'
// counts, positions and date). Returns its code, 0.
int BuildFrameFromPositions(CImageFrame& frame, const std::string& path, CProperties* settings,
                            const AscSeries& series, int frameIndex);

class CorvelaDoc {
public:
    // One row of two slots, an empty frame current in slot 0.
    CorvelaDoc();
    ~CorvelaDoc();
    CorvelaDoc(const CorvelaDoc&) = delete;
    CorvelaDoc& operator=(const CorvelaDoc&) = delete;

    // Puts a new empty frame into the first empty slot that is not the
    // current one, growing the grid by a row of two when there is none; the
    // new frame becomes current. Returns its slot.
    int AddFrameSlot();
    // The next occupied slot after the current one (wrapping to the lowest)
    // becomes current; unchanged when there is no other frame. Returns the
    // current frame.
    CImageFrame* SelectNextFrame();
    // The nearest occupied slot before the current one, else the highest
    // after it.
    CImageFrame* SelectPreviousFrame();
    // What SelectNextFrame / SelectPreviousFrame would select; null when no
    // other frame exists.
    CImageFrame* GetNextFrame() const;
    CImageFrame* GetPreviousFrame() const;
    // Closes the current frame and makes the next one current (title: its
    // path); closing the only frame leaves a new empty frame current in slot
    // 0 and an empty title.
    void CloseCurrentFrame();
    // Sorts the frames of slots first..last (inclusive) ascending by
    // observation time (empty slots count 0; equal times keep their order),
    // makes slot last current and sets the title to its path.
    void SortFramesByTime(int first, int last);
    // Makes current the frame nearest the mean observation time of all frames
    // (lowest slot among equals) and sets the title to its path.
    void SelectMeanTimeFrame();
    // Reads a multi-frame ".asc" file: frame 0 into the current frame, every
    // further frame into a new slot titled path + "; изображение N<f>". 0 on
    // success, else the code of ReadAscSeries or of the frame builder.
    int LoadAscFile(const std::string& path, CProperties* settings);
    // Recounts m_nLoadedFrames.
    void CountLoadedFrames();
    // CImageFrame::DivideByFlat / SubtractDark with flat or dark on the
    // frame of every occupied slot in slot order, loaded or not (the frame
    // refuses, with its message, what it cannot take).
    void DivideAllByFlat(CImageFrame& flat);
    void SubtractDarkFromAll(CImageFrame& dark);
    // Every pixel of the current frame becomes the median (element n / 2 of
    // the descending order) or the mean of that pixel over the frames of
    // the grid that hold an image, the current one with its old value
    // (ops/FrameCombining.h: a smaller frame is refused with a message,
    // Abort leaves the frame as it was).
    void MedianOfFrames();
    void MeanOfFrames();
    // SaveFits on every slot whose frame holds an image; slots with an empty
    // frame are skipped (they have no path to write to), and so is a frame
    // that mayWrite (when given) refuses. Returns the first nonzero SaveFits
    // code, else 0. platform::FileError passes through.
    int SaveAllFrames(const std::function<bool(const CImageFrame&)>& mayWrite = {});

    // Shift-and-add (DocShiftAndAdd.cpp). Fills the twelve tables
    // (ops::FillShiftTransforms) for the motion rate [″ per minute of time]
    // at the position angle angle [° from north through east]: every loaded
    // frame but the current one and those of the slots in leftOut is mapped
    // onto the current frame along the motion; the others are marked without
    // transform.
    void ShiftAndAdd(double rate, double angle, const std::vector<int>& leftOut = {});
    // Adds every frame with a transform into the current frame
    // (ops::AddAlignedFrames): 1 done, 0 stopped (frames added stay added).
    int AddAlignedFrames(platform::CProgressTracker& tracker, int count);

    // Image-to-image reduction (DocReduction.cpp); the current frame is the
    // reference. Affine tables for every other frame from the stars both
    // frames' identifications tied to the same catalogue stars
    // (ops::ReduceFrameToFrame); a frame that cannot be fitted is marked
    // without transform. Returns the number of slots.
    int ReduceFrameToFrame();
    // Carries every other frame with a transform onto the current frame's
    // pixels and plate solution; every frame's shift cache is forgotten and
    // its bright points rebuilt (ops::ResampleOntoReference). Returns the
    // number of slots.
    int ResampleOntoReference();
    // Polynomial registrations of order for the moving-object search into
    // m_polyTransforms (ops::ReduceFramesForSearch): 1 when every other frame
    // was registered, else 0 (those not registered keep empty entries).
    int ReduceFramesForSearch(int order);
    // The registrations as the moving-object search takes them: the forward
    // tables carry the current frame's pixels to a slot's, the inverse ones
    // back. Valid while m_polyTransforms is unchanged.
    frame::FrameRegistration SearchRegistration() const;
    // The largest slot holding the current frame; -1 when no slot does (or
    // there is no current frame).
    int GetCurrentIndex() const;

    // Observation time of frame as a modified Julian date: its day, month
    // and year at hour + minute / 60 + second / 3600 (exposure ignored).
    static double ObservationTime(const CImageFrame& frame);
    // Julian date of frame's exposure start: its date at its clock time, no
    // correction for the exposure length.
    static double FrameJulianDate(const CImageFrame& frame);

    // The document title; setting it tells the title listener (main window).
    const std::string& GetTitle() const { return m_strTitle; }
    void SetTitle(const std::string& title);
    void SetTitleListener(std::function<void(const std::string&)> listener) { m_onTitle = std::move(listener); }

    int SlotCount() const { return m_nRows * m_nCols; }
    CImageFrame* Slot(int index) const { return m_ppFrames[static_cast<std::size_t>(index)]; }

    // The document's command table (command 32793 takes an empty handler
    // here; the view answers it first).
    platform::ui::CommandTable& Commands() { return m_commands; }

    CImageFrame* m_pCurrentFrame = nullptr;
    std::vector<CImageFrame*> m_ppFrames;
    // Per-slot affine tables of the multi-frame operations: six arrays each
    // of one entry per slot, in the order Xx, Yx, Xy, Yy, X0, Y0
    // (ops::AffineTerm), forward from a reference pixel (x, y) to the slot
    // frame's (x', y') = (Xx·x + Xy·y + X0, Yx·x + Yy·y + Y0) and inverse
    // back; an entry of ops::kNoFrameTransform (1e40) or more in the first
    // forward array marks a slot without transform. Empty until an operation
    // fills them; each filling replaces all twelve.
    std::vector<std::vector<double>> m_forwardTransform;
    std::vector<std::vector<double>> m_inverseTransform;
    int m_nRows = 1;
    int m_nCols = 2;
    int m_nCurrent = 0;
    int m_nPolyOrder = 0;
    int m_nPolyTerms = 0;
    // Four per-slot tables (x, y forward and back) in ops::PolyTable order,
    // each entry m_nPolyTerms coefficients; an empty entry means no
    // registration for its slot. Empty until filled.
    std::vector<std::vector<std::vector<double>>> m_polyTransforms;
    int m_nLoadedFrames = 0;

private:
    int NextOccupied() const;
    int PreviousOccupied() const;
    void MakeCurrent(int slot);

    std::string m_strTitle;
    std::function<void(const std::string&)> m_onTitle;
    platform::ui::CommandTable m_commands;
};
