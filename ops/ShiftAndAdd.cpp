/*
 * Turns an object's rate and position angle into affine maps between a reference frame and the
 * other frames of a series, then sums those frames along the motion. FillShiftTransforms converts
 * the motion once, takes each frame's time offset from MinutesBetween and lets FitShiftedTransform
 * fit a forward and an inverse map. AddAlignedFrames then reads the same tables, so they must be
 * filled for the same slots first. A marker in the first forward table tells the two stages which
 * slots to pass over. The motion itself is kept between uses in a small binary file.
 */
#include "ops/ShiftAndAdd.h"

#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/SkyProjection.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cmath>

namespace ops {

namespace {

using astro::Rad;

// Eleven points per axis, both edges included, hence 121 equations for three unknowns in each fit.
constexpr int kGridSteps = 10;
constexpr int kGridPoints = (kGridSteps + 1) * (kGridSteps + 1);

// Julian date of the exposure start less J2000.0, in days.
double ExposureStart(const CImageFrame& frame)
{
    return FrameJulianDate(frame) - 2451545.0;
}

// Solves one of the four fits and stores its three unknowns.
bool StoreFit(astro::CLeastSquares& fit, AffineMap& map, AffineTerm ofX, AffineTerm ofY, AffineTerm constant)
{
    const double* s = fit.Solve(kGridPoints, 3);
    // Checked before anything is stored, so a degenerate fit leaves this map's terms as they were.
    if (!std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(s[2]))
        return false;
    map[ofX] = s[0];
    map[ofY] = s[1];
    map[constant] = s[2];
    return true;
}

// One row states a·u0 + b·u1 + u2 = value; the column of ones carries the constant term, and
// column 3 is the right-hand side.
void SetEquation(astro::CLeastSquares& fit, int row, double a, double b, double value)
{
    fit.SetCoefficient(row, 0, a);
    fit.SetCoefficient(row, 1, b);
    fit.SetCoefficient(row, 2, 1.0);
    fit.SetCoefficient(row, 3, value);
}

} // namespace

double FrameJulianDate(const CImageFrame& frame)
{
    // The clock time goes in as decimal hours: 12h 30m 36s is 12 + 0.5 + 0.01 = 12.51.
    return astro::JulianDate(frame.m_nDay, frame.m_nMonth, frame.m_nYear,
                             frame.m_nHour + frame.m_nMinute / 60.0 + frame.m_dSecond / 3600.0);
}

bool HasFrameTransform(const TransformTables& forward, const TransformTables& inverse, std::size_t slot)
{
    if (forward.size() != kAffineTerms || inverse.size() != kAffineTerms)
        return false;
    for (int t = 0; t < kAffineTerms; ++t)
        if (forward[t].size() <= slot || inverse[t].size() <= slot)
            return false;
    // The size checks above make this index valid. A NaN here compares false and so also counts as
    // no transform.
    return forward[kXx][slot] < kNoFrameTransform;
}


void MotionComponents(double rate, double angle, double& dx, double& dy)
{
    dx = rate * std::sin(angle * astro::pi / 180);
    dy = rate * std::cos(angle * astro::pi / 180);
}

void MotionFromComponents(double dx, double dy, double& rate, double& angle)
{
    rate = std::sqrt(dx * dx + dy * dy);
    if (dy != 0) {
        // The arc tangent covers only -90° to 90°, so the sign of dy picks the half circle. dx =
        // 3, dy = -4 gives -36.87 + 180 = 143.13°; dx = -3, dy = 4 gives -36.87, which the last
        // step turns into 323.13°.
        angle = std::atan(dx / dy) * 180 / astro::pi;
        if (dy < 0)
            angle += 180;
    } else {
        angle = dx > 0 ? 90 : -90;
    }
    if (angle < 0)
        angle += 360;
}

MotionPerMinute MotionPerMinuteOf(double rate, double angle)
{
    MotionPerMinute v;
    // Arc seconds become degrees by 3600 and hours by a further 15: 54″/min due east is 54 / 3600
    // / 15 = 0.001 h per minute.
    v.ra = std::sin(angle * astro::pi / 180) * rate / 3600 / 15;
    v.dec = std::cos(angle * astro::pi / 180) * rate / 3600;
    return v;
}

std::string EncodeShiftMotion(double rate, double angle)
{
    std::string bytes(kShiftMotionSize, '\0');
    platform::WriteLE<double>(bytes.data(), rate);
    platform::WriteLE<double>(bytes.data() + 8, angle);
    return bytes;
}

void DecodeShiftMotion(const std::string& bytes, double& rate, double& angle)
{
    auto at = [&bytes](std::size_t offset) {
        // Each value needs all its eight bytes: a 12-byte file gives the rate, and the angle
        // becomes 0.
        if (bytes.size() < offset + 8)
            return 0.0;
        const double v = platform::ReadLE<double>(bytes.data() + offset);
        return std::isfinite(v) ? v : 0.0;
    };
    rate = at(0);
    angle = at(8);
}

bool ReadShiftMotion(const std::string& path, double& rate, double& angle)
{
    rate = angle = 0;
    std::string bytes(kShiftMotionSize, '\0');
    try {
        platform::File file;
        if (!file.TryOpen(path, platform::File::Mode::Read))
            return false;
        // Cut to the bytes really read, so that DecodeShiftMotion can tell a short file from
        // stored zeros.
        bytes.resize(file.Read(bytes.data(), bytes.size()));
    } catch (const platform::FileError&) {
        // Opened but unreadable (a folder of that name, say): as if missing.
        return false;
    }
    DecodeShiftMotion(bytes, rate, angle);
    return true;
}

void WriteShiftMotion(const std::string& path, double rate, double angle)
{
    platform::ReplaceFileAtomically(path, EncodeShiftMotion(rate, angle));
}

double MinutesBetween(const CImageFrame& reference, const CImageFrame& frame)
{
    // The J2000 offset cancels in the difference. The result is negative when frame was exposed
    // before reference; 0.0125 day is 18 minutes.
    return (ExposureStart(frame) - ExposureStart(reference)) * 24 * 60;
}

bool FitShiftedTransform(const CImageFrame& reference, const CImageFrame& frame, const MotionPerMinute& motion,
                         double minutes, AffineMap& forward, AffineMap& inverse)
{
    const double W = reference.m_nCols, H = reference.m_nRows;
    astro::CLeastSquares fx, fy, ix, iy;
    for (astro::CLeastSquares* fit : {&fx, &fy, &ix, &iy})
        fit->Allocate(kGridPoints, 3);
    int row = 0;
    for (int k = 0; k <= kGridSteps; ++k) {
        for (int l = 0; l <= kGridSteps; ++l, ++row) {
            const double x = k * W / kGridSteps, y = l * H / kGridSteps;
            double ra = 0, dec = 0;
            frame::PlatePixelToSky(reference, x, y, ra, dec);
            // An hour of right ascension spans less sky away from the equator, so the same motion
            // needs more of it: at declination 60° the cosine is 0.5 and the step doubles.
            const double raMoved = ra + motion.ra * minutes / std::cos(dec * Rad);
            const double decMoved = dec + motion.dec * minutes;
            double xs = 0, ys = 0;
            if (!frame::PlateSkyToPixel(frame, raMoved, decMoved, xs, ys))
                return false;
            SetEquation(fx, row, x, y, xs);
            SetEquation(fy, row, x, y, ys);
            // The inverse is fitted from the same point pairs with the roles swapped, not computed
            // from the forward map, so the two undo each other only as closely as the fits allow.
            SetEquation(ix, row, xs, ys, x);
            SetEquation(iy, row, xs, ys, y);
        }
    }
    // All four fits work on copies; a failure in the last one must not leave the caller with half
    // a map.
    AffineMap f = forward, i = inverse;
    if (!StoreFit(fx, f, kXx, kXy, kX0) || !StoreFit(fy, f, kYx, kYy, kY0) || !StoreFit(ix, i, kXx, kXy, kX0) ||
        !StoreFit(iy, i, kYx, kYy, kY0))
        return false;
    forward = f;
    inverse = i;
    return true;
}

void FillShiftTransforms(const std::vector<CImageFrame*>& slots, const CImageFrame& current, double rate,
                         double angle, const std::vector<int>& leftOut, TransformTables& forward,
                         TransformTables& inverse)
{
    const std::size_t count = slots.size();
    forward.assign(kAffineTerms, std::vector<double>(count, 0.0));
    inverse.assign(kAffineTerms, std::vector<double>(count, 0.0));
    const MotionPerMinute motion = MotionPerMinuteOf(rate, angle);
    for (std::size_t s = 0; s < count; ++s) {
        // Set before any test, so that each early continue leaves the slot marked; only a
        // successful fit overwrites the marker below.
        forward[kXx][s] = kNoFrameTransform;
        const CImageFrame* frame = slots[s];
        // An empty or unloaded slot has nothing to add, and a frame left out
        // of the identification would be mapped by stale plate constants.
        if (!frame || frame == &current || !frame->IsLoaded() ||
            std::find(leftOut.begin(), leftOut.end(), static_cast<int>(s)) != leftOut.end())
            continue;
        AffineMap f{}, i{};
        if (!FitShiftedTransform(current, *frame, motion, MinutesBetween(current, *frame), f, i))
            continue;
        for (int t = 0; t < kAffineTerms; ++t) {
            forward[t][s] = f[t];
            inverse[t][s] = i[t];
        }
    }
}

int AddAlignedFrames(CImageFrame& current, const std::vector<CImageFrame*>& slots, const TransformTables& forward,
                     const TransformTables& inverse, platform::CProgressTracker& tracker, int count)
{
    int added = 0;
    // The block each sum replaces holds the next one.
    frame::PixelBlock spare;
    for (std::size_t j = 0; j < slots.size(); ++j) {
        CImageFrame* frame = slots[j];
        if (!frame || frame == &current || !HasFrameTransform(forward, inverse, j))
            continue;
        // added counts the frames summed so far and not the slot, so skipped slots do not move the
        // progress. With count 4, halfway through the second added frame, it stands at (1 + 0.5) /
        // 3 = 0.5.
        if (current.AddAligned(*frame, forward[kXx][j], forward[kXy][j], forward[kX0][j], forward[kYx][j],
                               forward[kYy][j], forward[kY0][j], inverse[kXx][j], inverse[kXy][j],
                               inverse[kX0][j], inverse[kYx][j], inverse[kYy][j], inverse[kY0][j], tracker,
                               count, added, &spare) == 0)
            return 0;
        ++added;
    }
    return 1;
}

} // namespace ops
