// One star fitted on circle regions of radius 5, 10, 30 and 100: one fit
// pass of the profile fitter beside one iteration of GSL's trust-region
// nonlinear least squares (gsl_multifit_nlinear, its default Levenberg-
// Marquardt with QR), on the same model, derivatives and pixels; then whole
// fits of both. The circle union of four apertures beside the plain list
// search for duplicates. The counter "hash" is the fitted parameters, or the
// union's pixels (OutputHash.h).
#include "frame/ImageFrame.h"
#include "measure/ProfileFitter.h"

#include "OutputHash.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_blas.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// The fitters here need no const62.dt.
const double kIdentity[4] = {1, 0, 0, 1};

// A star of the power form with a fixed exponent on a circle region of the
// given radius: 7 free parameters. Seeded uniform noise.
struct StarProblem {
    std::vector<double> x, y, v;
    ProfileFitSetup setup;
    FitSamples samples;

    explicit StarProblem(int radius)
    {
        CImageFrame frame;
        // The star sits about 20 pixels beyond the radius from the frame's edges, so the circle
        // fits whole: at radius 5 the side is 50 and the circle round 25.3 ends near 30. The frame
        // only supplies the geometry; its pixel values are not set here, as the data come from the
        // model below.
        const int size = 2 * radius + 40;
        frame.AllocatePixels(-64, size, size);
        CProfileFitter fitter(kIdentity);
        fitter.m_pFrame = &frame;
        double r[1] = {static_cast<double>(radius)}, cx[1] = {radius + 20.3}, cy[1] = {radius + 20.6};
        int count = 0;
        fitter.CollectCirclePixels(r, 1.0, 1, cx, cy, x, y, count);

        ProfileParameters truth;
        truth.Resize(1);
        // The product of a[0] and the radius stays 4 at each size: 0.8 at radius 5, 0.04 at radius
        // 100.
        truth.a[0] = 4.0 / radius;
        truth.e[0] = 1.05;
        truth.A[0] = 100.0;
        truth.bg = 1000.0;
        truth.k = 0.03;
        truth.x0 = radius + 20.3;
        truth.y0 = radius + 20.6;
        truth.b = 2.5;
        ProfileWork w;
        w.Resize(1);
        std::uint64_t seed = 12345;
        for (int m = 0; m < count; ++m) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // The shift keeps the top 53 bits, which a double holds exactly. Divided by 2^52 they
            // lie in [0, 2), so the noise lies in [-10, 10); a shifted value of 2^52 gives exactly
            // 0.
            const double noise = 10.0 * (static_cast<double>(seed >> 11) / 4503599627370496.0 - 1.0);
            v.push_back(CProfileFitter::EvaluateModel(x[m], y[m], truth, 1.0, w, true) + noise);
        }
        setup.n = 1;
        setup.powerForm = true;
        // The same exponent as truth.b, so the fixed parameter already has its true value and only
        // the noise keeps the model from matching the data.
        setup.exponent = 2.5;
        setup.variableExponent = false;
        setup.x = {cx[0]};
        setup.y = {cy[0]};
        // These point into the vectors above, so they are taken after the last push_back, which
        // could move the buffer of v. A copied StarProblem would still point at the buffers of its
        // source.
        samples.x = x.data();
        samples.y = y.data();
        samples.v = v.data();
        samples.count = count;
    }
};

// The GSL side: the same free parameters (all but b) in the same order.
struct GslProblem {
    const StarProblem* star;
    // Must hold a full set of parameters before the first Load, which overwrites only the seven
    // free ones; b keeps the value from the starting set.
    ProfileParameters p;
    ProfileWork w;

    void Load(const gsl_vector* q)
    {
        for (int j = 0; j < 7; ++j)
            p.At(j) = gsl_vector_get(q, static_cast<std::size_t>(j));
    }
};

int GslResiduals(const gsl_vector* q, void* data, gsl_vector* f)
{
    auto* g = static_cast<GslProblem*>(data);
    g->Load(q);
    const FitSamples& s = g->star->samples;
    // Model minus data: with this sign the Jacobian is the model's derivative as it is, with no
    // change of sign.
    for (int r = 0; r < s.count; ++r)
        gsl_vector_set(f, static_cast<std::size_t>(r),
                       CProfileFitter::EvaluateModel(s.x[r], s.y[r], g->p, 1.0, g->w, true) - s.v[r]);
    return GSL_SUCCESS;
}

int GslJacobian(const gsl_vector* q, void* data, gsl_matrix* J)
{
    auto* g = static_cast<GslProblem*>(data);
    g->Load(q);
    const FitSamples& s = g->star->samples;
    for (int r = 0; r < s.count; ++r) {
        // Called for what it leaves in the work area, not for its result: ModelDerivative takes no
        // pixel position and reads g->w, so this has to run for each pixel before its derivatives.
        CProfileFitter::EvaluateModel(s.x[r], s.y[r], g->p, 1.0, g->w, true);
        // GSL stores a matrix row contiguously, so the seven derivatives can be written through
        // one pointer.
        double* row = gsl_matrix_ptr(J, static_cast<std::size_t>(r), 0);
        for (int j = 0; j < 7; ++j)
            row[j] = CProfileFitter::ModelDerivative(j, g->p, g->w, true);
    }
    return GSL_SUCCESS;
}

// Owns the GSL workspace and the start vector. The object has to stay where it was built:
// fdf.params points at its own problem member, and GSL keeps the address of fdf from the init call
// on. The star must outlive it.
struct GslFit {
    GslProblem problem;
    // The braces leave fvv null, which GSL accepts; only its geodesic acceleration, not part of
    // the default method, needs that second derivative.
    gsl_multifit_nlinear_fdf fdf{};
    gsl_multifit_nlinear_workspace* work = nullptr;
    gsl_vector* start = nullptr;

    GslFit(const StarProblem& star, const ProfileParameters& startValues)
    {
        problem.star = &star;
        problem.p = startValues;
        problem.w.Resize(1);
        fdf.f = GslResiduals;
        fdf.df = GslJacobian;
        fdf.n = static_cast<std::size_t>(star.samples.count);
        fdf.p = 7;
        fdf.params = &problem;
        gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
        // The workspace is sized for this star's pixel count, and GSL requires at least as many
        // residuals as parameters.
        work = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, fdf.n, fdf.p);
        start = gsl_vector_alloc(7);
        for (int j = 0; j < 7; ++j)
            gsl_vector_set(start, static_cast<std::size_t>(j), startValues.At(j));
    }
    ~GslFit()
    {
        gsl_multifit_nlinear_free(work);
        gsl_vector_free(start);
    }
};

// Hashes the bytes of each value in At order, so even a difference in the last bit of one
// parameter changes the result.
double HashOf(const ProfileParameters& p)
{
    bench::OutputHash hash;
    for (int j = 0; j < p.Count(); ++j) {
        const double v = p.At(j);
        hash.Add(&v, sizeof v);
    }
    return hash.Value();
}

ProfileParameters StartingValues(const StarProblem& star)
{
    ProfileParameters p;
    p.Resize(1);
    CProfileFitter::SetStartingValues(star.setup, star.samples, p);
    return p;
}

void BM_ProfileFitPass(benchmark::State& state)
{
    const StarProblem star(static_cast<int>(state.range(0)));
    CProfileFitter fitter(kIdentity);
    ProfileFitState st;
    fitter.PrepareFit(star.setup, star.samples.count, st);
    const ProfileParameters start = StartingValues(star);
    for (auto _ : state) {
        // Each iteration goes back to the starting state; otherwise the next pass would go on from
        // the parameters the last one left. The reset is inside the timed part, PrepareFit is not.
        st.p = start;
        st.nIterations = 0;
        st.lambda = 0.5;
        benchmark::DoNotOptimize(fitter.RunFitPass(star.samples, 1.0, true, st));
    }
    state.counters["pixels"] = star.samples.count;
    state.counters["hash"] = HashOf(st.p);
}

void BM_GslIteration(benchmark::State& state)
{
    const StarProblem star(static_cast<int>(state.range(0)));
    GslFit gsl(star, StartingValues(star));
    for (auto _ : state) {
        // The init call evaluates residuals and Jacobian at the start vector, so it is kept off
        // the clock. Repeating it makes each timed iterate a first step from the same point.
        state.PauseTiming();
        gsl_multifit_nlinear_init(gsl.start, &gsl.fdf, gsl.work);
        state.ResumeTiming();
        benchmark::DoNotOptimize(gsl_multifit_nlinear_iterate(gsl.work));
    }
    state.counters["pixels"] = star.samples.count;
}

void BM_ProfileFit(benchmark::State& state)
{
    const StarProblem star(static_cast<int>(state.range(0)));
    CProfileFitter fitter(kIdentity);
    ProfileFitState st;
    double passes = 0;
    for (auto _ : state) {
        // The fit changes st, so it is prepared anew for each run, and this preparation is timed.
        fitter.PrepareFit(star.setup, star.samples.count, st);
        benchmark::DoNotOptimize(fitter.RunFitPasses(star.setup, star.samples, true, st));
        passes = st.nIterations;
    }
    state.counters["iterations"] = passes;
    state.counters["hash"] = HashOf(st.p);
}

void BM_GslFit(benchmark::State& state)
{
    const StarProblem star(static_cast<int>(state.range(0)));
    const ProfileParameters start = StartingValues(star);
    double iterations = 0;
    for (auto _ : state) {
        // Built inside the loop, so allocating and freeing the workspace count in the time; the
        // starting values, computed before the loop, do not.
        GslFit gsl(star, start);
        int info = 0;
        gsl_multifit_nlinear_init(gsl.start, &gsl.fdf, gsl.work);
        // At most 200 iterations, with 1e-8 for the step, gradient and residual tolerances. The
        // returned status is not examined; a fit stopped by the limit shows as 200 in the counter.
        benchmark::DoNotOptimize(gsl_multifit_nlinear_driver(200, 1e-8, 1e-8, 1e-8, nullptr, nullptr, &info, gsl.work));
        iterations = static_cast<double>(gsl_multifit_nlinear_niter(gsl.work));
    }
    state.counters["iterations"] = iterations;
}

// Four apertures of the given radius overlapping in a square.
struct Apertures {
    CImageFrame frame;
    double r[4], x[4], y[4];
    explicit Apertures(int radius)
    {
        frame.AllocatePixels(-64, 4 * radius + 20, 4 * radius + 20);
        // Bit 0 of j picks the side in x, bit 1 the side in y. Neighbouring centres are 1.4 radii
        // apart and diagonal ones 1.98, so each pair overlaps. At radius 10 the centres lie at 23
        // and 37 in a frame of side 60, and the circles span 13 to 47.
        for (int j = 0; j < 4; ++j) {
            r[j] = radius;
            x[j] = 2 * radius + 10 + (j % 2 ? 0.7 : -0.7) * radius;
            y[j] = 2 * radius + 10 + (j / 2 ? 0.7 : -0.7) * radius;
        }
    }
};

void BM_CircleUnion(benchmark::State& state)
{
    Apertures ap(static_cast<int>(state.range(0)));
    CProfileFitter fitter(kIdentity);
    fitter.m_pFrame = &ap.frame;
    std::vector<double> rx, ry;
    int count = 0;
    for (auto _ : state) {
        double x[4], y[4];
        // The call takes the centres as writable arrays; fresh copies keep any change to them out
        // of the next iteration.
        std::copy(ap.x, ap.x + 4, x);
        std::copy(ap.y, ap.y + 4, y);
        fitter.CollectCirclePixels(ap.r, 1.0, 4, x, y, rx, ry, count);
        benchmark::DoNotOptimize(count);
    }
    state.counters["pixels"] = count;
    bench::OutputHash hash;
    // The pixels are hashed in the order collected, so the same set in another order gives a
    // different hash.
    hash.AddRows(rx, static_cast<std::size_t>(count));
    hash.AddRows(ry, static_cast<std::size_t>(count));
    state.counters["hash"] = hash.Value();
}

// The union with every pixel searched for in the list collected so far.
void BM_CircleUnionListSearch(benchmark::State& state)
{
    Apertures ap(static_cast<int>(state.range(0)));
    const int lastCol = ap.frame.m_nCols - 2, lastRow = ap.frame.m_nRows - 2;
    std::vector<std::pair<int, int>> list;
    for (auto _ : state) {
        list.clear();
        for (int j = 0; j < 4; ++j) {
            const double cx = std::trunc(ap.x[j]), cy = std::trunc(ap.y[j]), r = ap.r[j];
            for (int i = static_cast<int>(cx - r); i <= static_cast<int>(cx + r); ++i) {
                // Half the height of the circle at column i. With radius 5 and cy 16, one column
                // off the centre gives h = 4.899, and the casts cut 11.101 and 20.899 to rows 11
                // to 20.
                const double h = std::sqrt(std::max(0.0, r * r - (cx - i) * (cx - i)));
                for (int k = static_cast<int>(cy - h); k <= static_cast<int>(cy + h); ++k) {
                    // A linear search per candidate, so the cost grows with the square of the
                    // pixel count. Testing the bounds afterwards does not alter the union, since a
                    // pixel outside them never enters the list.
                    if (std::find(list.begin(), list.end(), std::make_pair(i, k)) != list.end())
                        continue;
                    if (i >= 0 && i <= lastCol && k >= 0 && k <= lastRow)
                        list.emplace_back(i, k);
                }
            }
        }
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["pixels"] = static_cast<double>(list.size());
}

} // namespace

BENCHMARK(BM_ProfileFitPass)->Arg(5)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK(BM_GslIteration)->Arg(5)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK(BM_ProfileFit)->Arg(5)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK(BM_GslFit)->Arg(5)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK(BM_CircleUnion)->Arg(5)->Arg(10)->Arg(30)->Arg(100);
// No run at radius 100: it would have about 11 times the pixels of radius 30 and so over 100 times
// the comparisons. Times here are in milliseconds, those above in the library's default
// nanoseconds.
BENCHMARK(BM_CircleUnionListSearch)->Arg(5)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
