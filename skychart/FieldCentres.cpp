/*
 * Builds the two field-centre files from the star arrays already in memory: a grid of centres on
 * the sky, and for each centre the brightest stars of the cap around it. The star positions, unit
 * vectors, magnitudes, letters and proper motions must be filled before BuildFieldCentres runs.
 * Both files list the centres in the same order, which is what ties a star block to its grid
 * entry.
 */
#include "astro/AstroConstants.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "skychart/ChartTables.h"
#include "skychart/ConstellationChart.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The grid of field centres: rows of declination from +90 down by spacing,
// each row's centres spaced by spacing / cos(dec) in RA from 0; one centre
// at each pole.
void GridCentres(double spacing, std::vector<double>& ra, std::vector<double>& dec)
{
    ra.clear();
    dec.clear();
    // spacing must be positive, or d never falls below -90 and the loop does not end.
    for (double d = 90.0; d >= -90.0; d -= spacing) {
        const double k = std::cos(d * astro::Rad);
        // Near a pole the cosine is almost 0; the fixed step exceeds 360, so the row gets one
        // centre. At declination 0 with spacing 15 the step is 15, giving 24 centres.
        const double step = std::fabs(k) <= 1e-6 ? 2160.0 : spacing / k;
        for (double a = 0.0; a < 360.0; a += step) {
            ra.push_back(a);
            dec.push_back(d);
        }
    }
}

} // namespace

void CConstellationChart::BuildFieldCentres(double spacing, double capFactor, int starsPerCentre)
{
    std::vector<double> ra, dec;
    GridCentres(spacing, ra, dec);
    const std::size_t n = ra.size();
    m_pCentreVecX.assign(n, 0.0);
    m_pCentreVecY.assign(n, 0.0);
    m_pCentreVecZ.assign(n, 0.0);
    std::string grid;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = ra[k] * astro::Rad, d = dec[k] * astro::Rad;
        m_pCentreVecX[k] = std::cos(d) * std::cos(a);
        m_pCentreVecY[k] = std::cos(d) * std::sin(a);
        m_pCentreVecZ[k] = std::sin(d);
    }
    for (double a : ra)
        platform::AppendLE<double>(grid, a);
    for (double d : dec)
        platform::AppendLE<double>(grid, d);

    const double r = spacing * capFactor / 2.0 * astro::Rad;
    // Squared straight-line distance between two unit vectors r apart, so the star test needs no
    // inverse cosine. Spacing 15 and capFactor 2 give r = 15 degrees and about 0.0681.
    const double chord2 = std::sin(r) * std::sin(r) + (std::cos(r) - 1.0) * (std::cos(r) - 1.0);
    const std::size_t per = static_cast<std::size_t>(std::max(starsPerCentre, 0));
    std::string blocks;
    // One entry takes 15 bytes: 4 + 4 for the position, 3 for the letters, 2 for the magnitude and
    // 1 + 1 for the proper motions.
    blocks.reserve(n * per * 15);
    std::vector<int> cap;
    for (std::size_t k = 0; k < n; ++k) {
        cap.clear();
        for (int s = 0; s < m_nStars; ++s) {
            if (m_pStarRa[s] <= 0)
                continue; // an empty slot is never a centre star
            const double dx = m_pStarVecX[s] - m_pCentreVecX[k], dy = m_pStarVecY[s] - m_pCentreVecY[k],
                         dz = m_pStarVecZ[s] - m_pCentreVecZ[k];
            if (dx * dx + dy * dy + dz * dz < chord2)
                cap.push_back(s);
        }
        // Brightest first; equal magnitudes keep their star order.
        std::stable_sort(cap.begin(), cap.end(), [&](int a, int b) { return m_pStarMag[a] < m_pStarMag[b]; });
        // Entries beyond the stars of a sparse cap stay zero: RA 0 marks them empty.
        const std::size_t used = std::min(per, cap.size());
        // Writes one field for all entries of a centre. zero must have the field's own type, since
        // a wider one would widen the conditional's result and so the bytes written.
        auto column = [&](auto value, auto zero) {
            for (std::size_t i = 0; i < per; ++i)
                platform::AppendLE(blocks, i < used ? value(cap[i]) : zero);
        };
        // The order of these columns is the layout of a block; with 60 stars per centre each block
        // is 900 bytes.
        column([&](int s) { return m_pStarRa[s]; }, std::int32_t{0});
        column([&](int s) { return m_pStarDec[s]; }, std::int32_t{0});
        for (std::size_t i = 0; i < per; ++i) {
            if (i < used)
                blocks.append(&m_pStarBayer[3 * static_cast<std::size_t>(cap[i])], 3);
            else
                blocks.append(3, '\0');
        }
        column([&](int s) { return m_pStarMag[s]; }, std::int16_t{0});
        column([&](int s) { return m_pStarPmRa[s]; }, std::int8_t{0});
        column([&](int s) { return m_pStarPmDec[s]; }, std::int8_t{0});
    }
    // Both buffers are complete before either file is replaced, but the two replacements are
    // separate steps.
    platform::ReplaceFileAtomically(skychart::DataPath("cpradc.bin"), grid);
    platform::ReplaceFileAtomically(skychart::DataPath("csb5pl.bin"), blocks);
}
