// CStarListIdentifier: identification of a frame against a fixed star list
// through three measured stars, the centroid above a fixed level, and the
// reduced detection from the frame centre.
#include "catalog/StarListIdentifier.h"

#include "astro/AstroConstants.h"
#include "astro/DescendingSort.h"
#include "astro/LeastSquares.h"
#include "astro/TextNumbers.h"
#include "catalog/FieldIdentifier.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "settings/Properties.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

namespace catalog {

namespace {

constexpr const char* kNotIdentified = "Звездное поле не отождествлено.";

// Serves both identifications when the list or its basis fails, and also the end of IdentifyByList
// when the residual limit is not above 0.
void ReportNotIdentified()
{
    platform::ShowMessage(kNotIdentified, platform::MessageButtons::Ok, platform::MessageIcon::Information);
}

// Truncation toward zero of a finite value, clamped so that the conversion
// is defined; no frame comes near these sizes.
int Trunc(double v)
{
    // A NaN passes through the clamp unchanged, so a caller must rule it out first, as
    // CentroidAboveLevel does. The limit of 1e9 fits a 32-bit int.
    constexpr double kLimit = 1e9;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

// The far edges are excluded: with 1000 columns, x = 999.9 is on the frame and x = 1000 is not. A
// NaN fails the comparisons and counts as off the frame.
bool OnFrame(const CImageFrame& f, double x, double y)
{
    return x >= 0 && x < f.m_nCols && y >= 0 && y < f.m_nRows;
}

} // namespace

bool ReadStarList(const std::string& path, int lines, std::vector<double>& x, std::vector<double>& y)
{
    // Emptied before the file is tried, so that a failed open cannot leave the caller with an
    // earlier list.
    x.clear();
    y.clear();
    platform::File file;
    if (lines < 0 || !file.TryOpen(path, platform::File::Mode::Read))
        return false;
    // A line holds at least two bytes: the file's length bounds what a
    // lying line count could make us reserve.
    const std::int64_t room = file.Length() / 2 + 1;
    // The reservation saves reallocations and limits nothing: a 100-byte file with 264 lines asked
    // for reserves 51 entries, and push_back would still grow past that.
    x.reserve(static_cast<std::size_t>(std::min<std::int64_t>(lines, room)));
    y.reserve(x.capacity());
    for (int k = 0; k < lines; ++k) {
        // Tested before each line, so a file that ends early drops the stars already read instead
        // of returning a partial list, whose basis lines might not exist.
        if (!astro::HasMoreText(file)) {
            x.clear();
            y.clear();
            return false;
        }
        double vx = 0, vy = 0;
        astro::ReadRealsLine2(file, vx, vy);
        x.push_back(vx);
        y.push_back(vy);
    }
    return true;
}

CStarListIdentifier::CStarListIdentifier(CImageFrame* frame, CProperties* settings)
    : m_pFrame(frame), m_pSettings(settings)
{
    // A negative count cast to size_t would ask for an enormous array below; 0 gives empty ones.
    const int n = std::max(settings->m_nFrameStars, 0);
    m_nImageStars = n;
    m_nCatalogStars = std::max(settings->m_nCatalogStars, 0);
    // The angle constants of CFieldIdentifier, which this class never votes
    // with.
    m_dClassWindow = 5.0;
    m_dAngleOrigin = 0.0;
    m_dAngleSpan = 180.0;
    m_nClasses = 148;
    m_nMirrorOffset = 74;
    m_pImageX.assign(static_cast<std::size_t>(n), 0.0);
    m_pImageY.assign(static_cast<std::size_t>(n), 0.0);
    // Both limits are copied here, so a later change of the settings does not reach this object.
    m_dMaxResidual = settings->m_dIdentMaxResidual;
    m_nMinStars = settings->m_nIdentMinStars;
}

// Every array is a vector the object owns.
CStarListIdentifier::~CStarListIdentifier() = default;

// Has to run before either identification: SolveBasis reads the positions and the count stored
// here, and with the initial count of 0 it refuses the basis.
void CStarListIdentifier::TakeMeasuredStars()
{
    m_pDetCol.assign(kDetectionCapacity, 0);
    m_pDetRow.assign(kDetectionCapacity, 0);
    m_pDetBrightness.assign(kDetectionCapacity, 0.0);
    m_nTakenStars = TakeMeasuredStarPositions(*m_pFrame, m_nImageStars, m_pImageX, m_pImageY);
}

// Solves two 3 x 3 systems with the same rows (X, Y, 1), one for pixel x and one for pixel y.
// Three equations for three unknowns make the map pass through the basis stars themselves. For
// list stars (0,0), (1,0), (0,1) at pixel x 100, 110, 100 the result is a = (10, 0, 100).
bool CStarListIdentifier::SolveBasis(const std::vector<double>& listX, const std::vector<double>& listY,
                                     const int basis[3], double a[3], double b[3]) const
{
    // Fewer than three stars taken would leave the basis on image stars
    // that were never measured.
    if (m_nTakenStars < 3)
        return false;
    astro::CLeastSquares forX, forY;
    forX.Allocate(3, 3);
    forY.Allocate(3, 3);
    for (int k = 0; k < 3; ++k) {
        // Used as an index without a check, so the list must be longer than the largest basis
        // line; the callers read 264 and 805 lines for bases reaching 2 and 563.
        const std::size_t line = static_cast<std::size_t>(basis[k]);
        for (astro::CLeastSquares* lsq : {&forX, &forY}) {
            lsq->m_ppRows[k][0] = listX[line];
            lsq->m_ppRows[k][1] = listY[line];
            lsq->m_ppRows[k][2] = 1.0;
        }
        // Column 3 is the right-hand side of the row. Image star k pairs with basis[k], so the
        // order in which the stars were measured decides which list star each one stands for.
        forX.m_ppRows[k][3] = m_pImageX[static_cast<std::size_t>(k)];
        forY.m_ppRows[k][3] = m_pImageY[static_cast<std::size_t>(k)];
    }
    const double* sa = forX.Solve(3, 3);
    std::copy(sa, sa + 3, a);
    const double* sb = forY.Solve(3, 3);
    std::copy(sb, sb + 3, b);
    // Three list stars on one straight line, or two that coincide, determine no affine map; a
    // solution that comes out infinite or NaN is turned down here before anything is marked.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(a[k]) || !std::isfinite(b[k]))
            return false;
    return true;
}

void CStarListIdentifier::MarkPredictions(const std::vector<double>& listX, const std::vector<double>& listY,
                                          const double a[3], const double b[3], int markRadius,
                                          bool predictionOnFrame)
{
    CImageFrame& f = *m_pFrame;
    // Emptying the measured objects means that a new TakeMeasuredStars on this frame finds none
    // until stars are measured again; the positions already copied into m_pImageX and m_pImageY
    // stay usable.
    f.m_nMeasuredObjects = 0;
    f.m_nMarkedObjects = 0;
    for (std::size_t k = 0; k < listX.size(); ++k) {
        const double x = a[0] * listX[k] + a[1] * listY[k] + a[2];
        const double y = b[0] * listX[k] + b[1] * listY[k] + b[2];
        if (predictionOnFrame && !OnFrame(f, x, y))
            continue;
        double cx = 0, cy = 0, sum = 0;
        // A centroid found with predictionOnFrame set needs no further test, because the whole
        // disc then lies inside the frame. Without the flag the centroid itself is tested.
        if (CentroidAboveLevel(x, y, kCentroidRadius, cx, cy, sum)) {
            if (predictionOnFrame || OnFrame(f, cx, cy))
                f.AddMarkedObject(cx, cy, markRadius);
        } else if (OnFrame(f, x, y)) {
            // No centroid (the disc at the edge, nothing above the level):
            // the star is marked where the list puts it.
            f.AddMarkedObject(x, y, markRadius);
        }
    }
}

void CStarListIdentifier::IdentifyByList(double scaleX, double scaleY, int markRadius, std::uint8_t quiet)
{
    (void)scaleX, (void)scaleY;
    std::vector<double> listX, listY;
    double a[3], b[3];
    // The order matters: SolveBasis indexes the list and may run only after the full number of
    // lines was read. Up to here only locals are filled, so a failure leaves frame and members as
    // they were.
    if (!ReadStarList(platform::DataFolder() + kListFile, kListLines, listX, listY) ||
        !SolveBasis(listX, listY, kListBasis, a, b)) {
        ReportNotIdentified();
        return;
    }
    const std::size_t N = listX.size();
    m_catalog.Ra = listX;
    m_catalog.Dec = listY;
    m_catalog.PmRa.assign(N, 0.0);
    m_catalog.PmDec.assign(N, 0.0);
    m_catalog.Mag1.assign(N, 0.0);
    m_catalog.Mag2.assign(N, 0.0);
    for (auto* errors : {&m_catalog.ErrRa, &m_catalog.ErrDec, &m_catalog.ErrPmRa, &m_catalog.ErrPmDec})
        errors->assign(N, 1.0);
    // Unlike the catalogue columns, which are cleared further down, these two keep the list
    // coordinates after the call returns.
    m_pXi = listX;
    m_pEta = listY;

    MarkPredictions(listX, listY, a, b, markRadius, true);

    constexpr double kDeg = astro::pi / 180.0;
    // The numerator holds the dot product of the images of the two list axes, the denominator
    // their cross product, so the arctangent is the departure of the axes from a right angle. Axis
    // images (1,0) and (1,1) give -1/1, hence -45 degrees; a pure rotation with equal scales gives
    // 0.
    const double gamma = std::atan(-(a[0] * a[1] + b[0] * b[1]) / (a[0] * b[1] - b[0] * a[1])) / kDeg;
    // Angle between the image of the list's Y axis and the frame's y axis: a[1] = b[1] gives 45
    // degrees. An arctangent of a ratio cannot tell a direction from its opposite, so a half turn
    // reads the same.
    const double theta = std::atan(a[1] / b[1]) / kDeg;

    // Freed before the file is written, so that a failing write leaves no
    // list behind either.
    m_catalog.Clear();
    m_pFrame->SavePartialFrame();

    // By now the marks are made and the partial frame is written; the limit only selects which
    // message follows.
    if (m_dMaxResidual > 0) {
        if (!quiet) {
            // The list is in its own plane units: no scale is computed.
            const double mx = 0, my = 0;
            platform::ShowMessage(platform::Format("%d звезд отождествлено.\r\nMx=%10.5f My=%10.5f\r\n"
                                                   "Gamma=%6.3f deg.\r\nTheta=%6.3f deg.\r\n",
                                                   3, mx, my, gamma, theta),
                                  platform::MessageButtons::Ok, platform::MessageIcon::Information);
        }
    } else {
        ReportNotIdentified();
    }
}

void CStarListIdentifier::IdentifyByThreeStars(double scaleX, double scaleY, int markRadius, std::uint8_t quiet)
{
    (void)scaleX, (void)scaleY, (void)quiet;
    std::vector<double> listX, listY;
    double a[3], b[3];
    if (!ReadStarList(platform::DataFolder() + kThreeStarFile, kThreeStarLines, listX, listY) ||
        !SolveBasis(listX, listY, kThreeStarBasis, a, b)) {
        ReportNotIdentified();
        return;
    }
    // With false, a prediction off the frame is still tried, and its star is dropped only when
    // neither centroid nor prediction lies on the frame.
    MarkPredictions(listX, listY, a, b, markRadius, false);
}

int CStarListIdentifier::CentroidAboveLevel(double x, double y, double r, double& cx, double& cy,
                                            double& sum) const
{
    const CImageFrame& f = *m_pFrame;
    if (!std::isfinite(x) || !std::isfinite(y) || !(r >= 0) || !std::isfinite(r) || !frame::HasPixels(f))
        return 0;
    // Tests the square around the disc, so the loops below need no bounds check per pixel. With r
    // = 50 and 1000 columns, x must be at least 51 and below 949.
    if (Trunc(x - r) <= 0 || Trunc(y - r) <= 0 || Trunc(x + r) >= f.m_nCols - 1 || Trunc(y + r) >= f.m_nRows - 1)
        return 0;
    double sx = 0, sy = 0, s = 0;
    // For r = 50 the rows run from -50 to 50. The columns stop one short on the right: at i = 30
    // the half width is 40 and j runs from -40 to 39.
    const int i1 = Trunc(r + 1);
    for (int i = Trunc(-r); i < i1; ++i) {
        const double h = std::max(0.0, r * r - static_cast<double>(i) * i);
        const double half = std::sqrt(h);
        const int j1 = Trunc(half);
        for (int j = Trunc(-half); j < j1; ++j) {
            // GetPixel takes the row first. For x = 100.7 and j = 3 it reads column 103, while the
            // sum below uses 103.7.
            double p = f.GetPixel(Trunc(y + i), Trunc(x + j));
            if (p < kCentroidLevel)
                p = 0;
            sx += (x + j) * p;
            sy += (y + i) * p;
            s += p;
        }
    }
    // A pixel weighs either 0 or at least kCentroidLevel, so a zero sum means that none reached
    // the level; returning here also avoids dividing by zero.
    if (s == 0)
        return 0;
    cx = sx / s;
    cy = sy / s;
    sum = s;
    return 1;
}

void CStarListIdentifier::DetectStarsFromCentre()
{
    const CImageFrame& f = *m_pFrame;
    m_pDetCol.assign(kDetectionCapacity, -1);
    m_pDetRow.assign(kDetectionCapacity, -1);
    m_pDetBrightness.assign(kDetectionCapacity, 0.0);
    if (!frame::HasPixels(f))
        return;
    const int rows = f.m_nRows, cols = f.m_nCols;
    // Integer division leaves a remainder strip unsearched at the bottom and right: 1024 rows give
    // cells of 102, and rows 1020 to 1023 belong to no cell.
    const int cellRows = rows / kDetectionGrid, cellCols = cols / kDetectionGrid;
    m_dCellHeight = cellRows;
    m_dCellWidth = cellCols;
    if (cellRows < 1 || cellCols < 1)
        return;
    int found = 0;
    for (int gy = 0; gy < kDetectionGrid; ++gy) {
        for (int gx = 0; gx < kDetectionGrid; ++gx) {
            int bestRow = gy * cellRows, bestCol = gx * cellCols;
            double best = f.GetPixel(bestRow, bestCol);
            for (int r = gy * cellRows; r < (gy + 1) * cellRows; ++r)
                for (int c = gx * cellCols; c < (gx + 1) * cellCols; ++c) {
                    const double v = f.GetPixel(r, c);
                    // The strict comparison keeps the first of equally bright pixels in row order.
                    if (v > best) {
                        best = v;
                        bestRow = r;
                        bestCol = c;
                    }
                }
            // The margin also keeps the 3 x 3 neighbourhood read below inside the frame.
            if (!(bestRow > 1 && bestRow < rows - 3 && bestCol > 1 && bestCol < cols - 3))
                continue;
            bool peak = true;
            for (int dr = -1; dr <= 1 && peak; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if ((dr || dc) && !(best > f.GetPixel(bestRow + dr, bestCol + dc))) {
                        peak = false;
                        break;
                    }
            if (!peak)
                continue;
            const double dRow = bestRow - rows / 2.0, dCol = bestCol - cols / 2.0;
            m_pDetCol[static_cast<std::size_t>(found)] = bestCol;
            m_pDetRow[static_cast<std::size_t>(found)] = bestRow;
            // In a 1000 x 1000 frame a star at row 530, column 460 gets sqrt(900 + 1600) = 50. One
            // star per cell at most keeps found within the 100 entries.
            m_pDetBrightness[static_cast<std::size_t>(found)] = std::sqrt(dRow * dRow + dCol * dCol);
            ++found;
        }
    }
    SortDetectionsByBrightness(m_pDetCol, m_pDetRow, m_pDetBrightness, found);
}

void CStarListIdentifier::SortAscending(double* key, int* ints1, int* ints2, double* doubles, int count)
{
    if (!key || count < 2)
        return;
    // The ascending exchange sort swaps exactly where the descending one
    // swaps the negated keys; negation is exact, so the keys come back as
    // they were.
    std::vector<int> order(static_cast<std::size_t>(count));
    // Starts as the identity and travels with the keys, so that order[k] ends up as the old
    // position of the key now at k.
    std::iota(order.begin(), order.end(), 0);
    for (int k = 0; k < count; ++k)
        key[k] = -key[k];
    // Keys 3, 1, 2 are sorted as -3, -1, -2 into -1, -2, -3 with order 1, 2, 0; negated back they
    // read 1, 2, 3.
    astro::SortDescendingWithIndex(key, order.data(), count);
    for (int k = 0; k < count; ++k)
        key[k] = -key[k];
    auto permute = [&order, count](auto* column) {
        if (!column)
            return;
        using T = std::remove_pointer_t<decltype(column)>;
        // The copy is needed because entries are overwritten before they are read for a later
        // place.
        std::vector<T> copy(column, column + count);
        for (int k = 0; k < count; ++k)
            column[k] = copy[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    };
    permute(ints1);
    permute(ints2);
    permute(doubles);
}

} // namespace catalog
