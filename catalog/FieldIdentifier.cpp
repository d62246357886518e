// CFieldIdentifier: construction, destruction and the image stars taken
// from the frame's measured objects.
#include "catalog/FieldIdentifier.h"

#include "settings/Properties.h"

#include <algorithm>
#include <cmath>

namespace catalog {

CFieldIdentifier::CFieldIdentifier(CImageFrame* frame, CProperties* settings)
    : m_pFrame(frame), m_pSettings(settings)
{
    const int n = std::max(settings->m_nFrameStars, 0);
    const int m = std::max(settings->m_nCatalogStars, 0);
    m_nImageStars = n;
    m_nCatalogStars = m;
    m_nAllocatedImageStars = n;
    m_nAllocatedCatalogStars = m;

    m_dClassWindow = 5.0;
    m_dAngleOrigin = 0.0;
    m_dAngleSpan = 180.0;
    // Per image orientation one class per half window over the span, plus
    // two; the mirror image has as many again.
    const int perOrientation =
        static_cast<int>(std::trunc((m_dAngleSpan - m_dAngleOrigin) / (m_dClassWindow / 2))) + 2;
    m_nClasses = 2 * perOrientation;
    m_nMirrorOffset = perOrientation;

    const std::size_t classes = static_cast<std::size_t>(m_nClasses);
    m_votes.assign(classes * static_cast<std::size_t>(n) * static_cast<std::size_t>(m), 0);
    m_best.assign(classes * static_cast<std::size_t>(n), 0);
    m_votesCarried.assign(classes * static_cast<std::size_t>(n), 0);
    m_pImageX.assign(static_cast<std::size_t>(n), 0.0);
    m_pImageY.assign(static_cast<std::size_t>(n), 0.0);

    m_dMaxResidual = settings->m_dIdentMaxResidual;
    m_nMinStars = settings->m_nIdentMinStars;
}

// Every array is a vector the object owns.
CFieldIdentifier::~CFieldIdentifier() = default;

int TakeMeasuredStarPositions(const CImageFrame& frame, int limit, std::vector<double>& x, std::vector<double>& y)
{
    const MeasuredObjectColumns& list = frame.m_MeasuredObjects;
    // The count may exceed the columns only if a caller broke the list;
    // never read past them.
    const int count = std::min<long long>(frame.m_nMeasuredObjects, static_cast<long long>(list.Capacity()));
    limit = std::min<long long>({static_cast<long long>(limit), static_cast<long long>(x.size()),
                                 static_cast<long long>(y.size())});
    int taken = 0;
    for (int k = 0; k < count && taken < limit; ++k) {
        const double v = list.x[static_cast<std::size_t>(k)];
        if (!(v > 0))
            continue; // never measured (x = -1)
        x[static_cast<std::size_t>(taken)] = v;
        y[static_cast<std::size_t>(taken)] = list.y[static_cast<std::size_t>(k)];
        ++taken;
    }
    return taken;
}

void CFieldIdentifier::TakeMeasuredStars()
{
    m_nImageStars =
        TakeMeasuredStarPositions(*m_pFrame, std::min(m_nImageStars, m_nAllocatedImageStars), m_pImageX, m_pImageY);
}

} // namespace catalog
