#pragma once
// The view's steps for the walks of ops/FrameWalks.h.
#include "ops/FrameWalks.h"

class CorvelaDoc;
class CorvelaView;

// Opens into the current frame (CorvelaView::OpenImageFile), closes it after
// a failed open, gives the current frame and steps to the next one
// (CorvelaView::OnNextImage); the walk over the open images goes by the
// document's slots.
ops::FrameWalker ViewFrameWalker(CorvelaView& view, CorvelaDoc& doc);
