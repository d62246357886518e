// The shipped tables (res/data) against astropy's constellation of a
// position (the test-data step's oracle tables).
#include "ChartFixture.h"
#include "ScopedFolders.h"
#include "TestData.h"
#include "skychart/ConstellationChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A chart loaded from a copy of the shipped tables (the first load builds
// the field-centre files beside them).
struct ShippedChart {
    testing_support::ScopedFolders folders;
    CConstellationChart chart;
    ShippedChart()
    {
        if (!skychart_test::CopyShippedTables(folders)) {
            ADD_FAILURE() << "ORVELA_SOURCE_DIR is not set: run the tests through ctest";
            return;
        }
        chart.LoadData(nullptr, nullptr);
    }
    ~ShippedChart() { chart.FreeData(); }
    ShippedChart(const ShippedChart&) = delete;
    ShippedChart& operator=(const ShippedChart&) = delete;
};

// astropy's three-letter abbreviations, upper-cased; both parts of Serpens are "SER".
std::string Canonical(std::string abbrev)
{
    std::transform(abbrev.begin(), abbrev.end(), abbrev.begin(), [](unsigned char c) { return std::toupper(c); });
    return abbrev == "SCP" || abbrev == "SCD" ? "SER" : abbrev;
}

// Whether (ra, dec) [deg] lies inside the closed boundary polygon of points
// [from, to) of the table: crossings of the meridian arc from the point to
// the north pole, RA differences taken the short way; a polygon that winds
// round the north pole contains it, which flips the count.
bool InsidePolygon(const CConstellationChart& c, int from, int to, double ra, double dec)
{
    int crossings = 0;
    double winding = 0, decSum = 0;
    for (int i = from; i < to; ++i) {
        const int j = i + 1 < to ? i + 1 : from;
        const double a1 = c.m_pBoundaryRa[i] * 1e-4, d1 = c.m_pBoundaryDec[i] * 1e-4;
        const double a2 = c.m_pBoundaryRa[j] * 1e-4, d2 = c.m_pBoundaryDec[j] * 1e-4;
        auto wrap = [](double x) { return x - 360.0 * std::floor((x + 180.0) / 360.0); };
        const double s1 = wrap(a1 - ra), s2 = wrap(a2 - ra);
        winding += wrap(a2 - a1);
        decSum += d1;
        if ((s1 < 0) != (s2 < 0) && std::fabs(s1 - s2) < 180.0) {
            const double d = d1 + (d2 - d1) * (0 - s1) / (s2 - s1);
            if (d > dec)
                ++crossings;
        }
    }
    const bool aroundNorthPole = std::fabs(winding) > 180.0 && decSum > 0;
    return (crossings % 2 == 1) != aroundNorthPole;
}

} // namespace

TEST(ShippedTables, LoadWholeWithCountsFromTheFiles)
{
    ShippedChart s;
    const CConstellationChart& c = s.chart;
    EXPECT_EQ(c.m_nStars, 9110);
    EXPECT_EQ(c.m_nConstellations, 89);
    EXPECT_EQ(c.m_nDeepSky, 110);
    EXPECT_EQ(c.m_nCentres, 190);
    EXPECT_GT(c.m_nFigureSegments, 600);
    EXPECT_GT(c.m_nBoundaryTable, 13000);
    EXPECT_EQ(c.m_ppConstellationAbbrev[59], "ORI");
    EXPECT_EQ(c.m_ppConstellationName[59], "Орион");
    EXPECT_EQ(c.m_ppDeepSkyName[41], "Great Orion Nebula");
    // Every centre block full (60 stars within 15 deg anywhere on the sky).
    for (int k = 0; k < c.m_nCentres; ++k)
        EXPECT_GT(c.m_ppCentreStarRa[k][59], 0) << "centre " << k;
}

TEST(ShippedTables, FigureStarsLieInTheirConstellation)
{
    ShippedChart s;
    const CConstellationChart& c = s.chart;
    std::ifstream in(testing_support::TestDataPath("skychart/figure-stars.txt"));
    std::map<int, std::pair<std::string, int>> oracle;
    int star = 0, clear = 0;
    std::string abbrev;
    while (in >> star >> abbrev >> clear)
        oracle[star] = {Canonical(abbrev), clear};
    ASSERT_FALSE(oracle.empty());
    // Figures that reach into a neighbour by design: the square of Pegasus
    // takes Alpheratz from Andromeda, Eridanus starts in Cetus, the Serpent
    // crosses the Serpent-bearer (3 with these tables).
    std::set<std::string> mismatches;
    for (int i = 0; i < c.m_nFigureSegments; ++i) {
        const std::string own = Canonical(c.m_ppConstellationAbbrev[c.m_pFigureConstellation[i]]);
        for (int end : {c.m_pFigureStarA[i], c.m_pFigureStarB[i]}) {
            const auto it = oracle.find(end);
            ASSERT_NE(it, oracle.end()) << "figure end " << end << " not in the oracle";
            if (it->second.second && it->second.first != own)
                mismatches.insert(std::to_string(end) + " " + own + "/" + it->second.first);
        }
    }
    std::ostringstream list;
    for (const auto& m : mismatches)
        list << m << "; ";
    EXPECT_LE(mismatches.size(), 3u) << list.str();
}

TEST(ShippedTables, BoundaryPolygonsAgreeWithTheIauBoundaries)
{
    ShippedChart s;
    const CConstellationChart& c = s.chart;
    std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(c.m_nConstellations), {-1, -1});
    for (int i = 0; i < c.m_nBoundaryTable; ++i) {
        auto& span = spans[c.m_pBoundaryConstellation[i]];
        if (span.first < 0)
            span.first = i;
        ASSERT_TRUE(span.second < 0 || span.second == i) << "constellation points not consecutive at " << i;
        span.second = i + 1;
    }
    std::ifstream in(testing_support::TestDataPath("skychart/sky-points.txt"));
    double ra = 0, dec = 0;
    int clear = 0, checked = 0;
    std::string abbrev;
    while (in >> ra >> dec >> abbrev >> clear) {
        if (!clear)
            continue;
        std::string found;
        int hits = 0;
        for (int k = 0; k < c.m_nConstellations; ++k) {
            if (spans[k].first >= 0 && InsidePolygon(c, spans[k].first, spans[k].second, ra, dec)) {
                found = Canonical(c.m_ppConstellationAbbrev[k]);
                ++hits;
            }
        }
        EXPECT_EQ(hits, 1) << "(" << ra << ", " << dec << ") lies in " << hits << " polygons";
        EXPECT_EQ(found, Canonical(abbrev)) << "at (" << ra << ", " << dec << ")";
        ++checked;
    }
    EXPECT_GT(checked, 6000);
}
