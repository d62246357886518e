#pragma once
// The observation lines that the plate solutions append for every solved
// object: the 80-column line of `MpcReport.txt` (the layout of the Minor
// Planet Center, read back by the O-C report and the automatic processing)
// and the extended line of `MpcReportOr.txt`.
#include "reduction/ObjectDesignation.h"
#include "reduction/ReportFields.h"

#include <string>

class CImageFrame;
class CProperties;

namespace reduction {

struct PlateSolution;

// The values of one observation line.
struct MpcObservation {
    DesignationFields fields;  // columns 1-12
    MpcDate date;              // columns 16-31
    double ra = 0;             // [h], columns 33-44
    double dec = 0;            // [deg], columns 45-56
    double magnitude = 0;      // columns 66-69; 0 = none
    char band = ' ';           // column 71
    std::string code;          // columns 78-80
};

// The observation of an object solved on a frame: fields from the label
// nearest to (x, y) (the comet rule only with globalSolution), the frame's
// mid-exposure date with the settings' clock correction, the band of the
// frame's FILTER value and the settings' observatory code.
MpcObservation FrameObservation(const CImageFrame& frame, const CProperties& settings, double x, double y,
                                double ra, double dec, double magnitude, bool globalSolution);

// The `MpcReport.txt` line, 80 characters and "\r\n": the fields, two
// blanks, "C", the date, a blank, the RA with three decimals of the seconds
// (extraDigit) or two and a blank, the Dec with two decimals (extraDigit) or
// one and a blank, nine blanks, the magnitude (includeMagnitude; four blanks
// without it or without a magnitude), a blank, the band, six blanks and the
// code padded to three columns.
std::string MpcReportLine(const MpcObservation& observation, bool extraDigit, bool includeMagnitude);

// The warning for report lines written without an observatory code.
inline constexpr const char* kNoObservatoryCodeMessage =
    "Строки отчёта MPC (MpcReport.txt, MpcReportOr.txt) записаны без кода обсерватории. Задайте код: "
    "Настройки → Свойства, страница \"Обсерватория\".";
// Shows kNoObservatoryCodeMessage when code is blank, once per run of the
// program: the lines are written all the same, and the user is not asked
// again for every object.
void WarnOnceOfBlankObservatoryCode(const std::string& code);
// Whether the warning counts as given in this run: false lets the next
// blank code warn again. Test suites whose solutions use a blank code on
// purpose set it at their start.
void SetObservatoryCodeWarned(bool warned);

// The solution values that the extended line carries.
struct OrLineValues {
    double Sx = 0, Sy = 0;       // errors of unit weight [arcsec]
    int usedStars = 0;           // reference stars used (local: used and selected)
    // Only with the extra information:
    int candidates = 0;          // reference candidates
    double RxLimit = 0, RyLimit = 0;
    int solutionOrder = 0;
    int termsPerAxis = 0;        // printed doubled
    double minMag1 = 100;        // smallest and largest Mag1 of the used stars
    double maxMag1 = -100;
    int exposure = 0;            // 1/100 s
    double Mx = 0, My = 0, Gamma = 0, Theta = 0;
};

// OrLineValues filled from a solution block; the counts, the Mag1 range and
// the exposure are left for the caller.
OrLineValues OrLineValuesFrom(const PlateSolution& solution);

// The `MpcReportOr.txt` line: columns 1-80 as MpcReportLine with three and
// two decimals and the magnitude, then " " and " %6.4f %6.4f %4d " (Sx, Sy,
// used stars); with extraInfo " %4d %6.3f %6.3f %2d %3d %4.1f %3.1f %6d"
// (candidates, RxLimit, RyLimit, order, 2 x terms per axis, Mag1 range,
// exposure) and " %10.5f %10.5f %6.3f %6.3f " (Mx, My, Gamma, Theta); then
// the image file name (imagePath after its last '/' or '\\') and "\r\n".
std::string MpcReportOrLine(const MpcObservation& observation, const OrLineValues& values, bool extraInfo,
                            const std::string& imagePath);

} // namespace reduction
