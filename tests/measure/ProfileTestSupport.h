#pragma once
// Shared fixtures of the profile-fit tests: parameter vectors, synthetic
// frames and stars rendered from the model, and square regions.
#include "frame/ImageFrame.h"
#include "measure/ProfileFitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace profile_test {

// A parameter vector of n stars from the listed values per star and the
// common ones.
inline ProfileParameters MakeParameters(int n, std::vector<double> a, std::vector<double> e, std::vector<double> A,
                                        double bg, double k, double x0, double y0, std::vector<double> rho,
                                        std::vector<double> theta, double b)
{
    ProfileParameters p;
    p.Resize(n);
    for (int i = 0; i < n; ++i) {
        p.a[i] = a[i];
        p.e[i] = e[i];
        p.A[i] = A[i];
        p.rho[i] = rho[i];
        p.theta[i] = theta[i];
    }
    p.bg = bg;
    p.k = k;
    p.x0 = x0;
    p.y0 = y0;
    p.b = b;
    return p;
}

// A frame of -64 pixels, every value `level`.
inline void MakeFrame(CImageFrame& f, int cols, int rows, double level = 0.0)
{
    ASSERT_TRUE(f.AllocatePixels(-64, rows, cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            f.m_ppDoubleRows[r][c] = level;
}

// Pixels of a region with their values taken from the model (plus an
// optional per-pixel addition), in the layout the fit takes.
struct Region {
    std::vector<double> x, y, v;
    FitSamples Samples() const
    {
        FitSamples s;
        s.x = x.data();
        s.y = y.data();
        s.v = v.data();
        s.count = static_cast<int>(x.size());
        return s;
    }
};

// Every whole pixel within `radius` of (cx, cy), column by column.
inline Region DiscRegion(double cx, double cy, double radius)
{
    Region region;
    for (int i = static_cast<int>(cx - radius) - 1; i <= static_cast<int>(cx + radius) + 1; ++i)
        for (int k = static_cast<int>(cy - radius) - 1; k <= static_cast<int>(cy + radius) + 1; ++k)
            if ((i - cx) * (i - cx) + (k - cy) * (k - cy) <= radius * radius) {
                region.x.push_back(i);
                region.y.push_back(k);
            }
    region.v.assign(region.x.size(), 0.0);
    return region;
}

inline void Render(Region& region, const ProfileParameters& p, double s, bool powerForm)
{
    ProfileWork w;
    w.Resize(p.n);
    for (std::size_t m = 0; m < region.x.size(); ++m)
        region.v[m] = CProfileFitter::EvaluateModel(region.x[m], region.y[m], p, s, w, powerForm);
}

// Uniform noise in [-amplitude, amplitude) from a fixed seed.
inline void AddNoise(Region& region, double amplitude, std::uint64_t seed)
{
    for (double& v : region.v) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        v += amplitude * (static_cast<double>(seed >> 11) / 4503599627370496.0 - 1.0);
    }
}

} // namespace profile_test
