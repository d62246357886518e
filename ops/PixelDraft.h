#pragma once
// A copy of a frame's pixels that a long operation writes its results into
// and that replaces the frame's pixels only when the operation is complete:
// an operation the user stops, or one that fails half-way, leaves the frame
// whole.
#include "frame/ImageFrame.h"

namespace ops {

class PixelDraft {
public:
    // Copies the pixels of frame (its type, BZERO, BSCALE and value range,
    // so that SetPixel converts and clamps as the frame's own would). False,
    // with nothing copied, when the frame holds no pixels or memory is short.
    bool Begin(const CImageFrame& frame);
    // CImageFrame::SetPixel on the copy.
    void SetPixel(int row, int col, double value) { m_draft.SetPixel(row, col, value); }
    double GetPixel(int row, int col) const { return m_draft.GetPixel(row, col); }
    // Swaps the copy in as the frame's pixels (the frame's type, BZERO,
    // BSCALE and value range stay). The frame must be the size Begin saw.
    void Commit(CImageFrame& frame);

private:
    CImageFrame m_draft;
};

} // namespace ops
