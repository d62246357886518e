#pragma once
// Internals of the star search shared with its tests and benchmark: the box
// level it computes per candidate and the number of threads it uses.
#include "frame/ImageFrame.h"

namespace frame {

// The same value as CImageFrame::LocalBackground(x, y, w, h), bit for bit,
// computed from vectors of the box's values when it holds at most 128
// 16-bit ones (as bytes when they span fewer than 256 values), from a
// cumulative histogram when it holds integral values of a narrow range
// (each bisection pass is then a lookup instead of a pass over the box);
// other boxes are handed to LocalBackground. Stored values; 1e39 when the
// box leaves the frame. Safe to call from several threads.
double StarSearchBoxLevel(const CImageFrame& f, int x, int y, int w, int h);
// StarSearchBoxLevel(f, xs[i], y, w, h) into out[i] for i < count: the
// boxes of one row, several computed side by side.
void StarSearchBoxLevels(const CImageFrame& f, const int* xs, int count, int y, int w, int h, double* out);

// Whether the box levels may count on the processor's 256-bit vectors (the
// default, where it has them); false keeps them on 128-bit ones. The levels
// are the same either way.
void SetStarSearchWideVectors(bool allowed);

// Threads that FindStars spreads its per-candidate levels over: 0 (the
// default) means the shared worker pool's count (the processors the process
// may run on, at most 8), 1 computes on the calling thread.
// The rows found are the same for every count.
void SetStarSearchThreads(int threads);
int StarSearchThreads();

} // namespace frame
