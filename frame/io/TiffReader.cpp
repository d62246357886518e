// Reading simple uncompressed TIFF files: one channel of 8 or 16 bits in
// Intel byte order, or RGB of 16 bits a channel in Motorola byte order. The
// first directory gives the size, the layout and the strips; the pixels go
// through the frame's pixel readers (frame/io/FitsReader.cpp), which show
// progress, of the part of the image the user may choose.
#include "frame/ImageFrame.h"

#include "frame/io/ImageReaderSupport.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"

#include <cstdint>
#include <vector>

namespace {

enum : int { kRead = 0, kWrongOrder = 1, kNot42 = 2, kBadLayout = 3, kCompressed = 4, kBadDirectory = 5 };

// What the readers use of a directory. -1 = the tag is missing.
struct TiffDirectory {
    std::int64_t width = -1;
    std::int64_t length = -1;
    std::vector<std::int64_t> bits;   // per sample; none = 1 bit
    std::int64_t compression = 1;
    std::int64_t samples = 1;
    std::int64_t planar = 1;
    std::int64_t rowsPerStrip = -1;
    std::vector<std::int64_t> offsets;
    std::vector<std::int64_t> counts;
};

class TiffFile {
public:
    TiffFile(platform::File& file, bool little) : m_file(file), m_little(little), m_length(file.Length()) {}

    std::uint16_t U16(const unsigned char* p) const
    {
        return m_little ? platform::ReadLE<std::uint16_t>(p) : platform::ReadBE<std::uint16_t>(p);
    }
    std::uint32_t U32(const unsigned char* p) const
    {
        return m_little ? platform::ReadLE<std::uint32_t>(p) : platform::ReadBE<std::uint32_t>(p);
    }

    // Reads the directory at offset; false when it is not inside the file.
    bool ReadDirectory(std::int64_t offset, TiffDirectory& dir)
    {
        unsigned char n[2];
        if (!ReadAt(offset, n, 2))
            return false;
        const int entries = U16(n);
        std::vector<unsigned char> table(static_cast<std::size_t>(entries) * 12);
        if (!ReadAt(offset + 2, table.data(), table.size()))
            return false;
        for (int k = 0; k < entries; ++k) {
            const unsigned char* e = table.data() + 12 * k;
            std::vector<std::int64_t>* many = nullptr;
            std::int64_t* one = nullptr;
            switch (U16(e)) {
            case 256: one = &dir.width; break;
            case 257: one = &dir.length; break;
            case 258: many = &dir.bits; break;
            case 259: one = &dir.compression; break;
            case 273: many = &dir.offsets; break;
            case 277: one = &dir.samples; break;
            case 278: one = &dir.rowsPerStrip; break;
            case 279: many = &dir.counts; break;
            case 284: one = &dir.planar; break;
            default: continue;
            }
            std::vector<std::int64_t> values;
            if (!ReadValues(e, values))
                return false;
            if (one)
                *one = values.empty() ? -1 : values.front();
            else
                *many = std::move(values);
        }
        return true;
    }

private:
    bool ReadAt(std::int64_t offset, void* out, std::size_t count)
    {
        if (offset < 0 || offset > m_length || static_cast<std::int64_t>(count) > m_length - offset)
            return false;
        m_file.Seek(offset);
        return m_file.Read(out, count) == count;
    }

    // The values of an entry of type byte, short or long: in the entry when
    // they fit in its four value bytes, else at the offset it holds. An
    // entry of another type gives no values.
    bool ReadValues(const unsigned char* e, std::vector<std::int64_t>& values)
    {
        const int type = U16(e + 2);
        const std::uint32_t count = U32(e + 4);
        const int size = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 0;
        if (size == 0)
            return true;
        const std::int64_t bytes = std::int64_t{count} * size;
        // A count the file could not hold is a damaged directory.
        if (bytes > m_length)
            return false;
        std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
        if (bytes <= 4)
            std::copy(e + 8, e + 8 + bytes, raw.begin());
        else if (!ReadAt(U32(e + 8), raw.data(), raw.size()))
            return false;
        values.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char* p = raw.data() + i * size;
            values[i] = size == 1 ? *p : size == 2 ? U16(p) : U32(p);
        }
        return true;
    }

    platform::File& m_file;
    bool m_little;
    std::int64_t m_length;
};

// Where the pixels of rows × cols pixels of pixelBytes bytes start: the
// first strip, when the strips follow each other in the file and together
// hold the whole image; -1 otherwise (the caller also refuses a first strip
// past the end of the file). Without byte counts every strip is
// taken to hold its rows exactly.
std::int64_t PixelStart(const TiffDirectory& dir, std::int64_t pixelBytes)
{
    const std::int64_t rowBytes = dir.width * pixelBytes;
    const std::int64_t imageBytes = rowBytes * dir.length;
    const std::size_t strips = dir.offsets.size();
    if (strips == 0)
        return -1;
    const std::int64_t rowsPerStrip =
        dir.rowsPerStrip > 0 && dir.rowsPerStrip < dir.length ? dir.rowsPerStrip : dir.length;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < strips; ++i) {
        std::int64_t count = 0;
        if (dir.counts.size() == strips)
            count = dir.counts[i];
        else if (dir.counts.empty())
            count = std::min(rowsPerStrip * rowBytes, imageBytes - total);
        else
            return -1;
        if (dir.offsets[i] != dir.offsets[0] + total)
            return -1;
        total += count;
        if (total >= imageBytes)
            return dir.offsets[0];
    }
    return -1;
}

} // namespace

int CImageFrame::ReadTiffIntel(const std::string& path)
{
    frame::ResetForNewImage(*this, path, 8);
    platform::File file(path, platform::File::Mode::Read);
    unsigned char head[8] = {};
    const std::size_t got = file.Read(head, 8);
    if (got < 2 || head[0] != 'I' || head[1] != 'I')
        return kWrongOrder;
    TiffFile tiff(file, true);
    if (got < 4 || tiff.U16(head + 2) != 42)
        return kNot42;
    TiffDirectory dir;
    if (got < 8 || !tiff.ReadDirectory(tiff.U32(head + 4), dir))
        return kBadDirectory;

    const std::int64_t bits = dir.bits.empty() ? 1 : dir.bits.front();
    if ((bits != 8 && bits != 16) || dir.samples != 1)
        return kBadLayout;
    if (dir.compression != 1)
        return kCompressed;
    if (!frame::ImageSizeAcceptable(dir.length, dir.width))
        return kBadDirectory;
    const std::int64_t start = PixelStart(dir, bits / 8);
    if (start < 0 || start >= file.Length() ||
        !frame::FileCanHoldPixels(file.Length(), start, dir.length * dir.width * (bits / 8)))
        return kBadDirectory;

    frame::TakeCreationTime(*this, path);
    m_nRows = static_cast<int>(dir.length);
    m_nCols = static_cast<int>(dir.width);
    m_nBitpix = bits == 8 ? 8 : 17;
    const PixelWindow window = ChoosePixelWindow();
    file.Seek(start);
    // Both depths are read inverted (v becomes 255 - v or 65535 - v).
    if (bits == 8)
        return ReadFitsData8or16(file, 1, window);
    return ReadTiffDataUnsigned16(file, 1, window);
}

int CImageFrame::ReadTiffMotorola(const std::string& path)
{
    frame::ResetForNewImage(*this, path, 32);
    platform::File file(path, platform::File::Mode::Read);
    unsigned char head[8] = {};
    const std::size_t got = file.Read(head, 8);
    if (got < 2 || head[0] != 'M' || head[1] != 'M')
        return kWrongOrder;
    TiffFile tiff(file, false);
    if (got < 4 || tiff.U16(head + 2) != 42)
        return kNot42;
    TiffDirectory dir;
    if (got < 8 || !tiff.ReadDirectory(tiff.U32(head + 4), dir))
        return kBadDirectory;

    // Three interleaved 16-bit channels only: any other layout would be
    // read as a different picture.
    bool rgb48 = dir.samples == 3 && dir.planar == 1 && dir.bits.size() == 3;
    for (std::int64_t b : dir.bits)
        rgb48 = rgb48 && b == 16;
    if (!rgb48)
        return kBadLayout;
    if (dir.compression != 1)
        return kCompressed;
    if (!frame::ImageSizeAcceptable(dir.length, dir.width))
        return kBadDirectory;
    const std::int64_t start = PixelStart(dir, 6);
    if (start < 0 || start >= file.Length() || !frame::FileCanHoldPixels(file.Length(), start, dir.length * dir.width * 6))
        return kBadDirectory;

    frame::TakeCreationTime(*this, path);
    m_nRows = static_cast<int>(dir.length);
    m_nCols = static_cast<int>(dir.width);
    m_nBitpix = 32;
    const PixelWindow window = ChoosePixelWindow();
    file.Seek(start);
    return ReadTiffDataRgb48(file, window);
}
