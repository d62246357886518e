#pragma once
// A view with synthetic frames of round stars whose centres are known: the
// profile model's power form with exponent 2.5 (a Moffat profile), on a
// level background, stored as 16-bit integers (the rounding is the noise).
#include "AppTestSupport.h"

#include "frame/ImageFrame.h"

#include <cmath>
#include <string>
#include <vector>

namespace apptest {

struct SyntheticStar {
    double x, y, amplitude;
};

inline std::string MoffatFits(int cols, int rows, const std::vector<SyntheticStar>& stars, double beta = 2.5,
                              double alpha = 2.2, double background = 1000)
{
    return FitsImage(cols, rows, "2024-03-05T20:00:00", [&](int r, int c) {
        double v = background;
        for (const SyntheticStar& s : stars) {
            const double r2 = (c - s.x) * (c - s.x) + (r - s.y) * (r - s.y);
            v += s.amplitude * std::pow(1 + r2 / (alpha * alpha), -beta);
        }
        return static_cast<int>(std::lround(v));
    });
}

class MeasureFixture : public ViewFixture {
protected:
    explicit MeasureFixture(const std::string& tag) : ViewFixture(tag) {}
    void SetUp() override
    {
        ViewFixture::SetUp();
        CProperties& s = view->m_properties;
        s.m_nAperture = 6;
        s.m_dExponent = 2.5;
        s.m_bLorentzProfile = 1;
        s.m_bVariableExponent = 0;
        s.m_bFloatingAperture = 0;
        s.m_bApertureCentring = 0;
        s.m_bEllipticImages = 0;
        s.m_bCommonAB = 0;
        s.m_bFieldCorrection = 0;
        s.m_bNoDesignationDialog = 1;
    }
    // Writes the frame under name and opens it as the current frame.
    void OpenFrame(const std::string& name, const std::string& bytes)
    {
        folder.Write(name, bytes);
        ASSERT_EQ(view->OpenImageFile(folder.Folder() + name), 0);
    }
    CImageFrame& Frame() { return *doc.m_pCurrentFrame; }
    std::string ResultsLog() const { return Slurp(folder.path / "orvela.log"); }
    static int Count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
            ++n;
        return n;
    }
};

} // namespace apptest
