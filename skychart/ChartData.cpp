/*
 * Fills a constellation chart from its data files and releases it again. LoadData runs the readers
 * in a fixed order: the stars come first because later tables refer to them by index or must match
 * their count, the constellations precede the figures and boundaries that number them, and the
 * drawing arrays are sized last from what was read. The binary tables are stored column after
 * column and go through Columns, which relies on its callers to have checked the size.
 * Inconsistent tables raise a FileError, which LoadData lets through with the tables read so far
 * still in place.
 */
#include "astro/AstroConstants.h"
#include "astro/Transforms.h"
#include "platform/ByteOrder.h"
#include "platform/Cp1251.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "skychart/ChartTables.h"
#include "skychart/ConstellationChart.h"

#include <cmath>
#include <cstring>

using skychart::DataPath;
using skychart::ReadChartFile;
using skychart::SplitLines;
using skychart::WholeRecords;

namespace {

constexpr std::size_t kStarRecord = 15;     // int32 RA, int32 Dec, 3 letter code, int16 mag, 2 x int8
constexpr std::size_t kFigureRecord = 8;    // 2 x int16 stars, 3 abbreviation, byte index
constexpr std::size_t kBoundaryRecord = 9;  // 2 x int32, byte index
constexpr std::size_t kStarDataRecord = 20; // int16 abs. mag, int32 distance, 14 spectrum
// Stride of the records in grb.txt, of which ReadGreekLetters uses bytes 0 to 2, the star code,
// and byte 4, the glyph.
constexpr std::size_t kGreekLine = 22;
constexpr std::size_t kNameLimit = 190;     // star names and links
constexpr std::size_t kConstellationNameLimit = 40;

// Column readers over a table of n records laid out column after column.
class Columns {
public:
    // The table starts at offset of bytes, which must outlive the reader.
    explicit Columns(const std::string& bytes, std::size_t offset = 0)
        : m_data(reinterpret_cast<const unsigned char*>(bytes.data()) + offset)
    {
    }
    // The element type of out fixes the column's width in the file, and the calls must follow the
    // file's column order. For two stars of csb5.bin the columns start at bytes 0, 8, 16, 22, 26
    // and 28 and end at 30. Nothing here checks the end of the data, so n must come from a checked
    // size.
    template <class T> void Take(std::vector<T>& out, std::size_t n)
    {
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = platform::ReadLE<T>(m_data + m_pos + i * sizeof(T));
        m_pos += n * sizeof(T);
    }
    // Copies fixed-width text as it stands, without terminators: entry i starts at i * width.
    void TakeChars(std::vector<char>& out, std::size_t n, std::size_t width)
    {
        out.assign(m_data + m_pos, m_data + m_pos + n * width);
        m_pos += n * width;
    }

private:
    const unsigned char* m_data;
    std::size_t m_pos = 0;
};

// Text of at most limit bytes from CP1251, as UTF-8.
std::string TableText(const std::string& bytes, std::size_t limit)
{
    // Cut before the conversion, while one byte is still one character; the UTF-8 result can be
    // longer than limit.
    return platform::Cp1251ToUtf8(bytes.substr(0, limit));
}

} // namespace

CConstellationChart::CConstellationChart() = default;

CConstellationChart::~CConstellationChart() = default;

void CConstellationChart::LoadData(CImageFrame* frame, void* owner)
{
    m_nPolyOrder = 5;
    m_dCentreSpacing = 15.0;
    m_nMatchStars = 15;
    // Gives 60 stars per centre, which is also the block size ReadFieldCentres expects in
    // csb5pl.bin: changing m_nMatchStars makes an existing file fail its size check.
    m_nCentreStars = 4 * m_nMatchStars;
    m_nFitStars = 100;
    m_bModelValid = 0;
    // A starting value; ReadFieldCentres replaces it with the count found in cpradc.bin.
    m_nCentres = 190;
    m_pFrame = frame;
    static const char* const kBodies[10] = {"Солнце", "Меркурий", "Венера", "Земля",  "Марс",
                                            "Юпитер", "Сатурн",   "Уран",   "Нептун", "Плутон"};
    for (int i = 0; i < 12; ++i)
        m_strBodyName[i] = i < 10 ? kBodies[i] : "";
    m_pPlanetX.assign(12, 0.0);
    m_pPlanetY.assign(12, 0.0);
    for (auto* c : {&m_pSkyToX, &m_pSkyToY, &m_pPixelToXi, &m_pPixelToEta})
        c->assign(200, 0.0);

    ReadStars();
    ComputeStarVectors();
    // The absence of cpradc.bin alone triggers the build. ReadFieldCentres needs both this file
    // and csb5pl.bin right afterwards.
    if (!platform::FileExists(DataPath("cpradc.bin")))
        BuildFieldCentres(m_dCentreSpacing, 2.0, m_nCentreStars);
    ReadFieldCentres();
    ReadConstellations();
    ReadFiguresBoundariesAndStarData();
    ReadStarNames();
    ReadStarLinks();
    LoadDeepSky();
    // The options window itself is made by the window layer; the chart keeps
    // the window to notify and the options it shows.
    m_hOwnerWnd = owner;
    m_options.LoadOptions();
    ReadGreekLetters();
    // Must follow the readers, because it takes its sizes from the figure, boundary, constellation
    // and deep-sky tables.
    AllocatePlacement();
}

void CConstellationChart::ReadStars()
{
    const std::string bytes = ReadChartFile("csb5.bin");
    const std::size_t n = WholeRecords("csb5.bin", bytes, kStarRecord);
    // Refused here because the star count is what the later tables are checked against.
    if (n == 0)
        throw platform::FileError(DataPath("csb5.bin"), "holds no stars");
    Columns c(bytes);
    c.Take(m_pStarRa, n);
    c.Take(m_pStarDec, n);
    c.TakeChars(m_pStarBayer, n, 3);
    c.Take(m_pStarMag, n);
    c.Take(m_pStarPmRa, n);
    c.Take(m_pStarPmDec, n);
    m_nStars = static_cast<int>(n);
    // Parallel to the star table, so one index serves all the star arrays. A glyph of 0 means none
    // until ReadGreekLetters finds one.
    m_pStarOnImage.assign(n, 0);
    m_pStarX.assign(n, 0);
    m_pStarY.assign(n, 0);
    m_pStarGlyph.assign(n, 0);
}

// Precomputes the sines, cosines and unit vector of each star. Coordinates are in 1e-4 degree, so
// 1234567 means 123.4567°.
void CConstellationChart::ComputeStarVectors()
{
    const std::size_t n = m_pStarRa.size();
    for (auto* v : {&m_pStarVecX, &m_pStarVecY, &m_pStarVecZ, &m_pStarCosRa, &m_pStarSinRa, &m_pStarCosDec,
                    &m_pStarSinDec})
        v->assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // The slot keeps its place, so that indices in other files still fit, and its vector stays
        // zero.
        if (m_pStarRa[i] <= 0)
            continue; // an empty slot
        const double a = m_pStarRa[i] * 1e-4 * astro::Rad, d = m_pStarDec[i] * 1e-4 * astro::Rad;
        m_pStarCosRa[i] = std::cos(a);
        m_pStarSinRa[i] = std::sin(a);
        m_pStarCosDec[i] = std::cos(d);
        m_pStarSinDec[i] = std::sin(d);
        // X points to RA 0, Y to RA 90° and Z to the north pole: a star at RA 90°, Dec 0 gives (0,
        // 1, 0).
        m_pStarVecX[i] = m_pStarCosDec[i] * m_pStarCosRa[i];
        m_pStarVecY[i] = m_pStarCosDec[i] * m_pStarSinRa[i];
        m_pStarVecZ[i] = m_pStarSinDec[i];
    }
}

// Reads the grid of field centres and a block of stars around each, then projects those stars onto
// the plane tangent at their centre.
void CConstellationChart::ReadFieldCentres()
{
    const std::string grid = ReadChartFile("cpradc.bin");
    const std::size_t n = WholeRecords("cpradc.bin", grid, 16);
    Columns g(grid);
    g.Take(m_pCentreRa, n);
    g.Take(m_pCentreDec, n);
    m_nCentres = static_cast<int>(n);

    const std::size_t per = static_cast<std::size_t>(m_nCentreStars);
    const std::string stars = ReadChartFile("csb5pl.bin");
    // The size must match exactly, since Columns would read past a short file: 190 centres of 60
    // stars at 15 bytes make 171000 bytes.
    if (stars.size() != n * per * kStarRecord)
        throw platform::FileError(DataPath("csb5pl.bin"),
                                  "does not hold " + std::to_string(n) + " blocks of " +
                                      std::to_string(per * kStarRecord) + " bytes");
    for (auto* v : {&m_ppCentreStarRa, &m_ppCentreStarDec})
        v->assign(n, {});
    m_ppCentreStarBayer.assign(n, {});
    m_ppCentreStarMag.assign(n, {});
    m_ppCentreStarPmRa.assign(n, {});
    m_ppCentreStarPmDec.assign(n, {});
    m_ppCentreStarXi.assign(n, {});
    m_ppCentreStarEta.assign(n, {});
    for (std::size_t k = 0; k < n; ++k) {
        // Columns run within a block, not across the file, so each centre needs a reader of its
        // own: block 2 starts at byte 1800.
        Columns c(stars, k * per * kStarRecord);
        c.Take(m_ppCentreStarRa[k], per);
        c.Take(m_ppCentreStarDec[k], per);
        c.TakeChars(m_ppCentreStarBayer[k], per, 3);
        c.Take(m_ppCentreStarMag[k], per);
        c.Take(m_ppCentreStarPmRa[k], per);
        c.Take(m_ppCentreStarPmDec[k], per);
        m_ppCentreStarXi[k].assign(per, 0.0);
        m_ppCentreStarEta[k].assign(per, 0.0);
        // Centres are in whole degrees, unlike the stars' 1e-4 degree.
        const double a0 = m_pCentreRa[k] * astro::Rad, d0 = m_pCentreDec[k] * astro::Rad;
        for (std::size_t i = 0; i < per; ++i) {
            const double a = m_ppCentreStarRa[k][i] * 1e-4 * astro::Rad;
            const double d = m_ppCentreStarDec[k][i] * 1e-4 * astro::Rad;
            // The library's projection counts X towards decreasing RA; xi grows with RA.
            double x = 0, y = 0;
            astro::EquatorialToTangentPlane(a0, d0, a, d, x, y);
            // The factor turns the plane's radians into arcseconds: 0.01 becomes about 2063.
            m_ppCentreStarXi[k][i] = -x * astro::Arcs206265;
            m_ppCentreStarEta[k][i] = y * astro::Arcs206265;
        }
    }
}

void CConstellationChart::ReadConstellations()
{
    const std::vector<std::string> lines = SplitLines(ReadChartFile("soz3.bin"));
    if (lines.size() % 3 != 0)
        throw platform::FileError(DataPath("soz3.bin"), "not three lines for each constellation");
    const std::size_t n = lines.size() / 3;
    // Figures and boundaries store the constellation as one byte, 0 to 255, so 256 is the most
    // they can address.
    if (n > 256)
        throw platform::FileError(DataPath("soz3.bin"), "more constellations than a byte can number");
    m_nConstellations = static_cast<int>(n);
    m_ppConstellationName.assign(n, {});
    m_ppConstellationName2.assign(n, {});
    m_ppConstellationAbbrev.assign(n, {});
    // The cut comes first, so a blank that ends up last through the cut is dropped too.
    auto name = [](const std::string& line) {
        std::string text = line.substr(0, kConstellationNameLimit);
        if (!text.empty() && text.back() == ' ')
            text.pop_back(); // one trailing blank only
        return platform::Cp1251ToUtf8(text);
    };
    for (std::size_t k = 0; k < n; ++k) {
        m_ppConstellationName[k] = name(lines[3 * k]);
        m_ppConstellationName2[k] = name(lines[3 * k + 1]);
        std::string abbrev;
        // Takes the first three characters that are not blanks: "U Ma" becomes "UMA". Capitals are
        // made for a to z alone; CP1251 letters stay as they are.
        for (char ch : lines[3 * k + 2]) {
            if (abbrev.size() == 3)
                break;
            if (ch == ' ')
                continue;
            abbrev += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
        }
        m_ppConstellationAbbrev[k] = platform::Cp1251ToUtf8(abbrev);
    }
}

// Needs m_nStars and m_nConstellations, so ReadStars and ReadConstellations must have run.
void CConstellationChart::ReadFiguresBoundariesAndStarData()
{
    const std::string figures = ReadChartFile("ksoz.bin");
    const std::size_t nf = WholeRecords("ksoz.bin", figures, kFigureRecord);
    Columns f(figures);
    f.Take(m_pFigureStarA, nf);
    f.Take(m_pFigureStarB, nf);
    f.TakeChars(m_pFigureAbbrev, nf, 3);
    f.Take(m_pFigureConstellation, nf);
    for (std::size_t i = 0; i < nf; ++i) {
        // Figures number stars from 1 to m_nStars but constellations from 0, hence the different
        // bounds.
        if (m_pFigureStarA[i] < 1 || m_pFigureStarA[i] > m_nStars || m_pFigureStarB[i] < 1 ||
            m_pFigureStarB[i] > m_nStars || m_pFigureConstellation[i] >= m_nConstellations)
            throw platform::FileError(DataPath("ksoz.bin"),
                                      "segment " + std::to_string(i + 1) + " names no star or constellation");
    }
    m_nFigureSegments = static_cast<int>(nf);

    const std::string bounds = ReadChartFile("bonsoz.bin");
    const std::size_t nb = WholeRecords("bonsoz.bin", bounds, kBoundaryRecord);
    Columns b(bounds);
    b.Take(m_pBoundaryRa, nb);
    b.Take(m_pBoundaryDec, nb);
    b.Take(m_pBoundaryConstellation, nb);
    for (std::size_t i = 0; i < nb; ++i) {
        if (m_pBoundaryConstellation[i] >= m_nConstellations)
            throw platform::FileError(DataPath("bonsoz.bin"),
                                      "point " + std::to_string(i + 1) + " names no constellation");
    }
    m_nBoundaryTable = static_cast<int>(nb);

    const std::string data = ReadChartFile("bsc5db.bin");
    // Row i here describes star i of csb5.bin, so the counts must be equal; this also keeps the
    // column reads inside the data.
    if (WholeRecords("bsc5db.bin", data, kStarDataRecord) != m_pStarRa.size())
        throw platform::FileError(DataPath("bsc5db.bin"),
                                  "does not describe the " + std::to_string(m_nStars) + " stars of csb5.bin");
    Columns d(data);
    d.Take(m_pStarAbsMag, m_pStarRa.size());
    d.Take(m_pStarDistance, m_pStarRa.size());
    d.TakeChars(m_pStarSpectrum, m_pStarRa.size(), 14);
}

// Each record is a binary star index, counted from 0, followed by text up to a newline.
void CConstellationChart::ReadStarNames()
{
    const std::string bytes = ReadChartFile("bsc5prim.bin");
    m_ppStarName.assign(m_pStarRa.size(), {});
    std::size_t pos = 0;
    while (pos + 2 <= bytes.size()) {
        const int index = platform::ReadLE<std::int16_t>(bytes.data() + pos);
        pos += 2;
        // The search starts after the index because an index byte can itself equal a newline: star
        // 10 is stored as 0A 00. For the same reason the file cannot be split into lines first.
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string text = bytes.substr(pos, end - pos);
        pos = end + 1;
        // The first record of a star wins.
        if (index < 0 || index >= m_nStars || !m_ppStarName[index].empty())
            continue;
        m_ppStarName[index] = TableText(text, kNameLimit);
    }
}

// The first four characters give the star's index, the fifth is skipped and the rest is the link:
// "0012 abc" sets "abc" for star 12. The link's bytes are kept without conversion from CP1251.
void CConstellationChart::ReadStarLinks()
{
    m_ppStarLink.assign(m_pStarRa.size(), {});
    for (const std::string& line : SplitLines(ReadChartFile("bsc5ref.bin"))) {
        const int index = platform::CrtAtoi(line.substr(0, 4));
        // The length test also protects substr(5) below, which throws on a shorter line; exactly
        // five characters give an empty link.
        if (line.size() < 5 || index < 0 || index >= m_nStars)
            continue;
        // A later line for the same star replaces the earlier link.
        m_ppStarLink[index] = line.substr(5, kNameLimit);
    }
}

void CConstellationChart::ReadGreekLetters()
{
    const std::string bytes = ReadChartFile("grb.txt");
    const std::size_t n = WholeRecords("grb.txt", bytes, kGreekLine);
    for (int s = 0; s < m_nStars; ++s) {
        const char* code = &m_pStarBayer[3 * s];
        // All three bytes must match, blanks and letter case included; a star whose code is not
        // listed keeps glyph 0.
        for (std::size_t k = 0; k < n; ++k) {
            // The later line of two with one code wins.
            if (std::memcmp(bytes.data() + k * kGreekLine, code, 3) == 0)
                m_pStarGlyph[s] = static_cast<std::uint8_t>(bytes[k * kGreekLine + 4]);
        }
    }
}

// Sizes the arrays for the worst case, such as every figure segment being drawn, and sets the
// counts of used entries to zero.
void CConstellationChart::AllocatePlacement()
{
    const std::size_t segments = m_pFigureStarA.size();
    for (auto* v : {&m_pSegmentX1, &m_pSegmentY1, &m_pSegmentX2, &m_pSegmentY2, &m_pShortSegmentX1,
                    &m_pShortSegmentY1, &m_pShortSegmentX2, &m_pShortSegmentY2})
        v->assign(segments, 0);
    m_nSegments = 0;
    for (auto* v : {&m_pNameX, &m_pNameY, &m_pNameWidth, &m_pNameHeight, &m_pNameConstellation})
        v->assign(static_cast<std::size_t>(m_nConstellations), 0);
    m_nNameLabels = 0;
    // Room for a closing point of each constellation's polygon and the last one.
    const std::size_t boundary = m_pBoundaryRa.size() + static_cast<std::size_t>(m_nConstellations) + 1;
    // With 1000 boundary points and 88 constellations this makes 1089 entries.
    m_pBoundaryX.assign(boundary, 0);
    m_pBoundaryY.assign(boundary, 0);
    m_pBoundaryDraw.assign(boundary, 0);
    m_nBoundaryPoints = 0;
    m_pDeepSkyX.assign(m_pDeepSkyRa.size(), 0);
    m_pDeepSkyY.assign(m_pDeepSkyRa.size(), 0);
}

// Does nothing without an options window or when no destroy call has been installed.
void CConstellationChart::DestroyOptionsWindow()
{
    if (m_pOptions && skychart::GetOptionsWindowCalls().destroy)
        skychart::GetOptionsWindowCalls().destroy(*this);
}

void CConstellationChart::FreeData()
{
    // Must come before the reset: the assignment below clears m_pOptions, and the window could
    // then no longer be found.
    DestroyOptionsWindow();
    // Every table is released, and the chart left as a failed load leaves it:
    // nothing to draw, no model.
    *this = CConstellationChart();
}
