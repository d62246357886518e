// The object lists of the image frame: appends with growth by blocks, and
// emptying all lists at once.
#include "frame/ImageFrame.h"

#include <cstring>
#include <utility>

// Appends entries to the frame's column-wise object lists and empties them together. An append
// first takes a slot from PrepareAppend, which enlarges the columns if needed and raises the
// list's counter, and then writes its values at that one index in the parallel columns. The
// counter, not the capacity, says how many entries are valid. ClearLists therefore only has to
// reset counters, and later appends overwrite the old entries. Catalog stars take another path:
// their columns are replaced as a whole.
template <class List>
int CImageFrame::PrepareAppend(List& list, std::int32_t& count)
{
    // A negative count would otherwise be returned as the slot: -1 plus 1 asks for capacity 0, and
    // the caller would write at index -1.
    if (count < 0)
        count = 0;
    const std::size_t capacity = GrownCapacity(list, ListBlock(), static_cast<std::size_t>(count) + 1);
    if (capacity != list.Capacity())
        list.Resize(capacity);
    // With 7 entries this returns slot 7 and leaves the count at 8, so the new entry is already
    // counted before the caller has filled it.
    return count++;
}

// A block size of zero or less counts as not set and gives 250.
std::size_t CImageFrame::ListBlock() const
{
    return static_cast<std::size_t>(m_nListBlock > 0 ? m_nListBlock : 250);
}

void CImageFrame::AddMeasuredObject(double x, double y, double fit1, double fit2, double fit3, double fit4,
                                    double fit5, double fit6, int catalogIndex, double flux, double background)
{
    // The two subtotals belong to the current list, so the first entry of an empty list restarts
    // them, even when the list was emptied by resetting its own counter alone.
    if (m_nMeasuredObjects <= 0) {
        m_nIdentifiedObjects = 0;
        m_nUnidentifiedObjects = 0;
    }
    MeasuredObjectColumns& l = m_MeasuredObjects;
    const int i = PrepareAppend(l, m_nMeasuredObjects);
    l.x[i] = x;
    l.y[i] = y;
    l.fit1[i] = fit1;
    l.fit2[i] = fit2;
    l.fit3[i] = fit3;
    l.fit4[i] = fit4;
    l.fit5[i] = fit5;
    l.fit6[i] = fit6;
    l.catalogIndex[i] = catalogIndex;
    l.flux[i] = flux;
    l.background[i] = background;
    // An entry with a negative coordinate is still stored but enters neither subtotal, so the two
    // may add up to less than m_nMeasuredObjects. Catalog index 0 is a valid match; negative means
    // none.
    if (x >= 0 && y >= 0) {
        if (catalogIndex >= 0)
            ++m_nIdentifiedObjects;
        else
            ++m_nUnidentifiedObjects;
    }
    // This is a high-water mark: ClearLists leaves it alone, so it can exceed the current count.
    if (m_nMeasuredObjects > m_nMaxMeasuredObjects)
        m_nMaxMeasuredObjects = m_nMeasuredObjects;
}

void CImageFrame::AddTrailPoint(double x, double y, double radius)
{
    const int i = PrepareAppend(m_TrailPoints, m_nTrailPoints);
    m_TrailPoints.x[i] = x;
    m_TrailPoints.y[i] = y;
    m_TrailPoints.radius[i] = radius;
}

void CImageFrame::AddMarkedObject(double x, double y, double radius)
{
    // Index -1 marks an object without a catalog entry, in line with the sign test in
    // AddMeasuredObject.
    AddMarkedObjectWithIndex(x, y, radius, -1);
}

void CImageFrame::AddMarkedObjectWithIndex(double x, double y, double radius, int catalogIndex)
{
    const int i = PrepareAppend(m_MarkedObjects, m_nMarkedObjects);
    m_MarkedObjects.x[i] = x;
    m_MarkedObjects.y[i] = y;
    m_MarkedObjects.radius[i] = radius;
    m_MarkedObjects.catalogIndex[i] = catalogIndex;
}

void CImageFrame::AddCompanionLink(int primary, int companion)
{
    const int i = PrepareAppend(m_CompanionLinks, m_nCompanionLinks);
    m_CompanionLinks.primary[i] = primary;
    m_CompanionLinks.companion[i] = companion;
}

void CImageFrame::AddSolvedObject(double x, double y, int objectIndex, double ra, double dec)
{
    const int i = PrepareAppend(m_SolvedObjects, m_nSolvedObjects);
    m_SolvedObjects.x[i] = x;
    m_SolvedObjects.y[i] = y;
    m_SolvedObjects.objectIndex[i] = objectIndex;
    m_SolvedObjects.ra[i] = ra;
    m_SolvedObjects.dec[i] = dec;
}

void CImageFrame::AddReferenceStar(double x, double y, int objectIndex, double dx, double dy)
{
    const int i = PrepareAppend(m_ReferenceStars, m_nReferenceStars);
    m_ReferenceStars.x[i] = x;
    m_ReferenceStars.y[i] = y;
    m_ReferenceStars.objectIndex[i] = objectIndex;
    m_ReferenceStars.dx[i] = dx;
    m_ReferenceStars.dy[i] = dy;
}

void CImageFrame::AddOutlinePixel(int x, int y)
{
    const int i = PrepareAppend(m_OutlinePixels, m_nOutlinePixels);
    m_OutlinePixels.x[i] = x;
    m_OutlinePixels.y[i] = y;
}

void CImageFrame::AddDataAboveModelPixel(int x, int y)
{
    const int i = PrepareAppend(m_DataAboveModelPixels, m_nDataAboveModelPixels);
    m_DataAboveModelPixels.x[i] = x;
    m_DataAboveModelPixels.y[i] = y;
}

void CImageFrame::AddModelAboveDataPixel(int x, int y)
{
    const int i = PrepareAppend(m_ModelAboveDataPixels, m_nModelAboveDataPixels);
    m_ModelAboveDataPixels.x[i] = x;
    m_ModelAboveDataPixels.y[i] = y;
}

void CImageFrame::AddFoundStar(double x, double y, double size, double background, double centroidX,
                               double centroidY, double flux, int selected, double value, int count, double peak)
{
    FoundStarColumns& l = m_FoundStars;
    const int i = PrepareAppend(l, m_nFoundStars);
    l.x[i] = x;
    l.y[i] = y;
    l.size[i] = size;
    l.background[i] = background;
    l.centroidX[i] = centroidX;
    l.centroidY[i] = centroidY;
    l.flux[i] = flux;
    l.selected[i] = selected;
    l.value[i] = value;
    l.count[i] = count;
    l.peak[i] = peak;
}

void CImageFrame::AddApertureSum(double sum, int pixelCount, double starValue)
{
    const int i = PrepareAppend(m_ApertureSums, m_nApertureSums);
    m_ApertureSums.sum[i] = sum;
    m_ApertureSums.pixelCount[i] = pixelCount;
    m_ApertureSums.starValue[i] = starValue;
}

void CImageFrame::AddObjectLabel(int x, int y, const char* name)
{
    const int i = PrepareAppend(m_ObjectLabels, m_nObjectLabels);
    m_ObjectLabels.x[i] = x;
    m_ObjectLabels.y[i] = y;
    // At most the buffer's width, never past the caller's terminator: callers
    // pass both short texts and 34-byte blank-padded buffers without one.
    auto& buffer = m_ObjectLabels.name[i];
    // The slot may still hold a longer label from before ClearLists, whose tail would show behind
    // a shorter new name. A null name leaves the label empty.
    buffer.fill('\0');
    if (name) {
        // A name that fills the whole buffer is stored without a terminating zero, so readers must
        // stop at the buffer's width.
        std::memcpy(buffer.data(), name, strnlen(name, buffer.size()));
    }
}

// The columns keep their memory and old contents; just the counters and a few derived values go
// back. Indices kept from before the call no longer refer to valid entries.
void CImageFrame::ClearLists()
{
    for (std::int32_t* count :
         {&m_nMeasuredObjects, &m_nTrailPoints, &m_nMarkedObjects, &m_nCompanionLinks, &m_nSolvedObjects,
          &m_nReferenceStars, &m_nOutlinePixels, &m_nDataAboveModelPixels, &m_nModelAboveDataPixels,
          &m_nFoundStars, &m_nApertureSums, &m_nObjectLabels, &m_nIdentifiedObjects, &m_nUnidentifiedObjects})
        *count = 0;
    // GetNoise returns a stored noise only when it is above 0, so -1 makes the next call estimate
    // it again.
    m_dNoise = -1;
    m_dSampleSigma = -1;
    m_dRaMin = -100;
}

void CImageFrame::StoreCatalogStarColumns(CatalogStarColumns&& columns)
{
    // The identification hands over its own arrays: the frame owns them from
    // now on, and whatever it held before is released.
    m_CatalogStars = std::move(columns);
}
