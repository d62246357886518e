// Reading SBIG ST-x camera files: the 2048-byte text header of key = value
// lines and the raw or row-compressed 16-bit body.
#include "frame/ImageFrame.h"

#include "astro/Dates.h"
#include "frame/io/ImageReaderSupport.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Years.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kHeaderBytes = 2048;

enum : int { kRead = 0, kShortHeader = 1, kNoImageSize = 2 };

// The value text of key: from the second character after the key to the
// byte before the first CR at or after that character (the first byte of
// the two-byte line end is left out), or to the end of the text when no CR
// follows. False when the key does not occur.
bool FindSbigValue(const std::string& header, const std::string& key, std::string& value)
{
    const std::size_t p = header.find(key);
    if (p == std::string::npos)
        return false;
    const std::size_t s = p + key.size();
    const std::size_t e = header.find('\r', s);
    const std::size_t begin = std::min(s + 1, header.size());
    const std::size_t end = e == std::string::npos ? header.size() : (e > 0 ? e - 1 : 0);
    value = end > begin ? header.substr(begin, end - begin) : std::string();
    return true;
}

// The characters of text from `from` up to the first sep at or after it
// (or the end of the text); next receives the position after that sep.
std::string FieldUpTo(const std::string& text, std::size_t from, char sep, std::size_t& next)
{
    from = std::min(from, text.size());
    const std::size_t at = text.find(sep, from);
    const std::size_t end = at == std::string::npos ? text.size() : at;
    next = at == std::string::npos ? text.size() : at + 1;
    return text.substr(from, end - from);
}

// The characters from `from` up to the byte before the next CR (or the end
// of the text), as the last field of a date or time line.
std::string LastField(const std::string& text, std::size_t from)
{
    from = std::min(from, text.size());
    const std::size_t cr = text.find('\r', from);
    const std::size_t end = cr == std::string::npos ? text.size() : std::max(from, cr > 0 ? cr - 1 : 0);
    return text.substr(from, end - from);
}

// Value range of unsigned 16-bit pixels from the reader's start values.
struct UShortRange {
    std::uint16_t high = 0;
    std::uint16_t low = 65535;
    void Take(std::uint16_t v)
    {
        high = std::max(high, v);
        low = std::min(low, v);
    }
};

// The fewest body bytes that can hold rows × cols pixels: two bytes a pixel
// raw; compressed, the best a row can do is its length word, its first pixel
// and one byte of difference for every further pixel.
std::int64_t LeastBodyBytes(bool compressed, std::int64_t rows, std::int64_t cols)
{
    return compressed ? rows * (cols + 3) : rows * cols * 2;
}

} // namespace

void CImageFrame::ReadSbigInt(const std::string& header, const std::string& key, int& value)
{
    std::string text;
    if (FindSbigValue(header, key, text))
        value = platform::CrtAtoi(text);
}

void CImageFrame::ReadSbigDouble(const std::string& header, const std::string& key, double& value)
{
    std::string text;
    if (FindSbigValue(header, key, text))
        value = platform::CrtAtof(text);
}

void CImageFrame::ReadSbigString(const std::string& header, const std::string& key, std::string& value)
{
    std::string text;
    if (FindSbigValue(header, key, text))
        value = text;
}

int CImageFrame::ReadSbig(const std::string& path)
{
    // Every header value is reset first: a key the file lacks must not keep
    // the previous image's exposure, size or focal length.
    frame::ResetForNewImage(*this, path, 17);

    std::string header(kHeaderBytes, '\0');
    std::int64_t length = 0;
    {
        platform::File file(path, platform::File::Mode::Read);
        if (file.Read(header.data(), kHeaderBytes) < kHeaderBytes)
            return kShortHeader;
        length = file.Length();
    }
    header.resize(std::strlen(header.c_str()));

    m_bSbigCompressed = header.find("Compressed") != std::string::npos;

    ReadSbigInt(header, "File_version ", m_nSbigFileVersion);
    ReadSbigString(header, "Filter ", m_strFilter);
    ReadSbigInt(header, "Data_version ", m_nSbigDataVersion);
    ReadSbigInt(header, "Exposure ", m_nExposure);
    ReadSbigDouble(header, "Focal_length ", m_dFocalLength);
    ReadSbigDouble(header, "Aperture ", m_dAperture);
    ReadSbigDouble(header, "Response_factor ", m_dResponse);
    ReadSbigString(header, "Note ", m_strNote);
    ReadSbigDouble(header, "Background ", m_dDisplayBackground);
    ReadSbigDouble(header, "Range ", m_dDisplayRange);
    ReadSbigInt(header, "Height ", m_nRows);
    ReadSbigInt(header, "Width ", m_nCols);
    ReadSbigInt(header, "Exposure_state ", m_nExposureState);
    ReadSbigDouble(header, "Temperature ", m_dTemperature);
    ReadSbigInt(header, "Number_exposures ", m_nSnapshots);
    ReadSbigInt(header, "Each_exposure ", m_nEachSnapshot);
    ReadSbigString(header, "History ", m_strHistory);
    ReadSbigString(header, "Observer ", m_strObserver);
    ReadSbigDouble(header, "X_pixel_size ", m_dPixelWidth);
    ReadSbigDouble(header, "Y_pixel_size ", m_dPixelHeight);
    ReadSbigInt(header, "Pedestal ", m_nPedestal);
    ReadSbigDouble(header, "E_gain ", m_dElectronsPerAdu);
    ReadSbigString(header, "User_1 ", m_strUser1);
    ReadSbigString(header, "User_2 ", m_strUser2);
    ReadSbigString(header, "User_3 ", m_strUser3);
    ReadSbigString(header, "User_4 ", m_strUser4);
    ReadSbigInt(header, "Readout_mode ", m_nReadoutMode);
    ReadSbigInt(header, "Track_time ", m_nTrackTime);
    ReadSbigInt(header, "Sat_level ", m_nSaturation);
    ReadSbigString(header, "Date ", m_strDate);
    ReadSbigString(header, "Time ", m_strTime);

    // Month first: 12/31/98 is 1998 December 31.
    if (const std::size_t p = header.find("Date "); p != std::string::npos) {
        std::size_t next = 0;
        const int month = platform::CrtAtoi(FieldUpTo(header, p + 6, '/', next));
        const int day = platform::CrtAtoi(FieldUpTo(header, next, '/', next));
        const int year = platform::CompleteYear(platform::CrtAtoi(LastField(header, next)), 50, 99);
        m_dJulianDate = astro::ModifiedJulianDate(day, month, year, 12.0);
        m_nDay = day;
        m_nMonth = month;
        m_nYear = year;
    }
    if (const std::size_t p = header.find("Time "); p != std::string::npos) {
        std::size_t next = 0;
        m_nHour = platform::CrtAtoi(FieldUpTo(header, p + 6, ':', next));
        m_nMinute = platform::CrtAtoi(FieldUpTo(header, next, ':', next));
        m_dSecond = platform::CrtAtoi(LastField(header, next));
    }

    if (!frame::ImageSizeAcceptable(m_nRows, m_nCols) ||
        !frame::FileCanHoldPixels(length, kHeaderBytes, LeastBodyBytes(m_bSbigCompressed != 0, m_nRows, m_nCols)) ||
        !AllocatePixels(17, m_nRows, m_nCols)) {
        m_nRows = 0;
        m_nCols = 0;
        return kNoImageSize;
    }
    if (m_bSbigCompressed)
        ReadSbigCompressed(path);
    else
        ReadSbigRaw(path);
    return kRead;
}

void CImageFrame::ReadSbigRaw(const std::string& path)
{
    m_nBitpix = 17;
    if (!m_ppUShortRows)
        return;
    platform::File file(path, platform::File::Mode::Read);
    file.Seek(static_cast<std::int64_t>(kHeaderBytes));
    const std::size_t rowBytes = static_cast<std::size_t>(m_nCols) * 2;
    UShortRange range;
    bool missing = false;
    for (int r = 0; r < m_nRows; ++r) {
        std::uint16_t* row = m_ppUShortRows[r];
        const std::size_t got = missing ? 0 : file.Read(row, rowBytes);
        if (got < rowBytes) {
            // The part of the row the file lacks is zero, as are the rows after.
            std::memset(reinterpret_cast<unsigned char*>(row) + got, 0, rowBytes - got);
            missing = true;
        }
        for (int c = 0; c < m_nCols; ++c) {
            const std::uint16_t v = platform::ReadLE<std::uint16_t>(row + c);
            row[c] = v;
            range.Take(v);
        }
    }
    frame::SetValueRange(*this, range.low, range.high);
}

void CImageFrame::ReadSbigCompressed(const std::string& path)
{
    m_dBZero = 0;
    m_dBScale = 1;
    m_nBitpix = 17;
    if (!m_ppUShortRows)
        return;
    std::vector<unsigned char> body;
    {
        platform::File file(path, platform::File::Mode::Read);
        const std::int64_t length = file.Length();
        if (length > static_cast<std::int64_t>(kHeaderBytes)) {
            body.resize(static_cast<std::size_t>(length - static_cast<std::int64_t>(kHeaderBytes)));
            file.Seek(static_cast<std::int64_t>(kHeaderBytes));
            body.resize(file.Read(body.data(), body.size()));
        }
    }
    platform::ByteReader in(body.data(), body.size());
    const std::int64_t rawRowLength = std::int64_t{m_nCols} * 2;
    UShortRange range;
    bool missing = false;
    for (int r = 0; r < m_nRows && !missing; ++r) {
        std::uint16_t* row = m_ppUShortRows[r];
        if (!in.Has(4)) {
            missing = true;
            break;
        }
        const std::uint16_t length = in.LE<std::uint16_t>();
        std::uint16_t v = in.LE<std::uint16_t>();
        row[0] = v;
        range.Take(v);
        const bool raw = length == rawRowLength;
        for (int c = 1; c < m_nCols; ++c) {
            if (raw) {
                if (!in.Has(2)) {
                    missing = true;
                    break;
                }
                v = in.LE<std::uint16_t>();
            } else {
                if (!in.Has(1)) {
                    missing = true;
                    break;
                }
                const auto d = in.LE<std::int8_t>();
                if (d == -128) {
                    if (!in.Has(2)) {
                        missing = true;
                        break;
                    }
                    v = in.LE<std::uint16_t>();
                } else {
                    v = static_cast<std::uint16_t>(v + d); // wraps within 16 bits
                }
            }
            row[c] = v;
            range.Take(v);
        }
    }
    // Pixels the body does not reach keep the zeros of the fresh rows.
    if (missing)
        range.Take(0);
    frame::SetValueRange(*this, range.low, range.high);
}
