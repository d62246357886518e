// The memory bitmap: block layout, pixel and palette access, the picture
// operations, the colour model, and the JPEG codec (decoding against
// Pillow's decoding, encoding read back).
#include "ReaderFixtures.h"

#include "frame/io/DibImage.h"
#include "platform/FifoGuard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace reader_fixtures;

namespace {

// Folds 0xRRGGBB into red + green + blue, 0 to 765, the one number per pixel that the decoding
// test compares with its oracle.
int ChannelSum(std::uint32_t rgb)
{
    return static_cast<int>(((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255));
}

// A 24x16 colour picture whose every pixel differs.
void FillWithAGradient(CDibImage& rgb)
{
    // The largest products, 10 * 23 = 230 and 15 * 15 = 225, still fit in a byte, so red and green
    // never spill into a neighbouring channel.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            rgb.SetPixelColor(x, y, static_cast<std::uint32_t>((10 * x) << 16 | (15 * y) << 8 | 128));
}

} // namespace

TEST(DibImage, CreateGivesDepthStrideTableAndBlock)
{
    struct Case {
        int width, height, bits;
        int depth, stride;
        std::uint32_t colours;
    };
    // Depths asked for are raised to 1, 4 or 8, and 32 comes down to 24. Rows are padded to a
    // multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and get 12, 33 pixels of 1 bit take 5
    // and get 8. The table has 2 to the depth entries, and none at 24 bits.
    const Case cases[] = {
        {3, 2, 24, 24, 12, 0}, {3, 2, 8, 8, 4, 256}, {10, 1, 2, 4, 8, 16},
        {33, 2, 1, 1, 8, 2},   {5, 1, 32, 24, 16, 0}, {1, 1, 6, 8, 4, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        CDibImage dib(c.width, c.height, c.bits);
        ASSERT_TRUE(dib.IsValid());
        EXPECT_EQ(dib.GetBitsPerPixel(), c.depth);
        EXPECT_EQ(dib.m_nStride, c.stride);
        EXPECT_EQ(dib.m_header.biClrUsed, c.colours);
        EXPECT_EQ(dib.m_header.biSizeImage, static_cast<std::uint32_t>(c.stride * c.height));
        // Header, table and rows lie in one block without gaps: for 3x2 at 8 bits that is 40 + 4 *
        // 256 + 4 * 2 = 1072 bytes.
        EXPECT_EQ(dib.GetBlockSize(), 40u + 4 * c.colours + c.stride * c.height);
        EXPECT_EQ(dib.GetBits(), dib.m_pDib + 40 + 4 * c.colours);
        EXPECT_EQ(dib.m_nPixelKind, c.depth <= 8 ? 1 : 2);
        // The block starts with the header, little-endian.
        EXPECT_EQ(platform::ReadLE<std::uint32_t>(dib.m_pDib), 40u);
        // Width stands at byte 4 of the header and the bit count at byte 14, so the raw block must
        // agree with the accessors.
        EXPECT_EQ(platform::ReadLE<std::int32_t>(dib.m_pDib + 4), c.width);
        EXPECT_EQ(platform::ReadLE<std::uint16_t>(dib.m_pDib + 14), c.depth);
    }
    CDibImage none(0, 5, 8);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetColorTable(), nullptr);
    // A row takes 210000 bytes, and 70000 of them make 14.7 billion, more than a 32-bit size can
    // hold.
    CDibImage tooBig(70000, 70000, 24);
    EXPECT_FALSE(tooBig.IsValid()) << "a block over 4 GB";
}

TEST(DibImage, PixelsAndPaletteAccess)
{
    CDibImage rgb(4, 3, 24);
    rgb.SetPixelColor(1, 2, 0x123456);
    // Windows order has red in the lowest byte: 0x12 red, 0x34 green, 0x56 blue, the same colour
    // as 0x123456 above.
    rgb.SetPixelColorRef(3, 0, 0x00563412); // Windows order
    EXPECT_EQ(rgb.GetPixelColor(1, 2), 0x123456u);
    EXPECT_EQ(rgb.GetPixelColor(3, 0), 0x123456u);
    // Row y starts y strides into the bits, and x = 1 lies 3 bytes further at 24 bits.
    const unsigned char* p = rgb.GetBits() + 2 * rgb.m_nStride + 3;
    EXPECT_EQ(p[0], 0x56) << "stored blue, green, red";
    EXPECT_EQ(p[2], 0x12);
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, 3}, std::pair{0, -1}})
        EXPECT_EQ(rgb.GetPixelColor(x, y), 0u) << x << "," << y;
    EXPECT_EQ(rgb.GetPixelIndex(1, 2), 0) << "24 bits have no index";

    CDibImage four(5, 1, 4);
    four.SetGreyTable();
    EXPECT_EQ(four.GetTableEntry(1), 0x101010u) << "grey i * 256 / 16";
    four.SetPixelIndex(0, 0, 0xA);
    four.SetPixelIndex(1, 0, 0x3);
    // With an odd width the last pixel has the high half of byte 2 to itself; the low half is
    // padding and stays 0.
    four.SetPixelIndex(4, 0, 0xF);
    EXPECT_EQ(four.GetBits()[0], 0xA3) << "even x in the high half";
    EXPECT_EQ(four.GetBits()[2], 0xF0);
    EXPECT_EQ(four.GetPixelColor(0, 0), 0xA0A0A0u);

    CDibImage one(10, 1, 1);
    // At 1 bit the leftmost pixel is the highest bit: x = 0 gives 0x80 in byte 0, and x = 9 gives
    // 0x80 >> 1 = 0x40 in byte 1.
    one.SetPixelIndex(0, 0, 1);
    one.SetPixelIndex(9, 0, 1);
    EXPECT_EQ(one.GetBits()[0], 0x80);
    EXPECT_EQ(one.GetBits()[1], 0x40);
    EXPECT_EQ(one.GetPixelIndex(9, 0), 1);
    EXPECT_EQ(one.GetPixelIndex(8, 0), 0);

    CDibImage pal(2, 1, 8);
    pal.SetTableEntry(0, 255, 0, 0);
    pal.SetTableEntry(1, 0x00FF00u);
    pal.SetTableEntry(2, 0, 0, 255);
    pal.SetTableEntry(3, 0, 0, 255);     // stands twice: the lower index wins
    pal.SetTableEntryRef(256 + 4, 0x000080u); // index taken modulo 256; red 0x80
    EXPECT_EQ(pal.GetTableEntry(4), 0x800000u);
    EXPECT_EQ(pal.GetNearestIndex(0x0000F0), 2);
    EXPECT_EQ(pal.GetNearestIndex(0x00FF00), 1);
    // On a picture with a table, setting a colour stores the index of the nearest entry. 0xF00000
    // is 15 steps of red from entry 0 and 112 from entry 4, so index 0 is written.
    pal.SetPixelColor(1, 0, 0xF00000);
    EXPECT_EQ(pal.GetPixelIndex(1, 0), 0);
    EXPECT_EQ(pal.GetTableEntry(300), 0u);
    int r, g, b;
    pal.GetTableEntry(1, r, g, b);
    EXPECT_EQ(r + g + b, 255);

    const std::uint8_t reds[] = {1, 2, 3};
    pal.SetTable(3, reds);
    EXPECT_EQ(pal.GetTableEntry(2), 0x030303u) << "green and blue default to red";
    const std::uint8_t triples[] = {9, 8, 7};
    // Triples run red, green, blue, while the four-byte entries below run blue, green, red and a
    // spare byte, so the leading 1 there ends up as blue.
    pal.SetTableTriples(1, triples);
    EXPECT_EQ(pal.GetTableEntry(0), 0x090807u);
    const std::uint8_t entries[] = {1, 2, 3, 0};
    pal.SetTableEntries(1, entries);
    EXPECT_EQ(pal.GetTableEntry(0), 0x030201u);
    pal.SetTableEntry(0, 200, 100, 0);
    // The blend colour is in Windows order, so 0xFF is red. Halfway gives (200 + 255) / 2 = 227
    // with the half dropped, (100 + 0) / 2 = 50, and 0.
    pal.BlendTable(0x000000FFu, 50); // halfway to red
    EXPECT_EQ(pal.GetTableEntry(0), (227u << 16) | (50u << 8) | 0u);
}

TEST(DibImage, PictureOperations)
{
    // Six different values, 0x10 to 0x60, so any pixel that lands in the wrong place shows.
    CDibImage a(3, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            a.SetPixelColor(x, y, static_cast<std::uint32_t>(0x10 * (y * 3 + x + 1)));

    // Flipping both ways equals a half turn, so the two results are checked against each other and
    // against the coordinates (2 - x, 1 - y).
    CDibImage flipped;
    ASSERT_TRUE(flipped.Copy(a));
    flipped.FlipVertical();
    flipped.MirrorHorizontal();
    CDibImage turned;
    turned = a;
    ASSERT_TRUE(turned.Turn(180));
    ASSERT_EQ(turned.GetWidth(), 3);
    ASSERT_EQ(turned.GetHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(flipped.GetPixelColor(x, y), a.GetPixelColor(2 - x, 1 - y));
            EXPECT_EQ(turned.GetPixelColor(x, y), flipped.GetPixelColor(x, y)) << x << "," << y;
        }
    // A quarter turn exchanges width and height. Two of them make the half turn whichever way they
    // go, so this check does not fix the direction of turning.
    CDibImage quarter;
    quarter = a;
    ASSERT_TRUE(quarter.Turn(90));
    EXPECT_EQ(quarter.GetWidth(), 2);
    EXPECT_EQ(quarter.GetHeight(), 3);
    ASSERT_TRUE(quarter.Turn(90));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(quarter.GetPixelColor(x, y), turned.GetPixelColor(x, y));

    CDibImage inverted;
    inverted = a;
    inverted.Invert();
    // Subtracting from 0xFFFFFF needs no borrow here, so it equals inverting each channel: the
    // blue 0x10 becomes 0xEF.
    EXPECT_EQ(inverted.GetPixelColor(0, 0), 0xFFFFFFu - 0x10u);
    CDibImage grey;
    grey = a;
    grey.SetPixelColor(0, 0, 0x6496C8); // 100, 150, 200
    grey.ToGrey();
    EXPECT_EQ(grey.GetPixelColor(0, 0), 0x8C8C8Cu) << "(30*100 + 59*150 + 11*200) / 100 = 140";

    CDibImage eight(3, 1, 8);
    eight.SetGreyTable();
    for (int x = 0; x < 3; ++x)
        eight.SetPixelIndex(x, 0, 10 * (x + 1));
    eight.MirrorHorizontal();
    EXPECT_EQ(eight.GetPixelIndex(0, 0), 30);
    // With a table, inverting changes the colours and leaves the indices alone: pixel 0 keeps
    // index 30, whose grey 0x1E becomes 255 - 30 = 225 = 0xE1.
    eight.Invert();
    EXPECT_EQ(eight.GetPixelColor(0, 0), 0xE1E1E1u) << "the table is inverted";

    CDibImage filled(2, 2, 8);
    filled.Fill(7);
    EXPECT_EQ(filled.GetPixelIndex(1, 1), 7);
    // A bitmap built from a shape takes the size and the table. Entry 0 of the source is white
    // after the inversion, so a table left cleared would not pass.
    CDibImage shape(CDibImage::ShapeOf{eight});
    EXPECT_EQ(shape.GetWidth(), 3);
    EXPECT_EQ(shape.GetTableEntry(0), eight.GetTableEntry(0));

    // Ownership: a borrowed block is not freed by the borrower, a taken-over
    // one moves (the sanitizer sees a double or missing free).
    CDibImage owner(4, 4, 24);
    {
        // The borrower goes out of scope before the owner does, and the owner's block is used
        // again afterwards, so a borrower that freed it would be caught.
        CDibImage borrower;
        borrower.Borrow(owner);
        EXPECT_EQ(borrower.m_pDib, owner.m_pDib);
        EXPECT_EQ(borrower.m_pBlockOwner, &owner);
    }
    // Taking over hands on the same block without copying it, and the source becomes invalid while
    // its header still gives its size of 40.
    CDibImage taker;
    unsigned char* block = owner.m_pDib;
    taker.TakeOver(owner);
    EXPECT_EQ(taker.m_pDib, block);
    EXPECT_FALSE(owner.IsValid());
    EXPECT_EQ(owner.m_header.biSize, 40u);
}

TEST(DibImage, HueLightnessSaturation)
{
    struct Case {
        std::uint32_t rgb;
        int hue, lightness, saturation;
    };
    // All three numbers use a scale of 240: red, green and blue lie a third of the circle apart at
    // 0, 80 and 160. Greys have no hue of their own and report 160 with saturation 0.
    const Case cases[] = {
        {0xFF0000, 0, 120, 240},   {0x00FF00, 80, 120, 240}, {0x0000FF, 160, 120, 240},
        {0x808080, 160, 120, 0},   {0x000000, 160, 0, 0},    {0xFFFFFF, 160, 240, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.rgb);
        const CDibImage::Hls h = CDibImage::RgbToHls(c.rgb);
        EXPECT_EQ(h.hue, c.hue);
        EXPECT_EQ(h.lightness, c.lightness);
        EXPECT_EQ(h.saturation, c.saturation);
    }
    EXPECT_EQ(CDibImage::HlsToRgb({160, 240, 0}), 0xFFFFFFu);
    // The division truncates 127.5 to 127, so 0x808080, which gives lightness 120, would come back
    // one step darker. The round trip below therefore holds for its pure colours but not for mid
    // grey.
    EXPECT_EQ(CDibImage::HlsToRgb({160, 120, 0}), 0x7F7F7Fu) << "255 * 120 / 240";
    for (std::uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u})
        EXPECT_EQ(CDibImage::HlsToRgb(CDibImage::RgbToHls(rgb)), rgb) << std::hex << rgb;
}

TEST(DibImage, DecodingMatchesPillowBottomUp)
{
    for (const char* name : {"jpeg-colour", "jpeg-grey"}) {
        SCOPED_TRACE(name);
        const Oracle o = LoadOracle(name);
        CDibImage dib(o.path, CDibImage::kJpeg);
        ASSERT_TRUE(dib.IsValid()) << dib.m_szErrorText;
        EXPECT_EQ(std::string(dib.m_szFileName), o.path);
        ASSERT_EQ(dib.GetWidth(), o.cols);
        ASSERT_EQ(dib.GetHeight(), o.rows);
        const bool grey = std::string(name) == "jpeg-grey";
        EXPECT_EQ(dib.GetBitsPerPixel(), grey ? 8 : 24);
        // The top-left pixel of the picture is x = 0, y = height - 1.
        for (int row = 0; row < o.rows; ++row)
            for (int x = 0; x < o.cols; ++x) {
                const std::uint32_t rgb = dib.GetPixelColor(x, o.rows - 1 - row);
                // The sums must agree exactly, unlike the encoding test, which allows for loss.
                ASSERT_EQ(ChannelSum(rgb), o.values[static_cast<std::size_t>(row) * o.cols + x]) << row << "," << x;
                if (grey) {
                    // A sum alone could hide unequal channels; this holds all three to the same
                    // level.
                    ASSERT_EQ(rgb, (rgb & 255) * 0x010101u);
                }
            }
    }
    CDibImage other;
    EXPECT_FALSE(other.LoadFile(LoadOracle("jpeg-grey").path, 1)) << "only type 0 is served";
    EXPECT_FALSE(other.LoadFile("/nonexistent/x.jpg", CDibImage::kJpeg));
    EXPECT_NE(std::string(other.m_szErrorText), "");
}

TEST(DibImage, EncodedPicturesReadBack)
{
    TempDir dir;
    CDibImage rgb(24, 16, 24);
    FillWithAGradient(rgb);
    // A 4-bit picture: its rows hold fewer bytes than pixels.
    CDibImage four(24, 16, 4);
    four.SetGreyTable();
    // Blocks of 6 by 4 pixels share one index, which runs from 0 to 3 + 3 = 6, so the greys stay
    // between 0x00 and 0x60 with steps of 0x10 between neighbouring blocks.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            four.SetPixelIndex(x, y, (x / 6 + y / 4) % 16);
    // Both pictures go to the same path, so the second save also has to replace an existing file.
    for (CDibImage* picture : {&rgb, &four}) {
        const std::string path = dir / "out.jpg";
        picture->m_nJpegQuality = 95;
        ASSERT_TRUE(picture->SaveJpeg(path, CDibImage::kJpeg)) << picture->m_szErrorText;
        EXPECT_TRUE(picture->IsValid()) << "the saved bitmap keeps its block";
        EXPECT_EQ(std::string(picture->m_szFileName), path);
        CDibImage back(path, CDibImage::kJpeg);
        ASSERT_TRUE(back.IsValid());
        ASSERT_EQ(back.GetWidth(), 24);
        ASSERT_EQ(back.GetHeight(), 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                const std::uint32_t a = picture->GetPixelColor(x, y), b = back.GetPixelColor(x, y);
                // JPEG is lossy even at quality 95, so each channel may differ by up to 24.
                // Comparing colours instead of indices lets the 4-bit picture be checked whatever
                // depth it is read back in.
                for (int shift : {0, 8, 16})
                    ASSERT_LE(std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)), 24)
                        << x << "," << y;
            }
    }
    EXPECT_FALSE(rgb.SaveJpeg(dir / "missing/out.jpg", CDibImage::kJpeg));
    EXPECT_FALSE(rgb.SaveJpeg(dir / "x.jpg", 1));
}

// A picture is saved whole or not at all: a FIFO where it goes is replaced at
// once instead of holding the save for a reader, and a failing save keeps
// the earlier file as it was.
TEST(DibImage, SavedPictureReplacesWhatIsThereWhole)
{
    TempDir dir;
    CDibImage rgb(24, 16, 24);
    FillWithAGradient(rgb);
    {
        testing_support::FifoGuard fifo(dir / "fifo.jpg");
        // A writer let go by the watchdog would meet a FIFO without a reader.
        const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
        EXPECT_TRUE(rgb.SaveJpeg(fifo.Path(), CDibImage::kJpeg)) << rgb.m_szErrorText;
        // The earlier handler returns as soon as the save is over. While SIGPIPE is ignored, a
        // write to a FIFO without a reader fails with an error instead of ending the whole test
        // process.
        std::signal(SIGPIPE, oldPipe);
        EXPECT_FALSE(fifo.Rescued()) << "the save waited for a reader of the FIFO";
        CDibImage back(fifo.Path(), CDibImage::kJpeg);
        EXPECT_TRUE(back.IsValid());
        EXPECT_EQ(back.GetWidth(), 24);
    }
    // A picture too large for the format fails in the codec, after the file
    // has been opened.
    const std::string kept = dir / "kept.jpg";
    {
        // The inner braces close the stream, so the text is on disk before the save is tried.
        std::ofstream(kept, std::ios::binary) << "earlier picture";
    }
    // JPEG keeps each side in 16 bits, at most 65535, so 70000 is refused by the codec although
    // the bitmap itself, one row of 210000 bytes, is valid.
    CDibImage huge(70000, 1, 24);
    ASSERT_TRUE(huge.IsValid());
    EXPECT_FALSE(huge.SaveJpeg(kept, CDibImage::kJpeg));
    EXPECT_NE(std::string(huge.m_szErrorText), "");
    // Comparing the whole content also catches a save that empties the target on opening and only
    // then fails.
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "earlier picture");
}
