// SBIG ST-x files built byte by byte: the key parsers, the date and time
// lines, the raw and the row-compressed body, and headers that are cut
// short or lie about the image size.
#include "ReaderFixtures.h"

#include "settings/Properties.h"
#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace reader_fixtures;

namespace {

// Header lines "key = value" each ended by LF CR, the block zero-filled to
// 2048 bytes.
std::string SbigHeader(std::initializer_list<std::string> lines)
{
    std::string h;
    for (const std::string& l : lines)
        h += l + "\n\r";
    // The padding puts the body at byte 2048 whatever the number of lines; a longer list would be
    // cut here and lose its last keys.
    h.resize(2048, '\0');
    return h;
}

// Pixels row after row, low byte first and no gap between rows: 7 and 40000 become 07 00 40 9C.
// LE16 keeps the low 16 bits, so values must not exceed 65535.
std::string RawBody(const std::vector<std::vector<unsigned>>& rows)
{
    std::string b;
    for (const auto& row : rows)
        for (unsigned v : row)
            b += LE16(v);
    return b;
}

class SbigReader : public ::testing::Test {
protected:
    TempDir dir;
};

} // namespace

// The parsers run here on a text in memory. The blank at the end of a key keeps "Exposure " from
// matching "Exposure_state", but a key may match in the middle of a line, as it does inside the
// value of User_1.
TEST_F(SbigReader, KeyValuesKeepTheirLeadingBlankAndTheFirstOccurrenceWins)
{
    const std::string header = "ST-7 Image\n\rUser_1 = says Exposure = 5\n\rExposure = 100\n\r"
                               "Exposure_state = 3\n\rNote = two  words \n\rTail = 7";
    struct Case {
        const char* key;
        std::string text;
    };
    const Case cases[] = {
        {"Exposure ", " 5"},              // inside an earlier value: found first
        {"Exposure_state ", " 3"},
        {"Note ", " two  words "},        // nothing trimmed
        {"Tail ", " 7"},                  // no CR after it: to the end of the text
        {"Missing ", "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Set again for each key: a missing key has to leave the caller's variable as it was, so a
        // default must be in place before the call.
        std::string text = "unchanged";
        CImageFrame::ReadSbigString(header, c.key, text);
        EXPECT_EQ(text, c.text);
    }
    int i = -1;
    CImageFrame::ReadSbigInt(header, "Exposure_state ", i);
    EXPECT_EQ(i, 3);
    double d = -1;
    CImageFrame::ReadSbigDouble(header, "Nothing ", d);
    EXPECT_EQ(d, -1);
}

TEST_F(SbigReader, RawFileGivesItsKeysDateTimeAndUnsignedPixels)
{
    const std::string path = dir / "raw.st7";
    WriteBytes(path, SbigHeader({"ST-7 Image", "File_version = 3", "Filter = R", "Exposure = 1000",
                                 "Focal_length = 80.5", "Aperture = 12.5", "Height = 2", "Width = 3",
                                 "Temperature = -20.25", "Observer = A. Observer", "X_pixel_size = 0.009",
                                 "Y_pixel_size = 0.0095", "Pedestal = 100", "E_gain = 2.3", "User_1 = u1",
                                 "User_4 = u4", "Sat_level = 65000", "Date = 12/31/98", "Time = 21:13:45",
                                 "End"}) +
                          RawBody({{0, 65535, 1000}, {7, 40000, 2}}));
    CImageFrame f;
    ASSERT_EQ(f.ReadSbig(path), 0);
    EXPECT_EQ(f.m_nBitpix, 17);
    EXPECT_FALSE(f.m_bSbigCompressed);
    EXPECT_EQ(Pixels(f), (std::vector<std::vector<unsigned>>{{0, 65535, 1000}, {7, 40000, 2}}));
    EXPECT_EQ(f.m_dMinValue, 0);
    EXPECT_EQ(f.m_dMaxValue, 65535);
    EXPECT_EQ(f.m_dDisplayBackground, 0);
    EXPECT_EQ(f.m_dDisplayRange, 65535);
    EXPECT_EQ(f.m_nSbigFileVersion, 3);
    EXPECT_EQ(f.m_strFilter, " R");
    EXPECT_EQ(f.m_nExposure, 1000) << "hundredths of a second, as they stand";
    EXPECT_EQ(f.m_dFocalLength, 80.5);
    EXPECT_EQ(f.m_dAperture, 12.5);
    EXPECT_EQ(f.m_dTemperature, -20.25);
    EXPECT_EQ(f.m_strObserver, " A. Observer");
    EXPECT_EQ(f.m_dPixelWidth, 0.009);
    EXPECT_EQ(f.m_dPixelHeight, 0.0095);
    EXPECT_EQ(f.m_nPedestal, 100);
    EXPECT_EQ(f.m_dElectronsPerAdu, 2.3);
    EXPECT_EQ(f.m_strUser1, " u1");
    EXPECT_EQ(f.m_strUser4, " u4");
    EXPECT_EQ(f.m_nSaturation, 65000);
    EXPECT_EQ(f.m_strDate, " 12/31/98");
    EXPECT_EQ(f.m_strTime, " 21:13:45");
    EXPECT_EQ(f.m_nYear, 1998);
    EXPECT_EQ(f.m_nMonth, 12);
    EXPECT_EQ(f.m_nDay, 31);
    // The expected date is built with a fixed 12.0 as its last argument, so the 21:13:45 of the
    // Time line must not enter it; that goes to the hour, minute and second fields.
    EXPECT_EQ(f.m_dJulianDate, astro::ModifiedJulianDate(31, 12, 1998, 12.0));
    EXPECT_EQ(f.m_nHour, 21);
    EXPECT_EQ(f.m_nMinute, 13);
    EXPECT_EQ(f.m_dSecond, 45);
    EXPECT_EQ(f.m_strPath, path);
}

// The cases fix the turn of the century: 50 becomes 1950 and 49 becomes 2049, while a year of four
// digits stays as it is. 01/02/03 shows that the month comes first even where the day could be
// one.
TEST_F(SbigReader, DatesAreMonthFirstWithTwoDigitYearsCompleted)
{
    struct Case {
        const char* line;
        int year, month, day;
    };
    const Case cases[] = {
        {"Date = 12/31/98", 1998, 12, 31},
        {"Date = 01/02/03", 2003, 1, 2},
        {"Date = 07/04/50", 1950, 7, 4},
        {"Date = 07/04/49", 2049, 7, 4},
        {"Date = 03/15/2004", 2004, 3, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = dir / "date.st7";
        WriteBytes(path, SbigHeader({"SBIG Image", "Height = 1", "Width = 1", c.line}) + RawBody({{5}}));
        CImageFrame f;
        ASSERT_EQ(f.ReadSbig(path), 0);
        EXPECT_EQ(f.m_nYear, c.year);
        EXPECT_EQ(f.m_nMonth, c.month);
        EXPECT_EQ(f.m_nDay, c.day);
    }
}

// Each row starts with a 16-bit length word. A length of 2 × width, here 10, marks pixels stored
// as they are; the other rows hold a full first pixel, then a signed byte for each further one,
// with 0x80 announcing a full 16-bit value.
TEST_F(SbigReader, CompressedRowsRawByLengthOrByDifferencesWithEscapesAndWrap)
{
    const int width = 5;
    std::string body;
    // Row 0 stored raw: its length word is 2 × Width.
    body += LE16(2 * width) + LE16(100) + LE16(200) + LE16(300) + LE16(65535) + LE16(0);
    // Row 1 by differences: +1, -128 escape to 0x1234, then -2, +127.
    body += LE16(9) + LE16(10) + std::string("\x01\x80\x34\x12\xfe\x7f", 6);
    // Row 2 wraps within 16 bits: 65534 + 1, + 1 (0), - 1 (65535), + 2 (1).
    body += LE16(6) + LE16(65534) + std::string("\x01\x01\xff\x02", 4);
    const std::string path = dir / "packed.st7";
    WriteBytes(path, SbigHeader({"ST-7 Compressed Image", "Height = 3", "Width = 5"}) + body);
    CImageFrame f;
    ASSERT_EQ(f.ReadSbig(path), 0);
    EXPECT_TRUE(f.m_bSbigCompressed);
    // In row 1 the differences go on from the escaped value, not from the pixel before it: 0x1234
    // - 2 = 0x1232, then + 127.
    EXPECT_EQ(Pixels(f), (std::vector<std::vector<unsigned>>{{100, 200, 300, 65535, 0},
                                                             {10, 11, 0x1234, 0x1232, 0x1232 + 127},
                                                             {65534, 65535, 0, 65535, 1}}));
    EXPECT_EQ(f.m_dMinValue, 0);
    EXPECT_EQ(f.m_dMaxValue, 65535);
}

TEST_F(SbigReader, ShortBodiesGiveZerosAndLyingHeadersAnError)
{
    // A raw body cut inside its second row.
    const std::string raw = dir / "short.st7";
    WriteBytes(raw, SbigHeader({"ST-7", "Height = 3", "Width = 2"}) + LE16(500) + LE16(600) + LE16(700));
    CImageFrame f;
    ASSERT_EQ(f.ReadSbig(raw), 0);
    EXPECT_EQ(Pixels(f), (std::vector<std::vector<unsigned>>{{500, 600}, {700, 0}, {0, 0}}));
    // The filled-in zeros count for the extremes; among the stored pixels alone the minimum would
    // be 500.
    EXPECT_EQ(f.m_dMinValue, 0);
    EXPECT_EQ(f.m_dMaxValue, 700);

    // A compressed body whose escape lacks its value, and no further rows.
    const std::string packed = dir / "short-packed.st7";
    // 900 + 5 gives 905; the escape 0x80 needs two bytes and finds one, so the third pixel stays
    // 0. The second row has not even a length word.
    WriteBytes(packed, SbigHeader({"ST-7 Compressed", "Height = 2", "Width = 3"}) + LE16(4) + LE16(900) +
                           std::string("\x05\x80\x01", 3));
    ASSERT_EQ(f.ReadSbig(packed), 0);
    EXPECT_EQ(Pixels(f), (std::vector<std::vector<unsigned>>{{900, 905, 0}, {0, 0, 0}}));

    struct Case {
        const char* name;
        std::string bytes;
        int code;
    };
    // Code 1 is for a header shorter than 2048 bytes, even if its keys are all there; code 2 for a
    // size that is missing, not positive or too large. The size check still has to let through the
    // short bodies above: 6 of 12 bytes raw, 7 of at least 12 compressed.
    const Case cases[] = {
        {"cut header", SbigHeader({"ST-7", "Height = 1", "Width = 1"}).substr(0, 1000), 1},
        {"no width", SbigHeader({"ST-7", "Height = 4"}) + RawBody({{1, 2, 3, 4}}), 2},
        {"zero height", SbigHeader({"ST-7", "Height = 0", "Width = 4"}), 2},
        {"negative width", SbigHeader({"ST-7", "Height = 2", "Width = -4"}), 2},
        {"too large", SbigHeader({"ST-7", "Height = 2000000000", "Width = 2000000000"}), 2},
        // 3.2 GB announced by the header alone; compressed, a row takes at
        // least its length, its first pixel and a byte a further pixel.
        {"2048 bytes declaring 40000 x 40000", SbigHeader({"ST-7", "Height = 40000", "Width = 40000"}), 2},
        {"compressed beyond its best ratio",
         SbigHeader({"ST-7 Compressed", "Height = 40000", "Width = 40000"}) + std::string(25000, '\0'), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "bad.st7";
        WriteBytes(path, c.bytes);
        CImageFrame g;
        g.m_nRows = 7; // a previous image's size must not be taken for this one
        g.m_nCols = 9;
        EXPECT_EQ(g.ReadSbig(path), c.code);
        // A refused size must leave nothing that looks like an image, despite the rows and columns
        // set above.
        EXPECT_EQ(g.m_ppUShortRows, nullptr);
        EXPECT_FALSE(g.IsLoaded());
    }
}

// Reading into a used frame has to clear the fields whose keys are absent, not just fill those
// found. The values set by hand play the part of an earlier image.
TEST_F(SbigReader, KeysTheFileLacksDoNotKeepThePreviousImagesValues)
{
    const std::string path = dir / "plain.st7";
    WriteBytes(path, SbigHeader({"ST-7", "Height = 1", "Width = 2"}) + RawBody({{3, 4}}));
    CImageFrame f;
    f.m_nExposure = 500;
    f.m_dFocalLength = 1000;
    f.m_strObserver = "someone";
    f.m_nYear = 2001;
    ASSERT_EQ(f.ReadSbig(path), 0);
    EXPECT_EQ(f.m_nExposure, 0);
    EXPECT_EQ(f.m_dFocalLength, 0);
    EXPECT_EQ(f.m_strObserver, "");
}

// Open also computes display levels and writes phw.bin into the data folder, which is a setting of
// the whole process. The checks are EXPECT, so that a failed one does not skip the last line,
// which restores the folder.
TEST_F(SbigReader, OpensThroughOpenWithItsLevels)
{
    const std::string previousData = platform::DataFolder();
    platform::SetDataFolder(dir.path.string() + "/");
    const std::string path = dir / "img.st8";
    WriteBytes(path, SbigHeader({"ST-8 Image", "Height = 2", "Width = 2", "Date = 05/06/07", "Time = 01:02:03"}) +
                          RawBody({{10, 20}, {30, 40}}));
    CProperties settings;
    settings.m_nAutoContrastStyle = 2;
    CImageFrame f;
    EXPECT_EQ(f.Open(path, &settings), 0);
    EXPECT_TRUE(f.IsLoaded());
    EXPECT_EQ(f.m_nYear, 2007);
    // With style 2 the levels here span the pixel values: 10 is the minimum and 30 = 40 - 10.
    EXPECT_EQ(f.m_dDisplayBackground, 10);
    EXPECT_EQ(f.m_dDisplayRange, 30);
    EXPECT_EQ(ReadBytes(dir / "phw.bin"), LE32(2) + LE32(2));
    platform::SetDataFolder(previousData);
}
