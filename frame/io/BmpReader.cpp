// Reading Windows bitmaps of 8, 24 and 32 bits per pixel as one channel of
// unsigned 16-bit pixels.
#include "frame/ImageFrame.h"

#include "frame/io/ChannelPrompt.h"
#include "frame/io/ImageReaderSupport.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum : int { kRead = 0, kNotBmp = 1, kBadDepth = 2, kCompressed = 3, kBadHeader = 4 };

constexpr std::int64_t kFileHeaderBytes = 14;
constexpr std::int64_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitFields = 3;

// Bit fields that only restate the uncompressed layout of a 32-bit pixel
// (blue, green, red, unused byte) are accepted; any other is a coding the
// reader does not know.
bool PlainBitFields(platform::File& file, int bits)
{
    if (bits != 32)
        return false;
    unsigned char masks[12];
    file.Seek(kFileHeaderBytes + kInfoHeaderBytes);
    if (file.Read(masks, sizeof masks) != sizeof masks)
        return false;
    return platform::ReadLE<std::uint32_t>(masks) == 0x00FF0000u &&
           platform::ReadLE<std::uint32_t>(masks + 4) == 0x0000FF00u &&
           platform::ReadLE<std::uint32_t>(masks + 8) == 0x000000FFu;
}

} // namespace

int CImageFrame::ReadBmp(const std::string& path)
{
    frame::ResetForNewImage(*this, path, 17);

    platform::File file(path, platform::File::Mode::Read);
    unsigned char head[kFileHeaderBytes + kInfoHeaderBytes] = {};
    const std::size_t got = file.Read(head, sizeof head);
    frame::TakeCreationTime(*this, path);
    if (got < 2 || head[0] != 'B' || head[1] != 'M')
        return kNotBmp;
    // The fields up to the compression must be there to say anything.
    if (got < 34)
        return kBadHeader;

    platform::ByteReader in(head, got);
    in.Seek(10);
    const std::uint32_t dataOffset = in.LE<std::uint32_t>();
    const std::uint32_t infoSize = in.LE<std::uint32_t>();
    const std::int32_t width = in.LE<std::int32_t>();
    const std::int32_t height = in.LE<std::int32_t>();
    in.Skip(2);
    const int bits = in.LE<std::uint16_t>();
    const std::uint32_t compression = in.LE<std::uint32_t>();
    in.Seek(46);
    const std::uint32_t coloursUsed = in.Has(4) ? in.LE<std::uint32_t>() : 0;

    // The old core header (12 bytes) keeps its fields elsewhere.
    if (infoSize < kInfoHeaderBytes)
        return kBadHeader;
    if (bits != 8 && bits != 24 && bits != 32)
        return kBadDepth;
    if (compression != kUncompressed && !(compression == kBitFields && PlainBitFields(file, bits)))
        return kCompressed;

    const std::int64_t cols = std::abs(std::int64_t{width});
    const std::int64_t rows = std::abs(std::int64_t{height});
    if (!frame::ImageSizeAcceptable(rows, cols))
        return kBadHeader;

    // The pixels start where the file header says: the palette may have
    // fewer than 256 entries and writers may leave a gap. A writer that left
    // the offset 0 gets the layout of header and palette.
    const std::int64_t length = file.Length();
    const std::int64_t paletteBytes = bits == 8 ? 4 * std::int64_t{coloursUsed ? coloursUsed : 256} : 0;
    std::int64_t start = dataOffset;
    if (start == 0)
        start = kFileHeaderBytes + infoSize + paletteBytes;
    if (start < kFileHeaderBytes + std::int64_t{infoSize} || start > length)
        return kBadHeader;
    // Uncompressed rows of 4-byte multiples: a file cut short opens, a size
    // the file could not come near is refused before the allocation.
    const int bytesPerPixel = bits / 8;
    const std::int64_t rowBytes = cols * bytesPerPixel;
    const std::int64_t stride = (rowBytes + 3) / 4 * 4;
    if (!frame::FileCanHoldPixels(length, start, rows * stride))
        return kBadHeader;

    if (!AllocatePixels(17, static_cast<int>(rows), static_cast<int>(cols)))
        return kBadHeader;

    bool red = true, green = true, blue = true;
    if (bits != 8) {
        frame::ChannelPrompt channels;
        // Cancel (Escape) keeps the three channels: the answer is not looked at.
        platform::CurrentPrompter().RunDialog(frame::ChannelPrompt::kDialogName, channels);
        red = channels.red != 0;
        green = channels.green != 0;
        blue = channels.blue != 0;
    }

    std::vector<unsigned char> line(static_cast<std::size_t>(rowBytes));
    // 8-bit bitmaps keep the range of their index values, 0 to 255.
    int low = bits == 8 ? 0 : 65535;
    int high = bits == 8 ? 255 : 0;
    for (std::int64_t k = 0; k < rows; ++k) {
        std::size_t have = 0;
        const std::int64_t at = start + k * stride;
        if (at < length) {
            file.Seek(at);
            have = file.Read(line.data(), line.size());
        }
        // Pixels beyond the end of a short file are 0.
        std::fill(line.begin() + static_cast<std::ptrdiff_t>(have), line.end(), 0);
        std::uint16_t* row = m_ppUShortRows[k];
        for (std::int64_t l = 0; l < cols; ++l) {
            const unsigned char* p = line.data() + l * bytesPerPixel;
            int v = 0;
            if (bits == 8) {
                v = p[0];
            } else {
                if (red)
                    v += p[2];
                if (blue)
                    v += p[0];
                if (green)
                    v += p[1];
            }
            row[l] = static_cast<std::uint16_t>(v);
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    frame::SetValueRange(*this, low, high);
    return kRead;
}
