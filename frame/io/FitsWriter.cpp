// Writing a frame as a FITS file: the header brought up to date from the
// frame's fields, the data unit of every pixel type, and the save that
// replaces the file only when the new one is complete.
//
// The data writers convert groups of rows into one buffer and write each
// group with one call: a 4096 x 4096 frame costs little more than the byte
// swap and the copy into the page cache.
#include "frame/ImageFrame.h"

#include "astro/Angles.h"
#include "frame/io/FitsWriting.h"
#include "frame/io/ImageReaderSupport.h"
#include "frame/io/WordOrder.h"

#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileTimes.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 2880;
// Rows are converted and written in groups of about this many bytes.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// The file's pixel of each member: how many bytes, and the bytes of one
// stored value.
struct LowByte {
    static constexpr std::size_t kBytes = 1;
    static void Put(unsigned char* p, std::int16_t v) { *p = static_cast<unsigned char>(v); }
};

template <class Elem>
struct BigEndianOf {
    static constexpr std::size_t kBytes = sizeof(Elem);
    static void Put(unsigned char* p, Elem v)
    {
        using Word = std::conditional_t<sizeof(Elem) == 2, std::uint16_t,
                                        std::conditional_t<sizeof(Elem) == 4, std::uint32_t, std::uint64_t>>;
        const Word u = frame::InByteOrder<std::endian::big>(std::bit_cast<Word>(v));
        std::memcpy(p, &u, sizeof u);
    }
};

// Unsigned 16-bit values as FITS stores them: value - 32768, the top bit
// flipped, read back with BZERO 32768.
struct OffsetUnsigned16 {
    static constexpr std::size_t kBytes = 2;
    static void Put(unsigned char* p, std::uint16_t v)
    {
        const std::uint16_t u = frame::InByteOrder<std::endian::big>(static_cast<std::uint16_t>(v ^ 0x8000u));
        std::memcpy(p, &u, 2);
    }
};

// The family's one loop: progress per row, rows converted into a buffer
// and written a group at a time.
template <class Out, class Elem>
int WriteRows(platform::File& file, Elem* const* rows, int rowCount, int cols)
{
    platform::CProgressTracker tracker;
    const std::size_t rowBytes = static_cast<std::size_t>(cols) * Out::kBytes;
    const int groupRows = static_cast<int>(std::clamp<std::size_t>(kChunkBytes / std::max<std::size_t>(rowBytes, 1),
                                                                   1, static_cast<std::size_t>(rowCount)));
    std::vector<unsigned char> buffer(rowBytes * static_cast<std::size_t>(groupRows));
    int inBuffer = 0;
    for (int r = 0; r < rowCount; ++r) {
        if (!tracker.Step(static_cast<double>(r) / rowCount))
            return platform::kStoppedByUser;
        unsigned char* out = buffer.data() + rowBytes * static_cast<std::size_t>(inBuffer);
        const Elem* in = rows[r];
        for (int c = 0; c < cols; ++c)
            Out::Put(out + static_cast<std::size_t>(c) * Out::kBytes, in[c]);
        if (++inBuffer == groupRows || r == rowCount - 1) {
            file.Write(buffer.data(), rowBytes * static_cast<std::size_t>(inBuffer));
            inBuffer = 0;
        }
    }
    return 0;
}

std::int64_t DataBytes(const CImageFrame& f)
{
    std::int64_t perPixel = 0;
    switch (f.m_nBitpix) {
    case 8: perPixel = 1; break;
    case 16:
    case 17: perPixel = 2; break;
    case 32:
    case -32: perPixel = 4; break;
    case 64:
    case -64: perPixel = 8; break;
    default: break;
    }
    return perPixel * f.m_nRows * f.m_nCols;
}

// Every NAXISn card with n of 3 or more: the frame is one plane, whatever
// the file it was read from held.
void RemoveHigherAxes(std::string& header)
{
    std::size_t offset = 0;
    while (offset + 80 <= header.size()) {
        const std::string key = header.substr(offset, 8);
        std::size_t digits = 5;
        while (digits < 8 && key[digits] >= '0' && key[digits] <= '9')
            ++digits;
        const bool axisCard = key.compare(0, 5, "NAXIS") == 0 && digits > 5 &&
                              key.find_first_not_of(' ', digits) == std::string::npos &&
                              std::atoi(key.substr(5, digits - 5).c_str()) >= 3;
        if (axisCard)
            header.erase(offset, 80);
        else
            offset += 80;
    }
}

} // namespace

void CImageFrame::BuildFitsHeader()
{
    std::string& h = m_strHeader;
    if (h.empty()) {
        h = "SIMPLE  =";
        h.resize(29, ' ');
        h += 'T';
        h.resize(80, ' ');
        h += "END";
        h.resize(160, ' ');
        SetIntCard(h, "BITPIX", m_nBitpix);
        SetIntCard(h, "NAXIS", 2);
        SetIntCard(h, "NAXIS1", m_nCols);
        SetIntCard(h, "NAXIS2", m_nRows);
        SetDoubleCard(h, "EXPTIME", m_nExposure == 0 ? 0.01 : m_nExposure / 100.0);
        SetStringCard(h, "OBSERVER", m_strObserver);
        if (m_dPixelWidth != 1)
            SetDoubleCard(h, "PIXWIDTH", m_dPixelWidth);
        if (m_dPixelHeight != 1)
            SetDoubleCard(h, "PIXHEIGH", m_dPixelHeight);
        if (m_nPedestal != 0)
            SetIntCard(h, "PEDESTAL", m_nPedestal);
        SetDoubleCard(h, "TEMPERAT", m_dTemperature);
        if (m_nTrackTime != 0)
            SetIntCard(h, "TRAKTIME", m_nTrackTime);
        SetStringCard(h, "INSTRUME", m_strInstrument);
        SetStringCard(h, "TELESCOP", m_strTelescope);
        SetStringCard(h, "OBSERVAT", m_strObservatory);
        SetStringCard(h, "OBJECT", m_strObject);
        if (!m_strTimeEnd.empty())
            SetStringCard(h, "TIME-END", m_strTimeEnd);
        if (!m_strOrigin.empty())
            SetStringCard(h, "ORIGIN", m_strOrigin);
        if (m_nCcdU != 0)
            SetIntCard(h, "CCD-U", m_nCcdU);
        if (m_nCcdS != 0)
            SetIntCard(h, "CCD-S", m_nCcdS);
        if (m_nSnapshots != 0)
            SetIntCard(h, "SNAPSHOT", m_nSnapshots);
        if (m_nEachSnapshot != 0)
            SetIntCard(h, "EACHSNAP", m_nEachSnapshot);
        if (m_nExposureState != 0)
            SetIntCard(h, "EXPSTATE", m_nExposureState);
        if (m_dResponse != 0)
            SetDoubleCard(h, "RESPONSE", m_dResponse);
        if (m_dElectronsPerAdu != 0)
            SetDoubleCard(h, "EPERADU", m_dElectronsPerAdu);
        if (m_dFocalLength != 0)
            SetDoubleCard(h, "FOCALLEN", m_dFocalLength);
        if (m_dAperture != 0)
            SetDoubleCard(h, "APERTURE", m_dAperture);
        if (!m_strFilter.empty())
            SetStringCard(h, "FILTER", m_strFilter);
        if (!m_strHistory.empty())
            SetStringCard(h, "HISTORY", m_strHistory);
        // The reader takes the response from PEDESTAL when both cards exist.
        if (m_dResponse != 0)
            SetDoubleCard(h, "PEDESTAL", m_dResponse);
        if (m_nSaturation != 0)
            SetIntCard(h, "SATURATE", m_nSaturation);
        if (m_bWcsInHeader || (m_bPlateSolved && m_nMeasuredObjects >= 1))
            frame::WriteWcsCardSet(h, m_plate, m_dCentreRa, m_dCentreDec);
    }

    SetIntCard(h, "BITPIX", m_nBitpix);
    // A header read from a cube or before a partial load still describes
    // the file's axes; the file written holds this frame's one plane.
    SetIntCard(h, "NAXIS", 2);
    SetIntCard(h, "NAXIS1", m_nCols);
    SetIntCard(h, "NAXIS2", m_nRows);
    RemoveHigherAxes(h);
    SetDoubleCard(h, "BZERO", m_dBZero);
    SetDoubleCard(h, "BSCALE", m_dBScale);
    SetStringCard(h, "DATE-OBS", m_strDate);
    SetStringCard(h, "TIME-OBS", m_strTime);
    SetDoubleCard(h, "CBLACK", m_dBScale * m_dDisplayBackground + m_dBZero);
    SetDoubleCard(h, "CWHITE", (m_dDisplayBackground + m_dDisplayRange) * m_dBScale + m_dBZero);
    if (m_bPlateSolved) {
        // Rounded to the printed digits with the carry taken up, so that
        // 59.9996 s reads "00.000" of the next minute, never "60.000".
        const astro::RoundedSexagesimal ra = astro::RoundSexagesimal(
            std::abs(m_nRaHours) + std::abs(m_nRaMinutes) / 60.0 + std::fabs(m_dRaSeconds) / 3600.0, 3, 24);
        SetStringCard(h, "RA", platform::Format("%02lld:%02d:%06.3f", ra.whole, ra.minutes, ra.seconds));
        const astro::RoundedSexagesimal dec = astro::RoundSexagesimal(
            std::abs(m_nDecDegrees) + std::abs(m_nDecMinutes) / 60.0 + std::fabs(m_dDecSeconds) / 3600.0, 2);
        SetStringCard(h, "DEC", (m_dCentreDec >= 0 ? "+" : "-") +
                                    platform::Format("%02lld:%02d:%05.2f", dec.whole, dec.minutes, dec.seconds));
    }

    const platform::LocalTime now = platform::CurrentLocalTime();
    SetCommentCard(h, "File was saved by Orvela at " +
                          frame::BlanksToZeros(platform::Format("%4d-%2d-%2dT%2d:%2d:%2d", now.year, now.month, now.day,
                                                                now.hour, now.minute, now.second)));
    h.resize((h.size() + kBlock - 1) / kBlock * kBlock, ' ');

    if (m_nBitpix == 17) {
        SetIntCard(h, "BITPIX", 16);
        SetDoubleCard(h, "BZERO", 32768);
        SetDoubleCard(h, "BSCALE", 1);
    }
}

int CImageFrame::WriteFitsData8or16(platform::File& file)
{
    if (m_nBitpix == 8)
        return WriteRows<LowByte>(file, m_ppShortRows, m_nRows, m_nCols);
    return WriteRows<BigEndianOf<std::int16_t>>(file, m_ppShortRows, m_nRows, m_nCols);
}

int CImageFrame::WriteFitsDataUnsigned16(platform::File& file)
{
    return WriteRows<OffsetUnsigned16>(file, m_ppUShortRows, m_nRows, m_nCols);
}

int CImageFrame::WriteFitsData32(platform::File& file)
{
    return WriteRows<BigEndianOf<std::int32_t>>(file, m_ppIntRows, m_nRows, m_nCols);
}

int CImageFrame::WriteFitsData64(platform::File& file)
{
    return WriteRows<BigEndianOf<std::int64_t>>(file, m_ppInt64Rows, m_nRows, m_nCols);
}

int CImageFrame::WriteFitsDataFloat(platform::File& file)
{
    return WriteRows<BigEndianOf<float>>(file, m_ppFloatRows, m_nRows, m_nCols);
}

int CImageFrame::WriteFitsDataDouble(platform::File& file)
{
    return WriteRows<BigEndianOf<double>>(file, m_ppDoubleRows, m_nRows, m_nCols);
}

namespace frame {

int WriteFitsImage(CImageFrame& f, platform::File& file)
{
    if (!HasPixels(f))
        return 1;
    file.Write(f.m_strHeader);
    int result = 1;
    switch (f.m_nBitpix) {
    case 8:
    case 16: result = f.WriteFitsData8or16(file); break;
    case 17: result = f.WriteFitsDataUnsigned16(file); break;
    case 32: result = f.WriteFitsData32(file); break;
    case 64: result = f.WriteFitsData64(file); break;
    case -32: result = f.WriteFitsDataFloat(file); break;
    case -64: result = f.WriteFitsDataDouble(file); break;
    default: break;
    }
    if (result != 0)
        return result;
    const std::size_t pad = static_cast<std::size_t>((kBlock - DataBytes(f) % kBlock) % kBlock);
    if (pad > 0)
        file.Write(std::string(pad, '\0'));
    return 0;
}

} // namespace frame

int CImageFrame::SaveFits()
{
    // Checked before the header changes: a frame without pixels writes
    // nothing at all.
    if (!frame::HasPixels(*this))
        return 1;
    if (m_strPath.empty())
        throw platform::FileError(m_strPath, "the frame has no file name");
    // A save that does not complete leaves the header text as it was too, or
    // the next save would carry this one's "saved" comment besides its own.
    const std::string headerBefore = m_strHeader;
    BuildFitsHeader();
    // The file is replaced only by a complete new one: an Abort, a failed
    // write or a failed rename leaves it as it was.
    try {
        platform::AtomicFileWriter writer(m_strPath);
        int result = 0;
        writer.Fill([&](platform::File& file) { result = frame::WriteFitsImage(*this, file); });
        if (result != 0) {
            m_strHeader = headerBefore;
            return result;
        }
        writer.Commit();
    } catch (...) {
        m_strHeader = headerBefore;
        throw;
    }
    return 0;
}

void CImageFrame::FindBrightestPixelInSquare(double x, double y, double h, double& col, double& row) const
{
    col = x;
    row = y;
    const int half = platform::TruncToInt(h);
    if (half < 0 || m_nRows <= 0 || m_nCols <= 0 || !std::isfinite(x) || !std::isfinite(y))
        return;
    // Only offsets that land inside the frame: a large square costs no more
    // than the frame.
    const double iLo = std::max(-static_cast<double>(half), std::ceil(-x));
    const double iHi = std::min(static_cast<double>(half), std::ceil(m_nCols - x) - 1);
    const double jLo = std::max(-static_cast<double>(half), std::ceil(-y));
    const double jHi = std::min(static_cast<double>(half), std::ceil(m_nRows - y) - 1);
    if (iLo > iHi || jLo > jHi)
        return;
    double best = -1e39;
    for (int i = static_cast<int>(iLo); i <= static_cast<int>(iHi); ++i) {
        const double c = x + i;
        if (!(c >= 0 && c < m_nCols))
            continue;
        for (int j = static_cast<int>(jLo); j <= static_cast<int>(jHi); ++j) {
            const double r = y + j;
            if (!(r >= 0 && r < m_nRows))
                continue;
            const int ci = static_cast<int>(c), ri = static_cast<int>(r);
            const double v = GetPixel(ri, ci);
            if (v > best) {
                best = v;
                col = ci;
                row = ri;
            }
        }
    }
}
