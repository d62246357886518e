/*
 * Checks that numbers are laid out in strings, buffers and files in a stated byte order, whatever
 * the machine's own. Values go through the writers and come back through the matching readers. The
 * golden hex strings pin the layout itself, so a writer and a reader that swapped bytes in the
 * same wrong way would still fail. ByteReader is also driven past its end, where a flag, not the
 * value returned, tells that a read failed.
 */
#include "platform/ByteOrder.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <unistd.h>

using namespace platform;

namespace {

// The loop variable is unsigned so that bytes from 0x80 up still give indexes 0 to 15: 0xFE
// becomes "FE".
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Appends value both ways, checks the golden little-endian bytes, that the
// big-endian bytes are their mirror, and that both read back exactly.
template <class T> void CheckRoundTrip(T value, const char* goldenLE)
{
    std::string le, be;
    AppendLE<T>(le, value);
    AppendBE<T>(be, value);
    // Leaves the helper on a wrong size, since the reads below are given only a pointer and take
    // sizeof(T) bytes from it.
    ASSERT_EQ(le.size(), sizeof(T));
    EXPECT_EQ(Hex(le), goldenLE);
    EXPECT_EQ(std::string(le.rbegin(), le.rend()), be) << goldenLE;
    const T backLE = ReadLE<T>(le.data());
    const T backBE = ReadBE<T>(be.data());
    // Compared as bytes because == would take -0.0 for 0.0.
    EXPECT_EQ(std::memcmp(&backLE, &value, sizeof(T)), 0) << goldenLE;
    EXPECT_EQ(std::memcmp(&backBE, &value, sizeof(T)), 0) << goldenLE;
}

} // namespace

TEST(ByteOrder, EveryWidthGoldenBytesAndRoundTrip)
{
    CheckRoundTrip<std::int8_t>(-2, "FE");
    CheckRoundTrip<std::uint8_t>(0xA5, "A5");
    CheckRoundTrip<std::int16_t>(-2, "FEFF");
    CheckRoundTrip<std::int16_t>(std::numeric_limits<std::int16_t>::min(), "0080");
    CheckRoundTrip<std::uint16_t>(0x1234, "3412");
    CheckRoundTrip<std::int32_t>(-123456789, "EB32A4F8");
    CheckRoundTrip<std::int32_t>(std::numeric_limits<std::int32_t>::min(), "00000080");
    CheckRoundTrip<std::uint32_t>(0xDEADBEEFu, "EFBEADDE");
    CheckRoundTrip<std::int64_t>(-2, "FEFFFFFFFFFFFFFF");
    CheckRoundTrip<std::uint64_t>(0x0102030405060708ull, "0807060504030201");
    CheckRoundTrip<float>(1.0f, "0000803F");
    CheckRoundTrip<float>(-2.5f, "000020C0");
    CheckRoundTrip<double>(1.0, "000000000000F03F");
    CheckRoundTrip<double>(-0.0, "0000000000000080");
    CheckRoundTrip<double>(std::numeric_limits<double>::infinity(), "000000000000F07F");
    CheckRoundTrip<double>(std::numeric_limits<double>::denorm_min(), "0100000000000000");
}

TEST(ByteOrder, NanPayloadSurvives)
{
    const double nan = std::bit_cast<double>(0x7FF8000000000123ull);
    std::string be;
    AppendBE<double>(be, nan);
    // Compared as bits, since a NaN is unequal even to itself.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ReadBE<double>(be.data())), 0x7FF8000000000123ull);
}

TEST(ByteOrder, UnalignedStoreAndLoad)
{
    unsigned char buf[11] = {};
    WriteBE<std::int32_t>(buf + 1, 0x01020304);
    WriteLE<std::uint16_t>(buf + 5, 0xBEEF);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[4], 4);
    EXPECT_EQ(buf[5], 0xEF);
    EXPECT_EQ(ReadBE<std::int32_t>(buf + 1), 0x01020304);
    EXPECT_EQ(ReadLE<std::uint16_t>(buf + 5), 0xBEEF);
    // Bytes 3 to 6 are 03 04 EF BE: the end of the first field and the whole of the second.
    EXPECT_EQ(ReadLE<std::uint32_t>(buf + 3), 0xBEEF0403u);
}

TEST(ByteReader, ReadsFieldsAndStopsAtTheEndWithoutOverread)
{
    std::string bytes;
    AppendLE<std::int32_t>(bytes, 640);
    AppendBE<std::int16_t>(bytes, -3);
    AppendLE<double>(bytes, 2.25);
    ByteReader r(bytes);
    EXPECT_EQ(r.LE<std::int32_t>(), 640);
    EXPECT_EQ(r.BE<std::int16_t>(), -3);
    EXPECT_EQ(r.Remaining(), 8u);
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.LE<double>(), 2.25);
    EXPECT_FALSE(r.Overrun());

    // A truncated record: the last field does not fit.
    ByteReader cut(bytes.data(), bytes.size() - 1);
    // Passes the 4-byte and 2-byte fields, which leaves 7 bytes for the 8-byte double.
    cut.Skip(6);
    const std::size_t before = cut.Position();
    EXPECT_EQ(cut.LE<double>(), 0.0);
    EXPECT_TRUE(cut.Overrun());
    EXPECT_EQ(cut.Position(), before);
    // 2.25 is 0x4002000000000000, so its first little-endian byte is 0.
    EXPECT_EQ(cut.LE<std::int8_t>(), 0x00); // sticky flag, yet a fitting byte is still read
    EXPECT_TRUE(cut.Overrun());

    ByteReader skip(bytes);
    skip.Skip(bytes.size() + 1);
    EXPECT_TRUE(skip.Overrun());
    ByteReader seek(bytes);
    // The end itself is a valid position; one byte past it is an overrun.
    seek.Seek(bytes.size());
    EXPECT_FALSE(seek.Overrun());
    seek.Seek(bytes.size() + 1);
    EXPECT_TRUE(seek.Overrun());
    char out[4];
    ByteReader small("ab", 2);
    EXPECT_FALSE(small.Bytes(out, 3));
    EXPECT_TRUE(small.Overrun());
}

TEST(ByteOrder, FileFieldsAndShortFile)
{
    // The process id keeps test processes that run at once off each other's file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvela-byteorder-" + std::to_string(::getpid()))).string();
    {
        File f(path, File::Mode::Create);
        WriteLE<std::int32_t>(f, 1536);
        WriteLE<std::int32_t>(f, 1024);
        WriteBE<double>(f, -1.5);
    }
    File f(path, File::Mode::Read);
    std::int32_t cols = 0, rows = 0;
    double d = 0;
    EXPECT_TRUE(ReadLE(f, cols));
    EXPECT_TRUE(ReadLE(f, rows));
    EXPECT_TRUE(ReadBE(f, d));
    EXPECT_EQ(cols, 1536);
    EXPECT_EQ(rows, 1024);
    EXPECT_EQ(d, -1.5);
    // The 16 bytes written have all been read by now, so the next read fails and must leave its
    // target as it was.
    std::int32_t keep = 77;
    EXPECT_FALSE(ReadLE(f, keep));
    EXPECT_EQ(keep, 77);
    f.Close();
    std::filesystem::remove(path);
}
