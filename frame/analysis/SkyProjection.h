#pragma once
// The forward tangent projection with a frame's own plate constants, for
// callers that must not fall back to the sky chart.
#include "frame/ImageFrame.h"

namespace frame {

// Pixel position of RA [h], Dec [deg] through the tangent projection about
// (`m_dCentreRa`, `m_dCentreDec`) and the inverse plate `m_inversePlate`,
// whatever `m_bPlateSolved` says. False, with x and y -1, for a point 90
// degrees or more from the tangent point.
bool PlateSkyToPixel(const CImageFrame& frame, double ra, double dec, double& x, double& y);

} // namespace frame
