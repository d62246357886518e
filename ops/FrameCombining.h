#pragma once
// Median and mean of the loaded frames, pixel by pixel at equal coordinates,
// into the current frame.
#include <vector>

class CImageFrame;

namespace ops {

enum class CombineKind {
    Median, // element n / 2 of the values in descending order (the lower middle for an even n)
    Mean,   // sum / n
};

enum class CombineResult {
    Done,
    Stopped,     // Abort in the progress window: the current frame is unchanged
    Refused,     // a loaded frame smaller than the current one (told to the user): nothing changed
    NothingToDo, // the current frame holds no image
};

// Replaces every pixel (r, c) of current (R rows, C columns) by the median or
// mean of the physical values (r, c) of frames, in their order; current is
// expected among them and takes part with its value from before the
// command. Frames that are null or hold no image are skipped; a loaded frame
// with fewer than R rows or C columns is refused with a message; larger ones
// give their top-left R × C. NaN values take no part; a pixel without any
// value keeps its own. Results go through CImageFrame::SetPixel (the
// current frame's type, BZERO and BSCALE, clamped to its value range) into a
// copy that replaces the pixels only at the end. Progress per row; Abort
// stops with the frame unchanged.
CombineResult CombineFrames(const std::vector<CImageFrame*>& frames, CImageFrame& current, CombineKind kind);

} // namespace ops
