/*
 * Carries star positions from a list measured elsewhere over to a plate scan and marks them there.
 * ReadStarList parses the text; MarkStarList does the rest: FitListMap ties the list's first three
 * stars to the frame's first three measured objects, ListMapBytes encodes the map for its file,
 * and CentroidAboveThreshold pulls predicted places onto the light. The frame's own lists supply
 * the reference positions and also receive the marks, so the positions are copied out before the
 * lists are emptied.
 */
#include "ops/PlateStarList.h"

#include "astro/LeastSquares.h"
#include "astro/TextNumbers.h"
#include "frame/ImageFrame.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"

#include <algorithm>
#include <cmath>

namespace ops {

std::vector<ListStar> ReadStarList(const std::string& path)
{
    platform::File file(path, platform::File::Mode::Read);
    // Where the last digit stands: past it no line holds a number any more.
    std::int64_t lastDigit = -1;
    {
        unsigned char byte = 0;
        // This pass reads the file once to its end, so that blank lines after the last digit give
        // no extra stars. A file without digits leaves lastDigit at -1 and the list comes back
        // empty.
        for (std::int64_t at = 0; file.ReadByte(byte); ++at)
            if (byte >= '0' && byte <= '9')
                lastDigit = at;
        file.Seek(0);
    }
    std::vector<ListStar> stars;
    while (static_cast<int>(stars.size()) < kStarListMaxLines && file.Position() <= lastDigit) {
        double skip1 = 0, skip2 = 0;
        ListStar star;
        astro::ReadRealsLine4(file, skip1, skip2, star.u, star.v);
        stars.push_back(star);
    }
    return stars;
}

bool FitListMap(const ListStar (&stars)[3], const double (&x)[3], const double (&y)[3], ListMap& map)
{
    // det is twice the signed area of the triangle of list stars. It is held against the size of
    // its own terms, so the test does not depend on the list's unit: (0, 0), (1, 1), (2, 2) gives
    // 1·2 - 2·1 = 0 and is refused.
    const double du1 = stars[1].u - stars[0].u, dv1 = stars[1].v - stars[0].v;
    const double du2 = stars[2].u - stars[0].u, dv2 = stars[2].v - stars[0].v;
    const double det = du1 * dv2 - du2 * dv1;
    const double scale = (std::fabs(du1) + std::fabs(du2)) * (std::fabs(dv1) + std::fabs(dv2));
    if (!std::isfinite(det) || std::fabs(det) <= 1e-12 * scale || det == 0)
        return false;
    auto fit = [&stars](const double (&target)[3], std::array<double, 3>& out) {
        astro::CLeastSquares lsq;
        lsq.Allocate(4, 3);
        for (int row = 0; row < 4; ++row) {
            // Row 3 takes star 2 again. With a target of 200 the two rows ask for 200 and 200.1,
            // and the fit settles on 200.05.
            const ListStar& s = stars[std::min(row, 2)];
            lsq.SetCoefficient(row, 0, 1.0);
            lsq.SetCoefficient(row, 1, s.u);
            lsq.SetCoefficient(row, 2, s.v);
            lsq.SetCoefficient(row, 3, row < 3 ? target[row] : target[2] + 0.1);
        }
        const double* solution = lsq.Solve(4, 3);
        std::copy_n(solution, 3, out.begin());
    };
    ListMap fitted;
    fit(x, fitted.a);
    fit(y, fitted.b);
    map = fitted;
    return true;
}

std::string ListMapBytes(const ListMap& map)
{
    std::string bytes;
    for (int i = 0; i < 3; ++i) {
        for (const double value : {map.a[static_cast<std::size_t>(i)], map.b[static_cast<std::size_t>(i)]}) {
            platform::AppendLE<double>(bytes, value);
            bytes.append(2, '\0');
        }
    }
    return bytes;
}

bool CentroidAboveThreshold(CImageFrame& frame, double x, double y, double r, double& cx, double& cy, double& sum)
{
    frame.EstimateBackgroundAndNoise(1, 1);
    const double background = frame.m_dBackground;
    using platform::TruncToInt;
    // With r = 20 on 1024 columns, x = 20.9 truncates to 0 and is refused, x = 21 passes, and x
    // must stay below 1003. The loops below rely on this to keep GetPixel on the frame.
    if (!(TruncToInt(x - r) > 0 && TruncToInt(y - r) > 0 && TruncToInt(x + r) < frame.m_nCols - 1 &&
          TruncToInt(y + r) < frame.m_nRows - 1))
        return false;
    double sx = 0, sy = 0, s = 0;
    for (int i = TruncToInt(-r); i < TruncToInt(r + 1); ++i) {
        const double h = std::sqrt(std::max(0.0, r * r - static_cast<double>(i) * i));
        for (int j = TruncToInt(-h); j < TruncToInt(h); ++j) {
            double v = frame.GetPixel(TruncToInt(y + i), TruncToInt(x + j));
            // A background above the threshold must not give light a
            // negative weight.
            v = v < kCentroidThreshold ? 0.0 : std::max(0.0, v - background);
            sx += (x + j) * v;
            sy += (y + i) * v;
            s += v;
        }
    }
    if (s == 0)
        return false;
    cx = sx / s;
    cy = sy / s;
    sum = s;
    return true;
}

StarListResult MarkStarList(CImageFrame& frame, const std::vector<ListStar>& stars, int aperture,
                            const std::string& mapPath)
{
    StarListResult result;
    const int measured = frame.m_nMeasuredObjects;
    if (measured < 3 || stars.size() < 3) {
        result.error = "Three measured reference stars and three list stars are needed.";
        return result;
    }
    const MeasuredObjectColumns& objects = frame.m_MeasuredObjects;
    const ListStar reference[3] = {stars[0], stars[1], stars[2]};
    const double x[3] = {objects.x[0], objects.x[1], objects.x[2]};
    const double y[3] = {objects.y[0], objects.y[1], objects.y[2]};
    if (!FitListMap(reference, x, y, result.map)) {
        result.error = "The three reference stars of the list lie on one line.";
        return result;
    }
    platform::AtomicFileWriter writer(mapPath);
    writer.Write(ListMapBytes(result.map));
    writer.Commit();

    // ClearLists empties the columns that objects refers to, and the pattern offsets are still
    // needed after it.
    std::vector<double> px(objects.x.begin(), objects.x.begin() + measured);
    std::vector<double> py(objects.y.begin(), objects.y.begin() + measured);
    frame.ClearLists();
    const ListMap& map = result.map;
    for (std::size_t g = 3; g < stars.size(); ++g) {
        const double x0 = map.X(stars[g].u, stars[g].v), y0 = map.Y(stars[g].u, stars[g].v);
        double mx = x0, my = y0, s = 0;
        // List stars 3 and 4 are marked exactly where the map puts them; from star 5 on the
        // centroid corrects the place. When it fails, mx and my keep the mapped position.
        if (g > 4)
            CentroidAboveThreshold(frame, x0, y0, kListStarCentroidRadius, mx, my, s);
        frame.AddMarkedObject(mx, my, aperture);
        ++result.marks;
        for (int k = 1; k <= measured - 3; ++k) {
            // The pattern is laid out from the mapped place, not from the centroid. With 5
            // measured objects and 10 list stars, each of 7 stars gets its own mark and 2 pattern
            // marks, 21 in all.
            double qx = x0 + (px[static_cast<std::size_t>(2 + k)] - px[2]);
            double qy = y0 + (py[static_cast<std::size_t>(2 + k)] - py[2]);
            CentroidAboveThreshold(frame, qx, qy, kPatternCentroidRadius, qx, qy, s);
            frame.AddMarkedObject(qx, qy, aperture);
            ++result.marks;
        }
    }
    return result;
}

} // namespace ops
