// JPEG photographs: decoded sums against Pillow's decoding of the same
// files, the EXIF values exiftool wrote (dates, camera, focal length,
// focal-plane resolution in both units, Motorola order, out-of-range
// values, the unknown date), refused and damaged files, and long paths.
#include "ReaderFixtures.h"

#include "astro/AstroConstants.h"
#include "settings/Properties.h"
#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "frame/io/DibImage.h"
#include "platform/FileTimes.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace reader_fixtures;

namespace {

class JpegReader : public ::testing::Test {
protected:
    TempDir dir;
};

} // namespace

TEST_F(JpegReader, PixelsAreThePillowDecodedChannelSumsTopRowFirst)
{
    for (const char* name : {"jpeg-colour", "jpeg-grey", "jpeg-progressive", "exif-ii", "exif-mm"}) {
        SCOPED_TRACE(name);
        const Oracle o = LoadOracle(name);
        CImageFrame f;
        ASSERT_EQ(f.ReadJpeg(o.path), 0);
        EXPECT_TRUE(HoldsOracle(f, o));
        const auto [low, high] = OracleRange(o);
        EXPECT_EQ(f.m_dMinValue, low);
        EXPECT_EQ(f.m_dMaxValue, high);
        EXPECT_EQ(f.m_dDisplayBackground, low);
        EXPECT_EQ(f.m_dDisplayRange, high - low);
        EXPECT_TRUE(f.m_bFromJpeg);
        EXPECT_TRUE(f.m_bSquarePixels);
    }
    // A grey picture: three times its grey level.
    const Oracle grey = LoadOracle("jpeg-grey");
    for (std::int32_t v : grey.values)
        ASSERT_EQ(v % 3, 0);
}

TEST_F(JpegReader, ExifDateCameraAndOptics)
{
    struct Case {
        const char* name;
        const char* date;
        const char* time;
        const char* instrument;
        bool optics;
        double pixel;   // mm
        double focal;   // mm
    };
    const double inch = 25.4 / 3000;
    const Case cases[] = {
        // DateTimeOriginal is earlier than ModifyDate, which stands first.
        {"exif-ii", "2021-03-04", "05:06:07", "Sky Cam 5", true, inch, 50},
        {"exif-cm", "2020-01-02", "03:04:05", "", true, 10.0 / 3000, 50},
        // Motorola order: the date text is found, the entries are not.
        {"exif-mm", "2019-05-06", "07:08:09", "", false, 1, 0},
        {"exif-far", nullptr, nullptr, "", false, inch, 0}, // 1500 mm ignored
        // "0000:00:00 00:00:00" is no date.
        {"exif-zero-date", "2018-07-08", "09:10:11", "", false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Oracle o = LoadOracle(c.name);
        CImageFrame f;
        f.m_dScaleX = f.m_dScaleY = -1;
        ASSERT_EQ(f.ReadJpeg(o.path), 0);
        if (c.date) {
            EXPECT_EQ(f.m_strDate, c.date);
            EXPECT_EQ(f.m_strTime, c.time);
        } else {
            platform::FileTime created;
            ASSERT_TRUE(platform::CreationTime(o.path, created));
            EXPECT_EQ(f.m_nYear, platform::ToLocalTime(created).year) << "the file's creation time";
        }
        EXPECT_EQ(f.m_dJulianDate, astro::ModifiedJulianDate(f.m_nDay, f.m_nMonth, f.m_nYear, 12.0))
            << "the day of the date chosen";
        EXPECT_EQ(f.m_strInstrument, c.instrument);
        EXPECT_EQ(f.m_bHasExifOptics != 0, c.optics);
        EXPECT_NEAR(f.m_dPixelWidth, c.pixel, 1e-12);
        EXPECT_NEAR(f.m_dPixelHeight, c.pixel, 1e-12);
        EXPECT_EQ(f.m_dFocalLength, c.focal);
        if (c.optics) {
            EXPECT_NEAR(f.m_dScaleX, c.pixel * astro::Arcs206265 / 50, 1e-9);
            EXPECT_NEAR(f.m_dScaleY, c.pixel * astro::Arcs206265 / 50, 1e-9);
        } else {
            EXPECT_EQ(f.m_dScaleX, -1);
        }
    }
    CImageFrame f;
    ASSERT_EQ(f.ReadJpeg(LoadOracle("exif-ii").path), 0);
    EXPECT_NEAR(f.m_dScaleX, 34.93, 0.005);
}

// A baseline grey JPEG of width × height whose every 8 × 8 block is flat:
// one-code Huffman tables, one bit of DC difference and one of end of block
// per block, the first block only (the rest is missing).
std::string FlatGreyJpeg(unsigned width, unsigned height)
{
    auto be16 = [](unsigned v) { return BE16(v); };
    std::string d = "\xff\xd8";
    d += "\xff\xdb" + be16(67) + std::string(1, '\0') + std::string(64, '\1');
    d += "\xff\xc0" + be16(11) + "\x08" + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4);
    const std::string bits = std::string(1, '\1') + std::string(15, '\0');
    d += "\xff\xc4" + be16(20) + std::string(1, '\x00') + bits + std::string(1, '\0');
    d += "\xff\xc4" + be16(20) + std::string(1, '\x10') + bits + std::string(1, '\0');
    d += "\xff\xda" + be16(8) + std::string("\x01\x01\x00\x00\x3f\x00", 6);
    return d + "\x3f\xff\xd9";
}

TEST_F(JpegReader, UndecodableAndRefusedFilesGiveACode)
{
    const std::string cmyk = testing_support::TestDataPath("readers/jpeg-cmyk.jpg");
    const std::string garbage = dir / "garbage.jpg";
    WriteBytes(garbage, std::string("\xff\xd8\xff\xe0 not really", 15));
    const std::string empty = dir / "empty.jpg";
    WriteBytes(empty, "");
    for (const std::string& path : {cmyk, garbage, empty}) {
        SCOPED_TRACE(path);
        CImageFrame f;
        EXPECT_EQ(f.ReadJpeg(path), 1);
        EXPECT_EQ(f.m_ppUShortRows, nullptr);
        EXPECT_FALSE(f.m_bFromJpeg);
        CDibImage dib;
        EXPECT_FALSE(dib.LoadFile(path, CDibImage::kJpeg));
        EXPECT_FALSE(dib.IsValid());
        EXPECT_NE(std::string(dib.m_szErrorText), "") << "the decoder's reason is kept";
    }

    // A picture the file could not hold is refused before the bitmap is
    // allocated: Huffman coding gives at most 512 pixels a byte, and a cut
    // file may lack all but 1/64 of them.
    const std::string lying = dir / "lying.jpg";
    WriteBytes(lying, FlatGreyJpeg(60000, 30000)); // 5.4 GB of bitmap in 150 bytes
    CImageFrame g;
    EXPECT_EQ(g.ReadJpeg(lying), 1);
    EXPECT_EQ(g.m_ppUShortRows, nullptr);
    CDibImage dib;
    EXPECT_FALSE(dib.LoadFile(lying, CDibImage::kJpeg));
    EXPECT_EQ(std::string(dib.m_szErrorText), "The picture is larger than the file can hold");
    const std::string small = dir / "small.jpg";
    WriteBytes(small, FlatGreyJpeg(16, 8));
    ASSERT_EQ(g.ReadJpeg(small), 0);
    EXPECT_EQ(g.m_nCols, 16);

    // A file cut short decodes what it has, the rest filled by the decoder.
    const Oracle o = LoadOracle("jpeg-colour");
    const std::string whole = ReadBytes(o.path);
    const std::string cut = dir / "cut.jpg";
    WriteBytes(cut, whole.substr(0, whole.size() * 3 / 4));
    CImageFrame f;
    ASSERT_EQ(f.ReadJpeg(cut), 0);
    EXPECT_EQ(f.m_nCols, o.cols);
    EXPECT_EQ(f.m_nRows, o.rows);
}

TEST_F(JpegReader, LongPathsAreDecodedNotThePreviousFile)
{
    const Oracle colour = LoadOracle("jpeg-colour");
    const Oracle grey = LoadOracle("jpeg-grey");
    std::string folder = dir.path.string();
    while (folder.size() < 300)
        folder += "/" + std::string(60, 'd');
    std::filesystem::create_directories(folder);
    const std::string longPath = folder + "/grey.jpg";
    ASSERT_GE(longPath.size(), 255u);
    std::filesystem::copy_file(grey.path, longPath);

    CDibImage dib;
    ASSERT_TRUE(dib.LoadFile(colour.path, CDibImage::kJpeg));
    ASSERT_TRUE(dib.LoadFile(longPath, CDibImage::kJpeg));
    EXPECT_EQ(dib.GetWidth(), grey.cols);
    EXPECT_EQ(dib.GetHeight(), grey.rows);

    CImageFrame f;
    ASSERT_EQ(f.ReadJpeg(colour.path), 0);
    ASSERT_EQ(f.ReadJpeg(longPath), 0);
    EXPECT_TRUE(HoldsOracle(f, grey));
}

TEST_F(JpegReader, OpensThroughOpenWithTheWholeValueRange)
{
    const std::string previousData = platform::DataFolder();
    platform::SetDataFolder(dir.path.string() + "/");
    const Oracle o = LoadOracle("exif-ii");
    const std::string path = dir / "IMG_0001.JPG";
    std::filesystem::copy_file(o.path, path);
    CProperties settings;
    settings.m_nAutoContrastStyle = 0;
    CImageFrame f;
    EXPECT_EQ(f.Open(path, &settings), 0);
    EXPECT_EQ(settings.m_nAutoContrastStyle, 2);
    EXPECT_TRUE(f.IsLoaded());
    EXPECT_TRUE(f.m_bFromJpeg);
    EXPECT_TRUE(f.m_bHasExifOptics);
    const auto [low, high] = OracleRange(o);
    EXPECT_EQ(f.m_dDisplayBackground, low);
    EXPECT_EQ(f.m_dDisplayRange, high - low);
    EXPECT_EQ(f.m_nYear, 2021);
    platform::SetDataFolder(previousData);
}
