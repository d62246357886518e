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
#include <cstdint>
#include <string>
#include <vector>

class CImageFrame;
class CDlgSozv;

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

    // Parameters (set by LoadData).
    CImageFrame* m_pFrame = nullptr; // not owned
    void* m_hOwnerWnd = nullptr;
    CDlgSozv* m_pOptions = nullptr;  // options window object; null until the window layer makes it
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

    // The sky-pixel model.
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
};

// The chart's file names, all in the DataFolder.
namespace skychart {
std::string DataPath(const char* name);

// Installs the frame's calls that free a chart (FreeData, then delete).
void InstallFrameHooks();
} // namespace skychart
