// The partial-frame file ".mfk": the marked objects of a large frame, each
// with a disc of stored pixels about it, the frame's size, background level
// and FITS header text. Binary, little-endian, no padding.
#include "frame/ImageFrame.h"
#include "frame/io/ImageReaderSupport.h"

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Cp1251.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Paths.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int kDiscRecordBytes = 28;

// The disc about (x, y): radius R = r + 10 about the point offset by 0.5,
// column by column; visit(k, l) gets the column and row offsets.
template <class Visit>
void ForEachDiscOffset(double radius, Visit visit)
{
    const double R = radius + 10;
    if (!(R > -1))
        return; // no column offset
    const int k0 = static_cast<int>(std::trunc(0.5 - R));
    const int k1 = static_cast<int>(std::trunc(0.5 + R));
    for (int k = k0; k <= k1; ++k) {
        const double h = std::sqrt(std::max(0.0, R * R - (0.5 - k) * (0.5 - k)));
        const int l0 = static_cast<int>(std::trunc(0.5 - h));
        const int l1 = static_cast<int>(std::trunc(0.5 + h));
        for (int l = l0; l < l1; ++l)
            visit(k, l);
    }
}

// Number of disc pixels, counted column by column without visiting them.
std::int64_t DiscPixelCount(double radius)
{
    const double R = radius + 10;
    if (!(R > -1))
        return 0;
    const int k0 = static_cast<int>(std::trunc(0.5 - R));
    const int k1 = static_cast<int>(std::trunc(0.5 + R));
    std::int64_t n = 0;
    for (int k = k0; k <= k1; ++k) {
        const double h = std::sqrt(std::max(0.0, R * R - (0.5 - k) * (0.5 - k)));
        n += std::max(0, static_cast<int>(std::trunc(0.5 + h)) - static_cast<int>(std::trunc(0.5 - h)));
    }
    return n;
}

// The frame of a partial-frame file is its background: its size does not
// follow from the records the file holds, so a header may announce any size.
// The program writes the fixed part, at least 656 bytes for every disc and
// (from version 2) the frame's FITS header of 2880 bytes or more. Up to 2^14
// pixels of frame for every byte of the file take any frame up to about
// 6900² saved without a single disc, and larger ones with their discs, up to
// the 2^31 pixels every reader takes; a larger size is a lie, refused before
// the frame is allocated.
constexpr std::int64_t kPartialFramePixelsPerByte = std::int64_t{1} << 14;

bool PartialFrameSizeHeld(std::int64_t rows, std::int64_t cols, std::int64_t fileLength)
{
    return rows * cols <= fileLength * kPartialFramePixelsPerByte;
}

int ValueSize(int bitpix)
{
    return bitpix == 8 ? 1 : 2;
}

std::string PartialFramePath(const std::string& path)
{
    // Only a '.' of the file name counts; a name without one gets ".mfk".
    const std::size_t nameStart = platform::LastSeparator(path) == std::string::npos
                                      ? 0
                                      : platform::LastSeparator(path) + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path + ".mfk";
    return path.substr(0, dot + 1) + "mfk";
}

// The log notes a fault of the file; failing to write it must not stop the read.
void AppendErrorLog(const std::string& line)
{
    try {
        platform::AppendWhole(platform::DataFolder() + "error.log", platform::Utf8ToCp1251(line));
    } catch (const platform::FileError&) {
    }
}

template <class T>
void Put(std::string& out, T value)
{
    char bytes[sizeof(T)];
    platform::WriteLE(bytes, value);
    out.append(bytes, sizeof(T));
}

template <class T>
bool Get(platform::File& file, T& value)
{
    unsigned char bytes[sizeof(T)];
    if (file.Read(bytes, sizeof(T)) != sizeof(T))
        return false;
    value = platform::ReadLE<T>(bytes);
    return true;
}

// Every pixel of the freshly allocated frame set to level, as the rows'
// element type holds it; returns that value.
double FillWithLevel(CImageFrame& f, int type, double level)
{
    const double fill = type == 17 ? std::clamp(level, 0.0, 65535.0) : std::clamp(level, -32768.0, 32767.0);
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c) {
            if (type == 17)
                f.m_ppUShortRows[r][c] = static_cast<std::uint16_t>(fill);
            else
                f.m_ppShortRows[r][c] = static_cast<std::int16_t>(fill);
        }
    return fill;
}

// Reads the discs records of the file from its position: each disc becomes
// a marked object and its stored pixels are put into the frame where they
// fall on it; low and high take the 16-bit values. Returns 0, or 13 for a
// count, radius or record that the file cannot hold or that does not match.
int ReadDiscs(CImageFrame& f, platform::File& file, std::int64_t length, int type, int discs, double& low,
              double& high)
{
    // Every count in the file is bounded by what the file can hold, so that
    // a damaged or hostile file ends with the count error, never a long
    // loop or a read past its end.
    const int valueSize = ValueSize(type);
    if (discs < 0 || discs > (length - file.Position()) / kDiscRecordBytes)
        return 13;
    std::vector<unsigned char> bytes;
    for (int i = 0; i < discs; ++i) {
        std::int32_t n = 0;
        double r = 0, x = 0, y = 0;
        if (!Get(file, n) || !Get(file, r) || !Get(file, x) || !Get(file, y))
            return 13;
        f.AddMarkedObject(x, y, r);
        if (n < 0 || static_cast<std::int64_t>(n) * valueSize > length - file.Position())
            return 13;
        // A disc of radius R holds more than (R - 2)² π pixels: a radius
        // that large cannot match n, and is refused before it is walked.
        if (!std::isfinite(r) || !std::isfinite(x) || !std::isfinite(y) || r + 10 > std::sqrt(double(n)) + 4 ||
            DiscPixelCount(r) != n)
            return 13;
        bytes.resize(static_cast<std::size_t>(n) * valueSize);
        if (file.Read(bytes.data(), bytes.size()) != bytes.size())
            return 13;
        std::size_t at = 0;
        ForEachDiscOffset(r, [&](int k, int l) {
            const unsigned char* p = bytes.data() + at;
            at += valueSize;
            const double cx = std::trunc(x + k);
            const double cy = std::trunc(y + l);
            if (!(cx >= 0 && cy >= 0 && cx < f.m_nCols && cy < f.m_nRows))
                return;
            const int row = static_cast<int>(cy), col = static_cast<int>(cx);
            if (type == 8) {
                f.m_ppShortRows[row][col] = *p;
            } else if (type == 16) {
                const auto v = platform::ReadLE<std::int16_t>(p);
                f.m_ppShortRows[row][col] = v;
                low = std::min<double>(low, v);
                high = std::max<double>(high, v);
            } else {
                const auto v = platform::ReadLE<std::uint16_t>(p);
                f.m_ppUShortRows[row][col] = v;
                low = std::min<double>(low, v);
                high = std::max<double>(high, v);
            }
        });
    }
    return 0;
}

} // namespace

int CImageFrame::SavePartialFrame()
{
    if (m_nBitpix != 8 && m_nBitpix != 16 && m_nBitpix != 17) {
        platform::ShowMessage("A partial frame can be written only for 8- and 16-bit images.",
                              platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
        return 1;
    }
    if (m_pixels.Empty() || m_nRows < 1 || m_nCols < 1) {
        platform::ShowMessage("The image holds no pixels.", platform::MessageButtons::Ok,
                              platform::MessageIcon::Exclamation);
        return 1;
    }
    const std::string target = PartialFramePath(m_strPath);

    std::string out;
    out.append("ORV", 3);
    out.push_back(1);
    out.push_back(2);
    Put<std::int16_t>(out, static_cast<std::int16_t>(m_nBitpix));
    Put<std::int16_t>(out, static_cast<std::int16_t>(m_nYear));
    Put<std::int16_t>(out, static_cast<std::int16_t>(m_nMonth));
    Put<std::int16_t>(out, static_cast<std::int16_t>(m_nDay));
    Put<std::int16_t>(out, static_cast<std::int16_t>(m_nHour));
    Put<std::int16_t>(out, static_cast<std::int16_t>(m_nMinute));
    Put<std::int16_t>(out, static_cast<std::int16_t>(std::trunc(m_dSecond)));
    Put<std::int32_t>(out, m_nRows);
    Put<std::int32_t>(out, m_nCols);
    const int marked = std::max(0, m_nMarkedObjects);
    Put<std::int32_t>(out, marked);

    EstimateBackgroundAndNoise();
    // The sample mean is physical; type 17 keeps physical values as stored.
    const double b = m_nBitpix == 17 ? m_dSampleMean : (m_dSampleMean - m_dBZero) / m_dBScale;
    Put<double>(out, b);
    const double fill = std::trunc(b);

    std::vector<double> values;
    for (int i = 0; i < marked; ++i) {
        const double x = m_MarkedObjects.x[i];
        const double y = m_MarkedObjects.y[i];
        const double r = m_MarkedObjects.radius[i];
        values.clear();
        ForEachDiscOffset(r, [&](int k, int l) {
            const double cx = std::trunc(x + k);
            const double cy = std::trunc(y + l);
            const bool inside = cx >= 0 && cy >= 0 && cx < m_nCols && cy < m_nRows;
            values.push_back(inside ? std::trunc(GetRawPixel(static_cast<int>(cy), static_cast<int>(cx))) : fill);
        });
        Put<std::int32_t>(out, static_cast<std::int32_t>(values.size()));
        Put<double>(out, r);
        Put<double>(out, x);
        Put<double>(out, y);
        for (double v : values) {
            const auto whole = static_cast<std::int64_t>(std::clamp(v, -1e18, 1e18));
            if (m_nBitpix == 8)
                out.push_back(static_cast<char>(whole & 0xff));
            else
                Put<std::uint16_t>(out, static_cast<std::uint16_t>(whole & 0xffff));
        }
    }
    BuildFitsHeader();
    out += m_strHeader;
    platform::ReplaceFileAtomically(target, out);
    return 0;
}

int CImageFrame::ReadPartialFrame(const std::string& path)
{
    m_dBZero = 0;
    m_dBScale = 1;
    frame::ResetForNewImage(*this, path, m_nBitpix);
    m_strHeader.clear();
    m_dNoise = -1;
    m_dSampleSigma = -1;
    m_dMaxValue = 65535;

    platform::File file(path, platform::File::Mode::Read);
    const std::int64_t length = file.Length();
    unsigned char head[5] = {};
    if (file.Read(head, 5) != 5)
        return 101;
    if (head[3] != 1)
        return 11;
    const int flag = head[4];

    std::int16_t type = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int32_t rows = 0, cols = 0, discs = 0;
    double b = 0;
    if (!Get(file, type) || !Get(file, year) || !Get(file, month) || !Get(file, day) || !Get(file, hour) ||
        !Get(file, minute) || !Get(file, second) || !Get(file, rows) || !Get(file, cols) || !Get(file, discs) ||
        !Get(file, b))
        return 101;
    m_nBitpix = type;
    int fullYear = year;
    if (fullYear < 50)
        fullYear += 2000;
    else if (fullYear < 1900)
        fullYear += 1900;
    frame::SetObservationTime(*this, day, month, fullYear, hour, minute, second);

    m_nRows = rows;
    m_nCols = cols;
    m_dBackground = b;
    const double fillValue = std::isfinite(b) ? std::trunc(b) : 0.0;

    bool headerRead = false;
    if (m_nRows < 1 && m_nCols < 1) {
        const std::int64_t back = file.Position();
        if (flag >= 2) {
            file.Seek(std::max<std::int64_t>(0, length - 2880));
            if (const int code = ReadFitsHeader(file))
                return code;
            headerRead = true;
            m_nBitpix = type;
        }
        file.Seek(back);
        AppendErrorLog(m_strPath + "- нет размеров кадра в шапке\r\n");
        if (m_nRows < 1 && m_nCols < 1)
            return 101;
    }
    if (type != 8 && type != 16 && type != 17)
        return 12;
    if (!frame::ImageSizeAcceptable(m_nRows, m_nCols) || !PartialFrameSizeHeld(m_nRows, m_nCols, length) ||
        !AllocatePixels(type, m_nRows, m_nCols))
        return 101;

    double low = FillWithLevel(*this, type, fillValue);
    double high = low;
    if (const int code = ReadDiscs(*this, file, length, type, discs, low, high))
        return code;

    if (flag >= 2 && !headerRead) {
        const int noteRows = m_nRows, noteCols = m_nCols;
        const int code = ReadFitsHeader(file);
        if (m_nRows != noteRows || m_nCols != noteCols) {
            AppendErrorLog(m_strPath + "- не совпадают размеры кадра\r\n");
            // The pixel rows are those of the binary part.
            m_nRows = noteRows;
            m_nCols = noteCols;
        }
        if (code) {
            m_nBitpix = type;
            return code;
        }
    }
    m_nBitpix = type;
    if (type == 17) {
        m_dBZero = 0;
        m_dBScale = 1;
    }
    file.Close();
    if (type == 8) {
        m_dMinValue = 0;
        m_dMaxValue = 255;
        m_dDisplayBackground = 0;
        m_dDisplayRange = 255;
    } else {
        m_dMinValue = low;
        m_dMaxValue = high;
    }
    m_bPartialFrame = 1;
    return 0;
}
