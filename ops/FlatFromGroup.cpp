#include "ops/FlatFromGroup.h"

#include "ops/GroupOfImages.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace ops {

namespace {

// Scratch-file bytes handled by one read or write of the copy stage.
constexpr std::int64_t kBlockBytes = 4 << 20;
// Records filled together by the buffered frames within one block.
constexpr std::int64_t kCacheRecords = 4096;


// The value GetPixel gives, as the float the scratch file holds.
inline float ScaledValue(double zero, double scale, std::int16_t raw)
{
    return static_cast<float>(zero + scale * raw);
}

inline void PutFloat(unsigned char* out, float value)
{
    std::memcpy(out, &value, sizeof value);
}

template <typename T>
void ScaledRow(const T* raw, double zero, double scale, int count, unsigned char* out)
{
    for (int i = 0; i < count; ++i)
        PutFloat(out + 4 * i, static_cast<float>(zero + scale * raw[i]));
}

// The values of GetPixel, as floats, of count pixels of a row from col on.
void CopyRowValues(const CImageFrame& frame, int row, int col, int count, unsigned char* out)
{
    const double zero = frame.m_dBZero;
    const double scale = frame.m_dBScale;
    switch (frame.m_nBitpix) {
    case 32: ScaledRow(frame.m_ppIntRows[row] + col, zero, scale, count, out); return;
    case -32: ScaledRow(frame.m_ppFloatRows[row] + col, zero, scale, count, out); return;
    case -64: ScaledRow(frame.m_ppDoubleRows[row] + col, zero, scale, count, out); return;
    default:
        for (int i = 0; i < count; ++i)
            PutFloat(out + 4 * i, static_cast<float>(frame.GetPixel(row, col + i)));
        return;
    }
}

std::string Percent(double value)
{
    return platform::Format("%3.0f", value) + "%";
}

} // namespace

double GroupFlatFraction(const std::string& percentText)
{
    double percent = platform::CrtAtof(percentText);
    if (!(percent > 0) || percent > 100)
        percent = 70;
    return percent / 100;
}

double GroupFlatValue(float* values, int m, double fraction)
{
    float* end = std::remove_if(values, values + m, [](float v) { return std::isnan(v); });
    const int count = static_cast<int>(end - values);
    if (count == 0)
        return std::nan("");
    std::sort(values, end);
    const int n = std::max(1, std::min(count, static_cast<int>(fraction * count + 0.5)));
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += values[i];
    return sum / n;
}

bool FlatFromGroupRun::Start(const std::string& folder, const std::string& mask, const std::string& percentText)
{
    if (m_nState != 0)
        return false;
    m_strPattern = GroupPattern(folder, mask);
    m_dFraction = GroupFlatFraction(percentText);
    m_nFramesUsed = 0;
    m_nState = 1;
    return true;
}

GroupRunOutcome FlatFromGroupRun::End(GroupRunOutcome outcome)
{
    m_nState = 0;
    m_pending.Release();
    m_finder.Close();
    m_tempFile.Close();
    return outcome;
}

GroupRunOutcome FlatFromGroupRun::Tick()
{
    if (m_bBusy || m_nState == 0)
        return GroupRunOutcome::Running;
    m_bBusy = 1;
    GroupRunOutcome outcome = GroupRunOutcome::Running;
    try {
        if (m_nState == 1)
            outcome = StartFile();
        if (m_nState == 2)
            outcome = NextFile();
        if (m_nState == 3)
            CheckOpen();
        if (m_nState == 4)
            GrowScratch();
        if (m_nState == 5)
            CheckSize();
        if (m_nState == 6)
            CopyFrame();
        if (m_nState == 7)
            outcome = PrepareResult();
        if (m_nState == 8)
            outcome = Result();
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        outcome = End(GroupRunOutcome::Cancelled);
    } catch (const std::bad_alloc&) {
        platform::ShowMessage("Not enough memory for the values of the group.", platform::MessageButtons::Ok,
                              platform::MessageIcon::Stop);
        outcome = End(GroupRunOutcome::Cancelled);
    }
    m_bBusy = 0;
    return outcome;
}

GroupRunOutcome FlatFromGroupRun::StartFile()
{
    if (!m_finder.FindFile(m_strPattern))
        return End(GroupRunOutcome::Cancelled);
    m_bMoreFiles = 1;
    m_nState = 2;
    return GroupRunOutcome::Running;
}

GroupRunOutcome FlatFromGroupRun::NextFile()
{
    if (!m_bMoreFiles) {
        FlushAll();
        m_tempFile.Close();
        if (m_nFramesUsed >= kGroupFlatMinimumFrames) {
            m_nState = 7;
            return GroupRunOutcome::Running;
        }
        return End(GroupRunOutcome::Cancelled);
    }
    m_bMoreFiles = m_finder.FindNextFile();
    if (m_finder.IsDirectory())
        return GroupRunOutcome::Running;
    m_strOpenedPath = m_finder.GetFilePath();
    m_strFileName = m_finder.GetFileName();
    try {
        m_nOpenResult = m_pFrame->Open(m_strOpenedPath, m_pSettings);
    } catch (const platform::FileError&) {
        // A file that cannot be opened is skipped like one no reader takes.
        m_nOpenResult = -1;
    }
    m_nState = 3;
    return GroupRunOutcome::Running;
}

void FlatFromGroupRun::CheckOpen()
{
    if (m_nOpenResult != 0) {
        m_nState = 2;
        return;
    }
    if (m_nFramesUsed > 0 || m_tempFile.IsOpen()) {
        m_nState = 5;
        return;
    }
    m_nRows = m_pFrame->m_nRows;
    m_nCols = m_pFrame->m_nCols;
    // N is fixed here: a later edit of the folder or mask lists the group
    // again, but the scratch file keeps its record size.
    m_nSlots = std::max(1, m_nFileCount);
    m_strTempPath = platform::UpToLastSeparator(m_pFrame->m_strPath) + kGroupScratchName;
    m_tempFile.Open(m_strTempPath, platform::File::Mode::CreateReadWrite);
    const std::int64_t frameBytes = static_cast<std::int64_t>(m_nRows) * m_nCols * 4;
    // At least one frame of floats, whatever the buffer is allowed. Not
    // filled: a frame's place is written whole before the flush reads it.
    if (!m_pending.Allocate(static_cast<std::size_t>(std::max(m_nBufferBytes, frameBytes))))
        throw std::bad_alloc();
    m_pendingFrames.clear();
    m_nPendingUsed = 0;
    m_nPendingFirst = 0;
    m_nPending = 0;
    m_copyStage = CopyStage::Place;
    m_strStatus = "Создание временного файла";
    m_nTotal = static_cast<std::int64_t>(m_nRows) * m_nCols * 4 * m_nSlots;
    m_nDone = 0;
    m_nState = 4;
}

void FlatFromGroupRun::GrowScratch()
{
    // Grown at once: the copy stage then writes only inside the file.
    m_tempFile.SetLength(m_nTotal);
    m_nDone = m_nTotal;
    m_strStatus = "Создание временного файла -" + platform::Format(" %dMB", static_cast<int>(m_nDone / 1000000));
    m_nState = 5;
}

void FlatFromGroupRun::CheckSize()
{
    // At most N frames: slot N would belong to the next pixel's record.
    if (m_pFrame->m_nRows != m_nRows || m_pFrame->m_nCols != m_nCols || m_nFramesUsed >= m_nSlots) {
        m_nState = 2;
        return;
    }
    ++m_nFramesUsed;
    m_strLastAccepted = m_strOpenedPath;
    m_strStatus = "File - " + m_strFileName + Percent(m_nFramesUsed * 100.0 / m_nSlots);
    m_nTotal = static_cast<std::int64_t>(m_nRows) * m_nCols;
    m_nDone = 0;
    m_nRow = 0;
    m_nCol = 0;
    m_nState = 6;
}

bool FlatFromGroupRun::PlaceFrame()
{
    PendingFrame pending;
    std::size_t width = 4;
    if (m_pFrame->m_nBitpix == 8 || m_pFrame->m_nBitpix == 16) {
        pending.kind = PendingKind::Short;
        width = 2;
    } else if (m_pFrame->m_nBitpix == 17) {
        pending.kind = PendingKind::UShort;
        width = 2;
    }
    const std::size_t bytes = static_cast<std::size_t>(m_nTotal) * width;
    if (m_nPendingUsed + bytes > m_pending.Bytes()) {
        // No room: the buffered frames go to the file first.
        m_copyStage = CopyStage::Flush;
        m_nFlushDone = 0;
        return false;
    }
    pending.offset = m_nPendingUsed;
    pending.zero = m_pFrame->m_dBZero;
    pending.scale = m_pFrame->m_dBScale;
    m_pendingFrames.push_back(pending);
    m_nPendingUsed += bytes;
    m_copyStage = CopyStage::Copy;
    return true;
}

void FlatFromGroupRun::CopyFrame()
{
    switch (m_copyStage) {
    case CopyStage::Place:
        if (!PlaceFrame()) {
            FlushStep(kGroupCopyPixelsPerTick);
            return;
        }
        [[fallthrough]];
    case CopyStage::Copy:
        if (m_nDone >= m_nTotal) {
            // The frame is in the buffer; it waits there for the next frames.
            ++m_nPending;
            m_copyStage = CopyStage::Place;
            m_nState = 2;
            return;
        }
        CopyStep();
        return;
    case CopyStage::Flush:
        FlushStep(kGroupCopyPixelsPerTick);
        return;
    }
}

void FlatFromGroupRun::CopyStep()
{
    const PendingFrame& pending = m_pendingFrames.back();
    const std::int64_t end = std::min(m_nTotal, m_nDone + kGroupCopyPixelsPerTick);
    unsigned char* base = m_pending.Data() + pending.offset;
    // Row by row, the type chosen once per run of a row.
    while (m_nDone < end) {
        const int count = static_cast<int>(std::min<std::int64_t>(m_nCols - m_nCol, end - m_nDone));
        const std::size_t at = static_cast<std::size_t>(m_nDone);
        if (pending.kind == PendingKind::Short)
            std::memcpy(base + at * 2, m_pFrame->m_ppShortRows[m_nRow] + m_nCol, static_cast<std::size_t>(count) * 2);
        else if (pending.kind == PendingKind::UShort)
            std::memcpy(base + at * 2, m_pFrame->m_ppUShortRows[m_nRow] + m_nCol, static_cast<std::size_t>(count) * 2);
        else
            CopyRowValues(*m_pFrame, m_nRow, m_nCol, count, base + at * 4);
        m_nDone += count;
        m_nCol += count;
        if (m_nCol == m_nCols) {
            m_nCol = 0;
            ++m_nRow;
        }
    }
}

void FlatFromGroupRun::FlushStep(std::int64_t records)
{
    const std::int64_t pixels = static_cast<std::int64_t>(m_nRows) * m_nCols;
    const std::int64_t recordBytes = static_cast<std::int64_t>(m_nSlots) * 4;
    const std::int64_t blockRecords = std::max<std::int64_t>(1, kBlockBytes / recordBytes);
    const std::int64_t end = std::min(pixels, m_nFlushDone + records);
    // The slots of the buffered frames lie together in each record: each
    // block of records is read, given them and written back whole. The
    // first group goes into a file of zeros, which need not be read.
    while (m_nFlushDone < end) {
        const std::int64_t count = std::min(blockRecords, end - m_nFlushDone);
        const std::size_t bytes = static_cast<std::size_t>(count * recordBytes);
        const std::int64_t offset = GroupScratchOffset(m_nFlushDone, m_nSlots, 0);
        m_block.resize(bytes);
        if (m_nPendingFirst == 0) {
            std::fill(m_block.begin(), m_block.end(), 0);
        } else if (m_tempFile.ReadAt(offset, m_block.data(), bytes) != bytes) {
            throw platform::FileError(m_strTempPath, "the scratch file is shorter than its records");
        }
        // Frame after frame, each giving its slot of every record of the
        // block; the block is written in order.
        // A cache-sized run of records at a time, so that the frames fill
        // their slots while the records are still in the cache.
        for (std::int64_t part = 0; part < count; part += kCacheRecords) {
            const std::int64_t partCount = std::min(kCacheRecords, count - part);
            const std::size_t first = static_cast<std::size_t>(m_nFlushDone + part);
            for (int k = 0; k < m_nPending; ++k) {
                const PendingFrame& pending = m_pendingFrames[static_cast<std::size_t>(k)];
                unsigned char* record = m_block.data() + static_cast<std::size_t>(part * recordBytes) +
                                        static_cast<std::size_t>(m_nPendingFirst + k) * 4;
                const unsigned char* from = m_pending.Data() + pending.offset;
                if (pending.kind == PendingKind::Short) {
                    const unsigned char* raw = from + first * 2;
                    for (std::int64_t i = 0; i < partCount; ++i, record += recordBytes, raw += 2) {
                        std::int16_t value;
                        std::memcpy(&value, raw, 2);
                        platform::WriteLE<float>(record, ScaledValue(pending.zero, pending.scale, value));
                    }
                } else if (pending.kind == PendingKind::UShort) {
                    const unsigned char* raw = from + first * 2;
                    for (std::int64_t i = 0; i < partCount; ++i, record += recordBytes, raw += 2) {
                        std::uint16_t value;
                        std::memcpy(&value, raw, 2);
                        platform::WriteLE<float>(record, static_cast<float>(static_cast<double>(value)));
                    }
                } else {
                    const unsigned char* values = from + first * 4;
                    for (std::int64_t i = 0; i < partCount; ++i, record += recordBytes, values += 4) {
                        float value;
                        std::memcpy(&value, values, 4);
                        platform::WriteLE<float>(record, value);
                    }
                }
            }
        }
        m_tempFile.Seek(offset);
        m_tempFile.Write(m_block.data(), bytes);
        m_nFlushDone += count;
    }
    if (m_nFlushDone >= pixels) {
        m_copyStage = CopyStage::Place;
        m_nPendingFirst += m_nPending;
        m_nPending = 0;
        m_pendingFrames.clear();
        m_nPendingUsed = 0;
    }
}

void FlatFromGroupRun::FlushAll()
{
    if (m_nPending == 0 || !m_tempFile.IsOpen())
        return;
    m_nFlushDone = 0;
    FlushStep(static_cast<std::int64_t>(m_nRows) * m_nCols);
}

GroupRunOutcome FlatFromGroupRun::PrepareResult()
{
    m_pending.Release();
    m_nTotal = static_cast<std::int64_t>(m_nRows) * m_nCols;
    m_nDone = 0;
    m_nRow = 0;
    m_nCol = 0;
    m_tempFile.Close();
    // The frame holds the file opened last, which may be one that was
    // skipped for its size: the result belongs in the last accepted one.
    if (m_pFrame->m_strPath != m_strLastAccepted || m_pFrame->m_nRows != m_nRows ||
        m_pFrame->m_nCols != m_nCols) {
        // A file that cannot be opened now is told like the scratch file's
        // errors (Tick): the run's work would otherwise end without a word.
        const int result = m_pFrame->Open(m_strLastAccepted, m_pSettings);
        if (result != 0 || m_pFrame->m_nRows != m_nRows || m_pFrame->m_nCols != m_nCols)
            return End(GroupRunOutcome::Cancelled);
    }
    if (!m_draft.Begin(*m_pFrame)) {
        platform::ShowMessage("Not enough memory for the result image.", platform::MessageButtons::Ok,
                              platform::MessageIcon::Stop);
        return End(GroupRunOutcome::Cancelled);
    }
    m_tempFile.Open(m_strTempPath, platform::File::Mode::Read);
    m_nState = 8;
    return GroupRunOutcome::Running;
}

GroupRunOutcome FlatFromGroupRun::Result()
{
    m_strStatus = "Создание результирующего изображения - " + Percent(m_nDone * 100.0 / m_nTotal);
    if (m_nDone >= m_nTotal) {
        m_draft.Commit(*m_pFrame);
        return End(GroupRunOutcome::Finished);
    }
    const std::int64_t pixels = std::min(kGroupResultPixelsPerTick, m_nTotal - m_nDone);
    const std::size_t count = static_cast<std::size_t>(pixels) * static_cast<std::size_t>(m_nSlots);
    m_block.resize(count * 4);
    if (m_tempFile.ReadAt(GroupScratchOffset(m_nDone, m_nSlots, 0), m_block.data(), count * 4) != count * 4)
        throw platform::FileError(m_strTempPath, "the scratch file is shorter than its records");
    m_pValues.resize(static_cast<std::size_t>(m_nFramesUsed));
    const unsigned char* record = m_block.data();
    for (std::int64_t i = 0; i < pixels; ++i, record += static_cast<std::size_t>(m_nSlots) * 4) {
        for (int k = 0; k < m_nFramesUsed; ++k)
            m_pValues[static_cast<std::size_t>(k)] = platform::ReadLE<float>(record + static_cast<std::size_t>(k) * 4);
        const double value = GroupFlatValue(m_pValues.data(), m_nFramesUsed, m_dFraction);
        if (!std::isnan(value))
            m_draft.SetPixel(m_nRow, m_nCol, value);
        if (++m_nCol == m_nCols) {
            m_nCol = 0;
            ++m_nRow;
        }
    }
    m_nDone += pixels;
    return GroupRunOutcome::Running;
}

} // namespace ops
