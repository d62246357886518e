/*
 * Works out where the overlay's figures, names, boundaries, stars, deep-sky objects and planets
 * fall on the image. PlaceOverlay projects each sky position onto the tangent plane at the chart
 * centre and passes the result through the fitted polynomials to get pixels. It therefore needs a
 * fitted model and the star on-image flags beforehand, and it leaves its results in the chart's
 * arrays. ShortenSegment trims figure lines clear of their stars, and PlaceName shifts a label
 * that would cover a line end.
 */
#include "astro/AstroConstants.h"
#include "astro/Transforms.h"
#include "platform/CRuntime.h"
#include "skychart/ConstellationChart.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSegmentGap = 7.0;
constexpr double kLargestPosition = 65000.0;
// Points this close to 90 degrees from the tangent point (or beyond) have no
// image: the projection would put them on the frame, mirrored.
constexpr double kBehindPlane = 1e-6;

// Standard coordinates [arcsec] of (a, d) [rad] about (a0, d0); false for a
// point behind the tangent plane.
bool Project(double a0, double d0, double a, double d, double& xi, double& eta)
{
    // The cosine of the angle from the tangent point, by the spherical law of cosines. The negated
    // test below also refuses NaN.
    const double cosz = std::sin(d) * std::sin(d0) + std::cos(d) * std::cos(d0) * std::cos(a - a0);
    if (!(cosz > kBehindPlane))
        return false;
    double x = 0, y = 0;
    astro::EquatorialToTangentPlane(a0, d0, a, d, x, y);
    // The sign must match the projection in SkyPixelModel.cpp, because the polynomials were fitted
    // to coordinates with xi growing with RA.
    xi = -x * astro::Arcs206265;
    eta = y * astro::Arcs206265;
    return true;
}

// Integer pixel of a coordinate: clamped to the int range before truncation.
int Truncate(double v)
{
    // clamp lets NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::clamp(v, -2.0e9, 2.0e9));
}

// Negative coordinates become 0 and large ones 65000, so the result fits 16 bits instead of
// wrapping.
std::uint16_t Clamp16(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, kLargestPosition));
}

// For unit vectors the squared chord is 2 - 2 cos(angle), so a radius of 60 degrees corresponds to
// chord2 = 1. Points on the rim count as inside.
bool InCircle(const double c[3], double chord2, double x, double y, double z)
{
    const double dx = x - c[0], dy = y - c[1], dz = z - c[2];
    return dx * dx + dy * dy + dz * dz <= chord2;
}

} // namespace

// Trims both ends about the midpoint, in place. The points may come back exchanged: with gap 7,
// (0, 0)-(0, 100) becomes (0, 90)-(0, 10).
void ShortenSegment(double* x1, double* y1, double* x2, double* y2, double gap)
{
    const double dx = *x2 - *x1, dy = *y2 - *y1;
    const double len = std::sqrt(dx * dx + dy * dy);
    // The angle is measured from the y axis, so sin goes with x and cos with y below. A horizontal
    // line is set apart to avoid dividing by zero.
    double a = std::fabs(dy) > 1e-12 ? std::atan(dx / dy) : astro::pi / 2;
    if (dy < 0)
        a += astro::pi;
    if (a < 0)
        a += 2 * astro::pi;
    // Each end loses 2 * gap, but at least 80% of the length stays. With gap 7, a length of 200
    // keeps a half of 86, while a length of 100 keeps 40 rather than 36.
    const double h = std::max(len / 2 - 2 * gap, 0.8 * len / 2);
    const double mx = (*x1 + *x2) / 2, my = (*y1 + *y2) / 2;
    *x1 = mx + h * std::sin(a);
    *y1 = my + h * std::cos(a);
    *x2 = mx - h * std::sin(a);
    *y2 = my - h * std::cos(a);
}

// The inField flags from the first loop decide which figures and boundaries are placed, so that
// loop must come first. The name labels need the boxes collected by the segment loop.
void CConstellationChart::PlaceOverlay(int cols, int rows, const double centre[3], double circleChord2, double mjd)
{
    const int lastConstellation = std::max(m_nConstellations - 1, 0);
    // A constellation number beyond the last is taken as the last, which keeps it from indexing
    // past the per-constellation arrays.
    auto constellationOf = [&](std::uint8_t c) { return std::min<int>(c, lastConstellation); };
    const double* ax = m_pSkyToX.data();
    const double* ay = m_pSkyToY.data();
    const int n = m_nPolyOrder;
    double l[3], m[3];
    CornerModel(cols, rows, l, m);

    std::vector<std::uint8_t> inField(static_cast<std::size_t>(m_nConstellations), 0);
    for (int s = 0; s < m_nFigureSegments; ++s) {
        // Star numbers in the figure table count from 1. One end on the image is enough to bring
        // in the whole constellation.
        if (m_pStarOnImage[m_pFigureStarA[s] - 1] || m_pStarOnImage[m_pFigureStarB[s] - 1])
            inField[constellationOf(m_pFigureConstellation[s])] = 1;
    }

    // Figure segments and the boxes of their on-image ends.
    std::vector<int> boxMaxX(inField.size(), -1), boxMaxY(inField.size(), -1);
    // Maxima of -1 and huge minima mark an empty box, which the first end placed replaces.
    std::vector<int> boxMinX(inField.size(), 1000000), boxMinY(inField.size(), 1000000);
    int placed = 0;
    for (int s = 0; s < m_nFigureSegments; ++s) {
        const int c = constellationOf(m_pFigureConstellation[s]);
        if (!inField[c])
            continue;
        const int stars[2] = {m_pFigureStarA[s] - 1, m_pFigureStarB[s] - 1};
        double px[2], py[2], xi, eta;
        bool ok = true;
        for (int e = 0; e < 2 && ok; ++e) {
            const int k = stars[e];
            // Catalogue angles are in units of 1e-4 degree: 1234567 is 123.4567 degrees.
            ok = Project(m_dCentreRa, m_dCentreDec, m_pStarRa[k] * 1e-4 * astro::Rad,
                         m_pStarDec[k] * 1e-4 * astro::Rad, xi, eta);
            if (ok)
                EvaluatePolynomial2DGuarded(xi, eta, ax, ay, n, &px[e], &py[e], cols, rows, l, m);
        }
        if (!ok)
            continue; // an end behind the tangent plane has no place on the image
        m_pSegmentX1[placed] = Truncate(px[0]);
        m_pSegmentY1[placed] = Truncate(py[0]);
        m_pSegmentX2[placed] = Truncate(px[1]);
        m_pSegmentY2[placed] = Truncate(py[1]);
        for (int e = 0; e < 2; ++e) {
            if (!m_pStarOnImage[stars[e]])
                continue;
            // The boxes take the star positions themselves, so this must run before ShortenSegment
            // overwrites px and py.
            boxMaxX[c] = std::max(boxMaxX[c], Truncate(px[e]));
            boxMinX[c] = std::min(boxMinX[c], Truncate(px[e]));
            boxMaxY[c] = std::max(boxMaxY[c], Truncate(py[e]));
            boxMinY[c] = std::min(boxMinY[c], Truncate(py[e]));
        }
        ShortenSegment(&px[0], &py[0], &px[1], &py[1], kSegmentGap);
        m_pShortSegmentX1[placed] = Truncate(px[0]);
        m_pShortSegmentY1[placed] = Truncate(py[0]);
        m_pShortSegmentX2[placed] = Truncate(px[1]);
        m_pShortSegmentY2[placed] = Truncate(py[1]);
        // Advances only for a segment with both ends placed, so the output has no gaps and its
        // index can differ from s.
        ++placed;
    }
    m_nSegments = placed;

    // Name labels at the centres of the boxes.
    m_nNameLabels = 0;
    for (int c = 0; c < m_nConstellations; ++c) {
        // The maximum is still -1 when no end of the figure was on the image.
        if (boxMaxX[c] <= 0)
            continue;
        const int k = m_nNameLabels++;
        m_pNameX[k] = Truncate((boxMaxX[c] + boxMinX[c]) / 2.0);
        m_pNameY[k] = Truncate((boxMaxY[c] + boxMinY[c]) / 2.0);
        // A box with a single star has no width, so 40 pixels stand in for it; the height is
        // treated likewise.
        m_pNameWidth[k] = boxMaxX[c] - boxMinX[c] == 0 ? 40 : boxMaxX[c] - boxMinX[c];
        m_pNameHeight[k] = boxMaxY[c] - boxMinY[c] == 0 ? 40 : boxMaxY[c] - boxMinY[c];
        m_pNameConstellation[k] = c;
    }

    // Boundary polygons, closed at each change of constellation and at the end.
    int count = 0, last = -1, first = -1;
    // Closes a polygon by repeating an earlier point of the output. This adds one point per
    // polygon, which the output arrays must have room for.
    auto append = [&](int from, std::uint8_t draw) {
        m_pBoundaryX[count] = m_pBoundaryX[from];
        m_pBoundaryY[count] = m_pBoundaryY[from];
        m_pBoundaryDraw[count] = draw;
        ++count;
    };
    for (int i = 0; i < m_nBoundaryTable; ++i) {
        const int c = constellationOf(m_pBoundaryConstellation[i]);
        if (!inField[c])
            continue; // skipped without ending the polygon
        double xi, eta, x, y;
        if (!Project(m_dCentreRa, m_dCentreDec, m_pBoundaryRa[i] * 1e-4 * astro::Rad,
                     m_pBoundaryDec[i] * 1e-4 * astro::Rad, xi, eta))
            continue;
        EvaluatePolynomial2D(xi, eta, ax, ay, n, &x, &y);
        // A polygon starts with flag 0 and its other points carry 1. Three points of one
        // constellation followed by three of another give eight points flagged 0, 1, 1, 1, 0, 1,
        // 1, 1.
        if (c != last || count == 0) {
            if (count > 0)
                append(first, 1);
            first = count;
            m_pBoundaryX[count] = Truncate(x);
            m_pBoundaryY[count] = Truncate(y);
            m_pBoundaryDraw[count] = 0;
            ++count;
        } else {
            m_pBoundaryX[count] = Truncate(x);
            m_pBoundaryY[count] = Truncate(y);
            m_pBoundaryDraw[count] = 1;
            ++count;
        }
        last = c;
    }
    // The loop closes a polygon only when the next one starts, so the last is closed here.
    if (count > 0)
        append(first, 1);
    m_nBoundaryPoints = count;

    // Stars on the image.
    for (int s = 0; s < m_nStars; ++s) {
        m_pStarX[s] = m_pStarY[s] = 0;
        double xi, eta, x, y;
        if (!m_pStarOnImage[s] ||
            !Project(m_dCentreRa, m_dCentreDec, m_pStarRa[s] * 1e-4 * astro::Rad, m_pStarDec[s] * 1e-4 * astro::Rad,
                     xi, eta))
            continue;
        EvaluatePolynomial2D(xi, eta, ax, ay, n, &x, &y);
        m_pStarX[s] = Clamp16(x);
        m_pStarY[s] = Clamp16(y);
    }

    // Deep-sky objects within the field circle.
    for (int k = 0; k < m_nDeepSky; ++k) {
        // (0, 0) is the mark DescribeObjectAt reads as not placed, so it must be set before any
        // continue.
        m_pDeepSkyX[k] = m_pDeepSkyY[k] = 0;
        // Deep-sky positions are in whole degrees, unlike the 1e-4 degree units of the stars and
        // boundaries.
        const double a = m_pDeepSkyRa[k] * astro::Rad, d = m_pDeepSkyDec[k] * astro::Rad;
        double xi, eta, x, y;
        if (!InCircle(centre, circleChord2, std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)) ||
            !Project(m_dCentreRa, m_dCentreDec, a, d, xi, eta))
            continue;
        EvaluatePolynomial2D(xi, eta, ax, ay, n, &x, &y);
        m_pDeepSkyX[k] = Clamp16(x);
        m_pDeepSkyY[k] = Clamp16(y);
    }

    // Bodies 1, 2 and 4..9; the Earth stays at (0, 0).
    for (int body = 1; body <= 9; ++body) {
        m_pPlanetX[body] = m_pPlanetY[body] = 0;
        if (body == 3)
            continue;
        double a = 0, d = 0, xi, eta, x, y;
        // The angles are used as radians, with no conversion.
        GetPlanetRaDec(mjd, body, a, d);
        if (!InCircle(centre, circleChord2, std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)) ||
            !Project(m_dCentreRa, m_dCentreDec, a, d, xi, eta))
            continue;
        EvaluatePolynomial2D(xi, eta, ax, ay, n, &x, &y);
        m_pPlanetX[body] = Clamp16(x);
        m_pPlanetY[body] = Clamp16(y);
    }
}

namespace skychart {

// Returns the top left corner of a label centred on the given point, or raised when a line end
// falls within its box and margin. With several such ends the last in the list decides, and the
// new place is not tested again.
ScreenPoint PlaceName(ScreenPoint at, int width, int height, double margin, const std::vector<ScreenPoint>& ends)
{
    ScreenPoint corner{at.x - width / 2, at.y - height / 2};
    const double left = corner.x - margin, right = corner.x + width + margin;
    const double top = corner.y - margin, bottom = corner.y + height + margin;
    const ScreenPoint* covered = nullptr;
    for (const ScreenPoint& p : ends)
        if (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom)
            covered = &p;
    // At (100, 100) with size 40 by 20 and margin 5, an end at (100, 95) moves the top from 90 to
    // 70, so the label's bottom at 90 clears the end by the margin.
    if (covered)
        corner.y = platform::TruncToInt(covered->y - margin - height);
    return corner;
}

} // namespace skychart
