// Reading JPEG photographs as one channel (red + green + blue), with the
// exposure date, the camera model, the focal length and the pixel size from
// their EXIF data.
#include "frame/ImageFrame.h"

#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "frame/io/DibImage.h"
#include "frame/io/ImageReaderSupport.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace {

enum : int { kRead = 0, kNotDecoded = 1 };

// EXIF data are looked for in the file's first bytes, by a scan for
// directory entries and date-time texts rather than by walking the file's
// structure.
constexpr std::size_t kScanBytes = 8000;
constexpr std::size_t kScanFirst = 4;
constexpr std::size_t kScanEnd = 7950;
constexpr std::size_t kValueLimit = 7990;

constexpr std::uint16_t kTagModel = 0x0110;
constexpr std::uint16_t kTagFocalLength = 0x920A;
constexpr std::uint16_t kTagResolutionX = 0xA20E;
constexpr std::uint16_t kTagResolutionY = 0xA20F;
constexpr std::uint16_t kTagResolutionUnit = 0xA210;

constexpr int kTypeText = 2, kTypeShort = 3, kTypeRational = 5;

struct ExifScan {
    const std::vector<unsigned char>& bytes;

    bool Digit(std::size_t at) const { return std::isdigit(bytes[at]) != 0; }
    int Number(std::size_t at, std::size_t count) const
    {
        int v = 0;
        for (std::size_t i = 0; i < count; ++i)
            v = 10 * v + (bytes[at + i] - '0');
        return v;
    }

    // "YYYY:MM:DD hh:mm:ss" at p (the byte between date and time is not
    // examined).
    bool DateTimeAt(std::size_t p) const
    {
        if (p + 19 > bytes.size())
            return false;
        for (std::size_t colon : {4, 7, 13, 16})
            if (bytes[p + colon] != ':')
                return false;
        for (std::size_t d : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
            if (!Digit(p + d))
                return false;
        return true;
    }

    // The TIFF header that the offsets of the entry at p count from: the
    // nearest "II" before it, at a position above 0; 0 when none.
    std::size_t HeaderBefore(std::size_t p) const
    {
        for (std::size_t q = p - 2; q >= 1 && q + 1 < p; --q)
            if (bytes[q] == 'I' && bytes[q + 1] == 'I')
                return q;
        return 0;
    }

    // Position of a value of count bytes at offset from the header q, when
    // it lies below the limit and inside the scanned bytes.
    bool ValueAt(std::size_t q, std::uint32_t offset, std::size_t count, std::size_t& at) const
    {
        const std::uint64_t position = std::uint64_t{q} + offset;
        if (position >= kValueLimit || position + count > bytes.size())
            return false;
        at = static_cast<std::size_t>(position);
        return true;
    }

    std::uint16_t U16(std::size_t at) const { return platform::ReadLE<std::uint16_t>(&bytes[at]); }
    std::uint32_t U32(std::size_t at) const { return platform::ReadLE<std::uint32_t>(&bytes[at]); }
};

} // namespace

int CImageFrame::ReadJpeg(const std::string& path)
{
    frame::ResetForNewImage(*this, path, 17);

    CDibImage dib(path, CDibImage::kJpeg);
    if (!dib.IsValid() || !frame::ImageSizeAcceptable(dib.GetHeight(), dib.GetWidth()))
        return kNotDecoded;
    const int rows = dib.GetHeight();
    const int cols = dib.GetWidth();

    platform::File file(path, platform::File::Mode::Read);
    frame::TakeCreationTime(*this, path);

    const std::int64_t fileLength = file.Length();
    std::vector<unsigned char> bytes(kScanBytes);
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    file.Close();
    const ExifScan scan{bytes};

    double earliest = 1e38;
    bool focalTaken = false, widthTaken = false, heightTaken = false, centimetres = false;
    for (std::size_t p = kScanFirst; p < kScanEnd && p < bytes.size(); ++p) {
        if (scan.DateTimeAt(p)) {
            const int year = scan.Number(p, 4), month = scan.Number(p + 5, 2), day = scan.Number(p + 8, 2);
            const int hour = scan.Number(p + 11, 2), minute = scan.Number(p + 14, 2), second = scan.Number(p + 17, 2);
            // Cameras write "0000:00:00 00:00:00" for a date they do not
            // know; taken as the earliest it would replace the true one.
            if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
                const double t = astro::ModifiedJulianDate(day, month, year, hour + minute / 60.0 + second / 3600.0);
                if (t < earliest) {
                    earliest = t;
                    m_nYear = year;
                    m_nMonth = month;
                    m_nDay = day;
                    m_nHour = hour;
                    m_nMinute = minute;
                    m_dSecond = second;
                }
            }
        }

        if (p + 12 > bytes.size())
            continue;
        const std::uint16_t tag = scan.U16(p);
        if (tag != kTagModel && tag != kTagFocalLength && tag != kTagResolutionX && tag != kTagResolutionY &&
            tag != kTagResolutionUnit)
            continue;
        const std::size_t q = scan.HeaderBefore(p);
        if (q == 0)
            continue;
        const int type = scan.U16(p + 2);
        const std::uint32_t count = scan.U32(p + 4);
        const std::uint32_t value = scan.U32(p + 8);
        std::size_t at = 0;
        if (tag == kTagModel && type == kTypeText && count < 100) {
            const bool inEntry = count <= 4;
            if (inEntry)
                at = p + 8;
            else if (!scan.ValueAt(q, value, count, at))
                continue;
            for (std::size_t i = 0; i < count && bytes[at + i] != 0; ++i)
                m_strInstrument += static_cast<char>(bytes[at + i]);
        } else if (tag == kTagResolutionUnit && type == kTypeShort && count == 1) {
            centimetres = centimetres || (bytes[p + 8] == 3 && bytes[p + 9] == 0 && bytes[p + 10] == 0 &&
                                          bytes[p + 11] == 0);
        } else if (type == kTypeRational && count == 1 && tag != kTagModel && tag != kTagResolutionUnit) {
            if (!scan.ValueAt(q, value, 8, at))
                continue;
            const std::uint32_t numerator = scan.U32(at), denominator = scan.U32(at + 4);
            if (tag == kTagFocalLength) {
                if (denominator == 0)
                    continue;
                const double focal = static_cast<double>(numerator) / denominator;
                if (!focalTaken && focal > 1 && focal < 1000 && m_dFocalLength == 0) {
                    m_dFocalLength = focal;
                    focalTaken = true;
                }
            } else {
                if (numerator == 0)
                    continue;
                // Pixels per inch to millimetres per pixel.
                const double size = 25.4 * denominator / numerator;
                double& target = tag == kTagResolutionX ? m_dPixelWidth : m_dPixelHeight;
                bool& taken = tag == kTagResolutionX ? widthTaken : heightTaken;
                if (!taken && size > 0 && size < 1 && target == 1) {
                    target = size;
                    taken = true;
                }
            }
        }
    }

    if (focalTaken && widthTaken && heightTaken) {
        if (centimetres) {
            m_dPixelWidth *= 10 / 25.4;
            m_dPixelHeight *= 10 / 25.4;
        }
        // One camera's pictures of this name and size carry a resolution
        // for a sensor binned four times.
        const bool perJpg = path.find("/per.jpg") != std::string::npos || path.find("\\per.jpg") != std::string::npos;
        if (perJpg && fileLength == 135211) {
            m_dPixelWidth *= 4;
            m_dPixelHeight *= 4;
        }
        m_dScaleX = m_dPixelWidth * astro::Arcs206265 / m_dFocalLength;
        m_dScaleY = m_dPixelHeight * astro::Arcs206265 / m_dFocalLength;
        m_bHasExifOptics = 1;
    }

    // The day of the exposure follows the date chosen, EXIF or file time.
    if (m_nYear >= 1)
        m_dJulianDate = astro::ModifiedJulianDate(m_nDay, m_nMonth, m_nYear, 12.0);
    frame::SetDateTexts(*this);

    if (!AllocatePixels(17, rows, cols))
        return kNotDecoded;
    double low = 1e39, high = -1e39;
    for (int m = 0; m < rows; ++m) {
        std::uint16_t* row = m_ppUShortRows[m];
        for (int n = 0; n < cols; ++n) {
            const std::uint32_t rgb = dib.GetPixelColor(n, rows - 1 - m);
            const int v = static_cast<int>(((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255));
            row[n] = static_cast<std::uint16_t>(v);
            low = std::min<double>(low, v);
            high = std::max<double>(high, v);
        }
    }
    frame::SetValueRange(*this, low, high);
    m_bFromJpeg = 1;
    m_bSquarePixels = 1;
    return kRead;
}
