#pragma once
// The photometric reduction behind CPlateSolver::ComputeMagnitudes, on plain
// columns: a linear fit Mag1 = Z + S m (+ C (Mag2 - Mag1)) of the catalogue
// magnitudes of the identified objects against their instrumental magnitudes
// m = -2.5 log10(flux), then applied to the unidentified objects.
#include <cstddef>
#include <cstdint>
#include <vector>

class CImageFrame;

namespace reduction {

// The measured objects as the fit reads them: per object the pixel position
// (an object counts only when x > 0 and y > 0), the catalogue index (< 0
// unidentified, otherwise a row of mag1 and mag2) and the flux; mag1 and mag2
// are the catalogue magnitude columns (0 or less: no magnitude).
struct MagnitudeColumns {
    MagnitudeColumns() = default;
    explicit MagnitudeColumns(std::size_t count);
    std::vector<double> x, y;
    std::vector<int> catalogIndex;
    std::vector<double> flux;
    std::vector<double> mag1, mag2;
};

// The result of the linear fit.
struct LinearMagnitudeFit {
    double ZeroPoint = 0, Slope = 0, Colour = 0; // Z, S and C (C is 0 without the colour term)
    bool ColourTerm = false;  // every identified object with Mag1 > 0 has a distinct Mag2 > 0
    int Rows = 0;             // rows of the last pass
    // A usable fit: more rows than unknowns, a finite solution and a slope
    // other than 0. Without one no magnitude is computed.
    bool Valid = false;
    double Faint = 0, Bright = 0;          // largest and smallest model magnitude of the last pass
    double FaintFlux = 0, BrightFlux = 0;  // their fluxes on the fitted scale
    // Per object: kept in the fit (identified, on the image, positive flux,
    // not rejected), its catalogue Mag1 and effective Mag2 (-1 when missing
    // or equal to Mag1) and its instrumental magnitude.
    std::vector<std::uint8_t> Usable;
    std::vector<double> Mag1, Mag2, Instrumental;

    // Whether the object's catalogue index is a row of both magnitude columns.
    static bool InRange(const MagnitudeColumns& c, std::size_t i);
};

// Fits Z, S and C to the identified objects; each pass drops the one object
// with the largest absolute residual when it exceeds 3 times the error of unit
// weight. Rows must outnumber the unknowns (2, or 3 with the colour term),
// otherwise Valid is false. Objects whose catalogue index lies outside the
// magnitude columns take no part.
LinearMagnitudeFit FitLinearMagnitudes(const MagnitudeColumns& columns);

// One magnitude per object, 0 where none can be computed (identified objects,
// objects off the image, without positive flux, or no valid fit). An
// unidentified object within the flux range of the reference stars gets
// S (-2.5 log10 f) + Z; outside it, with extrapolate set, the faintest or
// brightest model magnitude minus ln(f / that star's flux) / ln 2.512 (slope
// 1), and without extrapolate 0. The fit is returned through out when given.
std::vector<double> FitMagnitudeColumns(const MagnitudeColumns& columns, bool extrapolate,
                                        LinearMagnitudeFit* out = nullptr);

// Call point of frame analysis: asks the frame for its background and noise
// (`CImageFrame::EstimateBackgroundAndNoise`(0, 0)), which frame analysis
// computes once and keeps for later readers, before a photometric reduction.
// The magnitudes do not depend on the answer.
void RequestFrameBackgroundAndNoise(CImageFrame& frame);

} // namespace reduction
