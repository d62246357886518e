// The linear photometric reduction on plain columns: recovery of a known
// zero point, slope and colour term, the flux-range extrapolation, rejection
// and the edge cases of the rule.
#include "reduction/Magnitudes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using reduction::FitLinearMagnitudes;
using reduction::FitMagnitudeColumns;
using reduction::LinearMagnitudeFit;
using reduction::MagnitudeColumns;

namespace {

// Builds columns object by object: identified objects get a catalogue row.
struct Builder {
    MagnitudeColumns c;
    int Identified(double flux, double mag1, double mag2, double x = 10, double y = 10)
    {
        c.catalogIndex.push_back(static_cast<int>(c.mag1.size()));
        c.mag1.push_back(mag1);
        c.mag2.push_back(mag2);
        return Push(x, y, flux);
    }
    int Unidentified(double flux, double x = 10, double y = 10)
    {
        c.catalogIndex.push_back(-1);
        return Push(x, y, flux);
    }
    int Push(double x, double y, double flux)
    {
        c.x.push_back(x);
        c.y.push_back(y);
        c.flux.push_back(flux);
        return static_cast<int>(c.x.size()) - 1;
    }
};

// Flux that the law Mag1 = Z + S m + C (Mag2 - Mag1) maps to mag1.
double FluxOf(double mag1, double colour, double Z, double S, double C)
{
    const double m = (mag1 - Z - C * colour) / S;
    return std::pow(10.0, m / -2.5);
}

} // namespace

TEST(Magnitudes, RecoversZeroPointSlopeAndColour)
{
    const double Z = 21.3, S = 0.97, C = 0.12;
    Builder b;
    const double mags[] = {9.1, 9.8, 10.4, 10.9, 11.3, 11.8, 12.2, 12.9, 13.5, 14.0};
    for (int i = 0; i < 10; ++i) {
        const double colour = 0.3 + 0.11 * (i % 4);
        b.Identified(FluxOf(mags[i], colour, Z, S, C), mags[i], mags[i] + colour);
    }
    // The unidentified objects get no colour term.
    const int inside = b.Unidentified(FluxOf(12.0, 0.0, Z, S, 0.0));
    const int twiceBright = b.Unidentified(0.0);
    const int faintOut = b.Unidentified(0.0);
    const int dark = b.Unidentified(-5.0);
    const int offImage = b.Unidentified(1000.0, 0.0, 12.0);

    // The extremes of the model magnitudes include the colour term, so the
    // flux range is that of the brightest and faintest model magnitude.
    LinearMagnitudeFit fit = FitLinearMagnitudes(b.c);
    ASSERT_TRUE(fit.Valid);
    EXPECT_TRUE(fit.ColourTerm);
    EXPECT_EQ(fit.Rows, 10);
    EXPECT_NEAR(fit.ZeroPoint, Z, 1e-9);
    EXPECT_NEAR(fit.Slope, S, 1e-9);
    EXPECT_NEAR(fit.Colour, C, 1e-9);
    EXPECT_NEAR(fit.Bright, 9.1, 1e-9);
    EXPECT_NEAR(fit.Faint, 14.0, 1e-9);
    b.c.flux[twiceBright] = 2.0 * fit.BrightFlux;
    b.c.flux[faintOut] = fit.FaintFlux / 10.0;

    LinearMagnitudeFit out;
    const std::vector<double> mags2 = FitMagnitudeColumns(b.c, true, &out);
    EXPECT_NEAR(mags2[inside], 12.0, 1e-9);
    // Twice as bright as the brightest reference star: ln 2 / ln 2.512 brighter.
    EXPECT_NEAR(mags2[twiceBright], 9.1 - 0.7525, 5e-5);
    EXPECT_NEAR(mags2[twiceBright], fit.Bright - std::log(2.0) / std::log(2.512), 1e-12);
    EXPECT_NEAR(mags2[faintOut], fit.Faint + std::log(10.0) / std::log(2.512), 1e-12);
    EXPECT_EQ(mags2[dark], 0.0);
    EXPECT_EQ(mags2[offImage], 0.0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(mags2[i], 0.0) << "identified objects get no magnitude";

    // Without the extrapolation objects outside the range get none.
    const std::vector<double> bounded = FitMagnitudeColumns(b.c, false);
    EXPECT_NEAR(bounded[inside], 12.0, 1e-9);
    EXPECT_EQ(bounded[twiceBright], 0.0);
    EXPECT_EQ(bounded[faintOut], 0.0);
}

TEST(Magnitudes, RejectsOneWorstOutlierPerPass)
{
    const double Z = 20.0, S = 1.0;
    Builder b;
    for (int i = 0; i < 30; ++i) {
        const double m = 10.0 + 0.15 * i;
        // Small alternating scatter so that the error of unit weight is not 0.
        b.Identified(FluxOf(m + (i % 2 ? 0.01 : -0.01), 0.0, Z, S, 0.0), m, 0.0);
    }
    // The larger outlier hides the smaller one until it is gone.
    const int bad1 = b.Identified(FluxOf(11.0, 0.0, Z, S, 0.0), 12.5, 0.0);
    const int bad2 = b.Identified(FluxOf(12.0, 0.0, Z, S, 0.0), 11.0, 0.0);
    const LinearMagnitudeFit fit = FitLinearMagnitudes(b.c);
    ASSERT_TRUE(fit.Valid);
    EXPECT_FALSE(fit.ColourTerm);  // Mag1 > 0 without Mag2
    EXPECT_EQ(fit.Usable[bad1], 0);
    EXPECT_EQ(fit.Usable[bad2], 0);
    EXPECT_EQ(fit.Rows, 30);
    EXPECT_NEAR(fit.ZeroPoint, Z, 0.01);
    EXPECT_NEAR(fit.Slope, S, 0.002);
}

// The edge cases of the rule, one table: the magnitude of one unidentified
// object inside the reference range (0 when no fit is made).
TEST(Magnitudes, EdgeCases)
{
    const double Z = 20.0, S = 1.0;
    struct Row {
        const char* name;
        std::vector<double> mag1, mag2;   // per reference star
        std::vector<double> flux;          // per reference star; empty = by the law
        bool valid;
        bool colour;
        int rows;
    } rows[] = {
        {"2 stars, no colour: rows must exceed the unknowns", {10, 12}, {0, 0}, {}, false, false, 2},
        {"3 stars, no colour: fits", {10, 11, 12}, {0, 0, 0}, {}, true, false, 3},
        {"3 stars with colours: 3 unknowns, no fit", {10, 11, 12}, {10.5, 11.6, 12.4}, {}, false, true, 3},
        {"4 stars with colours: fits", {10, 11, 12, 13}, {10.5, 11.6, 12.4, 13.8}, {}, true, true, 4},
        {"Mag2 equal to Mag1 switches the colour term off",
         {10, 11, 12, 13}, {10.5, 11.000001, 12.4, 13.8}, {}, true, false, 4},
        {"Mag1 0 stars take part whatever their Mag2",
         {10, 11, 0, 13}, {10.5, 11.6, 0, 13.8}, {}, true, true, 4},
        {"a star without positive flux gets no row",
         {10, 11, 12, 13}, {0, 0, 0, 0}, {1e4, 1e3, 0.0, -1.0}, false, false, 2},
        {"equal catalogue magnitudes give slope 0: no magnitudes",
         {11, 11, 11, 11}, {0, 0, 0, 0}, {1e4, 1e3, 1e2, 1e1}, false, false, 4},
    };
    for (const Row& r : rows) {
        Builder b;
        for (std::size_t i = 0; i < r.mag1.size(); ++i) {
            const double colour = r.mag2[i] - r.mag1[i];
            const double C = 0.0;
            const double flux = r.flux.empty() ? FluxOf(r.mag1[i] > 0 ? r.mag1[i] : 11.5, colour, Z, S, C)
                                               : r.flux[i];
            b.Identified(flux, r.mag1[i], r.mag2[i]);
        }
        const int target = b.Unidentified(FluxOf(11.5, 0.0, Z, S, 0.0));
        LinearMagnitudeFit fit;
        const std::vector<double> mags = FitMagnitudeColumns(b.c, true, &fit);
        EXPECT_EQ(fit.Valid, r.valid) << r.name;
        EXPECT_EQ(fit.ColourTerm, r.colour) << r.name;
        EXPECT_EQ(fit.Rows, r.rows) << r.name;
        if (std::string(r.name).find("slope 0") != std::string::npos) {
            EXPECT_EQ(fit.Slope, 0.0) << r.name;
        }
        if (!r.valid) {
            for (double m : mags)
                EXPECT_EQ(m, 0.0) << r.name;
        } else {
            EXPECT_TRUE(std::isfinite(mags[target])) << r.name;
            EXPECT_NE(mags[target], 0.0) << r.name;
        }
    }
}

// Hostile input: catalogue indices outside the columns and non-finite fluxes
// take no part and crash nothing.
TEST(Magnitudes, BadRowsAreLeftOut)
{
    Builder b;
    for (int i = 0; i < 5; ++i)
        b.Identified(FluxOf(10.0 + i, 0.0, 20.0, 1.0, 0.0), 10.0 + i, 0.0);
    b.c.catalogIndex.push_back(99);
    b.Push(10, 10, 1000.0);
    const int nanFlux = b.Unidentified(std::numeric_limits<double>::quiet_NaN());
    const int fine = b.Unidentified(FluxOf(12.5, 0.0, 20.0, 1.0, 0.0));
    LinearMagnitudeFit fit;
    const std::vector<double> mags = FitMagnitudeColumns(b.c, true, &fit);
    EXPECT_EQ(fit.Rows, 5);
    EXPECT_EQ(mags[5], 0.0);
    EXPECT_EQ(mags[nanFlux], 0.0);
    EXPECT_NEAR(mags[fine], 12.5, 1e-9);
}
