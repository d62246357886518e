// The fit against independent fitters on the same pixels: scipy's
// least_squares with the same model (finite-difference Jacobian), and
// astropy's Moffat2D for round stars in the power form. Tables made by
// tests/data/steps/50-profile.sh.
#include "ProfileTestSupport.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads text tables of pixels and reference numbers into blocks, then checks the profile fitter
// against each block. ReadBlocks gathers the pixels into a region and keeps the other lines as
// keyed number lists, which the tests look up by key. The fitting tests fill a ProfileFitSetup,
// call PrepareFit and then RunFitPasses on one ProfileFitState, and read parameters and sigmas
// from that state only once the passes report success. The evaluation test skips the fit and
// compares model values pixel by pixel.
struct Block {
    std::string kind, name;
    std::vector<std::pair<std::string, std::vector<double>>> lines; // key, values (in file order)
    profile_test::Region region;

    const std::vector<double>& Values(const std::string& key, int occurrence = 0) const
    {
        static const std::vector<double> none;
        // The count drops only on a matching key, because && stops at a mismatch. With two "start"
        // lines, occurrence 1 passes over the first and returns the second.
        for (const auto& [k, v] : lines)
            if (k == key && occurrence-- == 0)
                return v;
        ADD_FAILURE() << "no line " << key << " in block " << name;
        return none;
    }
};

// A block is stored only when its "end" line is reached, so an unterminated last block is dropped.
// A file that cannot be opened records a failure and gives an empty list.
std::vector<Block> ReadBlocks(const std::string& path)
{
    std::vector<Block> blocks;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return blocks;
    }
    std::string line;
    Block current;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "end") {
            blocks.push_back(std::move(current));
            // The move leaves the old contents unspecified, so a fresh Block keeps lines and
            // pixels from leaking into the next one.
            current = Block();
        } else if (key == "case") {
            current.kind = key;
            ls >> current.name;
        } else if (key == "pixels") {
            int count = 0;
            ls >> count;
            // The count is tested before getline, so the line after the last pixel row is left for
            // the outer loop.
            for (int m = 0; m < count && std::getline(in, line); ++m) {
                std::istringstream ps(line);
                double x, y, v;
                ps >> x >> y >> v;
                current.region.x.push_back(x);
                current.region.y.push_back(y);
                current.region.v.push_back(v);
            }
        } else {
            // These keys both open a block and carry its numbers, so the values are still stored
            // below. The name uses the number of finished blocks: a fit after three of them is
            // "fit3".
            if (key == "eval" || key == "fit") {
                current.kind = key;
                current.name = key + std::to_string(blocks.size());
            }
            std::vector<double> values;
            double v;
            while (ls >> v)
                values.push_back(v);
            current.lines.emplace_back(key, values);
        }
    }
    return blocks;
}

// The same parameter value up to what the model cannot tell apart: a, e and
// A enter squared, angles are periodic.
double Difference(const ProfileParameters& p, int j, double other)
{
    const ProfileParameterKind kind = ProfileParameterKindOf(j, p.n);
    const double mine = p.At(j);
    if (kind == ProfileParameterKind::Width || kind == ProfileParameterKind::Axis ||
        kind == ProfileParameterKind::Amplitude)
        return std::fabs(mine) - std::fabs(other);
    // The remainder lies within half a turn of zero: 3.1 against -3.1 gives about -0.083, not 6.2.
    if (kind == ProfileParameterKind::Theta)
        return std::remainder(mine - other, 2 * M_PI);
    return mine - other;
}

} // namespace

TEST(ProfileOracle, FitsAgreeWithScipyLeastSquares)
{
    const auto blocks = ReadBlocks(testing_support::TestDataPath("profile/scipy-fits.txt"));
    ASSERT_EQ(blocks.size(), 6u);
    for (const Block& b : blocks) {
        const auto& setupLine = b.Values("setup");
        ProfileFitSetup setup;
        setup.powerForm = setupLine[0] != 0;
        setup.n = static_cast<int>(setupLine[1]);
        setup.variableExponent = setupLine[2] != 0;
        setup.exponent = setupLine[3];
        setup.x = b.Values("start", 0);
        setup.y = b.Values("start", 1);
        const auto& scipy = b.Values("scipy");
        // A fixed exponent must equal the last table value exactly, since parameters that are not
        // free are compared with EXPECT_EQ below.
        if (!setup.variableExponent)
            setup.exponent = scipy.back();

        CProfileFitter fitter;
        ProfileFitState st;
        fitter.PrepareFit(setup, static_cast<int>(b.region.x.size()), st);
        ASSERT_TRUE(fitter.RunFitPasses(setup, b.region.Samples(), true, st)) << b.name;
        const ProfileParameters& p = st.p;
        ASSERT_EQ(static_cast<int>(scipy.size()), p.Count()) << b.name;
        const int n = p.n;
        // The centre follows three values per star and two common ones: indices 5 and 6 for one
        // star, 8 and 9 for two.
        EXPECT_NEAR(p.x0, scipy[3 * n + 2], 0.002) << b.name;
        EXPECT_NEAR(p.y0, scipy[3 * n + 3], 0.002) << b.name;
        for (int j = 0; j < p.Count(); ++j) {
            const double sigma = CProfileFitter::ParameterSigma(st, j);
            if (st.free[j])
                EXPECT_LE(std::fabs(Difference(p, j, scipy[j])), sigma)
                    << b.name << " parameter " << j << ": ours " << p.At(j) << ", scipy " << scipy[j];
            else
                EXPECT_EQ(p.At(j), scipy[j]) << b.name << " fixed parameter " << j;
        }
        // The same minimum: the damped passes stop a fraction of their
        // convergence steps short of it, which may add to the sum of squares
        // less than one unit-weight variance (all parameters within about
        // one sigma jointly).
        const double cost = b.Values("cost")[0];
        // The entry just past those of the free parameters is used as the standard deviation of
        // unit weight.
        const double sigma0 = st.sigma[static_cast<std::size_t>(st.nFree)];
        const double mine = CProfileFitter::ResidualSum(p, 1.0, setup.powerForm, b.region.Samples());
        // The reference is taken as the minimum, so a lower sum is allowed only within rounding.
        // Both numbers must be full sums of squares; scipy's own cost is half of that.
        EXPECT_GE(mine, cost * (1 - 1e-12)) << b.name;
        EXPECT_LE(mine - cost, sigma0 * sigma0) << b.name;
    }
}

TEST(ProfileOracle, PowerFormIsAstropyMoffat2D)
{
    int evaluated = 0;
    for (const Block& b : ReadBlocks(testing_support::TestDataPath("profile/moffat.txt"))) {
        if (b.kind != "eval")
            continue;
        ++evaluated;
        const auto& m = b.Values("eval"); // amplitude, x_0, y_0, gamma, alpha
        // The model squares a and A, so gamma 4 becomes a = 0.25 and amplitude 900 becomes A = 30.
        // An axis factor of 1 with zero background and cross term leaves the plain round profile.
        const ProfileParameters p = profile_test::MakeParameters(1, {1 / m[3]}, {1}, {std::sqrt(m[0])}, 0.0, 0.0,
                                                                 m[1], m[2], {0}, {0}, m[4]);
        ProfileWork w;
        w.Resize(1);
        for (std::size_t k = 0; k < b.region.x.size(); ++k) {
            const double v = CProfileFitter::EvaluateModel(b.region.x[k], b.region.y[k], p, 1.0, w, true);
            EXPECT_NEAR(v, b.region.v[k], 1e-12 * std::fabs(b.region.v[k]))
                << "at " << b.region.x[k] << ", " << b.region.y[k];
        }
    }
    // Without this count, a table lacking evaluation blocks would pass unnoticed.
    EXPECT_EQ(evaluated, 3);
}

// Round stars fitted by astropy with Moffat2D + Const2D; the fit here frees
// the axis factor and the cross term as well, which a round star leaves near
// 1 and 0.
TEST(ProfileOracle, RoundStarsAgreeWithAstropyMoffatFit)
{
    int fitted = 0;
    for (const Block& b : ReadBlocks(testing_support::TestDataPath("profile/moffat.txt"))) {
        if (b.kind != "fit")
            continue;
        ++fitted;
        const auto& truth = b.Values("fit");    // amplitude, x_0, y_0, gamma, alpha, level
        const auto& astro = b.Values("astropy");
        ProfileFitSetup setup;
        setup.powerForm = true;
        setup.variableExponent = true;
        // Only a starting value, because the exponent is free in this fit.
        setup.exponent = 2.0;
        // The true centre serves only as a start, rounded down to a whole pixel: 20.7 starts at
        // 20, so the fit has to recover the fraction.
        setup.x = {std::floor(truth[1])};
        setup.y = {std::floor(truth[2])};
        CProfileFitter fitter;
        ProfileFitState st;
        fitter.PrepareFit(setup, static_cast<int>(b.region.x.size()), st);
        ASSERT_TRUE(fitter.RunFitPasses(setup, b.region.Samples(), true, st)) << b.name;
        const ProfileParameters& p = st.p;
        // Indices for one star: 0 a, 1 e, 2 A, 3 background, 5 and 6 centre, 7 exponent.
        const auto sigma = [&](int j) { return CProfileFitter::ParameterSigma(st, j); };
        EXPECT_NEAR(p.x0, astro[1], std::min(0.002, sigma(5))) << b.name;
        EXPECT_NEAR(p.y0, astro[2], std::min(0.002, sigma(6))) << b.name;
        // Gamma is the inverse of a, and both enter squared, so signs are dropped before
        // comparing.
        EXPECT_NEAR(std::fabs(p.a[0]), 1 / std::fabs(astro[3]), sigma(0)) << b.name;
        EXPECT_NEAR(p.b, astro[4], sigma(7)) << b.name;
        EXPECT_NEAR(std::fabs(p.A[0]), std::sqrt(astro[0]), sigma(2)) << b.name;
        EXPECT_NEAR(p.bg, astro[5], sigma(3)) << b.name;
        // The reference here is the ideal 1, not a fit to the same pixels, so noise in the data
        // shifts e from it and the tolerance is three sigma.
        EXPECT_NEAR(std::fabs(p.e[0]), 1.0, 3 * sigma(1)) << b.name;
    }
    EXPECT_EQ(fitted, 2);
}
