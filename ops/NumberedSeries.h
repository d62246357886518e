#pragma once
// Numbered frame series on disc: files whose names carry a running number of
// three digits before the extension ("m31_007.fit"). An object measured on
// two frames of a series gives a linear motion in pixels per day; the series
// is then stacked along that motion into one frame, or the object is tracked
// from file to file. Also the fixed float sum of the files "d10001.fit" to
// "d10299.fit" into "dsum.fit".
//
// The view drives the files (opening, measuring, closing); what is computed
// on the pixels and the paths lives here.
#include <cstdint>
#include <string>
#include <vector>

class CImageFrame;

namespace platform {
class CProgressTracker;
class File;
}

namespace ops {

// A series path cut at its number: stem + numberText + extension, where the
// number text is the three characters before the last '.' and the extension
// runs from that '.' on.
struct SeriesPath {
    std::string stem, numberText, extension;
    int number = 0; // numberText by the run-time's atoi rules
};

// Cuts path; false when it has no '.' or fewer than three characters before
// its last one.
bool SplitSeriesPath(const std::string& path, SeriesPath& parts);

// stem + number as "%03d" + extension.
std::string SeriesFilePath(const std::string& stem, int number, const std::string& extension);

// The motion of the object measured first (row 0 of the measured objects) on
// two frames of a series. A is the frame with the lower number, B the other.
struct SeriesMotion {
    std::string stem, extension;                    // of the first frame in slot order
    std::string firstNumberText, secondNumberText;  // as they stand in the two paths, slot order
    int numberA = 0, numberB = 0;
    double xA = 0, yA = 0, tA = 0; // the object on A [px] and A's exposure time [MJD]
    double vx = 0, vy = 0;         // [px / day]
    // Whether the first frame in slot order is B.
    bool swapped = false;

    // The predicted position at time t [MJD]: p_A + v (t - t_A).
    void Predict(double t, double& x, double& y) const;
};

enum class SeriesPairCheck {
    Ok,
    NoMeasuredObject, // a frame without a measured object
    NoNumbers,        // a path without a number, or B's number not above A's
    SameTime,         // the two frames have the same time: no motion
};

// The motion from the first two loaded frames in slot order, with each
// frame's time its `m_dExposureMjd`. Anything but Ok leaves motion partly
// filled and the command does nothing.
SeriesPairCheck MeasureSeriesMotion(const CImageFrame& first, const CImageFrame& second, SeriesMotion& motion);

// Whether the frame keeps its pixels in the signed 16-bit rows (BITPIX 8 or
// 16), the only pixels the series commands read and write.
bool HasShortRows(const CImageFrame& frame);

// The interpolated value at (X, Y) of the surface through the five-point
// cross about the nearest pixel (xi, yi) = (trunc(X + 0.5), trunc(Y + 0.5)):
// the quadratic in each axis through the centre and its two neighbours,
// the closed form of the determined 5 × 5 system
//   u² a1 + w² a2 + u a3 + w a4 + a5 = value(xi + s, yi + t) - value(xi, yi)
// on the cross (u = s + 3, w = t + 3), plus the centre's value. Values are
// stored values (no BZERO) of rows × cols signed 16-bit rows. False, value
// untouched, when the cross does not lie inside the frame.
bool CrossSurfaceValue(const std::int16_t* const* rows, int nRows, int nCols, double X, double Y, double& value);

// The stack of a series along a motion: for every pixel of frame A a double
// sum and a count of the files that reached it.
class ParallelShiftStack {
public:
    // An empty stack of rows × cols pixels for files series files (the
    // progress fraction's denominator). Throws std::bad_alloc when memory is
    // short.
    ParallelShiftStack(int rows, int cols, int files);

    // Adds a series frame whose object lies at (dx, dy) from its place on A:
    // accumulator pixel (i, j) takes the cross surface of the frame at
    // (j + dx, i + dy), where the cross lies inside that frame. Every 200000
    // accumulator pixels the fraction done goes to progress. Returns 0, or
    // platform::kStoppedByUser on Abort (the stack is then incomplete). A
    // frame without signed 16-bit rows adds nothing.
    int Add(const CImageFrame& frame, double dx, double dy, platform::CProgressTracker& progress);

    // Writes the stack into A's signed 16-bit rows (A has this stack's size
    // and short rows), Bz = A's BZERO, level = A's background (physical),
    // L = (level - BZERO) / BSCALE, m' = mean ± 0.5 away from zero:
    //   timesTen:  empty 2000 - Bz, else (m' - L) 10 + 2000 - Bz
    //   otherwise: empty level - Bz, else m'
    // limited to -32768 .. 32767 and truncated. A's smallest and largest
    // stored values become those of the written values.
    void WriteInto(CImageFrame& a, bool timesTen, double level) const;

    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    const std::vector<double>& Sums() const { return m_sum; }
    const std::vector<std::int32_t>& Counts() const { return m_count; }

private:
    int m_rows, m_cols;
    double m_total; // files × rows × cols
    std::int64_t m_done = 0;
    std::vector<double> m_sum;
    std::vector<std::int32_t> m_count;
};

// Gives the stack frame its date: the mean time mjd through CalendarFromMjd
// and SplitDegrees into the date and time fields, the texts "%4d-%02d-%02d"
// and "%2d:%2d:%5.2f", `m_dExposureMjd` = mjd; then the DATE and TIME cards
// of its header are commented out.
void SetStackDate(CImageFrame& a, double mjd);

// The stack's path: stem + first number text + "l" + second number text +
// extension.
std::string StackPath(const SeriesMotion& motion);

// ---- The sum of the fixed numbered files ------------------------------------

inline constexpr int kSumFiles = 299;
inline constexpr int kSumValues = 79864;
inline constexpr std::int64_t kFitsBlock = 2880;
inline constexpr const char* kSumName = "dsum.fit";

// "d" + (10000 + i) + ".fit", i = 1 .. 299.
std::string NumberedSumFileName(int i);

// The header block of the sum from the first file's first 2880 bytes: bytes
// 107..109 (the end of the BITPIX value) become "-32" and the BZERO and
// BSCALE cards become COMMENT cards (the sums are unscaled). Throws
// platform::FileError when the file is shorter than its header block and
// kSumValues values.
std::string SumHeaderBlock(platform::File& first);

// Adds the kSumValues big-endian signed 16-bit values after the first header
// block of file to sums (float, unscaled). Throws platform::FileError naming
// the file when it is shorter than that; sums are then unchanged.
void AddNumberedFrame(platform::File& file, std::vector<float>& sums);

// The whole command in folder: the sums of the 299 files into "dsum.fit",
// the header block, the sums as big-endian floats and zeros up to a whole
// block, written through the atomic replace. A missing or short file, or a
// sum that cannot be written, throws platform::FileError and writes nothing.
void SumNumberedFrames(const std::string& folder);

} // namespace ops
