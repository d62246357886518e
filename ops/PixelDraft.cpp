/*
 * Keeps a separate copy of a frame's pixels that can be changed without touching the frame, until
 * Commit hands the buffer over.
 */
#include "ops/PixelDraft.h"

#include <cstring>

namespace ops {

bool PixelDraft::Begin(const CImageFrame& frame)
{
    // The draft is allocated with the frame's own type and size, so the row copies below fit
    // exactly.
    if (!frame::HasPixels(frame) || !m_draft.AllocatePixels(frame.m_nBitpix, frame.m_nRows, frame.m_nCols))
        return false;
    m_draft.m_dBZero = frame.m_dBZero;
    m_draft.m_dBScale = frame.m_dBScale;
    m_draft.m_dMinValue = frame.m_dMinValue;
    m_draft.m_dMaxValue = frame.m_dMaxValue;
    const std::size_t rowBytes = frame::PixelElementSize(frame.m_nBitpix) * static_cast<std::size_t>(frame.m_nCols);
    // Row by row through the row pointers: a frame's rows need not lie in
    // one block.
    auto copyRows = [&](auto** from, auto** to) {
        for (int r = 0; r < frame.m_nRows; ++r)
            std::memcpy(to[r], from[r], rowBytes);
    };
    switch (frame.m_nBitpix) {
    case 8:
    // BITPIX 8 shares the 16-bit rows, so both cases copy the same array.
    case 16: copyRows(frame.m_ppShortRows, m_draft.m_ppShortRows); break;
    case 17: copyRows(frame.m_ppUShortRows, m_draft.m_ppUShortRows); break;
    case 32: copyRows(frame.m_ppIntRows, m_draft.m_ppIntRows); break;
    case 64: copyRows(frame.m_ppInt64Rows, m_draft.m_ppInt64Rows); break;
    case -32: copyRows(frame.m_ppFloatRows, m_draft.m_ppFloatRows); break;
    case -64: copyRows(frame.m_ppDoubleRows, m_draft.m_ppDoubleRows); break;
    default: return false;
    }
    return true;
}

void PixelDraft::Commit(CImageFrame& frame)
{
    // The buffer is moved, not copied, so the draft has given up its pixels and needs a new Begin
    // before further use.
    frame.AdoptPixels(m_draft.m_nBitpix, std::move(m_draft.m_pixels));
    m_draft.FreePixels();
}

} // namespace ops
