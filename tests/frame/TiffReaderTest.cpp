// TIFF files: Pillow's (directory before the data) and ImageMagick's
// (directory after the data, several strips) against the values written,
// and hand-built files for the byte orders, layouts and faults: compressed,
// unsupported depths, directories cut short or lying, strips that do not
// follow each other, pixel data cut short.
#include "ReaderFixtures.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace reader_fixtures;

namespace {

// Builds small TIFF files in memory from a description and checks what the two TIFF readers make
// of them, beside files prepared by other writers. A test fills in a TiffSpec, Tiff() turns it and
// the raw pixel bytes into a complete file, and the test writes that to its temporary folder and
// reads it back into a fresh CImageFrame. The defaults describe an uncompressed little-endian
// 8-bit grey image in one strip, so a test sets the size and whatever it wants different. Fields
// that describe faults change only what the file claims or leaves out; the pixel bytes are written
// as passed.
struct TiffSpec {
    bool little = true;
    int width = 0;
    int length = 0;
    // One depth per sample, written as given. It must not be empty, because Tiff() takes the size
    // of a row from bits[0] alone.
    std::vector<unsigned> bits{8};
    unsigned samples = 1;
    unsigned compression = 1;
    int stripRows = 0;            // rows per strip; 0: one strip
    bool directoryFirst = true;
    bool omitWidth = false;
    bool omitOffsets = false;
    bool omitCounts = false;
    bool scatter = false;         // 4 bytes between the strips
    // Must not exceed the length of the last strip, since the subtraction is unsigned and would
    // wrap to a huge count.
    std::uint32_t countShort = 0; // taken off the last strip's byte count
    unsigned magic = 42;
    // Replaces only the offset in the header; the directory itself stays where the layout puts it.
    std::uint32_t directoryOffset = 0; // 0: where it is written
};

// Encodes the numbers of the header and directory in the byte order the header announces. Pixel
// bytes do not pass through it, so a caller has to encode them with LE16 or BE16 to match the
// spec.
class Builder {
public:
    explicit Builder(bool little) : m_little(little) {}
    std::string U16(unsigned v) const { return m_little ? LE16(v) : BE16(v); }
    std::string U32(std::uint32_t v) const { return m_little ? LE32(v) : BE32(v); }

private:
    bool m_little;
};

// A TIFF file of the given pixel bytes (rows of width × samples × bits / 8).
std::string Tiff(const TiffSpec& s, const std::string& pixels)
{
    const Builder b(s.little);
    const std::size_t rowBytes = static_cast<std::size_t>(s.width) * s.samples * (s.bits[0] / 8);
    // The strip length is needed only to cut the pixels into several strips. A length of zero
    // would keep the loop below from advancing, so that case, like stripRows 0, takes one more
    // than the pixel size and gives a single strip.
    std::size_t stripBytes = (s.stripRows > 0 ? s.stripRows : s.length) * rowBytes;
    if (stripBytes == 0 || s.stripRows == 0)
        stripBytes = pixels.size() + 1; // one strip
    std::vector<std::string> strips;
    for (std::size_t at = 0; at < pixels.size(); at += stripBytes)
        strips.push_back(pixels.substr(at, stripBytes));
    // Without pixels there is still one empty strip, because counts.back() below needs an element.
    if (strips.empty())
        strips.push_back({});

    // Values stay as 32-bit numbers until the directory is written; type 3 is a 16-bit SHORT and
    // type 4 a 32-bit LONG.
    struct Entry {
        unsigned tag, type;
        std::uint32_t count;
        std::vector<std::uint32_t> values;
    };
    // Entries are added in ascending tag order, as TIFF requires, so a new tag has to go in at its
    // numeric place.
    std::vector<Entry> entries;
    if (!s.omitWidth)
        entries.push_back({256, 4, 1, {static_cast<std::uint32_t>(s.width)}});
    entries.push_back({257, 4, 1, {static_cast<std::uint32_t>(s.length)}});
    entries.push_back({258, 3, static_cast<std::uint32_t>(s.bits.size()), {s.bits.begin(), s.bits.end()}});
    entries.push_back({259, 3, 1, {s.compression}});
    entries.push_back({262, 3, 1, {s.samples == 3 ? 2u : 1u}});
    std::vector<std::uint32_t> counts;
    for (const std::string& st : strips)
        counts.push_back(static_cast<std::uint32_t>(st.size()));
    counts.back() -= s.countShort;
    // Position of the strip offsets entry. Its values are zeros for now: where the strips land
    // depends on the size of the directory, which depends on the number of entries and values, so
    // only the count must be right here. The index is meaningful only when the offsets are not
    // omitted.
    const std::size_t offsetsEntry = entries.size();
    if (!s.omitOffsets)
        entries.push_back({273, 4, static_cast<std::uint32_t>(strips.size()), std::vector<std::uint32_t>(strips.size())});
    entries.push_back({277, 3, 1, {s.samples}});
    if (s.stripRows > 0)
        entries.push_back({278, 4, 1, {static_cast<std::uint32_t>(s.stripRows)}});
    if (!s.omitCounts)
        entries.push_back({279, 4, static_cast<std::uint32_t>(strips.size()), counts});

    // A value of up to 4 bytes sits inside its entry, a longer one in the extra area behind the
    // directory. Three 16-bit depths take 6 bytes and go there; a single one takes 2 and stays.
    // This sum has to follow the same rule as the writing loop below, or the pixel data would not
    // start at dataAt.
    auto valueBytes = [](const Entry& e) { return e.count * (e.type == 3 ? 2u : 4u); };
    std::size_t extraBytes = 0;
    for (const Entry& e : entries)
        if (valueBytes(e) > 4)
            extraBytes += valueBytes(e);
    // A 2-byte entry count, 12 bytes per entry and the 4-byte offset of the next directory.
    const std::size_t directoryBytes = 2 + 12 * entries.size() + 4;
    std::size_t dataBytes = 0;
    for (const std::string& st : strips)
        dataBytes += st.size() + (s.scatter ? 4 : 0);
    // The header takes 8 bytes. With the directory first the order is header, directory, extra
    // values, pixels; otherwise header, pixels, directory, extra values. For a 3 x 2 image of 8
    // bits in one strip there are 8 entries, so the directory takes 102 bytes and the pixels start
    // at 110.
    const std::size_t directoryAt = s.directoryFirst ? 8 : 8 + dataBytes;
    const std::size_t extraAt = directoryAt + directoryBytes;
    const std::size_t dataAt = s.directoryFirst ? extraAt + extraBytes : 8;

    std::string data;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        // data.size() is read before the strip is appended, so it is the strip's distance from
        // dataAt.
        if (!s.omitOffsets)
            entries[offsetsEntry].values[i] = static_cast<std::uint32_t>(dataAt + data.size());
        data += strips[i];
        if (s.scatter)
            data += std::string(4, '\0');
    }

    std::string directory = b.U16(static_cast<unsigned>(entries.size()));
    std::string extra;
    for (const Entry& e : entries) {
        std::string v;
        for (std::uint32_t x : e.values)
            v += e.type == 3 ? b.U16(x) : b.U32(x);
        directory += b.U16(e.tag) + b.U16(e.type) + b.U32(e.count);
        if (v.size() <= 4) {
            // Padding goes behind the value, because TIFF keeps short values at the start of the
            // field: a big-endian SHORT 1 becomes 00 01 00 00.
            v.resize(4, '\0');
            directory += v;
        } else {
            // The offset is taken before the value is appended, so it points at the value's first
            // byte.
            directory += b.U32(static_cast<std::uint32_t>(extraAt + extra.size()));
            extra += v;
        }
    }
    // Offset 0 for the next directory ends the chain.
    directory += b.U32(0);

    std::string head = std::string(s.little ? "II" : "MM") + b.U16(s.magic) +
                       b.U32(s.directoryOffset ? s.directoryOffset : static_cast<std::uint32_t>(directoryAt));
    return s.directoryFirst ? head + directory + extra + data : head + data + directory + extra;
}

// Takes ints so that zero bytes and values above 127 can be listed plainly; a string literal would
// end at its first zero byte.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// GoogleTest makes a new fixture object for each test, so files of the same name in different
// tests do not meet.
class TiffReader : public ::testing::Test {
protected:
    TempDir dir;
};

} // namespace

TEST_F(TiffReader, WritersFilesReadInvertedWhereverTheirDirectoryStands)
{
    for (const char* name : {"tiff8-before", "tiff16-before", "tiff8-after", "tiff16-after", "rgb48-after"}) {
        SCOPED_TRACE(name);
        const Oracle o = LoadOracle(name);
        CImageFrame f;
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // RGB48 file goes to the Motorola reader, the grey ones to the Intel reader.
        const bool motorola = std::string(name).rfind("rgb48", 0) == 0;
        ASSERT_EQ(motorola ? f.ReadTiffMotorola(o.path) : f.ReadTiffIntel(o.path), 0);
        EXPECT_TRUE(HoldsOracle(f, o));
        const auto [low, high] = OracleRange(o);
        EXPECT_EQ(f.m_dMinValue, low);
        EXPECT_EQ(f.m_dMaxValue, high);
        // The display window covers the whole value range: it starts at the lowest value and is
        // high - low wide.
        EXPECT_EQ(f.m_dDisplayBackground, low);
        EXPECT_EQ(f.m_dDisplayRange, high - low);
        EXPECT_GE(f.m_nYear, 1) << "date from the file's creation time";
        EXPECT_EQ(f.m_strPath, o.path);
    }
}

// Expected values are inverted: 255 - v for 8 bits, 65535 - v for 16 bits, and for RGB48 the three
// samples are summed and taken from 3 x 65535 = 196605. Samples 10, 20 and 30 therefore give
// 196545, and 65535, 0 and 1 give 131069.
TEST_F(TiffReader, HandBuiltLayoutsOfBothByteOrders)
{
    struct Case {
        const char* name;
        TiffSpec spec;
        std::string pixels;
        bool motorola;
        int bitpix;
        std::vector<double> expected; // row by row
    };
    TiffSpec intel16{true, 2, 2, {16}};
    TiffSpec intel16Strips = intel16;
    intel16Strips.stripRows = 1;
    // The two 4-byte strips lie at offsets 8 and 12 and the directory follows at 16. Two offsets
    // and two counts take 8 bytes each, so both are stored in the extra area.
    intel16Strips.directoryFirst = false;
    TiffSpec intel8{true, 3, 1, {8}};
    intel8.omitCounts = true; // strips taken as holding their rows exactly
    TiffSpec rgbBefore{false, 2, 1, {16, 16, 16}, 3};
    TiffSpec rgbStrips{false, 1, 3, {16, 16, 16}, 3};
    rgbStrips.stripRows = 1;
    const Case cases[] = {
        {"16 bits: 0 reads 65535, 65535 reads 0", intel16, LE16(0) + LE16(65535) + LE16(1) + LE16(0x1234), false, 17,
         {65535, 0, 65534, 65535 - 0x1234}},
        {"16 bits in two strips after the directory", intel16Strips, LE16(0) + LE16(65535) + LE16(1) + LE16(2), false,
         17, {65535, 0, 65534, 65533}},
        {"8 bits without byte counts", intel8, Bytes({0, 255, 100}), false, 8, {255, 0, 155}},
        {"RGB48, directory before the data", rgbBefore,
         BE16(1) + BE16(2) + BE16(3) + BE16(65535) + BE16(65535) + BE16(65535), true, 32, {196599, 0}},
        {"RGB48 in three strips", rgbStrips, BE16(0) + BE16(0) + BE16(0) + BE16(10) + BE16(20) + BE16(30) +
                                                  BE16(65535) + BE16(0) + BE16(1),
         true, 32, {196605, 196545, 131069}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "hand.tif";
        WriteBytes(path, Tiff(c.spec, c.pixels));
        CImageFrame f;
        ASSERT_EQ(c.motorola ? f.ReadTiffMotorola(path) : f.ReadTiffIntel(path), 0);
        ASSERT_EQ(f.m_nBitpix, c.bitpix);
        // Checked with ASSERT because the loop below indexes expected by the frame's own size.
        ASSERT_EQ(static_cast<std::size_t>(f.m_nRows) * f.m_nCols, c.expected.size());
        for (int r = 0; r < f.m_nRows; ++r)
            for (int k = 0; k < f.m_nCols; ++k)
                EXPECT_EQ(f.GetRawPixel(r, k), c.expected[static_cast<std::size_t>(r) * f.m_nCols + k])
                    << "row " << r << " column " << k;
    }
}

// The codes in the table are 1 for the other byte order, 2 for a number other than 42, 3 for an
// unsupported depth or sample count, 4 for compression, and 5 for a directory or strips that
// cannot be used. Each case also has to leave the frame without pixel rows.
TEST_F(TiffReader, FaultsGiveTheirCodesAndNoPixels)
{
    // Six bytes are exactly 3 x 2 pixels of 8 bits, 1 x 2 pixels of three 8-bit samples or 3 x 1
    // pixels of 16 bits, so those cases fail for the fault they name and not for a wrong amount of
    // data.
    const std::string px8 = Bytes({1, 2, 3, 4, 5, 6});
    auto spec = [](bool little, int w, int h, std::vector<unsigned> bits, unsigned samples = 1) {
        TiffSpec s;
        s.little = little;
        s.width = w;
        s.length = h;
        s.bits = std::move(bits);
        s.samples = samples;
        return s;
    };
    TiffSpec lzw = spec(true, 3, 2, {8});
    lzw.compression = 5;
    TiffSpec twelve = spec(true, 3, 2, {12});
    TiffSpec rgb8 = spec(true, 1, 2, {8, 8, 8}, 3);
    TiffSpec not42 = spec(true, 3, 2, {8});
    not42.magic = 43;
    TiffSpec noWidth = spec(true, 3, 2, {8});
    noWidth.omitWidth = true;
    TiffSpec noOffsets = spec(true, 3, 2, {8});
    noOffsets.omitOffsets = true;
    TiffSpec far = spec(true, 3, 2, {8});
    far.directoryOffset = 1000000;
    TiffSpec scattered = spec(true, 3, 2, {8});
    scattered.stripRows = 1;
    scattered.scatter = true;
    TiffSpec lyingCounts = spec(true, 3, 2, {8});
    // The count says 4 bytes where the image needs 6, and that is refused. When the count is right
    // and only the file ends early, the reader fills up with zeros instead, as
    // PixelDataCutShortReadsAsZeroBytes checks.
    lyingCounts.countShort = 2; // the strips hold less than the image
    // 10 000 000 000 pixels, more than 32 bits can count; the file itself still holds only the 6
    // bytes passed.
    TiffSpec huge = spec(true, 100000, 100000, {8});
    // Strips without byte counts hold their rows as far as the directory
    // says: 3.2 GB and 2.4 GB announced by files of a few hundred bytes.
    TiffSpec lyingGrey = spec(true, 40000, 40000, {16});
    lyingGrey.omitCounts = true;
    TiffSpec lyingRgb = spec(false, 20000, 20000, {16, 16, 16}, 3);
    lyingRgb.omitCounts = true;
    TiffSpec zero = spec(true, 0, 2, {8});
    TiffSpec grey16Motorola = spec(false, 3, 1, {16});
    TiffSpec rgbLzw = spec(false, 1, 1, {16, 16, 16}, 3);
    rgbLzw.compression = 5;
    TiffSpec rgbNot42 = spec(false, 1, 1, {16, 16, 16}, 3);
    rgbNot42.magic = 0;
    struct Case {
        const char* name;
        std::string bytes;
        bool motorola;
        int code;
    };
    std::string cutDirectory = Tiff(spec(true, 3, 2, {8}), px8);
    // Keeps the header, the entry count and 10 of the first entry's 12 bytes.
    cutDirectory.resize(20);
    // Directory first, then the pixels: cutting them all off leaves the
    // strip offset pointing past the end.
    std::string noPixels = Tiff(spec(true, 3, 2, {8}), px8);
    // Leaves 110 bytes, and the strip offset is 110, so not one pixel byte can be read.
    noPixels.resize(noPixels.size() - px8.size());
    const Case cases[] = {
        {"compressed", Tiff(lzw, px8), false, 4},
        {"12 bits", Tiff(twelve, px8), false, 3},
        {"three samples", Tiff(rgb8, px8), false, 3},
        {"not 42", Tiff(not42, px8), false, 2},
        {"Motorola file to the Intel reader", Tiff(spec(false, 1, 1, {16, 16, 16}, 3), std::string(6, 'x')), false, 1},
        {"no width", Tiff(noWidth, px8), false, 5},
        {"no strip offsets", Tiff(noOffsets, px8), false, 5},
        {"directory past the end", Tiff(far, px8), false, 5},
        {"directory cut short", cutDirectory, false, 5},
        {"strips past the end of the file", noPixels, false, 5},
        {"header only", "II*", false, 2},
        {"strips apart", Tiff(scattered, px8), false, 5},
        {"byte counts short of the image", Tiff(lyingCounts, px8), false, 5},
        {"too large", Tiff(huge, px8), false, 5},
        {"40000 x 40000 in a small file", Tiff(lyingGrey, px8), false, 5},
        {"RGB48 20000 x 20000 in a small file", Tiff(lyingRgb, std::string(6, 'x')), true, 5},
        {"width 0", Tiff(zero, px8), false, 5},
        {"Motorola grey", Tiff(grey16Motorola, px8), true, 3},
        {"Motorola compressed", Tiff(rgbLzw, std::string(6, 'x')), true, 4},
        {"Motorola not 42", Tiff(rgbNot42, std::string(6, 'x')), true, 2},
        {"Intel file to the Motorola reader", Tiff(spec(true, 3, 2, {8}), px8), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "bad.tif";
        WriteBytes(path, c.bytes);
        CImageFrame f;
        EXPECT_EQ(c.motorola ? f.ReadTiffMotorola(path) : f.ReadTiffIntel(path), c.code);
        EXPECT_EQ(f.m_ppShortRows, nullptr);
        EXPECT_EQ(f.m_ppUShortRows, nullptr);
        EXPECT_EQ(f.m_ppIntRows, nullptr);
        // A refused file still leaves the reader's depth in the frame: 32 for Motorola, 8 for
        // Intel.
        EXPECT_EQ(f.m_nBitpix, c.motorola ? 32 : 8);
    }
}

// The bytes a short file lacks are taken as zero bytes, which the inverted
// reading makes the largest value.
TEST_F(TiffReader, PixelDataCutShortReadsAsZeroBytes)
{
    TiffSpec s;
    s.width = 2;
    s.length = 3;
    s.bits = {16};
    std::string bytes = Tiff(s, LE16(1) + LE16(2) + LE16(3) + LE16(4) + LE16(5) + LE16(6));
    // Of 12 pixel bytes 5 remain: the values 1 and 2 and the low byte of 3. The missing high byte
    // of 3 is zero anyway, so the third pixel still reads 65535 - 3 = 65532, and the last three
    // read 65535.
    bytes.resize(bytes.size() - 7); // the last pixels gone
    const std::string path = dir / "cut.tif";
    WriteBytes(path, bytes);
    CImageFrame f;
    ASSERT_EQ(f.ReadTiffIntel(path), 0);
    const std::vector<double> expected = {65534, 65533, 65532, 65535, 65535, 65535};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(f.GetRawPixel(r, c), expected[static_cast<std::size_t>(2 * r + c)]) << r << " " << c;
}

// Open is given only the path and has to find the matching reader itself, for both extensions and
// both byte orders.
TEST_F(TiffReader, BothByteOrdersOpenThroughOpen)
{
    // The data folder is a setting of the whole program, so it is pointed at the temporary folder
    // and put back at the end. The checks in between are EXPECT, since a failing ASSERT would
    // return before the folder is restored.
    const std::string previousData = platform::DataFolder();
    platform::SetDataFolder(dir.path.string() + "/");
    TiffSpec intel;
    intel.width = 2;
    intel.length = 1;
    intel.bits = {8};
    TiffSpec motorola;
    motorola.little = false;
    motorola.width = 1;
    motorola.length = 2;
    motorola.bits = {16, 16, 16};
    motorola.samples = 3;
    struct Case {
        const char* name;
        std::string bytes;
        int cols, rows, bitpix;
    };
    const Case cases[] = {
        {"scan.tif", Tiff(intel, Bytes({10, 20})), 2, 1, 8},
        {"scan48.tiff", Tiff(motorola, BE16(1) + BE16(1) + BE16(1) + BE16(2) + BE16(2) + BE16(2)), 1, 2, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / c.name, c.bytes);
        CProperties settings;
        CImageFrame f;
        EXPECT_EQ(f.Open(dir / c.name, &settings), 0);
        EXPECT_TRUE(f.IsLoaded());
        EXPECT_EQ(f.m_nBitpix, c.bitpix);
        // phw.bin holds the columns and then the rows as little-endian 32-bit numbers, whatever
        // the byte order of the image. The sizes 2 x 1 and 1 x 2 differ, so a file left from the
        // first case would not pass in the second, nor would swapped numbers.
        EXPECT_EQ(ReadBytes(dir / "phw.bin"), LE32(static_cast<std::uint32_t>(c.cols)) +
                                                   LE32(static_cast<std::uint32_t>(c.rows)));
    }
    platform::SetDataFolder(previousData);
}
