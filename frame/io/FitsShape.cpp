#include "frame/io/FitsShape.h"

#include "frame/ImageFrame.h"
#include "platform/File.h"

namespace frame {

namespace {

// The header reader's result for a file whose first card is no SIMPLE = T.
constexpr int kNotSimple = 1;
constexpr int kRead = 0;

} // namespace

FitsFileShape ReadFitsShape(const std::string& path)
{
    FitsFileShape shape;
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read))
        return shape;
    shape.opened = true;
    CImageFrame probe;
    const int result = probe.ReadFitsHeader(file);
    if (result == kNotSimple)
        return shape;
    shape.fits = true;
    if (result != kRead)
        return shape;
    shape.columns = probe.m_nCols;
    shape.rows = probe.m_nRows;
    int axes = 0;
    CImageFrame::ReadIntCard(probe.m_strHeader, "NAXIS   ", axes);
    if (axes >= 3)
        CImageFrame::ReadIntCard(probe.m_strHeader, "NAXIS3  ", shape.planes);
    return shape;
}

} // namespace frame
