#pragma once
// Shift-and-add along a known motion: every frame of a series is mapped onto
// the reference frame through the two plate solutions, shifted by the
// object's motion between the exposure times, and added into it, so that a
// faint moving object adds up while the stars smear.
//
// The engine half: the motion and its components, the file of the last
// motion, the affine fits of one frame onto the reference and the aligned
// sum over the slots of a frame grid. The document and the view call them.
#include <array>
#include <string>
#include <vector>

class CImageFrame;
namespace platform { class CProgressTracker; }

namespace ops {

// The last motion given, `addoff.bin` in the DataFolder: rate [arc seconds
// per minute of time], then position angle [degrees], two little-endian
// doubles without header.
inline constexpr const char* kShiftMotionName = "addoff.bin";
inline constexpr int kShiftMotionSize = 16;

// An entry of the first forward table at or above this marks a slot without
// transform.
inline constexpr double kNoFrameTransform = 1e40;

// The six coefficients of one affine map in the order of the document's
// tables: Xx, Yx, Xy, Yy, X0, Y0, so that x' = Xx·x + Xy·y + X0 and
// y' = Yx·x + Yy·y + Y0 (x the column, y the row).
enum AffineTerm { kXx, kYx, kXy, kYy, kX0, kY0, kAffineTerms };
using AffineMap = std::array<double, kAffineTerms>;

// Six per-slot arrays (one entry per slot of the grid) in AffineTerm order:
// the forward maps (reference pixel to the slot frame's pixel) or the
// inverse ones.
using TransformTables = std::vector<std::vector<double>>;

// dX = rate·sin(angle) and dY = rate·cos(angle), the motion towards east and
// north in the rate's unit; angle in degrees from north through east.
void MotionComponents(double rate, double angle, double& dx, double& dy);

// The inverse: rate = sqrt(dx² + dy²) and the angle in [0, 360): the arc
// tangent of dx / dy, 180° added when dy < 0; ±90° when dy = 0 (-90°, so
// 270°, also for dx = 0).
void MotionFromComponents(double dx, double dy, double& rate, double& angle);

// The motion per minute of time of rate [″/min] at angle [°]: ra in hours of
// right ascension before the division by cos δ, dec in degrees.
struct MotionPerMinute {
    double ra = 0;
    double dec = 0;
};
MotionPerMinute MotionPerMinuteOf(double rate, double angle);

// The sixteen bytes of the motion file.
std::string EncodeShiftMotion(double rate, double angle);
// Reads the motion file at path into rate and angle. A short file gives what
// it holds (a missing value is 0), a value that is not finite is 0. False,
// both 0, when the file does not open.
bool ReadShiftMotion(const std::string& path, double& rate, double& angle);
// Decodes the bytes of a motion file as ReadShiftMotion does.
void DecodeShiftMotion(const std::string& bytes, double& rate, double& angle);
// Writes the motion file through the atomic replace; throws
// platform::FileError when it cannot.
void WriteShiftMotion(const std::string& path, double rate, double angle);

// Julian date of the frame's exposure start: its day, month and year at
// hour + minute / 60 + second / 3600 (the exposure length ignored).
double FrameJulianDate(const CImageFrame& frame);

// Minutes from the exposure start of reference to that of frame, from their
// Julian dates (date and clock time of the header).
double MinutesBetween(const CImageFrame& reference, const CImageFrame& frame);

// The affine maps between the reference's pixels and frame's that carry the
// moving object: (x', y') on frame is where the object seen at (x, y) on the
// reference stands `minutes` later. Fitted by least squares over the 11 × 11
// points x = k·W / 10, y = l·H / 10 of the reference (W columns, H rows):
// sky through the reference's plate constants and field centre, the motion
// added (ra by motion.ra·minutes / cos δ), pixels through frame's field centre
// and inverse plate constants. The plate constants are used whatever the
// frames' flags say. False, maps unchanged, when a point lies 90° or more
// from frame's field centre or a fit is not finite.
bool FitShiftedTransform(const CImageFrame& reference, const CImageFrame& frame, const MotionPerMinute& motion,
                         double minutes, AffineMap& forward, AffineMap& inverse);

// Fills the tables for the grid slots: both resized to six arrays of one
// entry per slot and every slot marked without transform (kNoFrameTransform
// in the first forward table, 0 elsewhere); then every slot that holds a
// loaded frame other than current, not listed in leftOut and fitted by
// FitShiftedTransform gets its maps.
void FillShiftTransforms(const std::vector<CImageFrame*>& slots, const CImageFrame& current, double rate,
                         double angle, const std::vector<int>& leftOut, TransformTables& forward,
                         TransformTables& inverse);

// Whether the tables hold a transform for slot: six arrays each covering the
// slot and a first forward coefficient below kNoFrameTransform.
bool HasFrameTransform(const TransformTables& forward, const TransformTables& inverse, std::size_t slot);

// Adds into current (CImageFrame::AddAligned) every slot frame other than
// current, in slot order, whose tables hold a transform (six arrays covering
// the slot and a first forward coefficient below kNoFrameTransform). The
// tracker goes on with (i·rows + r) / ((count - 1)·rows), i counting the
// frames added. 1 when done, 0 when AddAligned stopped (the user's Abort, or
// a frame it refused): frames added so far stay added.
int AddAlignedFrames(CImageFrame& current, const std::vector<CImageFrame*>& slots, const TransformTables& forward,
                     const TransformTables& inverse, platform::CProgressTracker& tracker, int count);

} // namespace ops
