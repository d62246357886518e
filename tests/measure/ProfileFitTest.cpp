// The iterative fit: starting values, passes, divergence, stops and sigmas on
// stars rendered from the model.
#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using profile_test::DiscRegion;
using profile_test::MakeParameters;
using profile_test::Region;
using profile_test::Render;

namespace {

// Runs the iterative fitter on small pixel regions, rendered from known parameters or built by
// hand, and compares the outcome with what is known. MakeSetup gathers the model form, the
// exponent and the pixel positions of the stars. PrepareFit readies the state for that setup and
// pixel count, and RunFitPasses then works on the state until the fit converges or gives up.
// Parameters, lambda, pass counter, end reason and sigmas live in that state, so PrepareFit comes
// before the passes. The two start tests call SetStartingValues alone.
ProfileFitSetup MakeSetup(int n, bool powerForm, double exponent, bool variable, std::vector<double> x,
                      std::vector<double> y, double s = 1.0)
{
    ProfileFitSetup setup;
    setup.n = n;
    setup.powerForm = powerForm;
    setup.exponent = exponent;
    setup.variableExponent = variable;
    setup.x = std::move(x);
    setup.y = std::move(y);
    setup.s = s;
    return setup;
}

} // namespace

TEST(ProfileStart, CompanionAnglesAndSeparations)
{
    struct Row {
        double dx, dy, s;
        double rho, theta;
    };
    // Theta is measured from growing rows towards growing columns: dx = rho sin(theta), dy = rho
    // cos(theta). atan(dx / dy) covers only half the circle, so pi is added for a negative row
    // offset: (3, -4) gives -0.644 + 3.142 = 2.498. A row offset of 0 takes pi/2 with the sign of
    // dx. With s = 2 the offset (3, 8) counts as (3, 4), hence rho 5.
    const Row rows[] = {
        {0, 4, 1, 4, 0},                       // same column, larger row
        {0, -4, 1, 4, M_PI},                   // same column, smaller row
        {3, 0, 1, 3, M_PI / 2},                // same row, larger column
        {-3, 0, 1, 3, -M_PI / 2},              // same row, smaller column
        {3, 4, 1, 5, std::atan(3.0 / 4.0)},
        {3, -4, 1, 5, std::atan(-3.0 / 4.0) + M_PI},
        {3, 8, 2, 5, std::atan(3.0 / 4.0)},    // the row offset divided by the aspect
        {0, 0, 1, 0, 0},                       // on the primary: angle 0, not NaN
    };
    // The rendered star only gives the pixels differing values, since a flat region has no usable
    // start; the separations and angles come from the positions in the setup.
    Region region = DiscRegion(10.3, 10.6, 4);
    Render(region, MakeParameters(1, {0.3}, {1}, {10}, 5, 0, 10.3, 10.6, {0}, {0}, 2), 1, true);
    for (const Row& r : rows) {
        ProfileParameters p;
        p.Resize(2);
        const ProfileFitSetup setup = MakeSetup(2, true, 2.0, false, {10, 10 + r.dx}, {10, 10 + r.dy}, r.s);
        EXPECT_TRUE(CProfileFitter::SetStartingValues(setup, region.Samples(), p));
        EXPECT_DOUBLE_EQ(p.rho[1], r.rho) << r.dx << ", " << r.dy;
        EXPECT_DOUBLE_EQ(p.theta[1], r.theta) << r.dx << ", " << r.dy;
    }
}

TEST(ProfileStart, PixelStatistics)
{
    // Values 0..8 above 20 at 9 pixels plus 41 at 20: vmax 28, vmin 20,
    // half 24, above half 25..28 = 4 pixels.
    Region region;
    for (int m = 0; m < 50; ++m) {
        region.x.push_back(m % 10);
        region.y.push_back(m / 10);
        region.v.push_back(m < 9 ? 20 + m : 20);
    }
    for (bool power : {true, false}) {
        ProfileParameters p;
        p.Resize(2);
        ASSERT_TRUE(CProfileFitter::SetStartingValues(MakeSetup(2, power, 1.5, false, {3, 5}, {2, 2}), region.Samples(), p));
        // The 4 bright pixels are shared between 2 stars as discs, pi rh^2 = 4 / 2, so rh is about
        // 0.80. The pixel at exactly 24 does not count as above half.
        const double rh = std::sqrt(4 / (2 * M_PI));
        for (int i = 0; i < 2; ++i) {
            // The amplitude enters the model squared, so it starts at the root of the height 28 -
            // 20 = 8.
            EXPECT_DOUBLE_EQ(p.A[i], std::sqrt(8.0));
            EXPECT_DOUBLE_EQ(p.e[i], 1.0);
            // The exponent acts differently in the two forms, so each has its own starting width:
            // about 0.86 for the power form and 1.18 for the rational one.
            EXPECT_DOUBLE_EQ(p.a[i], power ? std::sqrt((std::pow(2.0, 1 / 1.5) - 1) / rh) : std::sqrt(1 / std::pow(rh, 1.5)));
        }
        EXPECT_EQ(p.bg, 20);
        EXPECT_EQ(p.k, 0);
        EXPECT_EQ(p.b, 1.5);
        EXPECT_EQ(p.x0, 3);
        EXPECT_EQ(p.y0, 2);
    }
    // All negative: vmax stays 0, so A starts at sqrt(-vmin).
    for (std::size_t m = 0; m < region.v.size(); ++m)
        region.v[m] = -40.0 + static_cast<double>(m % 39);
    // The values now run from -40 to -2, so the height taken is 0 - (-40) = 40 and not 38.
    ProfileParameters p;
    p.Resize(1);
    ASSERT_TRUE(CProfileFitter::SetStartingValues(MakeSetup(1, true, 2, false, {3}, {2}), region.Samples(), p));
    EXPECT_DOUBLE_EQ(p.A[0], std::sqrt(40.0));
    EXPECT_EQ(p.bg, -40.0);
}

TEST(ProfileFit, RecoversNoiseFreeStarsInBothForms)
{
    struct Case {
        const char* name;
        bool power, variable;
        ProfileParameters truth;
    };
    const Case cases[] = {
        {"power fixed b", true, false, MakeParameters(1, {0.35}, {1.1}, {110}, 300, 0.05, 20.37, 19.71, {0}, {0}, 2.2)},
        {"power variable b", true, true, MakeParameters(1, {0.35}, {0.9}, {110}, 300, -0.04, 20.37, 19.71, {0}, {0}, 2.2)},
        {"rational fixed b", false, false, MakeParameters(1, {0.2}, {1.1}, {90}, 50, 0.03, 20.61, 20.42, {0}, {0}, 1.7)},
        {"rational variable b", false, true, MakeParameters(1, {0.2}, {1.05}, {90}, 50, 0.03, 20.61, 20.42, {0}, {0}, 1.7)},
        {"power double", true, false,
         MakeParameters(2, {0.4, 0.45}, {1.0, 1.0}, {110, 70}, 300, 0.02, 18.37, 19.71, {0, 6.2}, {0, 1.1}, 2.0)},
    };
    for (const Case& c : cases) {
        Region region = DiscRegion(20, 20, 12);
        Render(region, c.truth, 1.0, c.power);
        CProfileFitter fitter;
        ProfileFitState st;
        // The fit is given whole pixels only. For the double star these are (18, 20) and (24, 23),
        // while the true centres are (18.37, 19.71) and about (23.90, 22.52).
        std::vector<double> sx{std::round(c.truth.x0)}, sy{std::round(c.truth.y0)};
        if (c.truth.n == 2) {
            sx.push_back(std::round(c.truth.x0 + c.truth.rho[1] * std::sin(c.truth.theta[1])));
            sy.push_back(std::round(c.truth.y0 + c.truth.rho[1] * std::cos(c.truth.theta[1])));
        }
        // A fixed exponent is never corrected, so it has to be given its true value. A variable
        // one starts at 1.5 and must find 2.2 or 1.7 itself.
        const ProfileFitSetup setup = MakeSetup(c.truth.n, c.power, c.variable ? 1.5 : c.truth.b, c.variable, sx, sy);
        fitter.PrepareFit(setup, static_cast<int>(region.x.size()), st);
        ASSERT_TRUE(fitter.RunFitPasses(setup, region.Samples(), true, st)) << c.name;
        EXPECT_EQ(st.end, ProfileFitEnd::Converged) << c.name;
        EXPECT_LT(st.nIterations, 200) << c.name;
        EXPECT_NEAR(st.p.x0, c.truth.x0, 1e-3) << c.name;
        EXPECT_NEAR(st.p.y0, c.truth.y0, 1e-3) << c.name;
        EXPECT_NEAR(st.p.bg, c.truth.bg, 0.05) << c.name;
        // The amplitude enters squared, so a fit may end on either sign; the width and the axis
        // factor are compared without their sign as well.
        EXPECT_NEAR(std::fabs(st.p.A[0]), c.truth.A[0], 0.02) << c.name;
        EXPECT_NEAR(std::fabs(st.p.a[0]), c.truth.a[0], 1e-3 * c.truth.a[0]) << c.name;
        EXPECT_NEAR(std::fabs(st.p.e[0]), c.truth.e[0], 1e-3) << c.name;
        EXPECT_NEAR(st.p.k, c.truth.k, 1e-4) << c.name;
        EXPECT_NEAR(st.p.b, c.truth.b, 0.01) << c.name;
        if (c.truth.n == 2) {
            EXPECT_NEAR(st.p.rho[1], c.truth.rho[1], 1e-3) << c.name;
            EXPECT_NEAR(st.p.theta[1], c.truth.theta[1], 1e-3) << c.name;
        }
        for (double sigma : st.sigma)
            EXPECT_TRUE(std::isfinite(sigma)) << c.name;
        // One sigma per free column, then the sigma of unit weight at index nFree.
        EXPECT_EQ(static_cast<int>(st.sigma.size()), st.nFree + 1);
    }
}

// Column map and sigmas: with a fixed exponent b holds no column, and its
// sigma is 0 rather than the sigma of column 0 (the width of star 0).
TEST(ProfileFit, ColumnMapAndFixedExponentSigma)
{
    const ProfileParameters truth =
        MakeParameters(2, {0.4, 0.45}, {1.0, 1.0}, {110, 70}, 300, 0.02, 18.37, 19.71, {0, 6.2}, {0, 1.1}, 2.0);
    Region region = DiscRegion(20, 20, 12);
    Render(region, truth, 1.0, true);
    // The noise leaves real residuals. Without it they would shrink to rounding level, and the
    // checks for sigmas above 0 would hang on that.
    profile_test::AddNoise(region, 2.0, 7);
    for (bool variable : {false, true}) {
        CProfileFitter fitter;
        ProfileFitState st;
        const ProfileFitSetup setup = MakeSetup(2, true, 2.0, variable, {18, 24}, {20, 22});
        fitter.PrepareFit(setup, static_cast<int>(region.x.size()), st);
        ASSERT_TRUE(fitter.RunFitPasses(setup, region.Samples(), true, st));
        CProfileFitter::BuildColumnMap(st);
        const ProfileColumnMap& m = st.columns;
        // Three parameters per star, four shared ones, two per companion and the exponent: 3 * 2 +
        // 4 + 2 + 1 = 13, or 12 when the exponent is fixed.
        EXPECT_EQ(st.nFree, variable ? 13 : 12);
        EXPECT_EQ(m.a[0], 0);
        EXPECT_EQ(m.a[1], 1);
        EXPECT_EQ(m.e[0], 2);
        EXPECT_EQ(m.e[1], 3);
        EXPECT_EQ(m.A[0], 4);
        EXPECT_EQ(m.A[1], 5);
        EXPECT_EQ(m.bg, 6);
        EXPECT_EQ(m.k, 7);
        EXPECT_EQ(m.x0, 8);
        EXPECT_EQ(m.y0, 9);
        // Star 0 is the origin from which rho and theta are measured, so only companions have
        // columns for them.
        EXPECT_EQ(m.rho[1], 10);
        EXPECT_EQ(m.theta[1], 11);
        EXPECT_EQ(m.b, variable ? 12 : 0);
        EXPECT_GT(st.sigma[0], 0.0);
        EXPECT_EQ(CProfileFitter::ParameterSigma(st, 0), st.sigma[0]);
        EXPECT_EQ(CProfileFitter::ParameterSigma(st, 9), st.sigma[9]);
        if (variable)
            EXPECT_GT(CProfileFitter::ParameterSigma(st, 12), 0.0);
        else
            EXPECT_EQ(CProfileFitter::ParameterSigma(st, 12), 0.0);
        EXPECT_GT(st.sigma[st.nFree], 0.0); // sigma of unit weight
    }
}

// Five stars (four companions) with a variable exponent: 28 free columns
// plus the right-hand side, more than rows sized for 3n + 10 unknowns hold.
TEST(ProfileFit, MoreThanFourStarsFitInsideTheSolverRows)
{
    const ProfileParameters truth =
        MakeParameters(5, {0.5, 0.5, 0.5, 0.5, 0.5}, {1, 1, 1, 1, 1}, {100, 60, 50, 40, 45}, 20, 0.01, 25.3, 25.6,
                       {0, 8, 9, 10, 8.5}, {0, 0.3, 1.9, 3.4, 4.8}, 2.0);
    Region region = DiscRegion(25, 25, 16);
    Render(region, truth, 1.0, true);
    // The true centre (25.3, 25.6) rounded to a pixel; the companions below are rounded in the
    // same way.
    std::vector<double> sx{25}, sy{26};
    for (int i = 1; i < 5; ++i) {
        sx.push_back(std::round(truth.x0 + truth.rho[i] * std::sin(truth.theta[i])));
        sy.push_back(std::round(truth.y0 + truth.rho[i] * std::cos(truth.theta[i])));
    }
    CProfileFitter fitter;
    ProfileFitState st;
    const ProfileFitSetup setup = MakeSetup(5, true, 1.8, true, sx, sy);
    fitter.PrepareFit(setup, static_cast<int>(region.x.size()), st);
    EXPECT_EQ(st.nFree, 28);
    ASSERT_TRUE(fitter.RunFitPasses(setup, region.Samples(), true, st));
    EXPECT_NEAR(st.p.x0, truth.x0, 1e-3);
    EXPECT_NEAR(st.p.y0, truth.y0, 1e-3);
    for (int i = 1; i < 5; ++i) {
        EXPECT_NEAR(st.p.rho[i], truth.rho[i], 1e-3) << i;
        // Angles are compared modulo a full turn. The last companion, with a true theta of 4.8,
        // starts in the primary's row at -pi/2 and so ends near 4.8 - 2 pi = -1.483.
        EXPECT_NEAR(std::remainder(st.p.theta[i] - truth.theta[i], 2 * M_PI), 0.0, 1e-3) << i;
    }
}

// The fits that can never succeed stop at once, marked as failed (the counter
// at the limit), instead of running 200 passes.
TEST(ProfileFit, HopelessFitsStopAtOnce)
{
    const ProfileParameters truth = MakeParameters(1, {0.35}, {1.0}, {110}, 300, 0.05, 20.37, 19.71, {0}, {0}, 2.0);
    struct Case {
        const char* name;
        Region region;
        ProfileFitEnd end;
    };
    Region star = DiscRegion(20, 20, 8);
    Render(star, truth, 1.0, true);
    Region withNaN = star;
    withNaN.v[17] = std::numeric_limits<double>::quiet_NaN();
    Region flat = star;
    std::fill(flat.v.begin(), flat.v.end(), 250.0);
    // With only negative values vmax stays 0, so vmax - vmin would be 5 here and could not reveal
    // that the region is flat. This case needs a test of its own beside the positive one.
    Region flatNegative = star;
    std::fill(flatNegative.v.begin(), flatNegative.v.end(), -5.0);
    Region single = DiscRegion(20, 20, 0);
    Render(single, truth, 1.0, true);
    Region seven = star; // as many pixels as free parameters: no degree of freedom
    seven.x.resize(7), seven.y.resize(7), seven.v.resize(7);
    Region empty;
    const Case cases[] = {
        {"NaN pixel", withNaN, ProfileFitEnd::NotFinite},
        {"equal values", flat, ProfileFitEnd::DegenerateRegion},
        {"equal negative values", flatNegative, ProfileFitEnd::DegenerateRegion},
        {"single pixel", single, ProfileFitEnd::DegenerateRegion},
        {"seven pixels", seven, ProfileFitEnd::DegenerateRegion},
        {"empty", empty, ProfileFitEnd::DegenerateRegion},
    };
    for (const Case& c : cases) {
        CProfileFitter fitter;
        ProfileFitState st;
        const ProfileFitSetup setup = MakeSetup(1, true, 2.0, false, {20}, {20});
        fitter.PrepareFit(setup, static_cast<int>(c.region.x.size()), st);
        EXPECT_FALSE(fitter.RunFitPasses(setup, c.region.Samples(), true, st)) << c.name;
        EXPECT_EQ(st.end, c.end) << c.name;
        // The counter reads 200 even though one pass at most was run, so it is no count of the
        // work done. Only the end reason tells these cases from a fit that used up its passes.
        EXPECT_EQ(st.nIterations, 200) << c.name;
        EXPECT_FALSE(st.converged) << c.name;
        if (c.end == ProfileFitEnd::NotFinite) {
            // Stopped on the first pass, whose correction was never applied.
            ProfileParameters start;
            start.Resize(1);
            // Computed again from the same pixels for comparison. The NaN pixel does not spoil the
            // starting values; it shows only once a pass sums over the region, and the parameters
            // must then still be the starting ones.
            CProfileFitter::SetStartingValues(setup, c.region.Samples(), start);
            EXPECT_EQ(st.p.x0, start.x0);
            EXPECT_EQ(st.p.a[0], start.a[0]);
            EXPECT_TRUE(std::isfinite(st.p.bg));
        }
    }
}

// A diverging pass halves lambda; a restart goes back to the starting values
// with the counter and the halved lambda kept.
TEST(ProfileFit, DivergenceHalvesLambdaAndRestarts)
{
    const ProfileParameters truth = MakeParameters(1, {0.35}, {1.0}, {110}, 300, 0.05, 20.37, 19.71, {0}, {0}, 2.0);
    Region region = DiscRegion(20, 20, 8);
    Render(region, truth, 1.0, true);
    CProfileFitter fitter;
    ProfileFitState st;
    const ProfileFitSetup setup = MakeSetup(1, true, 2.0, false, {20}, {20});
    fitter.PrepareFit(setup, static_cast<int>(region.x.size()), st);
    // An amplitude of 1e-60 makes every shape derivative ~1e-120: the
    // correction is far beyond 1e100.
    st.p = truth;
    st.p.A[0] = 1e-60;
    const ProfileParameters before = st.p;
    EXPECT_EQ(fitter.RunFitPass(region.Samples(), 1.0, true, st), CProfileFitter::PassResult::Diverged);
    // Lambda is the share of a correction that gets applied. It begins at 0.5, and one halving
    // gives 0.25. The diverging pass is counted, but its correction is dropped, so x0 below is
    // unchanged.
    EXPECT_EQ(st.lambda, 0.25);
    EXPECT_EQ(st.nIterations, 1);
    EXPECT_EQ(st.p.x0, before.x0);

    // Going on from such parameters: the divergence restarts from the
    // starting values and the fit then converges with lambda 0.25.
    fitter.PrepareFit(setup, static_cast<int>(region.x.size()), st);
    // Has to follow PrepareFit, and relies on the false in the next call: with true the passes
    // would begin at the starting values and never meet the tiny amplitude.
    st.p = before;
    ASSERT_TRUE(fitter.RunFitPasses(setup, region.Samples(), false, st));
    EXPECT_EQ(st.lambda, 0.25);
    EXPECT_NEAR(st.p.x0, truth.x0, 1e-3);
}

TEST(ProfileFit, IterationLimitLeavesZeroSigmas)
{
    const ProfileParameters truth = MakeParameters(1, {0.35}, {1.0}, {110}, 300, 0.05, 20.37, 19.71, {0}, {0}, 2.0);
    Region region = DiscRegion(20, 20, 8);
    Render(region, truth, 1.0, true);
    CProfileFitter fitter;
    // If a pass at lambda 0.5 removes about half of the error, four passes leave a sixteenth: 0.37
    // / 16 = 0.023 in x0, far above its tolerance of 0.001. So the limit is reached first.
    fitter.m_nIterationLimit = 4;
    ProfileFitState st;
    const ProfileFitSetup setup = MakeSetup(1, true, 2.0, false, {20}, {20});
    fitter.PrepareFit(setup, static_cast<int>(region.x.size()), st);
    EXPECT_FALSE(fitter.RunFitPasses(setup, region.Samples(), true, st));
    EXPECT_EQ(st.end, ProfileFitEnd::IterationLimit);
    EXPECT_EQ(st.nIterations, 4);
    // Sigmas are filled in only for a converged fit, so a 0 here means "not determined" and not
    // "exact".
    for (double s : st.sigma)
        EXPECT_EQ(s, 0.0);
}
