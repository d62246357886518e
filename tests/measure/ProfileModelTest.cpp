// The profile model and its derivatives: analytic derivatives against
// central differences of the model, the limits at the centre pixel of the
// rational form, the starting values, the convergence tests and the column map.
#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using profile_test::MakeParameters;

namespace {

// Checks the model function and the fitter's small helpers one at a time, without running a fit.
// EvaluateModel returns the model at one position and leaves intermediate values in a ProfileWork,
// from which ModelDerivative takes the derivative for one parameter index; a derivative therefore
// belongs to the evaluation made just before it. The case list, the numeric derivative and the
// sample points serve the comparison of analytic with numeric derivatives. The later tests pin the
// order of the parameter indices, on which the derivative, convergence, update and nudge functions
// rely.
struct DerivativeCase {
    const char* name;
    bool powerForm;
    double s;
    ProfileParameters p;
};

// The sets cover both forms, one to four stars, exponents on both sides of 1 and k of both signs.
// The aspect factor is 1 throughout, because the rho and theta derivatives match the model only
// then; another test covers s = 1.3.
std::vector<DerivativeCase> DerivativeCases()
{
    return {
        {"power n=1 b=2.5", true, 1.0,
         MakeParameters(1, {0.31}, {1.12}, {95.0}, 210.0, 0.07, 20.37, 19.81, {0}, {0}, 2.5)},
        {"rational n=1 b=1.6", false, 1.0,
         MakeParameters(1, {0.22}, {0.93}, {80.0}, 150.0, -0.11, 20.62, 20.29, {0}, {0}, 1.6)},
        {"rational n=1 b=0.8", false, 1.0,
         MakeParameters(1, {0.5}, {1.05}, {60.0}, 90.0, 0.05, 20.41, 19.73, {0}, {0}, 0.8)},
        {"power n=2 b=1.3", true, 1.0,
         MakeParameters(2, {0.4, 0.35}, {1.0, 1.2}, {70.0, 40.0}, 100.0, 0.02, 18.3, 19.6, {0, 5.3}, {0, 0.7},
                        1.3)},
        {"rational n=3 b=1.9", false, 1.0,
         MakeParameters(3, {0.3, 0.28, 0.33}, {1.1, 0.95, 1.0}, {70.0, 40.0, 30.0}, 100.0, -0.04, 20.2, 19.4,
                        {0, 4.1, 6.2}, {0, 2.1, -1.2}, 1.9)},
        {"power n=4 b=3", true, 1.0,
         MakeParameters(4, {0.3, 0.28, 0.33, 0.4}, {1.1, 0.95, 1.0, 1.07}, {70.0, 40.0, 30.0, 20.0}, 100.0, 0.06,
                        20.2, 19.4, {0, 4.1, 6.2, 3.3}, {0, 2.1, -1.2, 4.0}, 3.0)},
    };
}

// d model / d parameter j by Richardson-extrapolated central differences.
double CentralDifference(const ProfileParameters& p, int j, double X, double Y, double s, bool powerForm)
{
    // A work area of its own, since the caller's holds the values from which its analytic
    // derivatives are read.
    ProfileWork w;
    w.Resize(p.n);
    const auto at = [&](double step) {
        ProfileParameters q = p;
        q.At(j) += step;
        return CProfileFitter::EvaluateModel(X, Y, q, s, w, powerForm);
    };
    // The step follows the size of the parameter but never falls below 1e-4, so that a parameter
    // at or near 0, such as k = 0.02, still gets a usable one.
    const double h = 1e-3 * std::max(std::fabs(p.At(j)), 0.1);
    const double d1 = (at(h) - at(-h)) / (2 * h);
    const double d2 = (at(h / 2) - at(-h / 2)) / h;
    // The error of a central difference grows with the square of the step: if d1 is off by c, d2
    // is off by about c / 4, and 4 * (c / 4) - c = 0 cancels it.
    return (4 * d2 - d1) / 3;
}

// Sample points spread over the stars, none on a centre.
std::vector<std::pair<double, double>> SamplePoints(const ProfileParameters& p)
{
    std::vector<std::pair<double, double>> pts;
    // Five columns by four rows give 20 points. They are whole pixels, while the star centres in
    // the cases have fractions.
    for (int dx = -6; dx <= 6; dx += 3)
        for (int dy = -6; dy <= 6; dy += 4)
            pts.emplace_back(std::floor(p.x0) + dx, std::floor(p.y0) + dy);
    return pts;
}

} // namespace

TEST(ProfileModel, AnalyticDerivativesMatchCentralDifferences)
{
    for (const DerivativeCase& c : DerivativeCases()) {
        const auto pts = SamplePoints(c.p);
        ProfileWork w;
        w.Resize(c.p.n);
        for (int j = 0; j < c.p.Count(); ++j) {
            std::vector<double> ana, num;
            double scale = 0.0;
            for (const auto& [X, Y] : pts) {
                // Must run before ModelDerivative and for the same point, because it fills w; the
                // returned model value is not needed here.
                CProfileFitter::EvaluateModel(X, Y, c.p, c.s, w, c.powerForm);
                ana.push_back(CProfileFitter::ModelDerivative(j, c.p, w, c.powerForm));
                num.push_back(CentralDifference(c.p, j, X, Y, c.s, c.powerForm));
                scale = std::max(scale, std::fabs(ana.back()));
            }
            for (std::size_t m = 0; m < pts.size(); ++m) {
                // The tolerance is relative, with a floor taken from the largest derivative among
                // the points. Where a derivative passes near zero, a purely relative bound would
                // ask for more digits than the differences can give.
                const double tol = 1e-6 * std::max(std::fabs(num[m]), 1e-3 * scale);
                EXPECT_NEAR(ana[m], num[m], tol) << c.name << " parameter " << j << " at (" << pts[m].first << ", "
                                                 << pts[m].second << ")";
            }
        }
    }
}

// The rho and theta derivatives leave the aspect factor out of the
// companion's row offset: with s != 1 every other derivative is still exact,
// and those two are not (kept as the fit has always computed them).
TEST(ProfileModel, AspectFactorEntersOnlyTheCompanionOffsetNotItsDerivatives)
{
    const double s = 1.3;
    const ProfileParameters p = MakeParameters(2, {0.4, 0.35}, {1.0, 1.2}, {70.0, 40.0}, 100.0, 0.02, 18.3, 19.6,
                                               {0, 5.3}, {0, 0.7}, 1.3);
    ProfileWork w;
    w.Resize(2);
    CProfileFitter::EvaluateModel(20, 25, p, s, w, true);
    // The model multiplies the companion's row offset by s, the counterpart of the division in
    // SetStartingValues. Here 5.4 - 5.3 * 0.765 * 1.3 is about 0.130.
    EXPECT_DOUBLE_EQ(w.dy[1], (25 - 19.6) - 5.3 * std::cos(0.7) * s);
    double rhoGap = 0.0;
    for (int j = 0; j < p.Count(); ++j) {
        CProfileFitter::EvaluateModel(20, 25, p, s, w, true);
        const double ana = CProfileFitter::ModelDerivative(j, p, w, true);
        const double num = CentralDifference(p, j, 20, 25, s, true);
        const auto kind = ProfileParameterKindOf(j, 2);
        if (kind == ProfileParameterKind::Rho || kind == ProfileParameterKind::Theta)
            rhoGap = std::max(rhoGap, std::fabs(ana - num) / std::fabs(num));
        else
            EXPECT_NEAR(ana, num, 1e-6 * std::max(std::fabs(num), 1e-3)) << "parameter " << j;
    }
    // Makes sure the exception above is a real one: if both derivatives took in s, the gap would
    // vanish and this line would fail. It is the larger of the two gaps, so one deviating
    // derivative is enough.
    EXPECT_GT(rhoGap, 1e-3);
}

TEST(ProfileModel, PowerAndRationalFormsAgreeForExponentOne)
{
    // The last argument is the exponent. At 1 both forms describe the same function, so values and
    // derivatives can be compared directly, each form with its own work area.
    ProfileParameters p = MakeParameters(2, {0.4, 0.3}, {1.1, 0.9}, {50.0, 30.0}, 10.0, 0.03, 10.4, 11.7,
                                         {0, 4.0}, {0, 1.0}, 1.0);
    ProfileWork wp, wr;
    wp.Resize(2);
    wr.Resize(2);
    // (10, 11) is off every centre, (10.4, 11.7) is star 0's own centre.
    for (const auto& [X, Y] : std::vector<std::pair<double, double>>{{10, 11}, {14, 15}, {10.4, 11.7}}) {
        const double mp = CProfileFitter::EvaluateModel(X, Y, p, 1.0, wp, true);
        const double mr = CProfileFitter::EvaluateModel(X, Y, p, 1.0, wr, false);
        EXPECT_NEAR(mp, mr, 1e-12 * mp);
        for (int j = 0; j < p.Count() - 1; ++j) // the exponent enters the two forms differently
            EXPECT_NEAR(CProfileFitter::ModelDerivative(j, p, wp, true),
                        CProfileFitter::ModelDerivative(j, p, wr, false), 1e-10)
                << "parameter " << j << " at " << X << ", " << Y;
    }
}

// At the centre pixel (r2 = 0) the rational form's r2^(b-1) is infinite for
// b < 1 and r2^b ln r2 is 0·(-inf): the derivatives take their limits, 0,
// instead of turning the whole row into NaN.
TEST(ProfileModel, RationalFormCentrePixelHasFiniteDerivatives)
{
    // Exponents below, at and above 1, since the power b - 1 of r2 is negative, zero or positive
    // there and each behaves differently at r2 = 0.
    for (double b : {0.5, 0.8, 1.0, 1.7}) {
        const ProfileParameters p =
            MakeParameters(1, {0.3}, {1.0}, {40.0}, 5.0, 0.02, 12.0, 9.0, {0}, {0}, b);
        ProfileWork w;
        w.Resize(1);
        const double model = CProfileFitter::EvaluateModel(12, 9, p, 1.0, w, false);
        // At the centre the profile has its full height, the amplitude squared: 40 * 40 = 1600 on
        // a background of 5.
        EXPECT_DOUBLE_EQ(model, 5.0 + 1600.0);
        for (int j = 0; j < p.Count(); ++j) {
            const double d = CProfileFitter::ModelDerivative(j, p, w, false);
            EXPECT_TRUE(std::isfinite(d)) << "b " << b << " parameter " << j;
            const auto kind = ProfileParameterKindOf(j, 1);
            if (kind == ProfileParameterKind::X0 || kind == ProfileParameterKind::Y0 ||
                kind == ProfileParameterKind::Cross || kind == ProfileParameterKind::Axis ||
                kind == ProfileParameterKind::Exponent || kind == ProfileParameterKind::Width) {
                // Amplitude and background are left out of this check, because the value at the
                // centre does depend on them; theirs only have to be finite.
                EXPECT_EQ(d, 0.0) << "b " << b << " parameter " << j;
            }
        }
    }
}

TEST(ProfileModel, ParameterIndexOrder)
{
    struct Row {
        int n, j;
        ProfileParameterKind kind;
        int star;
    };
    // For n stars the order is n widths, n axes, n amplitudes, background, cross term, x0, y0, n -
    // 1 rho, n - 1 theta and the exponent, 5n + 3 in all. With n = 3, rho starts at 3 * 3 + 4 =
    // 13, for star 1, and the exponent is 17. Shared parameters report star 0.
    const Row rows[] = {
        {1, 0, ProfileParameterKind::Width, 0},      {1, 1, ProfileParameterKind::Axis, 0},
        {1, 2, ProfileParameterKind::Amplitude, 0},  {1, 3, ProfileParameterKind::Background, 0},
        {1, 4, ProfileParameterKind::Cross, 0},      {1, 5, ProfileParameterKind::X0, 0},
        {1, 6, ProfileParameterKind::Y0, 0},         {1, 7, ProfileParameterKind::Exponent, 0},
        {3, 2, ProfileParameterKind::Width, 2},      {3, 5, ProfileParameterKind::Axis, 2},
        {3, 8, ProfileParameterKind::Amplitude, 2},  {3, 9, ProfileParameterKind::Background, 0},
        {3, 12, ProfileParameterKind::Y0, 0},        {3, 13, ProfileParameterKind::Rho, 1},
        {3, 14, ProfileParameterKind::Rho, 2},       {3, 15, ProfileParameterKind::Theta, 1},
        {3, 16, ProfileParameterKind::Theta, 2},     {3, 17, ProfileParameterKind::Exponent, 0},
        {4, 22, ProfileParameterKind::Exponent, 0},  {4, 19, ProfileParameterKind::Theta, 1},
        {4, 21, ProfileParameterKind::Theta, 3},  {4, 18, ProfileParameterKind::Rho, 3},
    };
    for (const Row& r : rows) {
        // Starts at a value that no row expects, so a call that leaves the star unset fails too.
        int star = -1;
        EXPECT_EQ(ProfileParameterKindOf(r.j, r.n, &star), r.kind) << "n " << r.n << " j " << r.j;
        EXPECT_EQ(star, r.star) << "n " << r.n << " j " << r.j;
    }
}

TEST(ProfileModel, ConvergenceTests)
{
    ProfileParameters p = MakeParameters(2, {0.5, 0.2}, {2.0, 1.0}, {10, 10}, 100, 0.5, 10, 10, {0, 3}, {0, 1}, 2);
    struct Row {
        int j;
        double delta;
        bool converged;
    };
    const Row rows[] = {
        {0, 0.49e-4, true},  {0, 0.51e-4, false},  // a relative to 0.5
        {1, 0.19e-4, true},  {1, 0.21e-4, false},  // a_1 relative to 0.2
        {2, -1.9e-4, true},  {2, 2.1e-4, false},   // e relative to 2
        {4, 0.0099, true},   {4, -0.0101, false},  // A absolute
        {6, 0.0099, true},   {6, 0.011, false},    // bg absolute
        {7, 0.49e-4, true},  {7, 0.51e-4, false},  // k relative to the current k
        {8, 0.00099, true},  {9, -0.0011, false},  // x0, y0
        {10, 0.99e-4, true}, {11, -1.01e-4, false},// rho, theta
        {12, 0.0099, true},  {12, 0.0101, false},  // b absolute
    };
    for (const Row& r : rows) {
        double delta[30] = {};
        // The correction sits in column 5 whatever j is: the index of a parameter picks the
        // tolerance, the column picks the correction. For j = 1 the limit is 1e-4 * 0.2 = 0.2e-4,
        // between the two values of its rows. Signs do not matter.
        delta[5] = r.delta;
        EXPECT_EQ(CProfileFitter::HasConverged(r.j, 5, delta, p), r.converged) << "j " << r.j << " delta " << r.delta;
    }
    // A zero k fails whatever its correction, also a zero one.
    p.k = 0.0;
    double zero[1] = {0.0};
    EXPECT_FALSE(CProfileFitter::HasConverged(7, 0, zero, p));
    double tiny[1] = {1e-300};
    EXPECT_FALSE(CProfileFitter::HasConverged(7, 0, tiny, p));
}

TEST(ProfileModel, UpdateNudgeAndPhotometricParameters)
{
    ProfileParameters p = MakeParameters(1, {0.5}, {1.0}, {10}, 100, 0.1, 10, 12, {0}, {0}, 2);
    const double delta[3] = {0.0, 0.4, 0.0};
    // Parameter 5 is x0 for one star and takes column 1 of delta. The correction is subtracted
    // after scaling by lambda: 10 - 0.5 * 0.4 = 9.8.
    CProfileFitter::UpdateParameters(5, 1, 0.5, delta, p);
    EXPECT_DOUBLE_EQ(p.x0, 10 - 0.2);
    // The second argument gives the direction: 1 raises a parameter, -1 lowers it, and the amount
    // differs between parameters.
    CProfileFitter::NudgeParameter(2, 1.0, p);
    EXPECT_DOUBLE_EQ(p.A[0], 20);
    CProfileFitter::NudgeParameter(3, -1.0, p);
    EXPECT_DOUBLE_EQ(p.bg, 0);
    CProfileFitter::NudgeParameter(6, 1.0, p);
    EXPECT_DOUBLE_EQ(p.y0, 12.1);
    // The function is not told the number of stars, so its indices follow the order for a single
    // one: width, amplitude, background and exponent. Index 8 lies past the last parameter and
    // must give false.
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ(CProfileFitter::IsPhotometricParameter(j), j == 0 || j == 2 || j == 3 || j == 7) << j;
}

TEST(ProfileModel, NumericDerivativeIsTheMixedSecondDerivative)
{
    const ProfileParameters p = MakeParameters(1, {0.3}, {1.1}, {40.0}, 5.0, 0.02, 12.3, 9.6, {0}, {0}, 2.0);
    // The background is simply added to the model, so its derivative does not change with x0 and
    // the mixed one is exactly 0.
    EXPECT_EQ(CProfileFitter::NumericDerivative(5, 3, 14, 11, p, 1.0, true), 0.0);
    // d/dx0 (dM/da): central difference of the analytic a-derivative.
    ProfileWork w;
    w.Resize(1);
    const auto da = [&](double x0) {
        ProfileParameters q = p;
        q.x0 = x0;
        CProfileFitter::EvaluateModel(14, 11, q, 1.0, w, true);
        return CProfileFitter::ModelDerivative(0, q, w, true);
    };
    // The two evaluations lie 2e-5 apart in x0. Only one of the two differentiations is numeric
    // here, which makes it a sound reference for the fully numeric result.
    const double expected = (da(12.3 + 1e-5) - da(12.3 - 1e-5)) / 2e-5;
    EXPECT_NEAR(CProfileFitter::NumericDerivative(0, 5, 14, 11, p, 1.0, true), expected, 1e-5 * std::fabs(expected));
}

TEST(ProfileModel, ResidualSumOverTheRegion)
{
    const ProfileParameters p = MakeParameters(1, {0.3}, {1.0}, {10.0}, 5.0, 0.0, 3.5, 3.5, {0}, {0}, 1.0);
    profile_test::Region region = profile_test::DiscRegion(3.5, 3.5, 2.0);
    profile_test::Render(region, p, 1.0, true);
    EXPECT_NEAR(CProfileFitter::ResidualSum(p, 1.0, true, region.Samples()), 0.0, 1e-20);
    // Changes of opposite sign show that squares are added: 3 * 3 + 4 * 4 = 25, while a plain sum
    // would give -1 or 1.
    region.v[0] += 3.0;
    region.v[1] -= 4.0;
    EXPECT_NEAR(CProfileFitter::ResidualSum(p, 1.0, true, region.Samples()), 25.0, 1e-9);
}
