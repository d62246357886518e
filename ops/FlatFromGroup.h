#pragma once
// A flat field from a group of frames: the run that the flat-from-group
// dialog steps with its timer. Every file of folder + "/" + mask is opened
// into the document's current frame; the frames of the size of the first
// accepted one have their physical values written as floats into the
// scratch file "img.tmp" of the group's folder (per pixel N slots, N the
// number of files listed when the scratch file is made); once the group is
// exhausted and at least 4 frames were accepted, each pixel's values are
// read back and combined (GroupFlatValue) into the frame of the last
// accepted file. The run never shows a window: the dialog shows its status.
#include "frame/ImageFrame.h"
#include "frame/PixelBlock.h"
#include "ops/PixelDraft.h"
#include "platform/File.h"
#include "platform/FileFinder.h"

#include <cstdint>
#include <string>
#include <vector>

class CProperties;

namespace ops {

inline constexpr const char* kGroupScratchName = "img.tmp";
// Fewest accepted frames that make a result.
inline constexpr int kGroupFlatMinimumFrames = 4;
// Work per tick: pixels copied, and pixels of the result stage.
inline constexpr std::int64_t kGroupCopyPixelsPerTick = 1000000;
inline constexpr std::int64_t kGroupResultPixelsPerTick = 30000;

// Byte offset of slot k of pixel p in a scratch file of n slots per pixel.
inline std::int64_t GroupScratchOffset(std::int64_t pixel, int slots, int slot)
{
    return (pixel * slots + slot) * 4;
}

// The fraction of the percent field: the number the text begins with (the C
// library's conversion: " 70%" gives 70) / 100; a number not above 0 or
// above 100, or none, gives 0.70.
double GroupFlatFraction(const std::string& percentText);

// One pixel's result from its m values (reordered): the mean of the lowest
// n = max(1, min(m, trunc(fraction × m + 0.5))) values. NaN values take no
// part; NaN when no value is left.
double GroupFlatValue(float* values, int m, double fraction);

enum class GroupRunOutcome {
    Running,   // more ticks needed (also idle)
    Finished,  // the result is in the frame: the dialog ends as by OK
    Cancelled, // the group gave no result: the dialog ends as by Cancel
};

class FlatFromGroupRun {
public:
    // frame: the document's current frame, into which every file is opened.
    FlatFromGroupRun(CImageFrame* frame, CProperties* settings) : m_pFrame(frame), m_pSettings(settings) {}

    // The OK button: starts a run over folder + "/" + mask with the fraction
    // of percentText (state 1). Ignored (false) while a run goes on.
    bool Start(const std::string& folder, const std::string& mask, const std::string& percentText);
    // One tick: the states are examined in the order 1 to 8, so that a
    // state moving to a higher one runs that one in the same tick. A scratch
    // file that cannot be made, written or read, or a last accepted file
    // that cannot be opened again for the result, is told (file-error
    // message) and cancels the run.
    GroupRunOutcome Tick();

    // Memory for the values of accepted frames not yet written to the
    // scratch file (at least one frame's worth is used).
    std::int64_t m_nBufferBytes = std::int64_t{256} << 20;

    // The number of files the dialog's list shows, kept up to date by the
    // dialog; the run takes it as N when it makes the scratch file.
    int m_nFileCount = 0;

    CImageFrame* m_pFrame;
    CProperties* m_pSettings;
    int m_nState = 0;
    int m_nFramesUsed = 0;
    int m_nRows = 0, m_nCols = 0;
    int m_nSlots = 0; // N, fixed when the scratch file is made
    std::uint8_t m_bBusy = 0;
    std::uint8_t m_bMoreFiles = 0;
    double m_dFraction = 0.7;
    platform::FileFinder m_finder;
    std::string m_strTempPath;
    platform::File m_tempFile;
    int m_nOpenResult = 0;
    int m_nCol = 0, m_nRow = 0;
    std::int64_t m_nTotal = 0;
    std::int64_t m_nDone = 0;
    std::string m_strFileName;
    std::string m_strStatus;

private:
    GroupRunOutcome End(GroupRunOutcome outcome);
    GroupRunOutcome StartFile();
    GroupRunOutcome NextFile();
    void CheckOpen();
    void GrowScratch();
    void CheckSize();
    void CopyFrame();
    GroupRunOutcome PrepareResult();
    GroupRunOutcome Result();

    // The accepted frames' values wait in memory, a group of frames at a
    // time, and go into the scratch file together: one pass over the file
    // per group instead of one per frame.
    void FlushStep(std::int64_t records);
    void FlushAll();

    // How a buffered frame keeps its values: 16-bit frames keep their raw
    // values (half the memory, so twice the frames a pass), the others the
    // floats that go into the scratch file.
    enum class PendingKind : std::uint8_t { Float, Short, UShort };
    struct PendingFrame {
        std::size_t offset = 0; // bytes into m_pending
        PendingKind kind = PendingKind::Float;
        double zero = 0, scale = 1;
    };

    // The stages of state 6, one accepted frame into the buffer. A stage that
    // moves on within a tick carries on with the next in that tick, except
    // after a flush step: the frame finds its place at the next tick.
    enum class CopyStage : std::uint8_t {
        Place, // the frame is given its place after the buffered ones, or,
               // with no room left, the buffer goes to the scratch file (Flush)
        Flush, // kGroupCopyPixelsPerTick records of the scratch file a tick
               // take the buffered frames' values; then Place again
        Copy,  // kGroupCopyPixelsPerTick pixels a tick into the frame's place;
               // a tick that finds them all copied ends state 6 (state 2)
    };
    // Place: the frame's place in the buffer (Copy next), or false with the
    // flush begun (Flush next).
    bool PlaceFrame();
    void CopyStep();

    frame::ByteBlock m_pending;        // the buffered frames' values, frame after frame
    std::vector<PendingFrame> m_pendingFrames;
    std::size_t m_nPendingUsed = 0;    // bytes of m_pending in use
    int m_nPendingFirst = 0;           // slot of the buffer's first frame
    int m_nPending = 0;                // frames in the buffer
    CopyStage m_copyStage = CopyStage::Place;
    std::int64_t m_nFlushDone = 0;     // records written by the flush
    std::string m_strPattern;
    std::string m_strOpenedPath;       // the file opened last
    std::string m_strLastAccepted;     // the file of the last accepted frame
    std::vector<float> m_pValues;      // records of the block being combined
    std::vector<unsigned char> m_block; // scratch-file bytes of one block
    PixelDraft m_draft;
};

} // namespace ops
