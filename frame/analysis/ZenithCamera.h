#pragma once
// The zenith camera's sky-to-pixel model and what its offline operations
// give back. Standard coordinates (xi towards increasing RA, eta towards the
// north pole) are in arc seconds about the tangent point; pixels are x the
// column and y the row of the frame.
#include <array>
#include <string>
#include <vector>

// The camera model of "clbr.bin": the tangent point as hour angle [h] (local
// sidereal time minus its RA) and Dec [deg], and four order-5 polynomials of
// 21 terms, x(xi, eta), y(xi, eta), xi(x, y) and eta(x, y). Terms run degree
// by degree, within a degree from the first variable's highest power to the
// second's: 1, u, v, u², uv, v², u³, ... v⁵; the first three are the linear
// prediction.
struct ZenithCameraModel {
    static constexpr int kTerms = 21;
    double hourAngle = 0;
    double dec = 0;
    std::array<double, kTerms> x{}, y{}, xi{}, eta{};
};

// File bytes of a model: hour angle, Dec, then x, y, xi and eta, all as
// little-endian doubles (688 bytes).
std::string ZenithCameraModelBytes(const ZenithCameraModel& model);
// The model of a file in that layout, its Windows path mapped through the
// drive map; false (model unchanged) when it is missing or short.
bool ReadZenithCameraModel(const std::string& windowsPath, ZenithCameraModel& model);

// The first count terms of (u, v) in the order of ZenithCameraModel (10
// terms: order 3; 21: order 5; at most 21).
void ZenithPolynomialTerms(int count, double u, double v, double* terms);
// Sum of coefficients[k] × term k of (u, v) over the first count terms.
double EvaluateZenithPolynomial(const double* coefficients, int count, double u, double v);

// One bright star matched by `CImageFrame::MatchZenithBrightStars`.
struct ZenithStarPeak {
    double peak = 0;      // highest box value above the star's own surroundings
    double magnitude = 0; // third column of "bsch.bin"
    double fourth = 0;    // fourth column of "bsch.bin"
};

// Outcome of the zenith camera's offline operations.
enum class ZenithStatus : int {
    Done = 0,
    NoStarTables,   // "bsc.bin"/"bsch.bin" missing or short, or the drive not mapped
    TooFewStars,    // fewer than 30 measured objects, a reference star not
                    // projectable, or fewer than two stars for the line
    NoExposureTime, // the frame has no exposure date and time
    NoPixels,       // the frame holds no pixels
    NoModel,        // "clbr2.bin" missing or short
    NotWritten,     // the output file could not be written
    Stopped = 21,   // the user stopped the search
};
