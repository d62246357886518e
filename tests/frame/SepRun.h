#pragma once
// sep, the extraction library, run over a frame as the star-finding and
// photometry tests compare with it: background on 64×64 boxes filtered 3×3,
// subtracted, then objects at 5 sigma (area 5) through the 3×3 pyramid
// kernel.
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

// sep.h declares no C linkage of its own.
extern "C" {
#include <sep.h>
}

class SepRun {
public:
    explicit SepRun(const CImageFrame& f) : w(f.m_nCols), h(f.m_nRows)
    {
        data.resize(static_cast<std::size_t>(w) * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                data[static_cast<std::size_t>(r) * w + c] = f.GetPixel(r, c);
        physical = data;
        image.data = data.data();
        image.dtype = SEP_TDOUBLE;
        image.w = w;
        image.h = h;
        EXPECT_EQ(sep_background(&image, 64, 64, 3, 3, 0.0, &bkg), 0);
        if (!bkg)
            return;
        rms = sep_bkg_globalrms(bkg);
        sep_bkg_subarray(bkg, data.data(), SEP_TDOUBLE);
        image.noiseval = rms;
        image.noise_type = SEP_NOISE_STDDEV;
        const float conv[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
        EXPECT_EQ(sep_extract(&image, 5, SEP_THRESH_REL, 5, conv, 3, 3, SEP_FILTER_CONV, 32, 0.005, 1, 1.0, &cat),
                  0);
    }
    ~SepRun()
    {
        if (cat)
            sep_catalog_free(cat);
        if (bkg)
            sep_bkg_free(bkg);
    }
    SepRun(const SepRun&) = delete;
    SepRun& operator=(const SepRun&) = delete;

    // The objects without flags whose peak is not saturated, at least border
    // pixels inside the frame, and with no other object nearer than
    // isolation pixels.
    std::vector<int> CleanIsolated(double border, double isolation) const
    {
        std::vector<int> out;
        if (!cat)
            return out;
        for (int i = 0; i < cat->nobj; ++i) {
            if (cat->flag[i] || !(physical[static_cast<std::size_t>(cat->ypeak[i]) * w + cat->xpeak[i]] < 65535))
                continue;
            const double x = cat->x[i], y = cat->y[i];
            if (x < border || y < border || x > w - 1 - border || y > h - 1 - border)
                continue;
            bool isolated = true;
            for (int j = 0; j < cat->nobj; ++j)
                if (j != i && std::hypot(cat->x[j] - x, cat->y[j] - y) < isolation)
                    isolated = false;
            if (isolated)
                out.push_back(i);
        }
        return out;
    }
    // Flux over rms times the square root of the pixel count.
    double Snr(int i) const { return cat->flux[i] / (rms * std::sqrt(cat->npix[i])); }

    int w, h;
    std::vector<double> data;     // background subtracted
    std::vector<double> physical; // as read
    sep_image image{};
    sep_bkg* bkg = nullptr;
    sep_catalog* cat = nullptr;
    double rms = 0;
};
