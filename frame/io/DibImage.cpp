// The memory bitmap: block layout, pixels, colour table and the picture
// operations. The JPEG codec is in DibJpeg.cpp.
#include "frame/io/DibImage.h"

#include "astro/AstroConstants.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The colour value used here is 0x00RRGGBB, so Rgb(1, 2, 3) is 0x00010203. Each part is cut to its
// low 8 bits: 256 would become 0 instead of spilling into the next channel.
constexpr std::uint32_t Rgb(int r, int g, int b)
{
    return (static_cast<std::uint32_t>(r & 255) << 16) | (static_cast<std::uint32_t>(g & 255) << 8) |
           static_cast<std::uint32_t>(b & 255);
}
constexpr int Red(std::uint32_t rgb) { return (rgb >> 16) & 255; }
constexpr int Green(std::uint32_t rgb) { return (rgb >> 8) & 255; }
constexpr int Blue(std::uint32_t rgb) { return rgb & 255; }
// A Windows colour value 0x00BBGGRR as 0x00RRGGBB.
constexpr std::uint32_t FromColorRef(std::uint32_t ref) { return Rgb(ref & 255, (ref >> 8) & 255, (ref >> 16) & 255); }

} // namespace

CDibImage::CDibImage() = default;

// A refused size or a failed allocation leaves the object empty, as a constructor has no result to
// tell of it.
CDibImage::CDibImage(int width, int height, int bitsPerPixel)
{
    Create(width, height, bitsPerPixel);
}

// Takes size, depth and colour table but not the pixels, which stay at the zeros Create gives
// them. An empty source leaves this object empty too.
CDibImage::CDibImage(ShapeOf shape)
{
    const CDibImage& other = shape.other;
    if (!other.IsValid() || !Create(other.GetWidth(), other.GetHeight(), other.GetBitsPerPixel()))
        return;
    // A 24-bit picture has no table, so entries is 0 and the copy, whose pointers would be null,
    // is skipped.
    const std::size_t entries = std::min<std::size_t>({m_header.biClrUsed, other.m_header.biClrUsed, 256});
    if (entries)
        std::memcpy(GetColorTable(), other.GetColorTable(), 4 * entries);
}

CDibImage::CDibImage(const std::string& path, int imageType)
{
    LoadFile(path, imageType);
}

// Only the bitmap is assigned. File name, error text, image type and JPEG quality keep their
// values, since neither Free nor Copy touches them.
CDibImage& CDibImage::operator=(const CDibImage& other)
{
    if (this != &other)
        Copy(other);
    return *this;
}

CDibImage::~CDibImage()
{
    Free();
}

CDibJpeg::~CDibJpeg() = default;

// Brings the object back to the empty state, and can be called repeatedly. A borrowed block is
// only forgotten, because the object it came from still uses it and releases it.
void CDibImage::Free()
{
    if (m_pDib && !m_pBlockOwner)
        std::free(m_pDib);
    m_pDib = nullptr;
    m_pBits = nullptr;
    m_pBlockOwner = nullptr;
    m_header = BitmapInfoHeader{};
    m_nStride = 0;
    m_nPixelKind = 0;
}

// Writes the header field by field at fixed little-endian offsets, 40 bytes in all, so the block
// has the Windows layout whatever the compiler's padding or the host's byte order. m_header is the
// working copy; the block does not follow later changes to it by itself.
void CDibImage::WriteHeaderToBlock()
{
    unsigned char* p = m_pDib;
    platform::WriteLE<std::uint32_t>(p, m_header.biSize);
    platform::WriteLE<std::int32_t>(p + 4, m_header.biWidth);
    platform::WriteLE<std::int32_t>(p + 8, m_header.biHeight);
    platform::WriteLE<std::uint16_t>(p + 12, m_header.biPlanes);
    platform::WriteLE<std::uint16_t>(p + 14, m_header.biBitCount);
    platform::WriteLE<std::uint32_t>(p + 16, m_header.biCompression);
    platform::WriteLE<std::uint32_t>(p + 20, m_header.biSizeImage);
    platform::WriteLE<std::int32_t>(p + 24, m_header.biXPelsPerMeter);
    platform::WriteLE<std::int32_t>(p + 28, m_header.biYPelsPerMeter);
    platform::WriteLE<std::uint32_t>(p + 32, m_header.biClrUsed);
    platform::WriteLE<std::uint32_t>(p + 36, m_header.biClrImportant);
}

// A text longer than the buffer is cut and still terminated. Going through "%s" keeps percent
// signs in the text from being read as formats.
void CDibImage::SetErrorText(const char* text)
{
    std::snprintf(m_szErrorText, sizeof m_szErrorText, "%s", text);
}

// A path that is too long is not cut, since a shortened path would name another file; the name
// kept before then stays.
void CDibImage::KeepFileName(const std::string& path)
{
    if (path.size() < sizeof m_szFileName - 1)
        std::snprintf(m_szFileName, sizeof m_szFileName, "%s", path.c_str());
}

// Makes one zeroed block of header, colour table and pixels, and returns its start or null. The
// old picture is released first, so it is gone even when the new size is refused. Table entries
// start as black until one of the table setters fills them.
unsigned char* CDibImage::Create(int width, int height, int bitsPerPixel)
{
    Free();
    if (width < 1 || height < 1)
        return nullptr;
    // Depths are rounded up to the next one supported: 2 becomes 4, 5 becomes 8, and 16 or 32
    // becomes 24.
    const int depth = bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 4 ? 4 : bitsPerPixel <= 8 ? 8 : 24;
    const std::uint32_t colours = depth == 24 ? 0 : 1u << depth;
    // Rows are padded to a multiple of 4 bytes. At 24 bits a width of 5 needs 120 bits: (120 + 31)
    // / 32 * 4 = 16 bytes, of which 15 hold pixels.
    const std::int64_t stride = (std::int64_t{width} * depth + 31) / 32 * 4;
    const std::int64_t imageBytes = stride * height;
    // biSizeImage has 32 bits, so a larger picture could not be described by its header.
    if (imageBytes > 0xFFFFFFFFLL)
        return nullptr;
    const std::size_t blockBytes = kHeaderBytes + 4 * colours + static_cast<std::size_t>(imageBytes);
    auto* block = static_cast<unsigned char*>(std::calloc(blockBytes, 1));
    if (!block)
        return nullptr;
    m_pDib = block;
    m_header = BitmapInfoHeader{};
    m_header.biWidth = width;
    m_header.biHeight = height;
    m_header.biPlanes = 1;
    m_header.biBitCount = static_cast<std::uint16_t>(depth);
    m_header.biSizeImage = static_cast<std::uint32_t>(imageBytes);
    m_header.biClrUsed = colours;
    m_nStride = static_cast<std::int32_t>(stride);
    m_nPixelKind = depth <= 8 ? 1 : 2;
    // The pixels follow the table directly: 1024 bytes after the header at 8 bits, 64 at 4 bits, 8
    // at 1 bit, and 0 at 24 bits.
    m_pBits = m_pDib + kHeaderBytes + 4 * colours;
    WriteHeaderToBlock();
    return m_pDib;
}

// Adds the three parts Create lays out one after another. Copy uses the sum as the number of bytes
// to duplicate, so it has to agree with the allocation.
std::size_t CDibImage::GetBlockSize() const
{
    return m_header.biSize + 4u * m_header.biClrUsed + m_header.biSizeImage;
}

// Null for an empty or a 24-bit picture; callers use that as the test for having a table.
unsigned char* CDibImage::GetColorTable() const
{
    return m_pDib && m_header.biClrUsed ? m_pDib + kHeaderBytes : nullptr;
}

bool CDibImage::IsInside(int x, int y) const
{
    return x >= 0 && x < GetWidth() && y >= 0 && y < GetHeight();
}

// Gives 0 outside the picture and for 24-bit pixels, which a caller cannot tell from a real index
// 0.
int CDibImage::GetPixelIndex(int x, int y) const
{
    if (!m_pDib || !IsInside(x, y))
        return 0;
    const unsigned char* row = Row(y);
    switch (m_header.biBitCount) {
    case 8:
        return row[x];
    case 4:
        // Two pixels share a byte, the left one in the high half.
        return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
    case 1:
        // The leftmost of eight pixels is the top bit: x = 10 is in byte 1, shifted down by 7 - 2
        // = 5.
        return (row[x / 8] >> (7 - x % 8)) & 1;
    default:
        return 0;
    }
}

// Positions outside the picture and 24-bit pictures are left unchanged. An index too large for the
// depth loses its upper bits.
void CDibImage::SetPixelIndex(int x, int y, int index)
{
    if (!m_pDib || !IsInside(x, y))
        return;
    unsigned char* row = Row(y);
    switch (m_header.biBitCount) {
    case 8:
        row[x] = static_cast<unsigned char>(index);
        break;
    case 4: {
        // The neighbour's half of the byte must survive: index 5 at x = 3 turns 0xAB into 0xA5.
        unsigned char& b = row[x / 2];
        b = x % 2 == 0 ? static_cast<unsigned char>((b & 0x0F) | ((index & 15) << 4))
                       : static_cast<unsigned char>((b & 0xF0) | (index & 15));
        break;
    }
    case 1: {
        const unsigned char bit = static_cast<unsigned char>(1u << (7 - x % 8));
        row[x / 8] = static_cast<unsigned char>((index & 1) ? (row[x / 8] | bit) : (row[x / 8] & ~bit));
        break;
    }
    default:
        break;
    }
}

// Stored pixels run blue, green, red, hence the reversed order of the bytes. At lower depths the
// index is looked up in the table.
std::uint32_t CDibImage::GetPixelColor(int x, int y) const
{
    if (!m_pDib || !IsInside(x, y))
        return 0;
    if (m_header.biBitCount == 24) {
        const unsigned char* p = Row(y) + 3 * static_cast<std::size_t>(x);
        return Rgb(p[2], p[1], p[0]);
    }
    return GetTableEntry(GetPixelIndex(x, y));
}

void CDibImage::SetPixelColor(int x, int y, std::uint32_t rgb)
{
    if (!m_pDib || !IsInside(x, y))
        return;
    if (m_header.biBitCount == 24) {
        unsigned char* p = Row(y) + 3 * static_cast<std::size_t>(x);
        p[0] = static_cast<unsigned char>(Blue(rgb));
        p[1] = static_cast<unsigned char>(Green(rgb));
        p[2] = static_cast<unsigned char>(Red(rgb));
        return;
    }
    // A table picture can only hold its table's colours, so reading the pixel back may give a
    // different colour from the one set.
    SetPixelIndex(x, y, GetNearestIndex(rgb));
}

// Windows colour values have red in the low byte: 0x000000FF is pure red and becomes 0x00FF0000
// before it is stored.
void CDibImage::SetPixelColorRef(int x, int y, std::uint32_t colorRef)
{
    SetPixelColor(x, y, FromColorRef(colorRef));
}

// Finds the entry with the smallest sum of squared channel differences. An exact match ends the
// search, and among equally near entries the lowest index wins. Without a table the answer is 0.
int CDibImage::GetNearestIndex(std::uint32_t rgb) const
{
    const unsigned char* table = GetColorTable();
    if (!table)
        return 0;
    int best = 0;
    // Greater than the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is
    // always accepted.
    long bestDistance = 200000;
    for (std::uint32_t i = 0; i < m_header.biClrUsed; ++i) {
        const unsigned char* e = table + 4 * i;
        const long db = e[0] - Blue(rgb), dg = e[1] - Green(rgb), dr = e[2] - Red(rgb);
        const long distance = dr * dr + dg * dg + db * db;
        if (distance == 0)
            return static_cast<int>(i);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// An index outside the table reads as 0, that is black.
std::uint32_t CDibImage::GetTableEntry(int index) const
{
    const unsigned char* table = GetColorTable();
    if (!table || index < 0 || static_cast<std::uint32_t>(index) >= m_header.biClrUsed)
        return 0;
    const unsigned char* e = table + 4 * index;
    return Rgb(e[2], e[1], e[0]);
}

void CDibImage::GetTableEntry(int index, int& red, int& green, int& blue) const
{
    const std::uint32_t rgb = GetTableEntry(index);
    red = Red(rgb);
    green = Green(rgb);
    blue = Blue(rgb);
}

// The index wraps at 256 before the range check: 256 addresses entry 0, and -1 becomes 255, which
// is ignored in a 16-entry table. Entries are stored as blue, green, red and a zero byte.
void CDibImage::SetTableEntry(int index, int red, int green, int blue)
{
    unsigned char* table = GetColorTable();
    const std::uint32_t i = static_cast<std::uint32_t>(index) & 255u;
    if (!table || i >= m_header.biClrUsed)
        return;
    unsigned char* e = table + 4 * i;
    e[0] = static_cast<unsigned char>(blue);
    e[1] = static_cast<unsigned char>(green);
    e[2] = static_cast<unsigned char>(red);
    e[3] = 0;
}

void CDibImage::SetTableEntry(int index, std::uint32_t rgb)
{
    SetTableEntry(index, Red(rgb), Green(rgb), Blue(rgb));
}

void CDibImage::SetTableEntryRef(int index, std::uint32_t colorRef)
{
    SetTableEntry(index, FromColorRef(colorRef));
}

// A null green array repeats red and a null blue array repeats green, so red alone gives greys.
// Without red nothing changes. The arrays need as many values as the smaller of n and the table
// size; a negative n sets nothing.
void CDibImage::SetTable(int n, const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue)
{
    if (!red)
        return;
    if (!green)
        green = red;
    if (!blue)
        blue = green;
    const int count = std::min<long>(n, m_header.biClrUsed);
    for (int i = 0; i < count; ++i)
        SetTableEntry(i, red[i], green[i], blue[i]);
}

void CDibImage::SetTableTriples(int n, const std::uint8_t* rgbTriples)
{
    const int count = std::min<long>(n, m_header.biClrUsed);
    for (int i = 0; i < count; ++i)
        SetTableEntry(i, rgbTriples[3 * i], rgbTriples[3 * i + 1], rgbTriples[3 * i + 2]);
}

// The entries must already be in the table's own order of blue, green, red and a fourth byte. They
// are copied as they are, so the fourth byte is kept, not zeroed as in SetTableEntry.
void CDibImage::SetTableEntries(int n, const std::uint8_t* entries)
{
    const int count = std::min<long>(n, m_header.biClrUsed);
    if (count > 0 && GetColorTable())
        std::memcpy(GetColorTable(), entries, 4 * static_cast<std::size_t>(count));
}

// The step is 256 / n: 256 entries run from 0 to 255, 16 entries from 0 to 240, and 2 entries are
// 0 and 128.
void CDibImage::SetGreyTable()
{
    const std::uint32_t n = m_header.biClrUsed;
    for (std::uint32_t i = 0; i < n; ++i) {
        const int grey = static_cast<int>(i * 256 / n);
        SetTableEntry(static_cast<int>(i), grey, grey, grey);
    }
}

// Moves each table entry towards the colour by percent, with anything above 100 counted as 100. At
// 25 percent, a red of 100 blended with 200 gives (200 * 25 + 100 * 75) / 100 = 125. A 24-bit
// picture has no entries and does not change.
void CDibImage::BlendTable(std::uint32_t colorRef, int percent)
{
    const int p = std::min(percent, 100);
    const std::uint32_t c = FromColorRef(colorRef);
    for (std::uint32_t i = 0; i < m_header.biClrUsed; ++i) {
        int r, g, b;
        GetTableEntry(static_cast<int>(i), r, g, b);
        SetTableEntry(static_cast<int>(i), (Red(c) * p + r * (100 - p)) / 100, (Green(c) * p + g * (100 - p)) / 100,
                      (Blue(c) * p + b * (100 - p)) / 100);
    }
}

// The value is a byte, not a pixel: at 1 bit, 0xFF sets eight pixels to index 1, and at 24 bits it
// gives the three channels the same level. Row padding is filled as well.
void CDibImage::Fill(std::uint8_t value)
{
    if (m_pBits)
        std::memset(m_pBits, value, m_header.biSizeImage);
}

// Duplicates the block, so the result owns its memory even when the source was borrowing. An empty
// source or a failed allocation leaves this object empty and returns false.
bool CDibImage::Copy(const CDibImage& other)
{
    if (this == &other)
        return IsValid();
    Free();
    if (!other.IsValid())
        return false;
    const std::size_t bytes = other.GetBlockSize();
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (!block)
        return false;
    std::memcpy(block, other.m_pDib, bytes);
    m_pDib = block;
    m_header = other.m_header;
    m_nStride = other.m_nStride;
    m_nPixelKind = other.m_nPixelKind;
    // The pixels lie at the same distance from the start of the new block; copying the pointer
    // itself would refer to the other object's memory.
    m_pBits = m_pDib + (other.m_pBits - other.m_pDib);
    return true;
}

// Moves the block without copying pixels and leaves the other object empty with quality 75. The
// owner mark moves too, so a borrowed block stays borrowed and is not freed here.
void CDibImage::TakeOver(CDibImage& other)
{
    if (this == &other)
        return;
    Free();
    m_pDib = std::exchange(other.m_pDib, nullptr);
    m_pBits = std::exchange(other.m_pBits, nullptr);
    m_pBlockOwner = std::exchange(other.m_pBlockOwner, nullptr);
    m_header = std::exchange(other.m_header, BitmapInfoHeader{});
    m_nStride = std::exchange(other.m_nStride, 0);
    m_nPixelKind = std::exchange(other.m_nPixelKind, 0);
    m_nImageType = std::exchange(other.m_nImageType, 0);
    m_nJpegQuality = std::exchange(other.m_nJpegQuality, 75);
    std::memcpy(m_szFileName, other.m_szFileName, sizeof m_szFileName);
    std::memcpy(m_szErrorText, other.m_szErrorText, sizeof m_szErrorText);
    other.m_szFileName[0] = 0;
    other.m_szErrorText[0] = 0;
}

// Shares the other object's block, so pixel changes show in both. The other object must keep its
// block for as long as this one uses it. The non-null owner mark is what stops Free from releasing
// the memory.
void CDibImage::Borrow(CDibImage& other)
{
    if (this == &other)
        return;
    Free();
    m_pDib = other.m_pDib;
    m_pBits = other.m_pBits;
    m_pBlockOwner = other.m_pDib ? &other : nullptr;
    m_header = other.m_header;
    m_nStride = other.m_nStride;
    m_nPixelKind = other.m_nPixelKind;
    m_nImageType = other.m_nImageType;
    m_nJpegQuality = other.m_nJpegQuality;
    std::memcpy(m_szFileName, other.m_szFileName, sizeof m_szFileName);
    std::memcpy(m_szErrorText, other.m_szErrorText, sizeof m_szErrorText);
}

void CDibImage::FlipVertical()
{
    if (!m_pBits)
        return;
    // Whole rows are exchanged, padding included, which works at every depth. With an odd height
    // the middle row stays in place.
    for (int top = 0, bottom = GetHeight() - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(Row(top), Row(top) + m_nStride, Row(bottom));
}

void CDibImage::MirrorHorizontal()
{
    if (!m_pBits)
        return;
    const int w = GetWidth();
    for (int y = 0; y < GetHeight(); ++y) {
        unsigned char* row = Row(y);
        switch (m_header.biBitCount) {
        case 8:
            std::reverse(row, row + w);
            break;
        case 24:
            // The three bytes of a pixel move together; reversing the row byte by byte would swap
            // red and blue.
            for (int l = 0, r = w - 1; l < r; ++l, --r)
                std::swap_ranges(row + 3 * l, row + 3 * l + 3, row + 3 * r);
            break;
        default:
            // At 1 and 4 bits several pixels share a byte, so they are exchanged through their
            // indexes. Both are read before either is written.
            for (int l = 0, r = w - 1; l < r; ++l, --r) {
                const int a = GetPixelIndex(l, y), b = GetPixelIndex(r, y);
                SetPixelIndex(l, y, b);
                SetPixelIndex(r, y, a);
            }
            break;
        }
    }
}

// Flipping the bits of a byte equals 255 minus its value. Table pictures get inverted colours in
// the table while the pixel indexes stay as they are.
void CDibImage::Invert()
{
    if (!m_pDib)
        return;
    if (m_header.biBitCount > 8) {
        for (std::uint32_t i = 0; i < m_header.biSizeImage; ++i)
            m_pBits[i] = static_cast<unsigned char>(~m_pBits[i]);
        return;
    }
    for (std::uint32_t i = 0; i < m_header.biClrUsed; ++i) {
        int r, g, b;
        GetTableEntry(static_cast<int>(i), r, g, b);
        SetTableEntry(static_cast<int>(i), 255 - r, 255 - g, 255 - b);
    }
}

void CDibImage::ToGrey()
{
    if (!m_pDib)
        return;
    if (m_header.biBitCount == 24) {
        for (int y = 0; y < GetHeight(); ++y) {
            unsigned char* p = Row(y);
            for (int x = 0; x < GetWidth(); ++x, p += 3) {
                // The weights add up to 100, so white stays 255 and no result exceeds it. Pure
                // green gives 59 * 255 / 100 = 150.
                const auto grey = static_cast<unsigned char>((30 * p[2] + 59 * p[1] + 11 * p[0]) / 100);
                p[0] = p[1] = p[2] = grey;
            }
        }
        return;
    }
    for (std::uint32_t i = 0; i < m_header.biClrUsed; ++i) {
        int r, g, b;
        GetTableEntry(static_cast<int>(i), r, g, b);
        const int grey = (30 * r + 59 * g + 11 * b) / 100;
        SetTableEntry(static_cast<int>(i), grey, grey, grey);
    }
}

// Builds the turned picture separately, because the source pixels are needed until the last one is
// placed, and then takes it over. A failure leaves the picture as it was, and a borrowing object
// ends up with its own block.
bool CDibImage::Turn(double angleDegrees)
{
    if (!m_pDib)
        return false;
    const double a = angleDegrees * astro::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const int w = GetWidth(), h = GetHeight();
    // The new size is the box around the turned picture: 200 by 100 turned by 90 degrees gives 100
    // by 200. At least one pixel is kept each way, as Create refuses less.
    const int newW = std::max(1, static_cast<int>(std::fabs(w * c) + std::fabs(h * s) + 0.5));
    const int newH = std::max(1, static_cast<int>(std::fabs(w * s) + std::fabs(h * c) + 0.5));
    CDibImage turned;
    if (!turned.Create(newW, newH, GetBitsPerPixel()))
        return false;
    if (GetColorTable())
        std::memcpy(turned.GetColorTable(), GetColorTable(), GetColorTableSize());
    for (int y = 0; y < newH; ++y) {
        for (int x = 0; x < newW; ++x) {
            // Pixel centres about the picture's centre, turned back.
            const double dx = x + 0.5 - newW / 2.0, dy = y + 0.5 - newH / 2.0;
            // Going from target to source gives every target pixel one lookup and leaves no holes.
            // For 200 by 100 at 90 degrees, target (0, 0) has dx = -49.5 and dy = -99.5, which
            // leads to source (0, 99).
            const double sx = c * dx + s * dy + w / 2.0 - 0.5;
            const double sy = -s * dx + c * dy + h / 2.0 - 0.5;
            // Rounding with floor also holds below zero: -0.7 goes to -1, outside the picture,
            // where a plain cast would give 0 and smear the edge.
            const int ix = static_cast<int>(std::floor(sx + 0.5)), iy = static_cast<int>(std::floor(sy + 0.5));
            // Corners the source does not cover keep the zeros from Create: black at 24 bits,
            // index 0 in a table picture.
            if (!IsInside(ix, iy))
                continue;
            if (GetBitsPerPixel() == 24)
                std::memcpy(turned.Row(y) + 3 * x, Row(iy) + 3 * ix, 3);
            else
                turned.SetPixelIndex(x, y, GetPixelIndex(ix, iy));
        }
    }
    // TakeOver replaces these fields together with the block, so they are carried across first.
    turned.m_nImageType = m_nImageType;
    turned.m_nJpegQuality = m_nJpegQuality;
    std::memcpy(turned.m_szFileName, m_szFileName, sizeof m_szFileName);
    TakeOver(turned);
    return true;
}

// Lightness, saturation and hue on a 0..240 scale in integer steps, with
// rounding by half the divisor; greys have hue 160.
CDibImage::Hls CDibImage::RgbToHls(std::uint32_t rgb)
{
    constexpr int kHls = 240, kRgb = 255, kUndefinedHue = kHls * 2 / 3;
    const int r = Red(rgb), g = Green(rgb), b = Blue(rgb);
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    Hls out;
    out.lightness = ((high + low) * kHls + kRgb) / (2 * kRgb);
    // Greys must leave here, since the steps below divide by the spread, which is 0 for them.
    if (high == low) {
        out.saturation = 0;
        out.hue = kUndefinedHue;
        return out;
    }
    const int spread = high - low;
    if (out.lightness <= kHls / 2)
        out.saturation = (spread * kHls + (high + low) / 2) / (high + low);
    else
        out.saturation = (spread * kHls + (2 * kRgb - high - low) / 2) / (2 * kRgb - high - low);
    // Each value is the channel's distance from the highest one, on a scale of 0 to 40. Pure red
    // gives dr = 0 and dg = db = 40, so its hue is 0; green comes to 80 and blue to 160.
    const int dr = ((high - r) * (kHls / 6) + spread / 2) / spread;
    const int dg = ((high - g) * (kHls / 6) + spread / 2) / spread;
    const int db = ((high - b) * (kHls / 6) + spread / 2) / spread;
    int hue;
    if (r == high)
        hue = db - dg;
    else if (g == high)
        hue = kHls / 3 + dr - db;
    else
        hue = 2 * kHls / 3 + dg - dr;
    // Reds that lean to blue come out negative: for (255, 0, 128), db - dg = 20 - 40 = -20, which
    // wraps to 220.
    if (hue < 0)
        hue += kHls;
    if (hue > kHls)
        hue -= kHls;
    out.hue = hue;
    return out;
}

std::uint32_t CDibImage::HlsToRgb(const Hls& hls)
{
    constexpr int kHls = 240, kRgb = 255;
    const int l = hls.lightness, s = hls.saturation;
    // Without saturation the hue has no effect. Integer steps lose a little: grey 128 has
    // lightness 120, which comes back as 127.
    if (s == 0) {
        const int grey = l * kRgb / kHls;
        return Rgb(grey, grey, grey);
    }
    // One curve serves the three channels, read a third of the circle apart: it rises from n1 to
    // n2 over hues 0 to 40, holds n2 up to 120, falls back by 160 and then stays at n1.
    auto hueToChannel = [](int n1, int n2, int hue) {
        if (hue < 0)
            hue += kHls;
        if (hue > kHls)
            hue -= kHls;
        if (hue < kHls / 6)
            return n1 + ((n2 - n1) * hue + kHls / 12) / (kHls / 6);
        if (hue < kHls / 2)
            return n2;
        if (hue < kHls * 2 / 3)
            return n1 + ((n2 - n1) * (kHls * 2 / 3 - hue) + kHls / 12) / (kHls / 6);
        return n1;
    };
    // m2 and m1 are the upper and lower channel levels on the 240 scale. Pure red (lightness 120,
    // saturation 240, hue 0) gives m2 = 240 and m1 = 0, and so 255, 0, 0.
    const int m2 = l <= kHls / 2 ? (l * (kHls + s) + kHls / 2) / kHls : l + s - (l * s + kHls / 2) / kHls;
    const int m1 = 2 * l - m2;
    const int r = (hueToChannel(m1, m2, hls.hue + kHls / 3) * kRgb + kHls / 2) / kHls;
    const int g = (hueToChannel(m1, m2, hls.hue) * kRgb + kHls / 2) / kHls;
    const int b = (hueToChannel(m1, m2, hls.hue - kHls / 3) * kRgb + kHls / 2) / kHls;
    // Rgb keeps only the low 8 bits, so a value past 255 would wrap to a dark one if it were not
    // limited first.
    return Rgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}
