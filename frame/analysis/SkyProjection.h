#pragma once
// The tangent projection and its inverse with a frame's own plate
// constants, for callers that must not fall back to the sky chart.
#include "frame/ImageFrame.h"

namespace frame {

// Pixel position of RA [h], Dec [deg] through the tangent projection about
// (`m_dCentreRa`, `m_dCentreDec`) and the inverse plate `m_inversePlate`,
// whatever `m_bPlateSolved` says. False, with x and y -1, for a point 90
// degrees or more from the tangent point.
bool PlateSkyToPixel(const CImageFrame& frame, double ra, double dec, double& x, double& y);

// RA [h] and Dec [deg] of the pixel position (x column, y row) through the
// forward plate `m_plate` and the inverse tangent projection about
// (`m_dCentreRa`, `m_dCentreDec`), whatever `m_bPlateSolved` says. RA is not
// reduced to 0 .. 24 h.
void PlatePixelToSky(const CImageFrame& frame, double x, double y, double& ra, double& dec);

} // namespace frame
