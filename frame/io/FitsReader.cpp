// Reading a FITS file into the frame: the header blocks, the keywords, and
// the pixels of the primary array in every BITPIX (and the two TIFF pixel
// layouts that share the same reader).
//
// The pixels go straight into the frame's one block: whole groups of rows
// are read with one call each and swapped in place, the value range taken in
// the same pass, so that a large frame costs little more than the copy from
// the page cache.
#include "frame/ImageFrame.h"

#include "settings/Properties.h"
#include "frame/io/FitsKeywords.h"
#include "frame/io/FitsWcs.h"
#include "frame/io/ImageReaderSupport.h"
#include "frame/io/WordOrder.h"
#include "platform/CRuntime.h"
#include "platform/Cp1251.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "frame/io/PartLoadPrompt.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

constexpr std::size_t kBlock = 2880;
// A header is gathered only this far when it has no END card: a damaged file
// must not be taken into memory whole as header text.
constexpr std::size_t kMaxHeaderBytes = kBlock * 20000;
// The largest image the reader takes: 2^31 pixels, in at most 2^26 rows
// (every row has a pointer of its own: a lying NAXIS2 of 2^31 would ask for
// 16 GB of them before a single pixel is read).
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 31;
constexpr std::int64_t kMaxRows = std::int64_t{1} << 26;
// What the user is told of a file whose data unit is cut short.
constexpr const char* kEndsBeforeData = "the file ends before its data; the missing rows are shown black";
// Rows are read in groups of about this many bytes.
constexpr std::size_t kChunkBytes = std::size_t{8} << 20;

enum : int { kRead = 0, kNotSimple = 1, kBadBitpix = 2, kBadFormat = 3 };

// ---- Pixel formats ----------------------------------------------------------
// Each format says how many bytes a pixel takes in the file, what element
// the frame stores, and how one row is converted. Formats whose element is
// as wide as the file's pixel are converted in place.

// A pixel that is one big-endian word as wide as the element: its bits for
// floating point, its two's-complement value for integers. The range scan
// starts from ±1e308 for 64-bit words and from ±1e39 for narrower ones.
template <class E, class W, int Bitpix>
struct BigEndianWord {
    using Elem = E;
    using Word = W;
    static constexpr int kFileBytes = sizeof(Word);
    static constexpr int kBitpix = Bitpix;
    static constexpr double kHigh = sizeof(Word) == 8 ? 1e308 : 1e39, kLow = -kHigh;
    static Word Fix(Word u) { return frame::InByteOrder<std::endian::big>(u); }
    static Elem Convert(const unsigned char* p)
    {
        Word u;
        std::memcpy(&u, p, sizeof u);
        if constexpr (std::is_floating_point_v<Elem>)
            return std::bit_cast<Elem>(Fix(u));
        else
            return static_cast<Elem>(Fix(u));
    }
};

using BigEndian16 = BigEndianWord<std::int16_t, std::uint16_t, 16>;
using BigEndian32 = BigEndianWord<std::int32_t, std::uint32_t, 32>;
using BigEndian64 = BigEndianWord<std::int64_t, std::uint64_t, 64>;
using BigEndianFloat = BigEndianWord<float, std::uint32_t, -32>;
using BigEndianDouble = BigEndianWord<double, std::uint64_t, -64>;
using TiffBigEndian16 = BigEndianWord<std::uint16_t, std::uint16_t, 17>;

struct Unsigned8 {
    using Elem = std::int16_t;
    static constexpr int kFileBytes = 1;
    static constexpr int kBitpix = 8;
    static constexpr double kLow = -1e39, kHigh = 1e39;
    static Elem Convert(const unsigned char* p) { return static_cast<Elem>(*p); }
};

struct TiffLittleEndianInverted16 {
    using Elem = std::uint16_t;
    static constexpr int kFileBytes = 2;
    static constexpr int kBitpix = 17;
    static constexpr double kLow = -1e39, kHigh = 1e39;
    static Elem Convert(const unsigned char* p)
    {
        return static_cast<Elem>(65535 - (p[0] | (p[1] << 8)));
    }
    using Word = std::uint16_t;
    static Word Fix(Word u) { return static_cast<Word>(65535 - frame::InByteOrder<std::endian::little>(u)); }
};

struct TiffUnsigned8 {
    using Elem = std::uint16_t;
    static constexpr int kFileBytes = 1;
    static constexpr int kBitpix = 17;
    static constexpr double kLow = -1e39, kHigh = 1e39;
    static Elem Convert(const unsigned char* p) { return *p; }
};

struct TiffRgb48 {
    using Elem = std::int32_t;
    static constexpr int kFileBytes = 6;
    static constexpr int kBitpix = 32;
    static constexpr double kLow = -1e39, kHigh = 1e39;
    static Elem Convert(const unsigned char* p)
    {
        const int r = (p[0] << 8) | p[1], g = (p[2] << 8) | p[3], b = (p[4] << 8) | p[5];
        return 196605 - (r + g + b);
    }
};

// Largest and smallest stored value of a read, by strict comparisons from
// the format's start values. The row loops never take NaN or infinities, so
// `any` stays false for a read without a finite value.
template <class Elem>
struct ValueRange {
    Elem high = std::numeric_limits<Elem>::has_infinity ? -std::numeric_limits<Elem>::infinity()
                                                        : std::numeric_limits<Elem>::lowest();
    Elem low = std::numeric_limits<Elem>::has_infinity ? std::numeric_limits<Elem>::infinity()
                                                       : std::numeric_limits<Elem>::max();
    bool any = false;

    void Take(Elem v)
    {
        high = v > high ? v : high;
        low = v < low ? v : low;
        any = true;
    }
    // The running comparison of the read from its start values gives the
    // extreme itself once it passes the start value, else the start value;
    // widening to double keeps the order, so the range can be kept in the
    // element type.
    double High(double start) const
    {
        const double h = static_cast<double>(high);
        return any && h > start ? h : start;
    }
    double Low(double start) const
    {
        const double l = static_cast<double>(low);
        return any && l < start ? l : start;
    }
};

// Converts n pixels from src into dst and takes their range (formats whose
// element is wider than the file's pixel).
template <class F>
void ConvertRow(const unsigned char* src, typename F::Elem* dst, std::size_t n, bool invert,
                ValueRange<typename F::Elem>& range)
{
    using Elem = typename F::Elem;
    Elem high = range.high, low = range.low;
    for (std::size_t i = 0; i < n; ++i) {
        Elem v = F::Convert(src + i * F::kFileBytes);
        if constexpr (std::is_same_v<Elem, std::int16_t>) {
            if (invert)
                v = static_cast<Elem>(255 - v);
        }
        dst[i] = v;
        high = v > high ? v : high;
        low = v < low ? v : low;
    }
    range.high = high;
    range.low = low;
    range.any = true;
}

// Converts n pixels in place (formats whose element is as wide as the
// file's pixel) and takes their range, in one pass that the compiler can
// vectorise: words are loaded and stored through bytes, and floating-point
// values are compared as integer keys in the same order (NaN and infinities
// left out), so that the range is an exact integer reduction.
template <class F>
void ConvertRowInPlace(unsigned char* p, std::size_t n, bool invert, ValueRange<typename F::Elem>& range)
{
    using Elem = typename F::Elem;
    using Word = typename F::Word;
    constexpr std::size_t S = sizeof(Word);
    if constexpr (std::is_floating_point_v<Elem>) {
        using Key = std::make_signed_t<Word>;
        constexpr Word kMagnitude = static_cast<Word>(std::numeric_limits<Key>::max());
        constexpr Word kInfinity = std::bit_cast<Word>(std::numeric_limits<Elem>::infinity());
        constexpr Key kNone = std::numeric_limits<Key>::min(), kNoneLow = std::numeric_limits<Key>::max();
        Key high = kNone, low = kNoneLow;
        for (std::size_t i = 0; i < n; ++i) {
            Word u;
            std::memcpy(&u, p + i * S, S);
            u = F::Fix(u);
            std::memcpy(p + i * S, &u, S);
            const Key bits = static_cast<Key>(u);
            const Key key = bits >= 0 ? bits : static_cast<Key>(u ^ kMagnitude);
            const bool notFinite = (u & kMagnitude) >= kInfinity;
            const Key forHigh = notFinite ? kNone : key, forLow = notFinite ? kNoneLow : key;
            high = forHigh > high ? forHigh : high;
            low = forLow < low ? forLow : low;
        }
        // The keys kNone and kNoneLow stand for patterns that are not
        // finite: no value.
        auto value = [&](Key key) {
            const Word u = key >= 0 ? static_cast<Word>(key) : static_cast<Word>(static_cast<Word>(key) ^ kMagnitude);
            return std::bit_cast<Elem>(u);
        };
        if (high != kNone)
            range.Take(value(high));
        if (low != kNoneLow)
            range.Take(value(low));
    } else {
        Elem high = range.high, low = range.low;
        for (std::size_t i = 0; i < n; ++i) {
            Word u;
            std::memcpy(&u, p + i * S, S);
            Elem v = static_cast<Elem>(F::Fix(u));
            if constexpr (std::is_same_v<Elem, std::int16_t>) {
                if (invert)
                    v = static_cast<Elem>(255 - v);
            }
            std::memcpy(p + i * S, &v, S);
            high = v > high ? v : high;
            low = v < low ? v : low;
        }
        range.high = high;
        range.low = low;
        range.any = true;
    }
}

// The window of the file's image that is read: corner and size in pixels,
// and the file's row length; an empty window asked for is the whole image.
struct Window {
    int x0 = 0, y0 = 0, width = 0, height = 0, fileCols = 0;

    Window(const CImageFrame& frame, const CImageFrame::PixelWindow& w) : fileCols(frame.m_nCols)
    {
        if (w.width > 0 && w.height > 0) {
            x0 = w.left;
            y0 = w.top;
            width = w.width;
            height = w.height;
        } else {
            width = frame.m_nCols;
            height = frame.m_nRows;
        }
    }
    // Whether the window lies inside the rows × fileCols image.
    bool Inside(int rows) const
    {
        return x0 >= 0 && y0 >= 0 && width > 0 && height > 0 && std::int64_t{x0} + width <= fileCols &&
               std::int64_t{y0} + height <= rows;
    }
};

// Replaces the value of an existing integer or real card of the header text,
// keeping its keyword and comment.
void RewriteCardValue(std::string& header, const char* keyword, const std::string& value)
{
    const int offset = CImageFrame::FindCard(header, keyword);
    if (offset < 0)
        return;
    const std::string old = header.substr(static_cast<std::size_t>(offset), 80);
    std::string comment;
    const std::size_t slash = old.find('/', 10);
    if (slash != std::string::npos)
        comment = old.substr(slash);
    std::string card = old.substr(0, 8) + "= " + value;
    if (!comment.empty())
        card += " " + comment;
    card.resize(80, ' ');
    header.replace(static_cast<std::size_t>(offset), 80, card);
}

// After a part of the image was read, the frame describes the part: its size
// in NAXIS1/NAXIS2, its reference pixel and plate constants moved by the
// corner, which the frame keeps.
void DescribePart(CImageFrame& frame, const Window& w, int fileRows)
{
    frame.m_nPartLeft = w.x0;
    frame.m_nPartTop = w.y0;
    if (w.x0 == 0 && w.y0 == 0 && w.width == w.fileCols && w.height == fileRows)
        return;
    std::string& h = frame.m_strHeader;
    RewriteCardValue(h, "NAXIS1  ", platform::Format("%20d", w.width));
    RewriteCardValue(h, "NAXIS2  ", platform::Format("%20d", w.height));
    double crpix = 0;
    if (CImageFrame::FindCard(h, "CRPIX1  ") >= 0) {
        CImageFrame::ReadDoubleCard(h, "CRPIX1  ", crpix);
        RewriteCardValue(h, "CRPIX1  ", platform::Format("%#20.12G", crpix - w.x0));
    }
    if (CImageFrame::FindCard(h, "CRPIX2  ") >= 0) {
        CImageFrame::ReadDoubleCard(h, "CRPIX2  ", crpix);
        RewriteCardValue(h, "CRPIX2  ", platform::Format("%#20.12G", crpix - w.y0));
    }
    if (frame.m_bPlateSolved)
        frame::ShiftPlateToPart(frame, w.x0, w.y0);
}

bool HasUnsignedMarker(const std::string& header)
{
    static const std::string marker = platform::Utf8ToCp1251("Отсчет_No");
    const std::size_t at = header.find(marker);
    return at != std::string::npos && at > 0;
}

// The family of pixel readers: window, block, rows in groups, progress and
// Abort per row, value range; the 8- and 16-bit member adds the inversion
// and the unsigned marker.
template <class F>
int ReadPixels(CImageFrame& frame, platform::File& file, const CImageFrame::PixelWindow& window, bool invert,
               bool unsignedMarker)
{
    using Elem = typename F::Elem;
    platform::CProgressTracker tracker;
    const int fileRows = frame.m_nRows;
    const Window w(frame, window);
    if (!w.Inside(fileRows))
        return kBadFormat;

    frame::PixelBlock block;
    Elem** rows = block.Allocate<Elem>(w.height, w.width);
    if (!rows)
        return kBadFormat;

    constexpr std::int64_t fb = F::kFileBytes;
    constexpr bool inPlace = sizeof(Elem) == F::kFileBytes;
    const std::int64_t dataStart = file.Position();
    const std::size_t rowBytes = static_cast<std::size_t>(w.width) * F::kFileBytes;
    const bool fullWidth = w.x0 == 0 && w.width == w.fileCols;
    const int chunkRows = fullWidth ? static_cast<int>(std::max<std::size_t>(1, kChunkBytes / rowBytes)) : 1;
    std::vector<unsigned char> temp;
    if (!inPlace)
        temp.resize(rowBytes * static_cast<std::size_t>(chunkRows));

    // What a pixel the file lacks becomes: the conversion of zero bytes.
    static const unsigned char kZeros[8] = {};
    Elem zeroValue = F::Convert(kZeros);
    if constexpr (std::is_same_v<Elem, std::int16_t>) {
        if (invert)
            zeroValue = static_cast<Elem>(255 - zeroValue);
    }

    ValueRange<Elem> range;
    bool missing = false; // some rows had no bytes in the file at all
    bool atEnd = false;
    for (int r0 = 0; r0 < w.height; r0 += chunkRows) {
        const int n = std::min(chunkRows, w.height - r0);
        unsigned char* dest = inPlace ? reinterpret_cast<unsigned char*>(rows[r0]) : temp.data();
        const std::size_t want = rowBytes * static_cast<std::size_t>(n);
        std::size_t got = 0;
        if (!atEnd) {
            const std::int64_t at = dataStart + ((std::int64_t{w.y0} + r0) * w.fileCols + w.x0) * fb;
            file.Seek(at);
            got = file.Read(dest, want);
            atEnd = got < want;
        }
        if (!inPlace && got < want)
            std::memset(dest + got, 0, want - got);

        for (int k = 0; k < n; ++k) {
            const int r = r0 + k;
            if (!tracker.Step(static_cast<double>(r) / w.height)) {
                frame.ResetHeader();
                frame.m_nPartLeft = 0;
                frame.m_nPartTop = 0;
                return platform::kStoppedByUser;
            }
            const std::size_t rowStart = rowBytes * static_cast<std::size_t>(k);
            if (rowStart >= got && zeroValue == Elem{}) {
                // No byte of this row is in the file: its pixels stay the
                // zeros of the fresh block, untouched.
                missing = true;
                continue;
            }
            if constexpr (inPlace)
                ConvertRowInPlace<F>(reinterpret_cast<unsigned char*>(rows[r]), static_cast<std::size_t>(w.width),
                                     invert, range);
            else
                ConvertRow<F>(dest + rowStart, rows[r], static_cast<std::size_t>(w.width), invert, range);
        }
    }
    if (missing)
        range.Take(Elem{});

    double high = range.High(F::kLow), low = range.Low(F::kHigh);
    if constexpr (std::is_same_v<Elem, std::int16_t>) {
        // A file whose header already says BZERO 32768 holds its values in
        // that convention (the program's own save of a marked frame keeps the
        // marker): flipping again would corrupt every pixel.
        if (unsignedMarker && frame.m_dBZero != 32768 && HasUnsignedMarker(frame.m_strHeader)) {
            // Unsigned 16-bit data stored as the bare pattern: u - 32768,
            // that is the top bit flipped, with BZERO 32768 gives u back.
            ValueRange<Elem> marked;
            for (int r = 0; r < w.height; ++r) {
                Elem* row = rows[r];
                for (int c = 0; c < w.width; ++c) {
                    row[c] = static_cast<Elem>(static_cast<std::uint16_t>(row[c]) ^ 0x8000u);
                    marked.Take(row[c]);
                }
            }
            frame.m_dBZero = 32768;
            high = marked.High(F::kLow);
            low = marked.Low(F::kHigh);
        }
    }

    // A frame of NaN and infinities only has no value range to show: it
    // takes a fixed one and says so.
    const bool noFiniteValue = !range.any;
    if (noFiniteValue) {
        low = 0;
        high = 1;
    }

    // FITS 8 and 16 keep the code read; the TIFF layouts give the code of
    // the rows they fill.
    const int code = (F::kBitpix == 8 || F::kBitpix == 16) ? frame.m_nBitpix : F::kBitpix;
    frame.AdoptPixels(code, std::move(block));
    frame.m_bNoFiniteValues = noFiniteValue;
    frame.m_dMaxValue = high;
    frame.m_dMinValue = low;
    frame.m_dDisplayBackground = low;
    frame.m_dDisplayRange = high - low;
    DescribePart(frame, w, fileRows);
    return kRead;
}

bool ValidBitpix(int bitpix)
{
    return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 || bitpix == -64;
}

// The bytes a pixel of the image takes in the file of this BITPIX.
std::int64_t PixelBytes(int bitpix)
{
    return std::abs(bitpix) / 8;
}

// Whether the file ends before the last byte of the window's pixels that
// start at dataStart.
bool EndsBeforeWindow(const platform::File& file, std::int64_t dataStart, const CImageFrame& frame,
                      const CImageFrame::PixelWindow& window)
{
    const Window w(frame, window);
    const std::int64_t lastPixel = (std::int64_t{w.y0} + w.height - 1) * w.fileCols + w.x0 + w.width;
    return file.Length() < dataStart + lastPixel * PixelBytes(frame.m_nBitpix);
}

// Reads up to one block; the part the file does not have is blank.
std::size_t ReadBlock(platform::File& file, std::string& block)
{
    block.assign(kBlock, ' ');
    return file.Read(block.data(), kBlock);
}


} // namespace

int CImageFrame::ReadFitsHeader(platform::File& file)
{
    std::string text;
    ReadBlock(file, text);

    std::string simple;
    ReadStringCard(text, "SIMPLE  ", simple);
    if (simple.find('T') == std::string::npos)
        return kNotSimple;
    m_nBitpix = 0;
    ReadIntCard(text, "BITPIX  ", m_nBitpix);
    if (!ValidBitpix(m_nBitpix))
        return kBadBitpix;
    int naxis = 0;
    ReadIntCard(text, "NAXIS   ", naxis);
    if (naxis < 2)
        return kBadFormat;

    bool ended = HasEndCard(text);
    std::string block;
    while (!ended && text.size() < kMaxHeaderBytes) {
        const std::size_t got = ReadBlock(file, block);
        if (got == 0)
            break;
        block.resize(got);
        ended = HasEndCard(block);
        text += block;
    }
    m_strHeader = std::move(text);
    if (!ended)
        return kBadFormat;

    frame::InterpretFitsKeywords(*this);

    // An image size the reader cannot hold is a format fault, found before
    // any allocation.
    if (m_nCols <= 0 || m_nRows <= 0 || m_nRows > kMaxRows || std::int64_t{m_nCols} * m_nRows > kMaxPixels)
        return kBadFormat;
    return kRead;
}

int CImageFrame::ReadFitsData8or16(platform::File& file, int invert, PixelWindow window)
{
    if (m_nBitpix == 8)
        return ReadPixels<Unsigned8>(*this, file, window, invert != 0, true);
    return ReadPixels<BigEndian16>(*this, file, window, invert != 0, true);
}

int CImageFrame::ReadFitsData32(platform::File& file, PixelWindow window)
{
    return ReadPixels<BigEndian32>(*this, file, window, false, false);
}

int CImageFrame::ReadFitsData64(platform::File& file, PixelWindow window)
{
    return ReadPixels<BigEndian64>(*this, file, window, false, false);
}

int CImageFrame::ReadFitsDataFloat(platform::File& file, PixelWindow window)
{
    return ReadPixels<BigEndianFloat>(*this, file, window, false, false);
}

int CImageFrame::ReadFitsDataDouble(platform::File& file, PixelWindow window)
{
    return ReadPixels<BigEndianDouble>(*this, file, window, false, false);
}

int CImageFrame::ReadTiffDataUnsigned16(platform::File& file, int littleEndianInverted, PixelWindow window)
{
    if (m_nBitpix != 17)
        return ReadPixels<TiffUnsigned8>(*this, file, window, false, false);
    if (littleEndianInverted)
        return ReadPixels<TiffLittleEndianInverted16>(*this, file, window, false, false);
    return ReadPixels<TiffBigEndian16>(*this, file, window, false, false);
}

int CImageFrame::ReadTiffDataRgb48(platform::File& file, PixelWindow window)
{
    return ReadPixels<TiffRgb48>(*this, file, window, false, false);
}

CImageFrame::PixelWindow CImageFrame::ChoosePixelWindow()
{
    PixelWindow w;
    if (!m_pSettings || !m_pSettings->m_bLoadPartOfImage)
        return w;
    m_bLoaded = 0;
    frame::PartLoadPrompt data;
    data.left = 0;
    data.top = 0;
    data.width = static_cast<std::uint32_t>(m_nCols);
    data.height = static_cast<std::uint32_t>(m_nRows);
    if (!platform::CurrentPrompter().RunDialog(frame::PartLoadPrompt::kDialogName, data))
        return w;
    const std::uint64_t right = std::uint64_t{data.left} + data.width;
    const std::uint64_t bottom = std::uint64_t{data.top} + data.height;
    if (data.width >= 1 && data.height >= 1 && right <= static_cast<std::uint64_t>(m_nCols) &&
        bottom <= static_cast<std::uint64_t>(m_nRows)) {
        w.left = static_cast<int>(data.left);
        w.top = static_cast<int>(data.top);
        w.width = static_cast<int>(data.width);
        w.height = static_cast<int>(data.height);
    }
    if (data.doNotShowAgain) {
        m_pSettings->m_bLoadPartOfImage = 0;
        m_pSettings->Save();
    }
    return w;
}

int CImageFrame::ReadFits(const std::string& path)
{
    frame::ResetImageFields(*this);
    m_strPath = path;
    ClearLists();

    platform::File file(path, platform::File::Mode::Read);
    const int header = ReadFitsHeader(file);
    if (header != kRead)
        return header;
    const std::int64_t dataStart = file.Position();
    if (!frame::FileCanHoldPixels(file.Length(), dataStart,
                                  std::int64_t{m_nCols} * m_nRows * PixelBytes(m_nBitpix)))
        return kBadFormat;

    const PixelWindow window = ChoosePixelWindow();
    const bool cut = EndsBeforeWindow(file, dataStart, *this, window);
    int result = kBadBitpix;
    switch (m_nBitpix) {
    case 8:
    case 16:
        result = ReadFitsData8or16(file, 0, window);
        break;
    case 32:
        result = ReadFitsData32(file, window);
        break;
    case 64:
        result = ReadFitsData64(file, window);
        break;
    case -32:
        result = ReadFitsDataFloat(file, window);
        break;
    case -64:
        result = ReadFitsDataDouble(file, window);
        break;
    default:
        break;
    }
    if (result == kRead && cut)
        platform::ShowFileError(platform::FileError(path, kEndsBeforeData), platform::MessageIcon::Exclamation);
    file.Close();
    ApplyFitsReadCorrections();
    return result;
}

int CImageFrame::ReadFitsHeaderOnly(const std::string& path)
{
    m_strHeader.clear();
    m_dRaMin = -100;
    ClearLists();
    m_bPlateSolved = 0;
    m_bMarkedMeasured = 0;
    m_bFieldIdentified = 0;
    frame::ResetImageFields(*this);
    m_strPath = path;
    m_nYear = 0;
    platform::File file(path, platform::File::Mode::Read);
    return ReadFitsHeader(file);
}
