#pragma once
// The view's steps for the walks of ops/FrameWalks.h.
#include "ops/FrameWalks.h"

class CorvelaDoc;
class CorvelaView;

// Opens into the current frame (CorvelaView::OpenImageFile), closes it after
// a failed open, gives the current frame and steps to the next one
// (CorvelaView::OnNextImage). bySlot: the walk over the open images ends at
// the slot it began with, as the passes that identify and measure every
// loaded frame need.
ops::FrameWalker ViewFrameWalker(CorvelaView& view, CorvelaDoc& doc, bool bySlot);
