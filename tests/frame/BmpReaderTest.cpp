// Windows bitmaps: files written by Pillow and ImageMagick against their
// values, the colour-channel dialog through the prompter, and hand-built
// files for the layouts and faults the writers do not produce (pixel offset
// with a gap, short palette, top-down rows, compression, cut and lying
// headers).
#include "ReaderFixtures.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "frame/io/ChannelPrompt.h"
#include "platform/FileTimes.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace reader_fixtures;

namespace {

// Builds small bitmap files in memory, has CImageFrame::ReadBmp or Open read them back, and
// compares pixels, range, dates and return codes. A BmpSpec holds the header fields, and Bmp turns
// it into bytes around given pixel rows, so a test changes one field to get one layout or fault.
// Bitmaps of 24 and 32 bits raise the channel dialog during the read, so ChooseChannels must queue
// its answer and a ScopedPrompter must be in place before the call. The 8-bit files read here need
// no answer.
struct BmpSpec {
    BmpSpec(int w, int h, int b) : width(w), height(h), bits(b) {}
    int width = 0;
    int height = 0;
    int bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t infoSize = 40;
    std::uint32_t coloursUsed = 0; // 8 bits: palette entries written (0 = 256)
    std::string masks;             // written after a 40-byte header
    std::size_t gap = 0;           // bytes between palette and pixels
    bool zeroOffset = false;       // the file header's pixel offset left 0
};

// A bitmap file around the given pixel bytes (rows already padded).
std::string Bmp(const BmpSpec& s, const std::string& pixels)
{
    // These fields add up to exactly 40 bytes whatever infoSize says. A negative height wraps to
    // its two's complement bytes, so -2 is written as 0xFFFFFFFE.
    std::string info = LE32(s.infoSize) + LE32(static_cast<std::uint32_t>(s.width)) +
                       LE32(static_cast<std::uint32_t>(s.height)) + LE16(1) + LE16(static_cast<unsigned>(s.bits)) +
                       LE32(s.compression) + LE32(static_cast<std::uint32_t>(pixels.size())) + LE32(0) + LE32(0) +
                       LE32(s.coloursUsed) + LE32(0);
    // Makes the header as long as it claims to be: 124 pads the 40 bytes with zeros, while 12 cuts
    // them after the height.
    info.resize(s.infoSize, '\0');
    std::string palette;
    // Entries are four bytes, a grey of the entry's own index and a 0. Any depth up to 8 bits gets
    // 256 of them when coloursUsed is 0, the 4-bit case included.
    if (s.bits <= 8)
        for (std::uint32_t i = 0; i < (s.coloursUsed ? s.coloursUsed : 256u); ++i)
            palette += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), 0};
    const std::string before = info + s.masks + palette + std::string(s.gap, '\0');
    // The file header takes 14 bytes: 2 of signature and three 4-byte fields. With a 40-byte
    // header and a full palette the pixels start at 14 + 40 + 1024 = 1078.
    const std::uint32_t offset = s.zeroOffset ? 0 : static_cast<std::uint32_t>(14 + before.size());
    return "BM" + LE32(static_cast<std::uint32_t>(14 + before.size() + pixels.size())) + LE32(0) + LE32(offset) +
           before + pixels;
}

// Takes ints so that byte values above 127 can be written plainly; the cast keeps their low eight
// bits.
std::string Px(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// value in width digits with leading zeros.
std::string Zeros(int value, std::size_t width)
{
    // The comparison in the return guards an unsigned subtraction: a number already wider than
    // width is returned whole instead of asking for a huge run of zeros. Zeros(7, 2) gives "07".
    std::string s = std::to_string(value);
    return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

class BmpReader : public ::testing::Test {
protected:
    TempDir dir;
    platform::ScriptedPrompter script;
};

// Answers the channel dialog once: checks the given channels and presses OK
// (or Cancel, which keeps all three).
void ChooseChannels(platform::ScriptedPrompter& script, int red, int green, int blue, bool ok = true)
{
    // The answer runs later, while ReadBmp shows the dialog, so the lambda copies the choices;
    // references to these parameters would dangle by then.
    script.AnswerDialog<frame::ChannelPrompt>(frame::ChannelPrompt::kDialogName,
                                                 [=](frame::ChannelPrompt& d) {
                                                     EXPECT_EQ(d.red + d.green + d.blue, 3) << "shown all checked";
                                                     if (!ok)
                                                         return false; // a dialog left with Cancel changes nothing
                                                     d.red = red;
                                                     d.green = green;
                                                     d.blue = blue;
                                                     return true;
                                                 });
}

} // namespace

TEST_F(BmpReader, WritersFilesGiveTheirIndicesOrChannelSums)
{
    // dialog tells whether the read must ask for channels. Where it is false no answer is queued
    // and the three channel values are ignored.
    struct Case {
        const char* name;
        bool dialog;
        int red, green, blue;
    };
    const Case cases[] = {
        {"bmp8-grey", false, 0, 0, 0},   {"bmp8-palette", false, 0, 0, 0}, {"bmp24", true, 1, 1, 1},
        {"bmp24-green", true, 0, 1, 0},  {"bmp32", true, 1, 1, 1},         {"bmp32-fields", true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Oracle o = LoadOracle(c.name);
        // A fresh prompter for each file, so that Done below speaks for this file's dialog alone.
        // It is declared before the ScopedPrompter that refers to it and therefore outlives it.
        platform::ScriptedPrompter answers;
        if (c.dialog)
            ChooseChannels(answers, c.red, c.green, c.blue);
        platform::ScopedPrompter use(answers);
        CImageFrame f;
        ASSERT_EQ(f.ReadBmp(o.path), 0);
        EXPECT_TRUE(answers.Done()) << answers.Report();
        EXPECT_TRUE(HoldsOracle(f, o));
        const auto [low, high] = OracleRange(o);
        // Summed channels take their range from the pixels themselves, so it has to equal the
        // lowest and highest value of the oracle.
        if (c.dialog) {
            EXPECT_EQ(f.m_dMinValue, low);
            EXPECT_EQ(f.m_dMaxValue, high);
        } else {
            // 8-bit bitmaps keep the range of their index values.
            EXPECT_EQ(f.m_dMinValue, 0);
            EXPECT_EQ(f.m_dMaxValue, 255);
        }
        EXPECT_EQ(f.m_dDisplayBackground, f.m_dMinValue);
        EXPECT_EQ(f.m_dDisplayRange, f.m_dMaxValue - f.m_dMinValue);
        EXPECT_EQ(f.m_nExposure, 0);
        EXPECT_EQ(f.m_dPixelWidth, 1.0);
    }
}

TEST_F(BmpReader, ChannelsPaddingAndTheDialogsAnswers)
{
    // 3 pixels of 24 bits: 9 bytes and 3 of padding a row; white, pure red,
    // (10, 20, 30) as blue, green, red bytes.
    const std::string pixels = Px({255, 255, 255, 0, 0, 255, 30, 20, 10, 0, 0, 0}) +
                               Px({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0});
    const std::string path = dir / "rgb.bmp";
    WriteBytes(path, Bmp({3, 2, 24}, pixels));
    struct Case {
        int red, green, blue;
        bool ok;
        std::vector<std::vector<unsigned>> expected;
    };
    // Sums by hand: white is 3 × 255 = 765, pure red 255, and the third pixel 30 + 20 + 10 = 60.
    // With red alone the third byte of each pixel counts, which gives 255, 255, 10. The first row
    // in the file is expected as row 0 of the frame.
    const Case cases[] = {
        {1, 1, 1, true, {{765, 255, 60}, {6, 15, 24}}},
        {1, 0, 0, true, {{255, 255, 10}, {3, 6, 9}}},
        {0, 0, 0, true, {{0, 0, 0}, {0, 0, 0}}},
        {0, 0, 0, false, {{765, 255, 60}, {6, 15, 24}}}, // Escape keeps all three
    };
    for (const Case& c : cases) {
        platform::ScriptedPrompter answers;
        ChooseChannels(answers, c.red, c.green, c.blue, c.ok);
        platform::ScopedPrompter use(answers);
        CImageFrame f;
        ASSERT_EQ(f.ReadBmp(path), 0);
        EXPECT_EQ(Pixels(f), c.expected);
    }
    // Nothing chosen: a frame of zeros, range 0.
    platform::ScriptedPrompter none;
    ChooseChannels(none, 0, 0, 0);
    platform::ScopedPrompter use(none);
    CImageFrame f;
    ASSERT_EQ(f.ReadBmp(path), 0);
    EXPECT_EQ(f.m_dMinValue, 0);
    EXPECT_EQ(f.m_dMaxValue, 0);
    EXPECT_EQ(f.m_dDisplayRange, 0);

    // 32 bits: no padding, the fourth byte skipped.
    const std::string path32 = dir / "rgba.bmp";
    // Counting the fourth byte would show at once: the first pixel would be 206 instead of 6.
    WriteBytes(path32, Bmp({3, 1, 32}, Px({1, 2, 3, 200, 4, 5, 6, 200, 7, 8, 9, 200})));
    platform::ScriptedPrompter all;
    ChooseChannels(all, 1, 1, 1);
    // Takes over from the prompter installed above, which is still in scope; the two are undone in
    // reverse order. The frame is reused too, so this read replaces an image of another size.
    platform::ScopedPrompter use32(all);
    ASSERT_EQ(f.ReadBmp(path32), 0);
    EXPECT_EQ(Pixels(f), (std::vector<std::vector<unsigned>>{{6, 15, 24}}));
}

TEST_F(BmpReader, PixelsComeFromTheHeadersOffset)
{
    // An 8-bit bitmap with a 2-entry palette and a gap before the pixels:
    // the pixel offset of the file header says where they are.
    const std::string rows = Px({7, 8, 9, 0}) + Px({1, 2, 3, 0});
    struct Case {
        const char* name;
        BmpSpec spec;
    };
    // Each spec moves the pixels somewhere else: the short palette puts them at 14 + 40 + 8 = 62,
    // the gap at 1078 + 6 = 1084, the 124-byte header at 14 + 124 + 1024 = 1162. The indices 7, 8
    // and 9 lie beyond the two palette entries and must still come through unchanged.
    BmpSpec shortPalette{3, 2, 8};
    shortPalette.coloursUsed = 2;
    BmpSpec gap{3, 2, 8};
    gap.gap = 6;
    BmpSpec bigHeader{3, 2, 8};
    bigHeader.infoSize = 124;
    BmpSpec noOffset{3, 2, 8};
    noOffset.zeroOffset = true; // a writer that left it 0: header and palette
    for (const Case& c : {Case{"short palette", shortPalette}, Case{"gap", gap}, Case{"124-byte header", bigHeader},
                          Case{"offset 0", noOffset}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "offset.bmp";
        WriteBytes(path, Bmp(c.spec, rows));
        CImageFrame f;
        ASSERT_EQ(f.ReadBmp(path), 0);
        EXPECT_EQ(Pixels(f), (std::vector<std::vector<unsigned>>{{7, 8, 9}, {1, 2, 3}}));
    }

    // A top-down bitmap keeps the file's row order.
    BmpSpec topDown{3, -2, 8};
    const std::string path = dir / "topdown.bmp";
    WriteBytes(path, Bmp(topDown, rows));
    CImageFrame f;
    ASSERT_EQ(f.ReadBmp(path), 0);
    EXPECT_EQ(f.m_nRows, 2);
    EXPECT_EQ(Pixels(f), (std::vector<std::vector<unsigned>>{{7, 8, 9}, {1, 2, 3}}));
}

TEST_F(BmpReader, CompressedCutAndLyingFilesGiveTheirCodesWithoutPixels)
{
    const std::string rows = Px({7, 8, 9, 0}) + Px({1, 2, 3, 0});
    BmpSpec rle{3, 2, 8};
    rle.compression = 1;
    // Masks are stored red, green, blue, so these put red in the lowest byte, the reverse of the
    // blue, green, red order used by the other files. The reader refuses them rather than swap
    // channels.
    BmpSpec oddFields{2, 1, 32};
    oddFields.compression = 3;
    oddFields.masks = LE32(0x000000FF) + LE32(0x0000FF00) + LE32(0x00FF0000);
    BmpSpec bits16{2, 1, 16};
    BmpSpec bits4{2, 1, 4};
    BmpSpec core{3, 2, 8};
    core.infoSize = 12;
    BmpSpec zeroWidth{0, 2, 8};
    // 100000 × 100000 is 10^10 pixels, more than a 32-bit count can hold.
    BmpSpec huge{100000, 100000, 8};
    // The lowest int has no positive counterpart, so a size check that negates it would overflow.
    BmpSpec minWidth{INT32_MIN, 1, 8};
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    };
    std::string beyond = Bmp({3, 2, 8}, rows);
    // Byte 10 is where the pixel offset sits, after the signature, the file size and the reserved
    // field.
    beyond.replace(10, 4, LE32(100000)); // pixel offset past the end of the file
    // The codes expected: 1 for a missing signature, 2 for a depth that is not read, 3 for
    // compression or field masks that are not read, 4 for a damaged or impossible header. "BM"
    // alone gives 4, not 1, because its signature is right.
    const Case cases[] = {
        {"not a bitmap", "BA" + std::string(60, '\0'), 1},
        {"empty", "", 1},
        {"run-length coded", Bmp(rle, rows), 3},
        {"bit fields in another order", Bmp(oddFields, Px({1, 2, 3, 4, 5, 6, 7, 8})), 3},
        {"16 bits", Bmp(bits16, Px({1, 2, 3, 4})), 2},
        {"4 bits", Bmp(bits4, Px({1, 0, 0, 0})), 2},
        {"core header", Bmp(core, rows), 4},
        {"cut in the header", Bmp({3, 2, 24}, rows).substr(0, 30), 4},
        {"two bytes", "BM", 4},
        {"width 0", Bmp(zeroWidth, rows), 4},
        {"size larger than the reader takes", Bmp(huge, rows), 4},
        {"lowest width", Bmp(minWidth, rows), 4},
        {"pixel offset past the end", beyond, 4},
        // 4.8 GB of rows announced by a 58-byte file: refused before the
        // allocation, not opened as a black frame.
        {"58 bytes declaring 40000 x 40000", Bmp({40000, 40000, 24}, Px({1, 2, 3, 4})), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "bad.bmp";
        WriteBytes(path, c.bytes);
        CImageFrame f;
        EXPECT_EQ(f.ReadBmp(path), c.code);
        // A refused file must leave no rows allocated in a new frame.
        EXPECT_EQ(f.m_ppUShortRows, nullptr);
    }

    // Pixel rows cut short: what the file lacks is 0.
    const std::string path = dir / "cut.bmp";
    // The header announces three rows of 4 bytes, but only two are supplied and the last 2 bytes
    // are dropped. The 6 that remain are 7, 8, 9, 0, 1, 2, so the last pixel of the second row and
    // the whole third row are missing.
    WriteBytes(path, Bmp({3, 3, 8}, rows).substr(0, Bmp({3, 3, 8}, rows).size() - 2));
    CImageFrame f;
    ASSERT_EQ(f.ReadBmp(path), 0);
    EXPECT_EQ(Pixels(f), (std::vector<std::vector<unsigned>>{{7, 8, 9}, {1, 2, 0}, {0, 0, 0}}));
}

TEST_F(BmpReader, DateAndTimeFromTheFilesCreationTime)
{
    const std::string path = dir / "dated.bmp";
    WriteBytes(path, Bmp({1, 1, 8}, Px({5, 0, 0, 0})));
    CImageFrame f;
    // A stale value set on purpose: the check for 0 at the end then proves that the read resets
    // the exposure, which a new frame might not show.
    f.m_nExposure = 300;
    ASSERT_EQ(f.ReadBmp(path), 0);
    platform::FileTime created;
    // The expected date comes from the same file through the platform call, so the test depends on
    // neither the clock nor the time zone of the machine.
    ASSERT_TRUE(platform::CreationTime(path, created));
    const platform::LocalTime t = platform::ToLocalTime(created);
    EXPECT_EQ(f.m_nYear, t.year);
    EXPECT_EQ(f.m_nMonth, t.month);
    EXPECT_EQ(f.m_nDay, t.day);
    EXPECT_EQ(f.m_nHour, t.hour);
    EXPECT_EQ(f.m_dSecond, t.second);
    EXPECT_EQ(f.m_strDate, Zeros(t.year, 4) + "-" + Zeros(t.month, 2) + "-" + Zeros(t.day, 2));
    EXPECT_EQ(f.m_strTime, Zeros(t.hour, 2) + ":" + Zeros(t.minute, 2) + ":" + Zeros(t.second, 2));
    EXPECT_EQ(f.m_nExposure, 0);
}

TEST_F(BmpReader, OpensThroughOpen)
{
    // The data folder is shared by the whole process. It points into the temporary folder for this
    // test and is put back at the end so that later tests find their own.
    const std::string previousData = platform::DataFolder();
    platform::SetDataFolder(dir.path.string() + "/");
    // No extension, so the name gives Open no hint of the format.
    const std::string path = dir / "pic";
    WriteBytes(path, Bmp({3, 2, 24}, Px({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}) + Px({9, 9, 9, 0, 0, 0, 1, 1, 1, 0, 0, 0})));
    platform::ScriptedPrompter answers;
    ChooseChannels(answers, 1, 1, 1);
    platform::ScopedPrompter use(answers);
    CProperties settings;
    settings.m_nAutoContrastStyle = 2;
    CImageFrame f;
    EXPECT_EQ(f.Open(path, &settings), 0);
    EXPECT_TRUE(f.IsLoaded());
    EXPECT_EQ(f.m_dDisplayBackground, 0);
    // The brightest pixel is 9 + 9 + 9 = 27 and the darkest is the black one, 0, so the display
    // covers the full range of the sums.
    EXPECT_EQ(f.m_dDisplayRange, 27);
    EXPECT_TRUE(answers.Done()) << answers.Report();
    platform::SetDataFolder(previousData);
}

TEST_F(BmpReader, AFailedReadLeavesTheFrameAsItWas)
{
    const std::string previousData = platform::DataFolder();
    platform::SetDataFolder(dir.path.string() + "/");
    const std::string good = dir / "good.bmp";
    WriteBytes(good, Bmp({1, 1, 8}, Px({5, 0, 0, 0})));
    BmpSpec rle{1, 1, 8};
    rle.compression = 1;
    const std::string bad = dir / "bad.bmp";
    WriteBytes(bad, Bmp(rle, Px({5, 0, 0, 0})));
    CProperties settings;
    CImageFrame f;
    ASSERT_EQ(f.Open(good, &settings), 0);
    ASSERT_TRUE(f.IsLoaded());
    // The row pointer is kept as well as a pixel value: an equal pointer after the failed Open
    // shows that the frame still holds the same buffer, not a reloaded copy.
    const auto rows = f.m_ppUShortRows;
    const double pixel = f.GetPixel(0, 0);
    // The code for a compressed bitmap comes through Open unchanged.
    EXPECT_EQ(f.Open(bad, &settings), 3);
    EXPECT_TRUE(f.IsLoaded()) << "the image shown stays";
    EXPECT_EQ(f.m_ppUShortRows, rows);
    EXPECT_EQ(f.GetPixel(0, 0), pixel);
    // The path must go on naming the image that is still held, not the file that was refused.
    EXPECT_EQ(f.m_strPath, good);
    platform::SetDataFolder(previousData);
}
