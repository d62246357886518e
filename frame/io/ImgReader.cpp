// Reading the raw ".img" files of a CCD camera program: a short header with
// the size and a date text, 16-bit pixels, and an optional text trailer with
// the exposure and the temperature.
#include "frame/ImageFrame.h"

#include "astro/Dates.h"
#include "astro/TextNumbers.h"
#include "frame/io/ImageReaderSupport.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Years.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

enum : int { kRead = 0, kShortHeader = 1, kNoImageSize = 2 };

constexpr std::size_t kHeaderBytes = 38;
constexpr std::size_t kDateTextOffset = 8;
constexpr std::size_t kDateTextBytes = 30;

int Number(const std::string& text, std::size_t at, std::size_t count)
{
    return platform::CrtAtoi(text.substr(at, count));
}

} // namespace

int CImageFrame::ReadImg(const std::string& path)
{
    frame::ResetForNewImage(*this, path, 17);

    platform::File file(path, platform::File::Mode::Read);
    unsigned char head[kHeaderBytes];
    if (file.Read(head, kHeaderBytes) < kHeaderBytes)
        return kShortHeader;
    const int cols = platform::ReadLE<std::uint16_t>(head);
    const int rows = platform::ReadLE<std::uint16_t>(head + 2);
    const char* dateText = reinterpret_cast<const char*>(head + kDateTextOffset);
    const std::string text(dateText, strnlen(dateText, kDateTextBytes));

    if (!text.empty()) {
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        int month = 0;
        for (int m = 0; m < 12; ++m)
            if (text.find(kMonths[m]) != std::string::npos)
                month = m + 1;
        // "Tue Mar 05 21:04:33 2002": the day stands 5 before the first
        // colon, the year 7 after it.
        const std::size_t c = text.find(':');
        if (month > 0 && c != std::string::npos && c >= 5 && c + 11 <= text.size() && text[c + 3] == ':') {
            const int day = Number(text, c - 5, 2);
            const int year = platform::CompleteYear(Number(text, c + 7, 4), 50, 1899);
            m_nDay = day;
            m_nMonth = month;
            m_nYear = year;
            m_nHour = Number(text, c - 2, 2);
            m_nMinute = Number(text, c + 1, 2);
            m_dSecond = Number(text, c + 4, 2);
            m_dJulianDate = astro::ModifiedJulianDate(day, month, year, 12.0);
            m_strDate = frame::BlanksToZeros(platform::Format("%4d-%2d-%2d", year, month, day));
            m_strTime = frame::BlanksToZeros(platform::Format("%2d:%2d:%2.0f", m_nHour, m_nMinute, m_dSecond));
        }
    }

    // Uncompressed 16-bit pixels after the header.
    if (!frame::ImageSizeAcceptable(rows, cols) ||
        !frame::FileCanHoldPixels(file.Length(), kHeaderBytes, std::int64_t{rows} * cols * 2) ||
        !AllocatePixels(17, rows, cols))
        return kNoImageSize;

    const std::size_t rowBytes = static_cast<std::size_t>(cols) * 2;
    int low = 65535, high = 0;
    bool complete = true;
    for (int r = 0; r < rows; ++r) {
        std::uint16_t* row = m_ppUShortRows[r];
        const std::size_t got = complete ? file.Read(row, rowBytes) : 0;
        if (got < rowBytes) {
            // A short file: the pixels it lacks are 0.
            std::memset(reinterpret_cast<unsigned char*>(row) + got, 0, rowBytes - got);
            complete = false;
        }
        for (int c = 0; c < cols; ++c) {
            const std::uint16_t v = platform::ReadLE<std::uint16_t>(row + c);
            row[c] = v;
            low = std::min<int>(low, v);
            high = std::max<int>(high, v);
        }
    }

    char marker[2] = {};
    if (complete && file.Read(marker, 2) == 2 && marker[0] == '#' && marker[1] == '#') {
        int n[8] = {};
        astro::ReadInts8(file, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        m_nExposure = n[7] / 10; // thousandths to hundredths of a second
        astro::ReadReal(file, m_dTemperature);
    }
    frame::SetValueRange(*this, low, high);
    return kRead;
}
