/*
 * Picks the dark and the flat of a library that suit a frame, and words the log lines about the
 * outcome. Both choices end in the same search for the nearest start date; for darks, a first pass
 * finds the lowest score and the search then admits only entries close to it. A choice is a row
 * number of the LibraryIndex or -1, so the index must stay unchanged until the log text has been
 * made from it.
 */
#include "measure/PhotometryCalibration.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {

// In units of DarkScore: 0.11 degrees at equal exposures, or about 1 % of exposure at equal
// temperatures.
constexpr double kCloseScores = 0.11;

bool FitsFrame(const LibraryIndex& index, int k, const CalibrationTarget& frame)
{
    const auto i = static_cast<std::size_t>(k);
    // IndexLibrary stores -1 as the start date of a file whose header could not be read and 0 for
    // an undated one; the last test drops both.
    return index.rows[i] == frame.rows && index.columns[i] == frame.columns && index.startMjd[i] > 0;
}

// Of the entries that fit the frame and that accept takes, the one nearest
// the frame in time, the first among equals; -1 when none.
template <typename Accept>
int NearestInTime(const LibraryIndex& index, const CalibrationTarget& frame, Accept&& accept)
{
    int best = -1;
    double bestGap = 0;
    for (int k = 0; k < index.Count(); ++k) {
        if (!FitsFrame(index, k, frame) || !accept(k))
            continue;
        const double gap = std::fabs(index.startMjd[static_cast<std::size_t>(k)] - frame.startMjd);
        // The strict comparison keeps the earlier entry on a tie, and best < 0 lets the first
        // candidate in whatever its gap.
        if (best < 0 || gap < bestGap) {
            best = k;
            bestGap = gap;
        }
    }
    return best;
}

} // namespace

double DarkScore(double darkTemperature, double darkExposure, const CalibrationTarget& frame)
{
    // A dark 3 degrees off with twice the exposure scores 3 + 8 = 11, and one with half the
    // exposure scores the same.
    double score = std::fabs(darkTemperature - frame.temperature);
    if (frame.exposure > 0 && darkExposure > 0)
        score += 8 * std::fabs(std::log2(darkExposure / frame.exposure));
    return score;
}

int ChooseDark(const LibraryIndex& darks, const CalibrationTarget& frame)
{
    const auto score = [&](int k) {
        const auto i = static_cast<std::size_t>(k);
        return DarkScore(darks.temperature[i], darks.exposure[i], frame);
    };
    bool any = false;
    double best = 0;
    for (int k = 0; k < darks.Count(); ++k)
        if (FitsFrame(darks, k, frame) && (!any || score(k) < best)) {
            best = score(k);
            any = true;
        }
    if (!any)
        return -1;
    // Scores of 2.00, 2.08 and 2.30 leave the first two, and the nearer in time of these wins even
    // if it is the 2.08.
    return NearestInTime(darks, frame, [&](int k) { return std::fabs(best - score(k)) <= kCloseScores; });
}

int ChooseFlat(const LibraryIndex& flats, const CalibrationTarget& frame)
{
    return NearestInTime(flats, frame, [](int) { return true; });
}

std::string CalibrationLogText(CalibrationKind kind, const LibraryIndex& index, int chosen, int loadResult,
                               const std::string& libraryField)
{
    const bool dark = kind == CalibrationKind::Dark;
    if (chosen >= 0) {
        const std::string& path = index.path[static_cast<std::size_t>(chosen)];
        if (loadResult != 0 && loadResult != 21)
            return std::string(dark ? "Error loading dark file\r\n" : "Error loading flat file\r\n") + path + "\r\n";
        return std::string(dark ? "Dark file:\r\n" : "Flat file:\r\n") + path + "\r\n";
    }
    // An empty index means no file was listed at all; otherwise there were files, but none fitted
    // the frame.
    if (index.Count() == 0)
        return dark ? "Dark frame file name is not diven\r\n" : "Flat field file name is not diven\r\n";
    return std::string(dark ? "Dark frame file not found\r\n" : "Flat field file not found\r\n") + libraryField +
           "\r\n";
}

std::string StarsNotFoundLogText(const std::string& path)
{
    return "Stars not found\r\n" + path + "\r\n";
}

int PatternBinning(int rows, int columns)
{
    // Integer division: 1280 gives 2, 1279 gives 1, and a side below 640 gives 0, which is raised
    // to 1.
    return std::max(std::max(rows, columns) / 640, 1);
}

} // namespace measure
