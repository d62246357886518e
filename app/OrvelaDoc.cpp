/*
 * Holds the open frames in a growing table of slots and keeps one of them current. The document
 * owns each frame in m_ppFrames, and a null entry is an empty slot. The current frame is known
 * twice, as slot number and as pointer, and MakeCurrent sets both together; code that moves frames
 * between slots has to restore that agreement. Loading adds slots, closing empties them, and the
 * operations on all frames skip the empty ones.
 */
#include "app/OrvelaDoc.h"

#include "app/ViewCommands.h"
#include "astro/Dates.h"
#include "astro/TextNumbers.h"
#include "frame/ImageFrame.h"
#include "ops/FrameCombining.h"
#include "platform/File.h"

#include <cmath>
#include <cstdio>

CorvelaDoc::CorvelaDoc()
{
    // The table needs at least one slot, because the first frame goes into slot 0 straight away.
    m_ppFrames.assign(static_cast<std::size_t>(m_nRows * m_nCols), nullptr);
    m_pCurrentFrame = new CImageFrame();
    m_ppFrames[0] = m_pCurrentFrame;
    // The command is bound to an empty handler, so running it has no effect here.
    m_commands.On(ID_LSQ_SELF_TEST, [] {});
}

CorvelaDoc::~CorvelaDoc()
{
    // The current pointer refers to a frame in one of these slots and must not be deleted
    // separately; deleting a null entry does nothing.
    for (CImageFrame* frame : m_ppFrames)
        delete frame;
}

void CorvelaDoc::SetTitle(const std::string& title)
{
    m_strTitle = title;
    if (m_onTitle)
        m_onTitle(title);
}

// The slot must lie within the table, as it is not checked here. An empty slot makes the current
// pointer null.
void CorvelaDoc::MakeCurrent(int slot)
{
    m_nCurrent = slot;
    m_pCurrentFrame = m_ppFrames[static_cast<std::size_t>(slot)];
}

// Reuses the first empty slot, passing over the current one even if it is empty, and otherwise
// adds a row. The new frame becomes current.
int CorvelaDoc::AddFrameSlot()
{
    int slot = -1;
    for (int i = 0; i < SlotCount(); ++i) {
        if (!m_ppFrames[static_cast<std::size_t>(i)] && i != m_nCurrent) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        // Taken before the row count grows, so it is the first slot of the new row: with 4 columns
        // and 2 full rows the frame goes to slot 8, and slots 9 to 11 start empty.
        slot = SlotCount();
        ++m_nRows;
        m_ppFrames.resize(static_cast<std::size_t>(SlotCount()), nullptr);
    }
    m_ppFrames[static_cast<std::size_t>(slot)] = new CImageFrame();
    MakeCurrent(slot);
    return slot;
}

// Searches upwards from the current slot and then wraps round to the start. With frames in slots 0
// and 3 and slot 3 current, the answer is 0. The current slot itself is left out, so a lone
// current frame gives -1.
int CorvelaDoc::NextOccupied() const
{
    for (int i = m_nCurrent + 1; i < SlotCount(); ++i)
        if (Slot(i))
            return i;
    for (int i = 0; i < m_nCurrent; ++i)
        if (Slot(i))
            return i;
    return -1;
}

int CorvelaDoc::PreviousOccupied() const
{
    for (int i = m_nCurrent - 1; i >= 0; --i)
        if (Slot(i))
            return i;
    for (int i = SlotCount() - 1; i > m_nCurrent; --i)
        if (Slot(i))
            return i;
    return -1;
}

// With no other frame the current one stays and is returned, whereas GetNextFrame returns null in
// that case and does not move the selection.
CImageFrame* CorvelaDoc::SelectNextFrame()
{
    const int slot = NextOccupied();
    if (slot >= 0)
        MakeCurrent(slot);
    return m_pCurrentFrame;
}

CImageFrame* CorvelaDoc::SelectPreviousFrame()
{
    const int slot = PreviousOccupied();
    if (slot >= 0)
        MakeCurrent(slot);
    return m_pCurrentFrame;
}

CImageFrame* CorvelaDoc::GetNextFrame() const
{
    const int slot = NextOccupied();
    return slot >= 0 ? Slot(slot) : nullptr;
}

CImageFrame* CorvelaDoc::GetPreviousFrame() const
{
    const int slot = PreviousOccupied();
    return slot >= 0 ? Slot(slot) : nullptr;
}

void CorvelaDoc::CloseCurrentFrame()
{
    // The slot number is remembered because SelectNextFrame moves the selection away before the
    // frame is deleted.
    const int closed = m_nCurrent;
    SelectNextFrame();
    int occupied = 0;
    for (CImageFrame* frame : m_ppFrames)
        occupied += frame != nullptr;
    // The frame being closed is still counted, so a second one is needed for anything to remain
    // open.
    if (occupied > 1) {
        delete m_ppFrames[static_cast<std::size_t>(closed)];
        m_ppFrames[static_cast<std::size_t>(closed)] = nullptr;
        // Moving the selection does not touch the title, so it is set here for the frame now
        // current.
        SetTitle(m_pCurrentFrame->m_strPath);
        return;
    }
    // The document is not left without a frame: an empty one takes slot 0. It is allocated before
    // the old one is deleted, so a failed allocation leaves the old frame in place.
    auto* fresh = new CImageFrame();
    delete m_ppFrames[static_cast<std::size_t>(closed)];
    m_ppFrames[static_cast<std::size_t>(closed)] = nullptr;
    m_ppFrames[0] = fresh;
    MakeCurrent(0);
    SetTitle("");
}

namespace {

// The frame's clock time of day in hours.
double ClockHours(const CImageFrame& frame)
{
    // For example, 6 h 30 min 36 s gives 6 + 0.5 + 0.01 = 6.51.
    return frame.m_nHour + frame.m_nMinute / 60.0 + frame.m_dSecond / 3600.0;
}

} // namespace

double CorvelaDoc::ObservationTime(const CImageFrame& frame)
{
    return astro::ModifiedJulianDate(frame.m_nDay, frame.m_nMonth, frame.m_nYear, ClockHours(frame));
}

void CorvelaDoc::SortFramesByTime(int first, int last)
{
    if (first < 0 || last >= SlotCount() || first > last)
        return;
    // An empty slot counts as time 0, which is earlier than the Modified Julian Date of any frame
    // taken after 17 November 1858.
    auto timeOf = [this](int slot) { return Slot(slot) ? ObservationTime(*Slot(slot)) : 0.0; };
    // The exchange passes keep equal times in their order and move empty
    // slots to the front, which the open commands rely on.
    const int n = last - first + 1;
    // Each pass runs from the end and carries the earliest remaining frame to the front. Times 5,
    // 2, 3 become 2, 5, 3 after the first pass and 2, 3, 5 after the second.
    for (int i = 2; i <= n; ++i) {
        for (int j = n; j >= i; --j) {
            const int a = first + j - 2;
            const int b = first + j - 1;
            if (timeOf(a) > timeOf(b))
                std::swap(m_ppFrames[static_cast<std::size_t>(a)], m_ppFrames[static_cast<std::size_t>(b)]);
        }
    }
    // The current slot may have received another frame (or none): keep the
    // current pointer on slot last, which always holds a frame after the sort
    // when the range held any.
    if (Slot(last)) {
        MakeCurrent(last);
        SetTitle(m_pCurrentFrame->m_strPath);
    } else {
        // A range of empty slots only: the current frame stays as it was.
        for (int i = 0; i < SlotCount(); ++i)
            if (Slot(i) == m_pCurrentFrame)
                m_nCurrent = i;
    }
}

void CorvelaDoc::SelectMeanTimeFrame()
{
    double sum = 0;
    int count = 0;
    for (CImageFrame* frame : m_ppFrames) {
        if (frame) {
            sum += ObservationTime(*frame);
            ++count;
        }
    }
    if (count == 0)
        return;
    const double mean = sum / count;
    // Larger than any distance between real dates, so the first frame examined is accepted.
    double best = 1e39;
    int chosen = -1;
    for (int i = 0; i < SlotCount(); ++i) {
        if (!Slot(i))
            continue;
        const double distance = std::fabs(ObservationTime(*Slot(i)) - mean);
        if (distance < best) {
            best = distance;
            chosen = i;
        }
    }
    if (chosen >= 0) {
        MakeCurrent(chosen);
        SetTitle(m_pCurrentFrame->m_strPath);
    }
}

int BuildFrameFromPositions(CImageFrame& frame, const std::string& path, CProperties* settings,
                            const AscSeries& series, int frameIndex)
{
    return frame.BuildFromPositions(path, settings, series.frames, series.firstGroup, series.secondGroup,
                                    series.samples, series.x.data(), series.y.data(), frameIndex, series.day,
                                    series.month, series.year, series.hour, series.minute, series.second);
}

// The first image of the series goes into the current frame and each further one into a slot of
// its own, so the last image is current at the end. If reading fails, no frame has been changed.
int CorvelaDoc::LoadAscFile(const std::string& path, CProperties* settings)
{
    AscSeries series;
    const int read = ReadAscSeries(path, series);
    if (read != 0)
        return read;
    const int result = BuildFrameFromPositions(*m_pCurrentFrame, path, settings, series, 0);
    if (result != 0)
        return result;
    for (int f = 1; f < series.frames; ++f) {
        // AddFrameSlot makes the new slot current, so m_pCurrentFrame below is already the new
        // frame.
        AddFrameSlot();
        char suffix[64];
        // The number counts from 0, and the first image carries the plain path: the second image
        // gets "N1".
        std::snprintf(suffix, sizeof suffix, "; изображение N%d", f);
        BuildFrameFromPositions(*m_pCurrentFrame, path + suffix, settings, series, f);
    }
    return result;
}

void CorvelaDoc::CountLoadedFrames()
{
    // Counted afresh on each call; a slot that holds a frame without a loaded image does not
    // count.
    m_nLoadedFrames = 0;
    for (CImageFrame* frame : m_ppFrames)
        m_nLoadedFrames += frame && frame->IsLoaded();
}

void CorvelaDoc::DivideAllByFlat(CImageFrame& flat)
{
    for (CImageFrame* frame : m_ppFrames)
        if (frame)
            frame->DivideByFlat(flat);
}

void CorvelaDoc::SubtractDarkFromAll(CImageFrame& dark)
{
    for (CImageFrame* frame : m_ppFrames)
        if (frame)
            frame->SubtractDark(dark);
}

void CorvelaDoc::MedianOfFrames()
{
    // The whole table, empty slots included, is handed over with the current frame; the mean below
    // differs only in the kind of combination.
    if (m_pCurrentFrame)
        ops::CombineFrames(m_ppFrames, *m_pCurrentFrame, ops::CombineKind::Median);
}

void CorvelaDoc::MeanOfFrames()
{
    if (m_pCurrentFrame)
        ops::CombineFrames(m_ppFrames, *m_pCurrentFrame, ops::CombineKind::Mean);
}

int CorvelaDoc::SaveAllFrames(const std::function<bool(const CImageFrame&)>& mayWrite)
{
    int first = 0;
    for (CImageFrame* frame : m_ppFrames) {
        // Skipped frames do not affect the result. Without a mayWrite function no loaded frame is
        // held back.
        if (!frame || !frame->IsLoaded() || (mayWrite && !mayWrite(*frame)))
            continue;
        const int result = frame->SaveFits();
        // A failure does not stop the others from being saved. Results 0, 3 and 5 return 3, the
        // first failure; 0 means that no attempted save failed.
        if (result != 0 && first == 0)
            first = result;
    }
    return first;
}
