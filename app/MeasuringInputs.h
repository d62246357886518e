#pragma once
// What the view's measuring commands read before they measure: measurement
// profiles of image series, sample files, the designation the user gives a
// measured object. Qt-free, so that the readers can be tested on their own.

#include <cstdint>
#include <string>
#include <vector>

class CImageFrame;

// floor(v) as an int, saturated at the int limits (INT_MIN for NaN): points
// far off the frame must not overflow.
int SaturatedFloor(double v);

// ---- Measurement profiles ---------------------------------------------------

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

// The series name of an image path: the characters before the last four
// in front of the last '.', back to the last separator ('/' or '\\'); empty
// when the name is shorter.
std::string SeriesNameOf(const std::string& imagePath);

// Reads the profile stem + ".prf" (stem = folder + series name), with the
// first measurement entry's companions stem + ".prr" (radii) and stem +
// ".prd" (presence only). On partial frames every radius is multiplied by
// 23/12. Reading ends after the profile's count of measurement entries
// (halo entries not counted) or at the end of the file. A profile with a
// component count outside 1 to 4, or an entry naming a component outside
// 0 .. n-1, is Damaged and yields no entries.
ProfileRead ReadMeasurementProfile(const std::string& stem, bool partialFrame, MeasurementProfile& profile);

// ---- Designation of a measured object -----------------------------------

// The label text of a measured object: "MP -        (" + number + ")" for a
// numbered object; otherwise the provisional designation after five blanks
// (a comet: 'P', 'D' or 'C' first) or thirteen; empty without either.
std::string DesignationLabel(const std::string& number, const std::string& provisional);

// The pixel a measurement starts from for image point (x, y): column
// floor(x), row floor(y); with centring, the first brightest positive pixel
// of the frame within ±aperture (column offsets outside, row offsets inside).
void MeasureStartPixel(const CImageFrame& frame, double x, double y, int aperture, bool centring, int& column,
                       int& row);

// ---- Sample files -------------------------------------------------------

// One record of a sample file: three numbers in fields of 10, 11 and 6
// bytes, and the rest of its line (at most 1256 characters, without the line
// feed).
struct SampleRecord {
    double values[3] = {0, 0, 0};
    std::string text;
    bool catalogue = false;     // the text begins with '0'
};

// The records of a sample file's bytes, every byte read once; a last record
// cut short reads what is there.
std::vector<SampleRecord> ParseSampleRecords(const std::string& bytes);

// The characters [first, first + count) of text; what lies past its end
// reads as missing (a shorter or empty text).
std::string TextColumns(const std::string& text, std::size_t first, std::size_t count);
