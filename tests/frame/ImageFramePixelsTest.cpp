// Pixel rules of the image frame for every pixel type: physical values,
// unscaled values, the value outside the frame, SetPixel's conversion,
// clamping and truncation, and the in-place operations of type 16.
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A 2 × 3 frame of the given type with BZERO, BSCALE and value range set.
void MakeFrame(CImageFrame& f, int bitpix, double bzero, double bscale, double minValue, double maxValue)
{
    // The ASSERT macros return from the enclosing function without a value, so the helper has to
    // be void and hands the frame back by reference.
    ASSERT_TRUE(f.AllocatePixels(bitpix, 2, 3));
    f.m_dBZero = bzero;
    f.m_dBScale = bscale;
    f.m_dMinValue = minValue;
    f.m_dMaxValue = maxValue;
}

// Writes straight into the row array that belongs to the type, past SetPixel's scaling and limits,
// so the getters are tested independently of the setter. Stored must fit the element type, as the
// cast does not clamp.
void StoreRaw(CImageFrame& f, int row, int col, double stored)
{
    switch (f.m_nBitpix) {
    // Type 8 shares the 16-bit signed rows with type 16, which is why a stored 200 stays positive.
    case 8:
    case 16: f.m_ppShortRows[row][col] = static_cast<std::int16_t>(stored); break;
    case 17: f.m_ppUShortRows[row][col] = static_cast<std::uint16_t>(stored); break;
    case 32: f.m_ppIntRows[row][col] = static_cast<std::int32_t>(stored); break;
    case 64: f.m_ppInt64Rows[row][col] = static_cast<std::int64_t>(stored); break;
    case -32: f.m_ppFloatRows[row][col] = static_cast<float>(stored); break;
    case -64: f.m_ppDoubleRows[row][col] = stored; break;
    }
}

// One stored value and what each getter must return for it: GetPixel, GetPixelChecked and
// GetRawPixel, in that order.
struct GetCase {
    int bitpix;
    double bzero, bscale, stored;
    double physical, checked, raw;
};

// The physical value is BZERO + BSCALE * stored: -5 + 0.5 * -7 = -8.5. Type 17 skips the scaling
// in all getters, type 8 only in the checked one.
TEST(ImageFramePixels, GettersApplyBzeroBscaleByType)
{
    // The values are exact in binary, so EXPECT_EQ needs no tolerance. 1099511627777 is 2^40 + 1,
    // which a detour through a 32-bit integer or a float would damage.
    const GetCase cases[] = {
        // type 8: GetPixel scales, GetPixelChecked does not.
        {8, 10, 2, 3, 16, 3, 3},
        {8, 0, 1, 200, 200, 200, 200},
        {16, 32768, 1, -32768, 0, 0, -32768},
        {16, -5, 0.5, -7, -8.5, -8.5, -7},
        // type 17 is physical as stored.
        {17, 10, 2, 65535, 65535, 65535, 65535},
        {32, -5, 0.5, -7, -8.5, -8.5, -7},
        {32, 0, 1, 2147483647, 2147483647, 2147483647, 2147483647},
        {64, 0, 1, 1099511627777.0, 1099511627777.0, 1099511627777.0, 1099511627777.0},
        {64, 1, 2, -3, -5, -5, -3},
        {-32, 1, 2, 2.5, 6, 6, 2.5},
        {-64, 0.25, 4, -1.5, -5.75, -5.75, -1.5},
    };
    for (const GetCase& c : cases) {
        CImageFrame f;
        MakeFrame(f, c.bitpix, c.bzero, c.bscale, -1e39, 1e39);
        // (1, 2) is the last pixel of the 2 × 3 frame; with row and column swapped it would lie
        // outside.
        StoreRaw(f, 1, 2, c.stored);
        SCOPED_TRACE(::testing::Message() << "BITPIX " << c.bitpix << " BZERO " << c.bzero << " BSCALE " << c.bscale
                                          << " stored " << c.stored);
        EXPECT_EQ(f.GetPixel(1, 2), c.physical);
        EXPECT_EQ(f.GetPixelChecked(1, 2), c.checked);
        EXPECT_EQ(f.GetRawPixel(1, 2), c.raw);
        // Outside the frame the checked getter gives its sentinel.
        for (auto [r, col] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 3}})
            EXPECT_EQ(f.GetPixelChecked(r, col), -1e308) << "at " << r << "," << col;
    }
}

// The frame is allocated as type 16 and relabelled afterwards, so the rows exist but no type
// matches.
TEST(ImageFramePixels, UnknownTypeGivesZeroAndStoresNothing)
{
    CImageFrame f;
    ASSERT_TRUE(f.AllocatePixels(16, 2, 3));
    f.m_ppShortRows[0][0] = 7;
    f.m_dMaxValue = 1000;
    f.m_nBitpix = 24;
    EXPECT_EQ(f.GetPixel(0, 0), 0);
    EXPECT_EQ(f.GetRawPixel(0, 0), 0);
    // The position is inside the frame, so the result is 0 as for the other getters and not the
    // -1e308 for positions outside.
    EXPECT_EQ(f.GetPixelChecked(0, 0), 0);
    f.SetPixel(0, 0, 99);
    EXPECT_EQ(f.m_ppShortRows[0][0], 7);
}

// The value goes in as a physical one; minValue, maxValue and stored are all in stored units.
struct SetCase {
    int bitpix;
    double bzero, bscale, minValue, maxValue;
    double value;
    double stored; // expected raw value
};

TEST(ImageFramePixels, SetPixelConvertsClampsAndTruncates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SetCase cases[] = {
        // Above the range: the largest stored value.
        {16, 32768, 1, -32768, 1000, 70000, 1000},
        {16, 32768, 1, -32768, 32767, 32768 + 5.9, 5},
        // Type 17 ignores BZERO and BSCALE; truncation; upper clamp.
        {17, 10, 2, 0, 100, 2.9, 2},
        {17, 10, 2, 0, 100, 150, 100},
        // Truncation toward zero, lower clamp.
        {16, 0, 1, -5, 100, -2.9, -2},
        {16, 0, 1, -5, 100, -7, -5},
        {8, 10, 2, 0, 255, 16, 3},
        {8, 0, 1, 0, 255, 255.99, 255},
        {32, 0, 0.5, -1e39, 1e39, 7.9, 15},
        {32, 0, 0.5, -1e39, 1e39, -7.9, -15},
        {64, 0, 1, -1e308, 1e308, 1e15 + 0.5, 1e15},
        {64, 1, 2, -1e308, 1e308, -4.5, -2},
        {-32, 0, 1, -1e39, 1e39, 0.1, static_cast<double>(0.1f)},
        {-64, 1, 3, -1e308, 1e308, 10, 3},
        // Crossed limits: the lower limit is applied last and wins.
        {-64, 0, 1, 10, 5, 7, 10},
        // A range wider than the element type saturates instead of wrapping.
        {16, 0, 1, -65535, 65535, 40000, 32767},
        {16, 0, 1, -65535, 65535, -40000, -32768},
        {17, 0, 1, -65535, 65535, -3, 0},
        {32, 0, 1, -1e39, 1e39, 1e12, 2147483647},
        // NaN passes both limits; integer types store 0, float types NaN.
        {32, 0, 1, -1e39, 1e39, nan, 0},
        {16, 0, 1, -1e39, 1e39, nan, 0},
    };
    for (const SetCase& c : cases) {
        CImageFrame f;
        MakeFrame(f, c.bitpix, c.bzero, c.bscale, c.minValue, c.maxValue);
        SCOPED_TRACE(::testing::Message() << "BITPIX " << c.bitpix << " BZERO " << c.bzero << " BSCALE " << c.bscale
                                          << " range " << c.minValue << ".." << c.maxValue << " value " << c.value);
        f.SetPixel(1, 1, c.value);
        // Read back unscaled, so an error in SetPixel cannot be cancelled out by the getter's own
        // scaling.
        EXPECT_EQ(f.GetRawPixel(1, 1), c.stored);
        // Neighbours untouched.
        EXPECT_EQ(f.GetRawPixel(1, 0), 0);
        EXPECT_EQ(f.GetRawPixel(0, 1), 0);
    }
    // NaN is unequal even to itself, so this case cannot go into the table with its EXPECT_EQ and
    // is checked with isnan.
    CImageFrame f;
    MakeFrame(f, -32, 0, 1, -1e39, 1e39);
    f.SetPixel(0, 0, nan);
    EXPECT_TRUE(std::isnan(f.GetRawPixel(0, 0)));
}

TEST(ImageFramePixels, SetPixelOutsideOrWithoutPixelsIsIgnored)
{
    CImageFrame f;
    MakeFrame(f, 16, 0, 1, -1000, 1000);
    // The first four positions are each just one step outside an edge. The value 5 is within the
    // limits, so only the position can keep it from being stored.
    for (auto [r, c] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 3}, {1000000, 1000000}})
        f.SetPixel(r, c, 5);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(f.GetRawPixel(r, c), 0);

    // FreePixels keeps the size: the checked getter and SetPixel must not
    // reach the freed rows.
    f.FreePixels();
    EXPECT_EQ(f.m_nRows, 2);
    EXPECT_EQ(f.m_nCols, 3);
    EXPECT_EQ(f.m_ppShortRows, nullptr);
    // (1, 1) still passes a check against the kept size, so the missing rows must be noticed
    // separately. The sentinel therefore means either outside the frame or no pixels.
    EXPECT_EQ(f.GetPixelChecked(1, 1), -1e308);
    // Nothing is left to read back; the point is that the call returns without touching memory.
    f.SetPixel(1, 1, 5);
}

// Code may walk the pixels as one array, so each row must start right where the one before it
// ends, without padding.
TEST(ImageFramePixels, RowsAreOneContiguousBlock)
{
    const int types[] = {8, 16, 17, 32, 64, -32, -64};
    for (int bitpix : types) {
        CImageFrame f;
        ASSERT_TRUE(f.AllocatePixels(bitpix, 5, 7)) << bitpix;
        EXPECT_EQ(f.m_nBitpix, bitpix);
        EXPECT_EQ(f.m_nRows, 5);
        EXPECT_EQ(f.m_nCols, 7);
        const std::size_t element = frame::PixelElementSize(bitpix);
        const char* base = static_cast<const char*>(f.m_pixels.Data());
        // Starts out null, so a type missing from the switch below would fail the address
        // comparison.
        void* rows[5] = {};
        for (int r = 0; r < 5; ++r) {
            switch (bitpix) {
            case 8:
            case 16: rows[r] = f.m_ppShortRows[r]; break;
            case 17: rows[r] = f.m_ppUShortRows[r]; break;
            case 32: rows[r] = f.m_ppIntRows[r]; break;
            case 64: rows[r] = f.m_ppInt64Rows[r]; break;
            case -32: rows[r] = f.m_ppFloatRows[r]; break;
            case -64: rows[r] = f.m_ppDoubleRows[r]; break;
            }
            // Byte offsets: row 3 of seven 8-byte elements starts at 3 * 7 * 8 = 168.
            EXPECT_EQ(static_cast<const char*>(rows[r]), base + r * 7 * element) << bitpix << " row " << r;
        }
        // Only the row array of the type is set.
        const int set = (f.m_ppShortRows != nullptr) + (f.m_ppUShortRows != nullptr) + (f.m_ppIntRows != nullptr) +
                        (f.m_ppInt64Rows != nullptr) + (f.m_ppFloatRows != nullptr) + (f.m_ppDoubleRows != nullptr);
        EXPECT_EQ(set, 1) << bitpix;
        // A new block is zeroed; other tests rely on this for pixels they do not set.
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 7; ++c)
                EXPECT_EQ(f.GetRawPixel(r, c), 0);
    }
    CImageFrame f;
    // An unknown type, zero rows and a negative column count are each refused, and the frame still
    // owns no pixels afterwards.
    EXPECT_FALSE(f.AllocatePixels(24, 5, 7));
    EXPECT_FALSE(f.AllocatePixels(16, 0, 7));
    EXPECT_FALSE(f.AllocatePixels(16, 5, -1));
    EXPECT_TRUE(f.m_pixels.Empty());
}

// Adopting hands a finished block to the frame by move. A refused block must leave the frame's
// present pixels in place.
TEST(ImageFramePixels, AdoptPixelsSwapsInABlockOfTheRightType)
{
    CImageFrame f;
    ASSERT_TRUE(f.AllocatePixels(16, 4, 4));
    frame::PixelBlock block;
    float** rows = block.Allocate<float>(2, 3);
    ASSERT_NE(rows, nullptr);
    rows[1][2] = 4.5f;
    // The element size must match the type.
    frame::PixelBlock wrong;
    // Elements of 8 bytes cannot serve type -32, which needs 4-byte floats.
    wrong.Allocate<double>(2, 3);
    EXPECT_FALSE(f.AdoptPixels(-32, std::move(wrong)));
    EXPECT_EQ(f.m_nBitpix, 16);
    ASSERT_NE(f.m_ppShortRows, nullptr);

    EXPECT_TRUE(f.AdoptPixels(-32, std::move(block)));
    EXPECT_EQ(f.m_nBitpix, -32);
    // AdoptPixels is given no size, so 2 × 3 comes from the block and replaces the old 4 × 4.
    EXPECT_EQ(f.m_nRows, 2);
    EXPECT_EQ(f.m_nCols, 3);
    EXPECT_EQ(f.m_ppShortRows, nullptr);
    EXPECT_EQ(f.GetRawPixel(1, 2), 4.5);
    // The frame owns the memory now and the source is left empty, so it is not freed twice.
    EXPECT_TRUE(block.Empty());
}

TEST(ImageFramePixels, MinAndMaxValuesTruncateTowardZero)
{
    CImageFrame f;
    f.m_dMaxValue = 2.9;
    f.m_dMinValue = -2.9;
    // Rounding down would give -3 for the minimum; dropping the fraction gives -2.
    EXPECT_EQ(f.GetMaxValue(), 2);
    EXPECT_EQ(f.GetMinValue(), -2);
}

// A 10 × 10 type-16 frame with stored value -(row * 10 + col) and a header.
void MakeBinFrame(CImageFrame& f)
{
    ASSERT_TRUE(f.AllocatePixels(16, 10, 10));
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            f.m_ppShortRows[r][c] = static_cast<std::int16_t>(-(r * 10 + c));
    // Any non-empty text would do: the tests only look at whether binning empties the header or
    // leaves it.
    f.m_strHeader = std::string(2880, ' ');
    f.m_dBZero = 32768;
    f.m_dBScale = 2;
    f.m_dMinValue = -99;
    f.m_dMaxValue = 0;
    f.m_dDisplayBackground = -50;
    f.m_dDisplayRange = 40;
}

TEST(ImageFramePixels, BinInPlaceTakesTruncatedBlockMeans)
{
    CImageFrame f;
    MakeBinFrame(f);
    f.BinInPlace(3);
    // 10 / 3 = 3 whole blocks each way; the tenth row and column fill no block and are dropped.
    ASSERT_EQ(f.m_nRows, 3);
    ASSERT_EQ(f.m_nCols, 3);
    ASSERT_NE(f.m_ppShortRows, nullptr);
    EXPECT_TRUE(f.m_strHeader.empty());
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            long sum = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    sum += -((3 * r + i) * 10 + 3 * c + j);
            // The stored values rise evenly, so each mean equals the block's centre pixel, such as
            // -77 for block (2, 2). No remainder occurs in this frame, which is why the truncation
            // is tested on a second one below.
            EXPECT_EQ(f.m_ppShortRows[r][c], sum / 9) << r << "," << c;
        }
    }
    // Block (0,0) sums to -99: the mean -11 is exact; block (0,1) sums to -126,
    // mean -14. A truncated negative mean: check one case by hand.
    EXPECT_EQ(f.m_ppShortRows[0][0], -11);
    EXPECT_EQ(f.m_dBZero, 32768);
    EXPECT_EQ(f.m_dBScale, 2);
    // The limits are kept, not recomputed, although the binned values now run only from -11 to
    // -77.
    EXPECT_EQ(f.m_dMinValue, -99);
    EXPECT_EQ(f.m_dMaxValue, 0);
    EXPECT_EQ(f.m_dDisplayBackground, -50);
    EXPECT_EQ(f.m_dDisplayRange, 40);

    // Truncation toward zero of a negative mean: -1 -1 -1 -1 0... in a 2 × 2 block.
    CImageFrame g;
    // The fourth pixel is never set and keeps the 0 from allocation, so the sum is -3.
    ASSERT_TRUE(g.AllocatePixels(16, 2, 2));
    g.m_ppShortRows[0][0] = -1;
    g.m_ppShortRows[0][1] = -1;
    g.m_ppShortRows[1][0] = -1;
    g.BinInPlace(2);
    ASSERT_EQ(g.m_nRows, 1);
    EXPECT_EQ(g.m_ppShortRows[0][0], 0); // -3 / 4 truncates to 0, not -1
}

TEST(ImageFramePixels, BinInPlaceLeavesOtherTypesAndBadFactorsAlone)
{
    // Factors below 1 once divided by zero; a factor beyond the frame's size
    // would leave no pixel.
    for (int factor : {0, -1, -3, 11}) {
        // A new frame for each factor, so a change made by one cannot hide in the next round. For
        // 11, 10 / 11 = 0 rows would remain.
        CImageFrame f;
        MakeBinFrame(f);
        f.BinInPlace(factor);
        EXPECT_EQ(f.m_nRows, 10) << factor;
        EXPECT_EQ(f.m_nCols, 10) << factor;
        EXPECT_EQ(f.m_strHeader.size(), 2880u) << factor;
        EXPECT_EQ(f.m_ppShortRows[9][9], -99) << factor;
    }
    CImageFrame f;
    ASSERT_TRUE(f.AllocatePixels(-32, 10, 10));
    f.m_ppFloatRows[4][4] = 1.5f;
    f.m_strHeader = "HEADER";
    // The factor 3 is valid for this size, so the type alone must stop the operation, and the
    // header has to survive as well.
    f.BinInPlace(3);
    EXPECT_EQ(f.m_nRows, 10);
    EXPECT_EQ(f.m_nCols, 10);
    EXPECT_EQ(f.m_strHeader, "HEADER");
    EXPECT_EQ(f.m_ppFloatRows[4][4], 1.5f);
}

// The odd width leaves the middle column where it is, and the second row's own values show that
// rows are not mixed.
TEST(ImageFramePixels, MirrorColumnsReversesType16RowsOnly)
{
    CImageFrame f;
    ASSERT_TRUE(f.AllocatePixels(16, 2, 3));
    for (int c = 0; c < 3; ++c) {
        f.m_ppShortRows[0][c] = static_cast<std::int16_t>(c + 1);
        f.m_ppShortRows[1][c] = static_cast<std::int16_t>(10 * (c + 1));
    }
    f.MirrorColumns();
    EXPECT_EQ(f.m_ppShortRows[0][0], 3);
    EXPECT_EQ(f.m_ppShortRows[0][1], 2);
    EXPECT_EQ(f.m_ppShortRows[0][2], 1);
    EXPECT_EQ(f.m_ppShortRows[1][0], 30);
    EXPECT_EQ(f.m_ppShortRows[1][2], 10);

    // Type 8 uses the same m_ppShortRows as type 16, so the decision must rest on m_nBitpix and
    // not on that pointer being set. If the row were reversed, 1, 0 would become 0, 1.
    CImageFrame g;
    ASSERT_TRUE(g.AllocatePixels(8, 1, 2));
    g.m_ppShortRows[0][0] = 1;
    g.MirrorColumns();
    EXPECT_EQ(g.m_ppShortRows[0][0], 1);
}

} // namespace
