// The description of what lies under the cursor: the nearest marked,
// measured, reference or solved object, with its catalogue star when it was
// identified.
#include "frame/ImageFrame.h"

#include "astro/Angles.h"
#include "platform/CRuntime.h"

#include <algorithm>

namespace {

constexpr double kNoRow = 1e39;

// Row of xs, ys nearest to (x, y) by the squared distance (the first row wins
// ties) and that distance; -1 and kNoRow for an empty list. Only rows that
// the columns hold are looked at.
struct Nearest {
    int row = -1;
    double d2 = kNoRow;
};

Nearest FindNearest(const std::vector<double>& xs, const std::vector<double>& ys, std::int32_t count, double x,
                    double y)
{
    Nearest n;
    const std::size_t rows = std::min({static_cast<std::size_t>(std::max(count, 0)), xs.size(), ys.size()});
    for (std::size_t i = 0; i < rows; ++i) {
        const double d2 = (xs[i] - x) * (xs[i] - x) + (ys[i] - y) * (ys[i] - y);
        if (d2 < n.d2) {
            n.d2 = d2;
            n.row = static_cast<int>(i);
        }
    }
    return n;
}

std::string DecText(double dec)
{
    const astro::RoundedSexagesimal d = astro::RoundSexagesimal(dec, 3);
    return "DC=" + astro::SignedDegreesText(dec, d.SignedWhole(), 3) +
           platform::Format(" %2d %6.3f", d.minutes, d.seconds);
}

std::string RaText(double ra)
{
    const astro::RoundedSexagesimal r = astro::RoundSexagesimal(ra, 3, 24);
    return platform::Format("RA= %2d %2d %6.3f", r.SignedWhole(), r.minutes, r.seconds);
}

} // namespace

void CImageFrame::DescribeObjectsNear(double x, double y, double radius, std::string& text1, std::string& text2,
                                      std::string& text3, std::string& text4) const
{
    const Nearest marked = FindNearest(m_MarkedObjects.x, m_MarkedObjects.y, m_nMarkedObjects, x, y);
    const Nearest measured = FindNearest(m_MeasuredObjects.x, m_MeasuredObjects.y, m_nMeasuredObjects, x, y);
    const Nearest reference = FindNearest(m_ReferenceStars.x, m_ReferenceStars.y, m_nReferenceStars, x, y);
    const Nearest solved = FindNearest(m_SolvedObjects.x, m_SolvedObjects.y, m_nSolvedObjects, x, y);
    const double r2 = radius * radius;

    // Lines 2 to 4 of catalogue row k; a row the stored columns do not hold
    // (an index left from an earlier identification) gives none.
    auto catalogueLines = [&](std::int32_t k) {
        const CatalogStarColumns& c = m_CatalogStars;
        if (k < 0)
            return;
        const std::size_t row = static_cast<std::size_t>(k);
        for (const auto* column : {&c.Ra, &c.Dec, &c.PmRa, &c.PmDec, &c.Mag1, &c.Mag2, &c.ErrRa, &c.ErrDec,
                                   &c.ErrPmRa, &c.ErrPmDec})
            if (row >= column->size())
                return;
        text2 = RaText(c.Ra[row]) + platform::Format("+/-%6.3f mura=%7.3f+/-%6.3f", c.ErrRa[row], c.PmRa[row],
                                                     c.ErrPmRa[row]);
        text3 = DecText(c.Dec[row]) + platform::Format("+/-%6.3f mudc=%7.3f+/-%6.3f", c.ErrDec[row],
                                                       c.PmDec[row], c.ErrPmDec[row]);
        text4 = platform::Format("m1=%5.2f m2=%5.2f", c.Mag1[row], c.Mag2[row]);
    };

    if (solved.d2 < r2) {
        const int i = solved.row;
        const auto& s = m_SolvedObjects;
        text1 = platform::Format("Object N %5d x=%9.3f y=%9.3f", s.objectIndex[i] + 1, s.x[i], s.y[i]);
        text2 = RaText(s.ra[i]);
        text3 = DecText(s.dec[i]);
    } else if (reference.d2 < r2 && solved.d2 > r2) {
        const int i = reference.row;
        const auto& s = m_ReferenceStars;
        text1 = platform::Format("Reference star N %5d x=%9.3f y=%9.3f dsx=%5.2f dsy=%5.2f", s.objectIndex[i] + 1,
                                 s.x[i], s.y[i], s.dx[i], s.dy[i]);
        if (measured.d2 < r2)
            catalogueLines(m_MeasuredObjects.catalogIndex[measured.row]);
    } else if (measured.d2 < r2 && reference.d2 > r2 && solved.d2 > r2) {
        const int i = measured.row;
        const auto& m = m_MeasuredObjects;
        text1 = platform::Format("Measured star N %5d x=%9.3f y=%9.3f max=%5.0f", i + 1, m.x[i], m.y[i],
                                 m.fit3[i] + m.fit4[i]);
        catalogueLines(m.catalogIndex[i]);
    } else if (marked.d2 < r2 && measured.d2 > r2 && reference.d2 > r2 && solved.d2 > r2) {
        const int i = marked.row;
        const auto& m = m_MarkedObjects;
        text1 = platform::Format("Star N %5d x=%5d y=%5d", i + 1, platform::TruncToInt(m.x[i]),
                                 platform::TruncToInt(m.y[i]));
        catalogueLines(m.catalogIndex[i]);
    }
}
