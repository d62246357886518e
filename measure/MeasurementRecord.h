#pragma once
// The text lines of the profile measurement logs and the files they go to.
//
// MeasurementRecord: one line per measured star, written by
// `CProfileFitter::WriteRecord` into orvela.log (record type 1) or into
// data/pxkrd.res and data/pxk<name>.res of the DataFolder (record type 0).
// MillimetreRecord: the position of a primary star in millimetres, for the
// frames whose headers carry XPOSITION and YPOSITION.
// Every line ends in "\r\n"; the number formats are fixed, the readers of the
// logs rely on the columns.
#include <cstdint>
#include <string>
#include <vector>

class CProperties;

namespace measure {

// The exposure start as the record prints it (the frame's stored date and
// time and its exposure in 1/100 s).
struct RecordTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    int exposure = 0;
};

// The values of one MeasurementRecord line.
struct MeasurementLine {
    int component = 0;         // 0 the primary, j >= 1 companion j
    double x = -1, y = -1;     // recorded position [px]; not above 0 = not measured
    // Primary: sigmas of x0 and y0; companion j: sigmas of rho_j and theta_j.
    double sigma1 = 0, sigma2 = 0;
    double sigmaUnit = 0;      // sigma of unit weight of the fit
    int n = 1;                 // stars of the fit
    int measuredCount = 0;     // the frame's measured-object count after this star's row
    // variable exponent, elliptic, common A,B, floating aperture, power form (0 or 1 each)
    std::uint8_t flags[5] = {0, 0, 0, 0, 0};
    double b = 0, a = 0, e = 0, A = 0, bg = 0, k = 0;                 // b, a_j, e_j, A_j, bg, k
    double sb = 0, sa = 0, se = 0, sA = 0, sbg = 0, sk = 0;           // their sigmas
    double apertureX = 0, apertureY = 0, apertureR = 0;               // x[j], y[j], r[j] as measured
    int offFrame = 0;          // region pixels off the usable frame area
    std::string path;          // the image path
};

// Formats one MeasurementRecord line, "\r\n" included:
//   "  1  0 " date; the primary "%4d %2d %2d %2d %2d" " %2d" (whole seconds,
//   truncated), a companion "%4d %2d %2d %2d %2d %2.0f" (seconds rounded by
//   the format); " %6d" exposure; " %10.5f %10.5f" x, y; then, only when x > 0,
//   " %10.5f %10.5f %10.1f" sigmas, the component field ("   0 %3d %4d" for the
//   primary, " %3d %3d %4d" for a companion) and " %1d" × 5 flags,
//   " %8.5f" b and " %24.15e" × 5 a, e, A, bg, k, the same for their sigmas,
//   " %8.3f %8.3f %8.3f %5d " aperture and off-frame count; when x is not
//   above 0 a single blank instead; then the path.
std::string FormatMeasurementLine(const RecordTime& time, const MeasurementLine& line);

// Formats the MillimetreRecord of the recorded position (x, y) [px] of a
// frame whose header gave XPOSITION and YPOSITION [mm]:
//   " 20  0 " "%11.6f %11.6f //coor. teskor in mm\r\n".
// u = (x - 714.866)·0.007, v = ((1025 - y) - 506.942)·0.007 [mm on the chip],
// then the camera's polynomial; x_mm = XPOSITION - X, y_mm = YPOSITION + Y.
std::string FormatMillimetreRecord(double xPosition, double yPosition, double x, double y);
// The millimetre position alone (the values the record prints).
void PixelToMillimetres(double xPosition, double yPosition, double x, double y, double& xMm, double& yMm);

// The group name of an image path: the last component of the folder two
// levels above the file (".../obs/night1/img.fit" gives "obs"); empty when
// the path has fewer levels, or when that component holds ':' (a drive).
// Both '/' and '\\' separate components.
std::string ProfileLogGroupName(const std::string& imagePath);
// "pxk" + group name + ".res".
std::string ProfileLogFileName(const std::string& imagePath);

// Field correction of a recorded position from the settings' grid: when the
// correction is on and the grid is loaded, i = trunc(x) / cell and
// j = trunc(y) / cell (integer division, cell = `m_nFieldCorrHeader` pixels);
// inside the grid x += X[i][j] / 1000 and y += Y[i][j] / 1000 (the grid holds
// thousandths of a pixel). Positions not above 0, outside the grid, a null
// settings block and a cell size that is not positive leave x and y as they
// are. Returns whether it corrected.
bool ApplyFieldCorrection(const CProperties* settings, double& x, double& y);

// The size above which pxkrd.res is cut before a record is added, and the
// tail it keeps [bytes].
inline constexpr std::int64_t kProfileLogLimit = 500000;
inline constexpr std::int64_t kProfileLogKeep = 450000;

} // namespace measure

namespace measure {

// Text to add at the end of one log file. A log with `trim` set that is longer
// than kProfileLogLimit bytes keeps only its last kProfileLogKeep bytes, the
// text following them; the cut file replaces the old one atomically, so an
// interrupted write never loses the log.
struct LogAppend {
    std::string path;
    std::string text;
    bool trim = false;
};

// Adds each text to its file (created when missing; "\r\n" lines are in the
// texts). Every file is opened before any is written, so a file that can be
// neither opened nor created (a missing folder) raises platform::FileError
// before anything of the call is written. Each text goes in whole or not at
// all, and appends and cuts of other instances wait for one another. A text
// that cannot be written takes the call's texts before it back out of their
// logs (platform::AppendJournal::TakeBack) before the error goes on; the
// appends are noted in the thread's journal.
void AppendToLogs(const std::vector<LogAppend>& logs);

} // namespace measure
