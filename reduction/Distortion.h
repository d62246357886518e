#pragma once
// The two outside files of the distortion and dispersion analyses, read apart
// from the fits so that each reader can be checked on its own.
#include "platform/File.h"

#include <vector>

namespace reduction {

// The mean of the two-coefficient lines of a distortion profile file
// ("distorpr.res"): lines with another coefficient count are skipped.
struct DistortionProfileMean {
    int lines = 0;  // lines averaged; 0 = none, the means are then 0
    double xc = 0, yc = 0, e = 0, f = 0, c0 = 0, c1 = 0;
};

// Reads the profile lines from the file's position to its end.
DistortionProfileMean AverageDistortionProfile(platform::File& file);

// One record of "otg.bin": pixel position and the two values whose difference
// B - A the dispersion is fitted in.
struct DispersionRecord {
    double x = 0, y = 0, A = 0, B = 0;
};

// Every whole 32-byte record of the file (four little-endian doubles); a
// short tail is ignored.
std::vector<DispersionRecord> ReadDispersionRecords(platform::File& file);

} // namespace reduction
