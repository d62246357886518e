// Reading the raw ".img" files of a CCD camera program: a short header with
// the size and a date text, 16-bit pixels, and an optional text trailer with
// the exposure and the temperature.
#include "frame/ImageFrame.h"

#include "astro/Dates.h"
#include "astro/TextNumbers.h"
#include "frame/io/FitsText.h"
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

    // "Tue Mar 05 21:04:33 2002", whole: the day 5 before the first colon,
    // the year 7 after it.
    frame::fitstext::ClockStamp stamp;
    if (frame::fitstext::ReadClockStamp(text, stamp) && stamp.colon >= 5 && stamp.colon + 11 <= text.size())
        frame::SetObservationTime(*this, stamp.day, stamp.month, platform::CompleteYear(stamp.year, 50, 1899),
                                  stamp.hour, stamp.minute, stamp.second);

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
