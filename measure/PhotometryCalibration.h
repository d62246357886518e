#pragma once
// What the photometry run decides for each frame without the view: the dark
// frame and the flat field of the libraries that suit it best, the lines it
// writes to "fotomlog.txt" about them, and the binning of the star-pattern
// search.
#include "measure/PhotometryFiles.h"

#include <string>

namespace measure {

// The log of a run's calibration choices, in the DataFolder.
inline constexpr const char* kPhotometryLogName = "fotomlog.txt";

// What the choice looks at of the frame being measured.
struct CalibrationTarget {
    double temperature = 0; // TEMPERAT
    double startMjd = 0;    // start of the exposure
    double exposure = 0;    // hundredths of a second
    int rows = 0, columns = 0;
};

// |Td - T| + 8 |log2(Ed / E)|: a degree weighs as much as an eighth of a
// factor two in exposure; the exposure term counts only when both exposures
// are above 0.
double DarkScore(double darkTemperature, double darkExposure, const CalibrationTarget& frame);

// Among the darks of the frame's size with a start date above 0, the lowest
// score; of those within 0.11 of it, the one taken nearest in time to the
// frame (the first in index order among equally near ones). -1 when no
// dark has the frame's size.
int ChooseDark(const LibraryIndex& darks, const CalibrationTarget& frame);
// Among the flats of the frame's size with a start date above 0, the one
// taken nearest in time (the first among equals); -1 when none.
int ChooseFlat(const LibraryIndex& flats, const CalibrationTarget& frame);

enum class CalibrationKind { Dark, Flat };
// The log lines of one calibration, CR LF ended. chosen: the index chosen
// (-1 none); loadResult: what opening it gave (0 and 21 count as loaded);
// libraryField: the library text as the dialog holds it (Start ended it
// with CR LF, which stays in the line).
std::string CalibrationLogText(CalibrationKind kind, const LibraryIndex& index, int chosen, int loadResult,
                               const std::string& libraryField);
// The log lines of a frame on which the run's stars were not found.
std::string StarsNotFoundLogText(const std::string& path);

// Binning of the star-pattern search: the larger of rows and columns / 640,
// at least 1.
int PatternBinning(int rows, int columns);

} // namespace measure
