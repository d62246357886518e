#pragma once
// The measurement profile of a series (or night) of frames: the text file
// "prf/" + series + ".prf" of the DataFolder. Its head is the companion
// pattern (the number of points, then a separation and position angle per
// companion), read by the profile measurement and by the night-series
// processing; the measurement entries after it by the profile measurement
// alone.
#include "platform/File.h"

#include <cstdint>
#include <string>
#include <vector>

// floor(v) as an int, saturated at the int limits (INT_MIN for NaN): points
// far off the frame must not overflow.
int SaturatedFloor(double v);

// The series name of an image path: the characters before the last four
// in front of the last '.', back to the last separator ('/' or '\\'); empty
// when the name is shorter.
std::string SeriesNameOf(const std::string& imagePath);

// The companion pattern at the head of a profile: point 0 is the primary at
// offset 0; rho[i] [arcsec] and theta[i] [deg] of companion i = 1 .. points-1
// (entry 0 stays 0).
struct CompanionPattern {
    int points = 0;
    std::vector<double> rho, theta;
};

// Reads the pattern from the profile's start: N by ReadIntEndLine, then N-1
// lines of rho, theta by ReadRealsLine2. False (nothing read past N) when N
// lies outside 1 .. maxPoints.
bool ReadCompanionPattern(platform::File& file, int maxPoints, CompanionPattern& pattern);

// One entry of a profile. A halo entry marks components component,
// trunc(exponent) and haloComponent2 with the radii radius, haloRadius1 and
// haloRadius2 and takes the halo off; a measurement entry fits `count`
// components from `first` together with the exponent and switches given.
struct ProfileEntry {
    bool halo = false;
    int first = 0;              // K (1001 for a halo entry)
    int count = 0;              // C: components fitted, or the first halo component
    double radius = 0;          // r, already scaled on partial frames
    double exponent = 0;        // b
    double haloRadius1 = 0, haloRadius2 = 0;
    int haloComponent2 = 0;
    // variable exponent, elliptic images, common A and B, floating
    // aperture, Lorentz-type profile: 1 when the file's value is not 0
    std::uint8_t switches[5] = {0, 0, 0, 0, 0};
    // Per component radius of a measurement entry (the ".prr" radii of the
    // first one, else `radius` for each).
    std::vector<double> radii;
    // Fit the first aperture without the second (the ".prd" file of the first
    // measurement entry).
    std::uint8_t circleMinusSecond = 0;
};

struct MeasurementProfile {
    int components = 1;         // n, 1 to 4
    // Separation [arcsec] and position angle [deg] of components 1 .. n-1
    // (entry 0 unused).
    double rho[4] = {0, 0, 0, 0};
    double theta[4] = {0, 0, 0, 0};
    std::vector<ProfileEntry> entries;
};

enum class ProfileRead { Read, NotFound, Damaged };

// Reads the profile stem + ".prf" (stem = folder + series name), with the
// first measurement entry's companions stem + ".prr" (radii) and stem +
// ".prd" (presence only). On partial frames every radius is multiplied by
// 23/12. Reading ends after the profile's count of measurement entries
// (halo entries not counted) or at the end of the file. A profile with a
// component count outside 1 to 4, or an entry naming a component outside
// 0 .. n-1, is Damaged and yields no entries.
ProfileRead ReadMeasurementProfile(const std::string& stem, bool partialFrame, MeasurementProfile& profile);

// The matrix that turns (rho sin theta, rho cos theta) into a pixel offset
// on the partial frames of the series camera: dx = m11 s + m12 c,
// dy = m21 s + m22 c.
struct SeriesOffsetMatrix {
    static constexpr double m11 = 4.1915745088837;
    static constexpr double m12 = -0.29966371350006;
    static constexpr double m21 = 0.30039799287977;
    static constexpr double m22 = 4.1942797303907;
    // The offset of a companion at rho, theta [deg], times scale.
    static void Offset(double rho, double thetaDegrees, double scale, double& dx, double& dy);
};
