#pragma once
// The sky chart of one image frame: the bright-star, constellation and
// deep-sky tables of the DataFolder, the field-centre grid that the
// identification of a wide-field photograph matches against, and (once
// identified) the sky-pixel model and the overlay that the view draws.
//
// Tables are read little-endian and column after column (all values of the
// first field, then of the second, ...). Every table's size comes from its
// file: a binary table must hold whole records, a text table counts its
// lines; a file that does not fit is refused with a FileError naming it.
// Text of the tables (CP1251 on disc) is held as UTF-8.
#include "skychart/OverlayOptions.h"

#include <cstdint>
#include <string>
#include <vector>

class CImageFrame;
class CDlgSozv;
struct SkyChartSolveRun;

class CConstellationChart {
public:
    CConstellationChart();
    ~CConstellationChart();
    CConstellationChart(const CConstellationChart&) = delete;
    CConstellationChart& operator=(const CConstellationChart&) = delete;

    // Sets the parameters and reads every table from the DataFolder; builds
    // the field-centre files first when "cpradc.bin" is missing. A missing or
    // misfitting file throws platform::FileError; the chart then keeps what it
    // had read, `m_bModelValid` stays 0, and FreeData releases it cleanly.
    // owner is the window told of option changes (opaque here).
    void LoadData(CImageFrame* frame, void* owner);

    // Writes "cpradc.bin" (the grid of field centres spaced by spacing [deg])
    // and "csb5pl.bin" (per centre its starsPerCentre brightest stars within
    // spacing x capFactor / 2 of it; a cap with fewer stars is filled with
    // zeroed entries). Throws platform::FileError when a file cannot be
    // written; the files are replaced atomically.
    void BuildFieldCentres(double spacing, double capFactor, int starsPerCentre);

    // Reads "mes.txt" (one deep-sky object a line) and "mesref.txt" (links).
    void LoadDeepSky();

    // Releases every table and owned text. Safe after a failed LoadData and
    // when called twice.
    void FreeData();

    // Asks for the camera values (the "CConstellationChart" dialog through
    // the prompter) unless "dolg.bin" holds 1 (missing or empty: 1) and the
    // image brings its own camera data. Sets the camera flags and values;
    // returns 1 (OK or no dialog) or 2 (Cancel).
    int DoModal();

    // The camera dialog's answer to WM_USER+31: closes the options window
    // when it is open.
    void DestroyOptionsWindow();

    // Identifies the photograph of the frame from its brightest stars and
    // the camera values, fits the sky-pixel model and places the overlay;
    // reports the centre or "Not found" through the prompter. Does nothing
    // after a cancelled camera dialog or without camera data.
    void Solve();

    // Candidates of a window of the frame's binned grid (grid columns x0..,
    // rows y0..): per cell of a 20 x 20 division the largest value when it
    // stands above its eight neighbours, valued (`m_pCandValue`) above the
    // median of the block sums on the ring three cells about it; highest
    // first. Returns 0.
    int DetectStars(int x0, int y0, int width, int height);

    // The grid cell of the largest binned value inside the rectangle about
    // the predicted (px, py) reaching halfLength along the line from the
    // grid centre (cx, cy) and halfWidth across it; (-1, -1) and value
    // -1e39 when no cell of the grid lies inside.
    void FindPeakNear(double cx, double cy, double px, double py, double halfLength, double halfWidth, int* x,
                      int* y, double* value) const;

    // Matches nDet detected stars (grid positions detX, detY; scaleX, scaleY
    // arc seconds per grid cell) against nCat catalogue stars of a field
    // centre (standard coordinates catXi, catEta [arcsec]) whatever the
    // rotation and mirroring, the scale within 9 % when scaleSearch is set.
    // match[i] receives the catalogue index of detected star i, or -1; all -1
    // when no attempt is accepted. Catalogue entries whose catRa is not
    // positive (empty entries of a sparse centre) take no part; catRa may be
    // null. Rebuilds the chart's pair arrays. Returns 1.
    int MatchFieldCentre(int centre, double scaleX, double scaleY, int nCat, int nDet, bool scaleSearch,
                         const double* catXi, const double* catEta, const double* detX, const double* detY,
                         int* match, const std::int32_t* catRa = nullptr);

    // Pixel (x, y) of (ra [h], dec [deg]) by the fitted model; (-1, -1)
    // without one. Not clamped to the image.
    void SkyToPixel(double ra, double dec, double* x, double* y) const;
    // Sky position (ra [h], dec [deg]) of pixel (x, y); (0, 0) without a
    // model. ra is the tangent point's plus an offset in (-12 h, 12 h]: not
    // brought into 0..24 h.
    void PixelToSky(double* ra, double* dec, double x, double y) const;

    // Fits the sky-pixel polynomials to n stars (xi, eta [arcsec] -> pixel x,
    // y), of which those with inUse set take part. Each order up to 5 that
    // has about three stars a term (order 1 always) is fitted dropping the
    // worst star (over 5 px) while more than terms + 2 remain, at most 500
    // rounds, and must end with its worst residual below 5 px. The order
    // kept in m_nPolyOrder is the highest whose leave-one-out predictions of
    // its stars all lie within 10 px and have a smaller RMS than those of
    // the order kept below it, else the lowest that fits. On success fills
    // the four coefficient arrays and returns true; inUse then marks the
    // stars kept. Fewer than 6 stars in use, or no order fits: false, the
    // coefficients unchanged.
    bool FitModel(int n, const double* xi, const double* eta, const double* x, const double* y,
                  std::uint8_t* inUse);

    // The linear corner model of an image of cols x rows pixels: x = l0 + l1
    // xi + l2 eta and y = m0 + m1 xi + m2 eta fitted to the four corners
    // through the inverse polynomials.
    void CornerModel(int cols, int rows, double* l, double* m) const;

    // Places the overlay on an image of cols x rows pixels through the fitted
    // model: figure segments (full and shortened) and name labels of the
    // constellations with a figure star on the image (`m_pStarOnImage`),
    // their boundary polygons, the stars on the image, and the deep-sky
    // objects and bodies 1, 2, 4..9 (at the modified Julian date mjd) whose
    // unit vector lies within the field circle (squared chord circleChord2 of
    // the image centre's unit vector centre). Points behind the tangent plane
    // are not placed. Does not set `m_bModelValid`.
    void PlaceOverlay(int cols, int rows, const double centre[3], double circleChord2, double mjd);

    // Geocentric RA and Dec [rad] of body 1..9 at the modified Julian date,
    // J2000 equator and equinox, corrected for light time; ra in [0, 2 pi).
    static void GetPlanetRaDec(double mjd, int body, double& ra, double& dec);

    // Describes the object under a click at image pixel (x, y) in the
    // options, shown through the options window (made when not open); a
    // click on nothing changes nothing.
    void ShowObjectInfo(double x, double y);

    // The object under a click at image pixel (x, y): the nearest placed
    // star within 10 px, or a nearer deep-sky object. False when none; else
    // text receives its description and link its link (empty: none).
    bool DescribeObjectAt(double x, double y, std::string& text, std::string& link) const;

    // Star pairs of the centre being matched.
    int m_nPairs = 0;
    std::vector<int> m_pPairFirst, m_pPairSecond;
    std::vector<double> m_pPairDist2, m_pPairAngle; // [arcsec^2]; [deg] in (0, 180]

    // Parameters (set by LoadData).
    CImageFrame* m_pFrame = nullptr; // not owned
    void* m_hOwnerWnd = nullptr;
    CDlgSozv* m_pOptions = nullptr;  // options window; made and freed by the window layer
    skychart::OverlayOptions m_options; // what the overlay shows, loaded by LoadData
    double m_dCentreSpacing = 15.0;  // [deg]
    int m_nMatchStars = 15;
    int m_nCentreStars = 60;
    int m_nFitStars = 100;
    int m_nPolyOrder = 5;

    // Bright stars, numbered by their place in csb5.bin (m_nStars of them).
    int m_nStars = 0;
    std::vector<std::int32_t> m_pStarRa, m_pStarDec; // J2000 [0.0001 deg]; RA <= 0: empty slot
    std::vector<char> m_pStarBayer;                  // 3 characters a star
    std::vector<std::uint8_t> m_pStarGlyph;          // Symbol-font letter, 0 = none
    std::vector<std::int16_t> m_pStarMag;            // [0.001 mag]
    std::vector<std::int8_t> m_pStarPmRa, m_pStarPmDec; // [0.1"/yr]; RA along the great circle
    std::vector<double> m_pStarVecX, m_pStarVecY, m_pStarVecZ; // unit vectors; 0 for empty slots
    std::vector<double> m_pStarCosRa, m_pStarSinRa, m_pStarCosDec, m_pStarSinDec;
    std::vector<std::int16_t> m_pStarAbsMag;         // [0.001 mag]
    std::vector<std::int32_t> m_pStarDistance;       // [light years]; <= 1: not given
    std::vector<char> m_pStarSpectrum;               // 14 characters a star
    std::vector<std::string> m_ppStarName, m_ppStarLink; // empty: none

    // Field centres.
    int m_nCentres = 190;
    std::vector<double> m_pCentreRa, m_pCentreDec;   // [deg]
    std::vector<double> m_pCentreVecX, m_pCentreVecY, m_pCentreVecZ; // only while building
    // Per centre, m_nCentreStars entries each.
    std::vector<std::vector<std::int32_t>> m_ppCentreStarRa, m_ppCentreStarDec;
    std::vector<std::vector<char>> m_ppCentreStarBayer;
    std::vector<std::vector<std::int16_t>> m_ppCentreStarMag;
    std::vector<std::vector<std::int8_t>> m_ppCentreStarPmRa, m_ppCentreStarPmDec;
    std::vector<std::vector<double>> m_ppCentreStarXi, m_ppCentreStarEta; // [arcsec]

    // Constellation figures and names.
    int m_nFigureSegments = 0;
    std::vector<std::int16_t> m_pFigureStarA, m_pFigureStarB; // star numbers from 1
    std::vector<char> m_pFigureAbbrev;                        // 3 characters a segment
    std::vector<std::uint8_t> m_pFigureConstellation;
    int m_nConstellations = 0;
    std::vector<std::string> m_ppConstellationName, m_ppConstellationName2, m_ppConstellationAbbrev;

    // Boundaries.
    int m_nBoundaryTable = 0;
    std::vector<std::int32_t> m_pBoundaryRa, m_pBoundaryDec; // [0.0001 deg]
    std::vector<std::uint8_t> m_pBoundaryConstellation;

    // Deep-sky objects.
    int m_nDeepSky = 0;
    std::vector<double> m_pDeepSkyRa, m_pDeepSkyDec, m_pDeepSkyMag, m_pDeepSkyDistance;
    std::vector<std::string> m_ppDeepSkyName, m_ppDeepSkyType, m_ppDeepSkyLink;

    // Bodies 0..9 (Sun, Mercury .. Pluto) in 12 slots.
    std::string m_strBodyName[12];

    // Camera values (the camera dialog fills them).
    std::uint8_t m_bCameraConfirmed = 0, m_bCancelled = 0, m_bCameraEdited = 0;
    double m_dFocalLength = 0, m_dFormatNum = 0, m_dFormatDen = 0; // [mm]; nominal format
    double m_dSensorWidth = 0, m_dSensorHeight = 0;                 // [mm]

    // Detection candidates (10000 entries once detection ran).
    std::vector<int> m_pCandX, m_pCandY;
    std::vector<double> m_pCandValue;

    // The sky-pixel model.
    double m_dCentreRa = 0, m_dCentreDec = 0; // tangent point [rad]
    std::uint8_t m_bModelValid = 0;

    // Overlay placement (filled when a model is fitted).
    std::vector<std::uint8_t> m_pStarOnImage;
    std::vector<std::uint16_t> m_pStarX, m_pStarY;
    std::vector<std::uint16_t> m_pDeepSkyX, m_pDeepSkyY;
    std::vector<double> m_pPlanetX, m_pPlanetY;
    std::vector<double> m_pSkyToX, m_pSkyToY, m_pPixelToXi, m_pPixelToEta;
    int m_nSegments = 0;
    std::vector<int> m_pSegmentX1, m_pSegmentY1, m_pSegmentX2, m_pSegmentY2;
    std::vector<int> m_pShortSegmentX1, m_pShortSegmentY1, m_pShortSegmentX2, m_pShortSegmentY2;
    int m_nNameLabels = 0;
    std::vector<int> m_pNameX, m_pNameY, m_pNameWidth, m_pNameHeight, m_pNameConstellation;
    int m_nBoundaryPoints = 0;
    std::vector<int> m_pBoundaryX, m_pBoundaryY;
    std::vector<std::uint8_t> m_pBoundaryDraw;

private:
    CConstellationChart(CConstellationChart&&) = default;
    CConstellationChart& operator=(CConstellationChart&&) = default;
    void ReadStars();
    void ReadFieldCentres();
    void ComputeStarVectors();
    void ReadConstellations();
    void ReadFiguresBoundariesAndStarData();
    void ReadStarNames();
    void ReadStarLinks();
    void ReadGreekLetters();
    void AllocatePlacement();
    // The identification proper (detection, matching, fits, reference
    // stars, model, overlay); true when the model is fitted and placed.
    bool Identify(SkyChartSolveRun& run);
};

// Sorts n pairs by squared separation, smallest first, the other arrays
// moving along; equal separations keep their order.
void SortPairsByDistance(double* dist2, int* first, int* second, double* angle, int n);

// Both polynomials a and b of total degree n at (u, v); terms 1, u, v, u^2,
// uv, v^2, u^3, ... ((n + 1)(n + 2) / 2 of them).
void EvaluatePolynomial2D(double u, double v, const double* a, const double* b, int n, double* pa, double* pb);

// The forward polynomials at (xi, eta) when they land inside the image
// (0 <= x < cols, 0 <= y < rows - 1); otherwise the corner model (l, m), kept
// 12 pixels beyond an edge that the polynomials put the point past.
void EvaluatePolynomial2DGuarded(double xi, double eta, const double* a, const double* b, int n, double* x,
                                 double* y, int cols, int rows, const double* l, const double* m);

// Reorders n candidates by value, largest first, xs and ys moving along;
// equal values keep their order.
void SortCandidates(double* values, int* xs, int* ys, int n);
// Reorders n items ascending by key; equal keys keep their order.
void SortByMagnitude(double* keys, int* items, int n);

// Pulls both ends of a segment towards its middle by 2 x gap, keeping at
// least 80 % of its length; the ends may come back in either order.
void ShortenSegment(double* x1, double* y1, double* x2, double* y2, double gap);

// The message of a solved chart's centre, RA (hours, brought into 0..24 h)
// and Dec (degrees), e.g. "Центр:\r\nr. a.= 5h34m 31.940s\r\ndec.=22g 0' 52.200\"",
// each rounded once at the printed millisecond.
std::string SolvedCentreMessage(double hours, double dec);

// "Светимость:... солнечных" of a star of absolute magnitude M: the
// luminosity 2.512^(4.83 - M) cut to three significant digits.
std::string LuminosityText(double absoluteMagnitude);

// The chart's file names, all in the DataFolder.
namespace skychart {

// A point on the view's screen [pixels].
struct ScreenPoint {
    int x = 0, y = 0;
};
// Where the view writes a constellation's name of width x height screen
// pixels centred on its label point at: the text's top-left corner. When a
// figure end (ends, screen points) lies within margin of the text's box, the
// name moves up to end margin above the last such end.
ScreenPoint PlaceName(ScreenPoint at, int width, int height, double margin, const std::vector<ScreenPoint>& ends);

std::string DataPath(const char* name);

// The options window of a chart, made by the window layer (skychart/dialogs):
// show makes it when the chart has none (`m_pOptions`) and shows the
// chart's options and description; destroy closes and deletes it.
struct OptionsWindowCalls {
    void (*show)(CConstellationChart& chart) = nullptr;
    void (*destroy)(CConstellationChart& chart) = nullptr;
};
void SetOptionsWindowCalls(const OptionsWindowCalls& calls);
const OptionsWindowCalls& GetOptionsWindowCalls();

// Installs the frame's calls that free a chart (FreeData, then delete) and
// convert through its model.
void InstallFrameHooks();
} // namespace skychart
