/*
 * Checks how CImageFrame reads and writes partial frames, files that keep pixel values only inside
 * discs around marked objects and one background value for the rest. The free functions assemble
 * such files byte by byte: a 39-byte fixed part, then disc records, then an optional FITS-style
 * header. The fixture writes the bytes to a scratch folder that also serves as the data folder, so
 * error.log lands beside them. Most tests then call ReadPartialFrame and compare its return code,
 * pixels and fields, where 0 means success. The last two start from a filled frame and go through
 * SavePartialFrame instead.
 */
#include "frame/ImageFrame.h"

#include "SyntheticFrames.h"
#include "TestFiles.h"
#include "platform/ByteOrder.h"
#include "platform/Cp1251.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct PartialFrameFiles : ::testing::Test {
    fs::path dir;
    std::string previousData;
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        // Clearing it first removes what an earlier process with the same id may have left.
        dir = fs::temp_directory_path() / ("orvela-mfk-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Must be read before SetDataFolder replaces it, since TearDown puts this value back for
        // later tests in the process.
        previousData = platform::DataFolder();
        platform::SetDataFolder(dir.string());
    }
    void TearDown() override
    {
        platform::SetDataFolder(previousData);
        fs::remove_all(dir);
    }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (dir / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a reader opens the returned path.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string ReadAll(const std::string& path)
    {
        // A file that can't be opened gives an empty string here, not an error.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// T alone sets how many bytes are appended, so callers name it explicitly: Put<std::int16_t> adds
// 2 bytes, low byte first.
template <class T>
void Put(std::string& out, T v)
{
    char b[sizeof(T)];
    platform::WriteLE(b, v);
    out.append(b, sizeof(T));
}

std::string Card(const std::string& key, const std::string& value)
{
    std::string c = key;
    c.resize(8, ' ');
    c += "= ";
    // Right-justifies the value to end at column 30: "16" gets 18 blanks before it, "32768.000000"
    // gets 8. A value of 20 characters or more gets none, and the test avoids a negative count
    // wrapping around.
    c += std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
    c.resize(80, ' ');
    return c;
}

// Takes columns before rows, the reverse of FixedPart, so Header(16, 6, 5, 0) describes 5 rows of
// 6 columns.
std::string Header(int bitpix, int cols, int rows, double bzero)
{
    std::string h = Card("SIMPLE", "T") + Card("BITPIX", std::to_string(bitpix)) + Card("NAXIS", "2") +
                    Card("NAXIS1", std::to_string(cols)) + Card("NAXIS2", std::to_string(rows)) +
                    Card("BZERO", std::to_string(bzero)) + Card("BSCALE", "1");
    std::string end = "END";
    end.resize(80, ' ');
    h += end;
    // Seven cards and END take 640 bytes; blanks fill the rest of the 2880-byte block.
    h.resize(2880, ' ');
    return h;
}

// Fixed part of a file: type, date 2008-03-12 21:04:07, rows, cols, N, b.
std::string FixedPart(int version, int flag, int type, int rows, int cols, int discs, double b)
{
    std::string out = "ORV";
    out.push_back(static_cast<char>(version));
    out.push_back(static_cast<char>(flag));
    // Seven 16-bit fields after the 5 leading bytes put rows at offset 19, columns at 23, the disc
    // count at 27 and the background at 31. The year goes in as 8 and reads back as 2008.
    for (int v : {type, 8, 3, 12, 21, 4, 7})
        Put<std::int16_t>(out, static_cast<std::int16_t>(v));
    Put<std::int32_t>(out, rows);
    Put<std::int32_t>(out, cols);
    Put<std::int32_t>(out, discs);
    Put<double>(out, b);
    return out;
}

// A disc of radius -9 (R = 1) at (2, 3) covers columns 2 and 3 of row 3.
std::string DiscRecord(int n, double r, const std::string& values)
{
    // 28 bytes come before the values: the pixel count, radius, x and y. The count is independent
    // of the length of values, which lets a test make them disagree.
    std::string out;
    Put<std::int32_t>(out, n);
    Put<double>(out, r);
    Put<double>(out, 2.0);
    Put<double>(out, 3.0);
    return out + values;
}

std::string ByteFixture()
{
    return FixedPart(1, 1, 8, 5, 6, 1, 7.0) + DiscRecord(2, -9, std::string("\xC8\xC9", 2));
}

} // namespace

TEST_F(PartialFrameFiles, HandBuiltFileIsReadAsLaidOut)
{
    CImageFrame f;
    ASSERT_EQ(f.ReadPartialFrame(Write("a.mfk", ByteFixture())), 0);
    EXPECT_EQ(f.m_nBitpix, 8);
    ASSERT_EQ(f.m_nRows, 5);
    ASSERT_EQ(f.m_nCols, 6);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) {
            // 0xC8 is 200 and 0xC9 is 201, in column order; each pixel outside the disc must hold
            // the background, 7.
            const double want = r == 3 && c == 2 ? 200 : r == 3 && c == 3 ? 201 : 7;
            EXPECT_EQ(f.GetRawPixel(r, c), want) << r << "," << c;
        }
    ASSERT_EQ(f.m_nMarkedObjects, 1);
    EXPECT_EQ(f.m_MarkedObjects.x[0], 2);
    EXPECT_EQ(f.m_MarkedObjects.y[0], 3);
    EXPECT_EQ(f.m_MarkedObjects.radius[0], -9);
    // The limits for type 8 are the full byte range, not the 7 to 201 found in the pixels.
    EXPECT_EQ(f.m_dMinValue, 0);
    EXPECT_EQ(f.m_dMaxValue, 255);
    EXPECT_EQ(f.m_dDisplayRange, 255);
    EXPECT_EQ(f.m_strDate, "2008-03-12");
    EXPECT_EQ(f.m_strTime, "21:04:07");
    EXPECT_EQ(f.m_dBackground, 7);
    EXPECT_TRUE(f.m_bPartialFrame);
}

TEST_F(PartialFrameFiles, DamagedFilesGiveTheirCodesWithoutOverreading)
{
    const std::string fixed = FixedPart(1, 1, 8, 5, 6, 1, 7.0);
    const std::string two("\xC8\xC9", 2);
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    };
    // Each entry spoils one thing. In the entry with count 3 an extra byte is supplied, so the
    // data is long enough and only the mismatch with the disc's 2 pixels can fail it. The last
    // entry asks for 638977 pixels, one more than 39 × 16384.
    const Case cases[] = {
        {"version 2", FixedPart(2, 1, 8, 5, 6, 1, 7.0) + DiscRecord(2, -9, two), 11},
        {"type 32", FixedPart(1, 1, 32, 5, 6, 1, 7.0) + DiscRecord(2, -9, two), 12},
        {"count of discs beyond the file", FixedPart(1, 1, 8, 5, 6, 0x7fffffff, 7.0) + DiscRecord(2, -9, two), 13},
        {"negative count of discs", FixedPart(1, 1, 8, 5, 6, -1, 7.0), 13},
        {"pixel count not the disc's", fixed + DiscRecord(3, -9, two + "x"), 13},
        {"pixel count beyond the file", fixed + DiscRecord(0x7fffffff, -9, two), 13},
        {"huge radius", fixed + DiscRecord(2, 1e300, two), 13},
        {"radius not a number", fixed + DiscRecord(2, std::nan(""), two), 13},
        {"huge negative radius", fixed + DiscRecord(2, -1e300, two), 13},
        {"no size, no header", FixedPart(1, 1, 8, 0, 0, 0, 7.0), 101},
        {"size beyond the limits", FixedPart(1, 1, 8, 1 << 27, 1 << 27, 0, 7.0), 101},
        // 3.5 GB of frame from 39 bytes: beyond 2^14 pixels a byte of file.
        {"9,000,000 x 200 in 39 bytes", FixedPart(1, 1, 16, 200, 9000000, 0, 7.0), 101},
        {"one pixel beyond 2^14 a byte", FixedPart(1, 1, 16, 1, 39 * 16384 + 1, 0, 7.0), 101},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        EXPECT_EQ(f.ReadPartialFrame(Write("d.mfk", c.bytes)), c.code) << c.what;
    }
    // Every cut of a good file ends in an error code, never a crash.
    const std::string whole = ByteFixture();
    // Lengths run from 0, an empty file, to 68, one byte short of the whole 69.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        CImageFrame f;
        EXPECT_NE(f.ReadPartialFrame(Write("t.mfk", whole.substr(0, n))), 0) << n;
    }
}

TEST_F(PartialFrameFiles, SizeFromTrailingHeaderIsLogged)
{
    // Rows and columns of 0 in the fixed part make the reader take the size from the header that
    // follows.
    const std::string bytes = FixedPart(1, 2, 16, 0, 0, 0, 7.0) + Header(16, 6, 5, 0);
    CImageFrame f;
    ASSERT_EQ(f.ReadPartialFrame(Write("h.mfk", bytes)), 0);
    EXPECT_EQ(f.m_nRows, 5);
    EXPECT_EQ(f.m_nCols, 6);
    EXPECT_EQ(f.m_nBitpix, 16);
    // The last pixel of the 5 × 6 frame; with no discs it holds the background.
    EXPECT_EQ(f.GetRawPixel(4, 5), 7);
    const std::string log = ReadAll((dir / "error.log").string());
    // Comparing the whole file proves that exactly one line was written, in code page 1251.
    EXPECT_EQ(log, platform::Utf8ToCp1251((dir / "h.mfk").string() + "- нет размеров кадра в шапке\r\n"));
}

// A log line that does not fit on the disc leaves error.log as it was, and
// the file is read all the same.
TEST_F(PartialFrameFiles, ALogLineThatDoesNotFitLeavesTheLogAsItWas)
{
    // Written before the limit is set, as its 2919 bytes would not fit under it.
    const std::string path = Write("h.mfk", FixedPart(1, 2, 16, 0, 0, 0, 7.0) + Header(16, 6, 5, 0));
    const std::string earlier = "Profile for 0007 not found\r\n";
    Write("error.log", earlier);
    {
        // Leaves room for 20 bytes after the earlier text, so part of the new line would fit and a
        // half-written line would show up in the comparison. The scope ends before the log is read
        // back.
        testing_support::ScopedFileSizeLimit full(earlier.size() + 20);
        CImageFrame f;
        EXPECT_EQ(f.ReadPartialFrame(path), 0);
    }
    EXPECT_EQ(ReadAll((dir / "error.log").string()), earlier);
}

TEST_F(PartialFrameFiles, Unsigned16KeepsNoOffsetFromItsHeader)
{
    std::string values;
    Put<std::uint16_t>(values, 60000);
    Put<std::uint16_t>(values, 100);
    // 60000 and 40000 both exceed 32767, so a signed read would turn them negative (60000 into
    // -5536). Applying the header's BZERO of 32768 would give 92768.
    const std::string bytes = FixedPart(1, 2, 17, 5, 6, 1, 40000.0) + DiscRecord(2, -9, values) + Header(16, 6, 5, 32768);
    CImageFrame f;
    ASSERT_EQ(f.ReadPartialFrame(Write("u.mfk", bytes)), 0);
    EXPECT_EQ(f.m_nBitpix, 17);
    EXPECT_EQ(f.m_dBZero, 0);
    EXPECT_EQ(f.m_dBScale, 1);
    EXPECT_EQ(f.GetPixel(3, 2), 60000);
    EXPECT_EQ(f.GetPixel(0, 0), 40000);
    EXPECT_EQ(f.m_dMinValue, 100);
    EXPECT_EQ(f.m_dMaxValue, 60000);
}

TEST_F(PartialFrameFiles, SavedBzeroFrameReadsBackItsStoredValues)
{
    CImageFrame f;
    // The lambda gives stored values, -1000 to 999; the frame's own mean includes the 32768
    // offset, which is why it is subtracted below.
    synthetic::Fill(f, 16, 40, 50, [](int r, int c) { return r * 50 + c - 1000.0; }, 32768, 1);
    f.m_strPath = (dir / "night.2008" / "img").string() + ".fts";
    fs::create_directories(dir / "night.2008");
    f.m_nYear = 2008;
    f.m_nMonth = 3;
    f.m_nDay = 12;
    f.AddMarkedObject(20.3, 15.7, 2);
    f.AddMarkedObject(2, 3, 1); // its disc leaves the frame
    ASSERT_EQ(f.SavePartialFrame(), 0);
    const std::string path = (dir / "night.2008" / "img.mfk").string();
    const std::string bytes = ReadAll(path);
    // Reading the 8-byte background at offset 31 needs at least 39 bytes.
    ASSERT_GT(bytes.size(), 39u);
    EXPECT_EQ(bytes.substr(0, 5), std::string("ORV\x01\x02", 5));
    // Background in stored units.
    EXPECT_DOUBLE_EQ(platform::ReadLE<double>(bytes.data() + 31), f.m_dSampleMean - 32768);

    CImageFrame g;
    ASSERT_EQ(g.ReadPartialFrame(path), 0);
    EXPECT_EQ(g.m_nBitpix, 16);
    EXPECT_EQ(g.m_dBZero, 32768);
    ASSERT_EQ(g.m_nRows, 40);
    ASSERT_EQ(g.m_nCols, 50);
    ASSERT_EQ(g.m_nMarkedObjects, 2);
    EXPECT_EQ(g.m_MarkedObjects.x[0], 20.3);
    EXPECT_EQ(g.m_MarkedObjects.radius[1], 1);
    // Stored pixels are integers, so the background loses its fraction toward zero: -0.5 becomes
    // 0.
    const double fill = std::trunc(f.m_dSampleMean - 32768);
    // Tests against R - 1, one pixel inside the nominal radius, so pixels on the rim are not
    // judged. For radius 2, R is 12 and pixels within 11 of (20.5, 15.5) count.
    auto inDisc = [](double x, double y, double r, int row, int col) {
        const double R = r + 10;
        const int k = col - static_cast<int>(std::trunc(x)), l = row - static_cast<int>(std::trunc(y));
        return std::fabs(0.5 - k) <= R + 1 && std::fabs(0.5 - l) <= R + 1 &&
               (0.5 - k) * (0.5 - k) + (0.5 - l) * (0.5 - l) <= (R - 1) * (R - 1);
    };
    int kept = 0;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 50; ++c) {
            if (inDisc(20.3, 15.7, 2, r, c) || inDisc(2, 3, 1, r, c)) {
                ASSERT_EQ(g.GetRawPixel(r, c), r * 50 + c - 1000.0) << r << "," << c;
                ++kept;
            }
        }
    // Guards against the loop passing with hardly any pixel checked; the first disc alone covers
    // about 380.
    EXPECT_GT(kept, 300);
    EXPECT_EQ(g.GetRawPixel(39, 49), fill);
    // "Sum"-less name with a dot only in its folder still gets its own file.
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(PartialFrameFiles, WriterRefusesTypesTheReaderRejects)
{
    CImageFrame f;
    synthetic::Fill(f, -32, 12, 12, [](int, int) { return 1.0; });
    f.m_strPath = (dir / "f.fts").string();
    platform::ScriptedPrompter script;
    // The refusal must raise a message containing this text; Done() below confirms that it was
    // shown.
    script.AnswerMessage(platform::MessageAnswer::Ok, "8- and 16-bit");
    platform::ScopedPrompter use(script);
    EXPECT_EQ(f.SavePartialFrame(), 1);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_FALSE(fs::exists(dir / "f.mfk"));

    CImageFrame g;
    synthetic::Fill(g, 16, 12, 12, [](int, int) { return 1.0; });
    // The name has no extension but its folder has a dot. Cutting the path at its last dot would
    // yield dotted.mfk instead of raw.mfk inside the folder.
    g.m_strPath = (dir / "dotted.dir" / "raw").string();
    fs::create_directories(dir / "dotted.dir");
    EXPECT_EQ(g.SavePartialFrame(), 0);
    EXPECT_TRUE(fs::exists(dir / "dotted.dir" / "raw.mfk"));
}
