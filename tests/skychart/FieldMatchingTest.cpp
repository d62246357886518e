// Matching detected stars against the stars of a field centre.
#include "skychart/ConstellationChart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// 60 catalogue stars spread over a 30-degree field about the centre.
struct Catalogue {
    std::vector<double> xi, eta;
    Catalogue()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-50000.0, 50000.0);
        for (int i = 0; i < 60; ++i) {
            xi.push_back(u(rng));
            eta.push_back(u(rng));
        }
    }
};

struct Detected {
    std::vector<double> x, y;
    std::vector<int> truth; // catalogue index, -1 for a false star
};

// Stars 0..14 less two missing (5 and 11) projected onto a grid of scale
// arcsec per cell, rotated, mirrored or not, at a true scale gain times the
// assumed one, then two false stars: 15 detected stars.
Detected Project(const Catalogue& c, double scale, double rotationDeg, bool mirrored, double gain)
{
    Detected d;
    const double r = rotationDeg * kPi / 180, cr = std::cos(r), sr = std::sin(r);
    for (int i = 0; i < 15; ++i) {
        if (i == 5 || i == 11)
            continue;
        double u = c.xi[i], v = c.eta[i];
        if (mirrored)
            u = -u;
        d.x.push_back(500 + (cr * u - sr * v) / (scale * gain));
        d.y.push_back(400 + (sr * u + cr * v) / (scale * gain));
        d.truth.push_back(i);
    }
    d.x.insert(d.x.begin() + 4, 123.0);
    d.y.insert(d.y.begin() + 4, 77.0);
    d.truth.insert(d.truth.begin() + 4, -1);
    d.x.push_back(901.5);
    d.y.push_back(288.25);
    d.truth.push_back(-1);
    return d;
}

} // namespace

TEST(FieldMatching, RotatedMirroredAndScaledPatternsAreMatched)
{
    const Catalogue c;
    const double scale = 150.0;
    for (double rotation : {0.0, 37.0, 90.0, 179.0}) {
        for (bool mirrored : {false, true}) {
            for (double gain : {1.0, 0.92, 1.08}) {
                const Detected d = Project(c, scale, rotation, mirrored, gain);
                ASSERT_EQ(d.x.size(), 15u);
                CConstellationChart chart;
                std::vector<int> match(15, 7);
                EXPECT_EQ(chart.MatchFieldCentre(3, scale, scale, 60, 15, true, c.xi.data(), c.eta.data(),
                                                 d.x.data(), d.y.data(), match.data()),
                          1);
                int right = 0;
                for (int i = 0; i < 15; ++i) {
                    if (d.truth[i] >= 0 && match[i] == d.truth[i])
                        ++right;
                    // A false star may find a partner; a true one never a wrong partner.
                    if (d.truth[i] >= 0) {
                        EXPECT_TRUE(match[i] == d.truth[i] || match[i] == -1)
                            << "rotation " << rotation << " mirrored " << mirrored << " gain " << gain << " star "
                            << i << " matched " << match[i];
                    }
                }
                EXPECT_EQ(right, 13) << "rotation " << rotation << " mirrored " << mirrored << " gain " << gain;
                EXPECT_EQ(chart.m_nPairs, 1770);
            }
        }
    }
}

TEST(FieldMatching, ScaleOffByEightPercentNeedsTheScaleSearch)
{
    const Catalogue c;
    const Detected d = Project(c, 150.0, 37.0, false, 1.08);
    CConstellationChart chart;
    std::vector<int> match(15);
    chart.MatchFieldCentre(0, 150.0, 150.0, 60, 15, false, c.xi.data(), c.eta.data(), d.x.data(), d.y.data(),
                           match.data());
    for (int m : match)
        EXPECT_EQ(m, -1);
    // The same pattern at the assumed scale passes on the first attempt alone.
    const Detected exact = Project(c, 150.0, 37.0, false, 1.0);
    chart.MatchFieldCentre(0, 150.0, 150.0, 60, 15, false, c.xi.data(), c.eta.data(), exact.x.data(),
                           exact.y.data(), match.data());
    EXPECT_EQ(match[0], 0);
}

TEST(FieldMatching, FiveAgreeingStarsAreNoMatch)
{
    const Catalogue c;
    Detected d = Project(c, 150.0, 20.0, false, 1.0);
    // Keep five true stars, scatter the rest.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    for (int i = 5; i < 15; ++i) {
        d.x[i] = u(rng);
        d.y[i] = u(rng);
    }
    CConstellationChart chart;
    std::vector<int> match(15);
    chart.MatchFieldCentre(0, 150.0, 150.0, 60, 15, true, c.xi.data(), c.eta.data(), d.x.data(), d.y.data(),
                           match.data());
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(match[i], -1) << "star " << i;
}

TEST(FieldMatching, CataloguesWithoutSpreadOrWithEmptyEntries)
{
    const Catalogue c;
    const Detected d = Project(c, 150.0, 0.0, false, 1.0);
    CConstellationChart chart;
    std::vector<int> match(15);
    // Every catalogue star on one point: no separation to index, no match (no division by zero).
    const std::vector<double> zero(60, 1234.0);
    chart.MatchFieldCentre(0, 150.0, 150.0, 60, 15, true, zero.data(), zero.data(), d.x.data(), d.y.data(),
                           match.data());
    for (int m : match)
        EXPECT_EQ(m, -1);
    // Entries with RA 0 (a sparse centre's zeroed tail) take no part in pairs.
    std::vector<std::int32_t> ra(60, 100);
    for (int i = 15; i < 60; ++i)
        ra[i] = 0;
    chart.MatchFieldCentre(0, 150.0, 150.0, 60, 15, true, c.xi.data(), c.eta.data(), d.x.data(), d.y.data(),
                           match.data(), ra.data());
    EXPECT_EQ(chart.m_nPairs, 15 * 14 / 2);
    for (int p = 0; p < chart.m_nPairs; ++p)
        EXPECT_LT(chart.m_pPairSecond[p], 15);
    int right = 0;
    for (int i = 0; i < 15; ++i)
        right += d.truth[i] >= 0 && match[i] == d.truth[i];
    EXPECT_GE(right, 11);
}

TEST(FieldMatching, PairsSortBySeparationKeepingTies)
{
    std::vector<double> dist{4, 1, 4, 0, 1};
    std::vector<int> first{0, 1, 2, 3, 4}, second{10, 11, 12, 13, 14};
    std::vector<double> angle{5, 6, 7, 8, 9};
    SortPairsByDistance(dist.data(), first.data(), second.data(), angle.data(), 5);
    EXPECT_EQ(dist, (std::vector<double>{0, 1, 1, 4, 4}));
    EXPECT_EQ(first, (std::vector<int>{3, 1, 4, 0, 2}));
    EXPECT_EQ(second, (std::vector<int>{13, 11, 14, 10, 12}));
    EXPECT_EQ(angle, (std::vector<double>{8, 6, 9, 5, 7}));
}

TEST(FieldMatching, PairAnglesLieInTheHalfTurn)
{
    // Pairs (0,1) along eta, (1,2) along xi (no extent in eta: 180) and (0,2) diagonal.
    const double xi[3] = {0, 0, 100}, eta[3] = {0, 100, 100};
    const double X[2] = {0, 0}, Y[2] = {0, 1};
    CConstellationChart chart;
    int match[2];
    chart.MatchFieldCentre(0, 1, 1, 3, 2, false, xi, eta, X, Y, match);
    ASSERT_EQ(chart.m_nPairs, 3);
    EXPECT_EQ(chart.m_pPairAngle[0], 90.0);
    EXPECT_EQ(chart.m_pPairAngle[1], 180.0);
    EXPECT_DOUBLE_EQ(chart.m_pPairAngle[2], 135.0);
    EXPECT_EQ(chart.m_pPairFirst[1], 1);
    EXPECT_EQ(match[0], -1);
}
