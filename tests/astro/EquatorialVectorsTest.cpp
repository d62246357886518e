/*
 * Checks vector precession, the ecliptic-to-equatorial rotation and the descending sorts against
 * independent references. ERFA supplies the rotations, which must agree within hundredths of a
 * milliarcsecond, while a plain bubble sort defines the sorted order down to ties, signed zeros
 * and NaN. Epochs are Julian centuries from J2000, turned into MJD for ERFA. The routines that
 * work in place get copies, so the inputs stay available for the reference.
 */
#include "astro/DescendingSort.h"
#include "astro/EquatorialVectors.h"

#include <gtest/gtest.h>
#include <erfa.h>
#include <erfam.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace astro;

namespace {

double MjdOfCentury(double T)
{
    // A century is 36525 days counted from J2000.0 at MJD 51544.5, so T = 1 gives 88069.5. ERFA
    // takes this next to 2400000.5, the two adding up to the Julian date.
    return 51544.5 + T * 36525.0;
}

// Angle between two vectors in milliarcseconds.
double MasBetween(const double a[3], const double b[3])
{
    double c[3];
    eraPxp(const_cast<double*>(a), const_cast<double*>(b), c);
    // atan2 of cross and dot product stays accurate for the tiny angles expected here, where acos
    // of a value near 1 would lose its digits. The vector lengths cancel, so this measure does not
    // see an error in length.
    return std::atan2(eraPm(c), eraPdp(const_cast<double*>(a), const_cast<double*>(b))) * ERFA_DR2AS * 1000.0;
}

} // namespace

// IAU 1976 precession from ERFA between any two epochs of 1800..2100. The
// theory's T1 t^2 coefficient of zeta (0.000345 here, 0.000344 in ERFA) parts
// them by at most 0.02 mas over that span.
TEST(EquatorialVectors, PrecessionAgreesWithErfaPrec76)
{
    const double epochs[] = {-2.0, -1.37, -0.5, 0.0, 0.25, 0.999, 1.0};
    const double directions[][2] = {{0.1, 0.2}, {1.7, -1.2}, {3.3, 0.9}, {4.9, -0.05}, {6.0, 1.55}, {2.5, -1.5}};
    for (double T1 : epochs)
        for (double T2 : epochs)
            for (const auto& rd : directions) {
                double zeta, z, theta, r[3][3], p[3], want[3];
                eraPrec76(2400000.5, MjdOfCentury(T1), 2400000.5, MjdOfCentury(T2), &zeta, &z, &theta);
                // Each ERFA rotation multiplies r from the left, so the calls build Rz(-z)
                // Ry(theta) Rz(-zeta); another order gives another matrix.
                eraIr(r);
                eraRz(-zeta, r);
                eraRy(theta, r);
                eraRz(-z, r);
                eraS2c(rd[0], rd[1], p);
                eraRxp(r, p, want);

                double got[3] = {p[0], p[1], p[2]};
                PrecessVectorInPlace(T1, T2, got[0], got[1], got[2]);
                EXPECT_LE(MasBetween(got, want), 0.05) << "T1 " << T1 << " T2 " << T2 << " ra " << rd[0];

                // The matrix record applies the same matrix, to the last bit.
                MatrixRecord record;
                PrecessionMatrixRecord(T1, T2, record);
                double viaRecord[3] = {p[0], p[1], p[2]};
                ApplyMatrixRecordInPlace(record, viaRecord[0], viaRecord[1], viaRecord[2]);
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(viaRecord[i], got[i]);

                // RA/Dec form, RA in [0, 2 pi) in every quadrant.
                double ra, dec, wantRa, wantDec;
                PrecessRaDec(T1, T2, rd[0], rd[1], ra, dec);
                eraC2s(want, &wantRa, &wantDec);
                wantRa = eraAnp(wantRa);
                EXPECT_GE(ra, 0.0);
                EXPECT_LT(ra, 2.0 * ERFA_DPI);
                // eraAnpm folds the difference into half a turn either way, so RAs on both sides
                // of 0 count as close. The cosine turns it into arc on the sky: at declination
                // 1.55 the RA difference is about 48 times the arc.
                EXPECT_LE(std::fabs(eraAnpm(ra - wantRa)) * std::cos(wantDec) * ERFA_DR2AS * 1000.0, 0.05);
                EXPECT_LE(std::fabs(dec - wantDec) * ERFA_DR2AS * 1000.0, 0.05);
            }
}

TEST(EquatorialVectors, EclipticToEquatorialUsesTheMeanObliquity)
{
    const double epochs[] = {-2.0, -0.3, 0.0, 0.7, 1.0};
    const double vectors[][3] = {{1.0, 0.0, 0.0}, {0.3, 0.8, -0.52}, {-0.1, -0.2, 0.97}, {2.5, -1.0, 0.4}};
    for (double T : epochs)
        for (const auto& v : vectors) {
            double r[3][3], want[3];
            eraIr(r);
            eraRx(-eraObl80(2400000.5, MjdOfCentury(T)), r);
            eraRxp(r, const_cast<double*>(v), want);
            double got[3] = {v[0], v[1], v[2]};
            EclipticToEquatorialInPlace(got[0], got[1], got[2], T);
            // The rotation is about the x axis, so x must come back bit for bit.
            EXPECT_EQ(got[0], v[0]);
            EXPECT_LE(MasBetween(got, want), 0.01) << "T " << T;
            // MasBetween ignores length, so the norm needs its own check.
            EXPECT_NEAR(eraPm(got), eraPm(const_cast<double*>(v)), 1e-15 * eraPm(got));
        }
}

namespace {

// The defining bubble sort, literally.
void ReferenceSort(std::vector<double>& v, std::vector<std::int64_t>& c)
{
    const int count = static_cast<int>(v.size());
    for (int i = 2; i <= count; ++i)
        for (int j = count; j >= i; --j)
            if (v[j - 2] < v[j - 1]) {
                // The strict comparison keeps ties in their original order and is false when a NaN
                // takes part, so nothing moves past a NaN: {1, NaN, 3} stays as it is.
                std::swap(v[j - 2], v[j - 1]);
                std::swap(c[j - 2], c[j - 1]);
            }
}

} // namespace

TEST(DescendingSort, MatchesTheBubbleSortIncludingTiesAndNaN)
{
    std::uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int count : {0, 1, 2, 5, 32, 33, 200, 1000}) {
        for (int withNaN = 0; withNaN < 2; ++withNaN) {
            std::vector<double> v(count);
            std::vector<std::int64_t> c(count);
            for (int i = 0; i < count; ++i) {
                v[i] = static_cast<double>(next() % 17) - 8.0; // many ties
                if (i % 5 == 0)
                    v[i] = -v[i] * 0.0; // mixes -0.0 and 0.0, which compare equal
                c[i] = i;
            }
            if (withNaN && count > 3)
                v[count / 2] = std::nan("");
            std::vector<double> wantV = v, onlyV = v;
            std::vector<std::int64_t> wantC = c;
            ReferenceSort(wantV, wantC);
            SortDescendingWithIndex(v.data(), c.data(), count);
            SortDescending(onlyV.data(), count);
            for (int i = 0; i < count; ++i) {
                // Tied values look alike, so only the indices reveal a changed order among them.
                ASSERT_TRUE(c[i] == wantC[i]) << "count " << count << " NaN " << withNaN << " at " << i;
                // == takes -0.0 and 0.0 as equal, hence signbit; a NaN equals nothing, hence
                // isnan.
                ASSERT_TRUE(std::signbit(v[i]) == std::signbit(wantV[i]) && (v[i] == wantV[i] || std::isnan(v[i])));
                ASSERT_TRUE(std::signbit(onlyV[i]) == std::signbit(wantV[i])
                            && (onlyV[i] == wantV[i] || std::isnan(onlyV[i])));
            }
        }
    }
}
