// The measuring commands' inputs: the designation label and the start pixel
// of a click measurement.
#include "app/MeasuringInputs.h"

#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"

#include <algorithm>
#include <climits>
#include <cmath>

std::string DesignationLabel(const std::string& number, const std::string& provisional, bool cometIndent)
{
    // An empty field is no designation either.
    if (!number.empty() && number != "00000")
        return "MP -        (" + number + ")";
    // Reached only without a number, so a number wins when both are given.
    if (provisional.empty() || provisional == "0000000")
        return std::string();
    const char c = provisional[0];
    const bool comet = cometIndent && (c == 'P' || c == 'D' || c == 'C');
    // Thirteen blanks match the length of "MP -        (", so a provisional designation starts in
    // the same column as a number; an indented comet starts eight columns earlier.
    return std::string(comet ? 5 : 13, ' ') + provisional;
}

void BrightestPixelNear(const CImageFrame& frame, int aperture, double floor, int& column, int& row)
{
    double best = floor;
    // The centre is copied because column and row change during the search, which must keep its
    // window. The wide type keeps centre plus offset from overflowing near the int limits.
    const long long c0 = column, r0 = row;
    for (int dc = -aperture; dc <= aperture; ++dc) {
        for (int dr = -aperture; dr <= aperture; ++dr) {
            const long long c = c0 + dc, r = r0 + dr;
            if (c < 0 || c >= frame.m_nCols || r < 0 || r >= frame.m_nRows)
                continue;
            const double v = frame.GetPixel(static_cast<int>(r), static_cast<int>(c));
            // Strictly greater, so the first of equally bright pixels stays.
            if (v > best) {
                best = v;
                column = static_cast<int>(c);
                row = static_cast<int>(r);
            }
        }
    }
}

void MeasureStartPixel(const CImageFrame& frame, double x, double y, int aperture, bool centring, int& column,
                       int& row)
{
    // Floor rather than truncation: 12.7 gives 12, but -0.3 gives -1 and not column 0.
    column = SaturatedFloor(x);
    row = SaturatedFloor(y);
    // Only a positive pixel moves the start.
    if (centring)
        BrightestPixelNear(frame, aperture, 0.0, column, row);
}
