// Raw ".img" camera files built byte by byte: the date text, the pixels, the
// "##" trailer with exposure and temperature, and files cut short or lying
// about their size.
#include "ReaderFixtures.h"

#include "settings/Properties.h"
#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace reader_fixtures;

namespace {

// Header of cols × rows with the date text in its 30-byte field.
std::string ImgHeader(unsigned cols, unsigned rows, const std::string& dateText)
{
    std::string text = dateText;
    // The date field is padded with zero bytes or cut to 30. With two bytes each for columns and
    // rows and four more bytes, the header is 38 bytes long.
    text.resize(30, '\0');
    return LE16(cols) + LE16(rows) + "\x01\x02\x03\x04" + text;
}

// Each value becomes two bytes, low byte first, in row order.
std::string Pixels16(std::initializer_list<unsigned> values)
{
    std::string s;
    for (unsigned v : values)
        s += LE16(v);
    return s;
}

// Reads the unsigned rows from the top row down, so a result can be compared with the list given
// to Pixels16. The frame must have been read successfully, since the row pointers are followed
// without a check.
std::vector<unsigned> Values(const CImageFrame& f)
{
    std::vector<unsigned> out;
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c)
            out.push_back(f.m_ppUShortRows[r][c]);
    return out;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own folder.
class ImgReader : public ::testing::Test {
protected:
    TempDir dir;
};

} // namespace

// In the trailer the eighth number is the exposure and the ninth the temperature: 12000
// thousandths of a second become 1200 hundredths, or 12 seconds.
TEST_F(ImgReader, DateTextPixelsAndTrailer)
{
    const std::string path = dir / "frame.img";
    WriteBytes(path, ImgHeader(3, 2, "Tue Mar 05 21:04:33 2002\n") + Pixels16({1, 2, 3, 65535, 0, 7}) +
                         "##1 2 3 4 5 6 7 12000 -15.5\r\n");
    CImageFrame f;
    // A value left from an earlier image must not survive, so the read is expected to bring it
    // back to 0.
    f.m_dFocalLength = 500; // the previous image's
    ASSERT_EQ(f.ReadImg(path), 0);
    EXPECT_EQ(f.m_nBitpix, 17);
    EXPECT_EQ(f.m_nCols, 3);
    EXPECT_EQ(f.m_nRows, 2);
    EXPECT_EQ(Values(f), (std::vector<unsigned>{1, 2, 3, 65535, 0, 7}));
    EXPECT_EQ(f.m_dMinValue, 0);
    EXPECT_EQ(f.m_dMaxValue, 65535);
    EXPECT_EQ(f.m_dDisplayRange, 65535);
    EXPECT_EQ(f.m_strDate, "2002-03-05");
    EXPECT_EQ(f.m_strTime, "21:04:33");
    EXPECT_EQ(f.m_nYear, 2002);
    // The day is taken at noon, 12.0, whatever the time in the text; 21:04:33 does not enter it.
    EXPECT_EQ(f.m_dJulianDate, astro::ModifiedJulianDate(5, 3, 2002, 12.0));
    EXPECT_EQ(f.m_nExposure, 1200) << "thousandths to hundredths";
    EXPECT_EQ(f.m_dTemperature, -15.5);
    EXPECT_EQ(f.m_dFocalLength, 0);
    EXPECT_EQ(f.m_dPixelWidth, 1);
}

// An unreadable date is no failure: the read still returns 0 and leaves both texts empty. Years
// below 50 count from 2000 and 50 starts at 1950, so 0049 becomes 2049.
TEST_F(ImgReader, DateTexts)
{
    struct Case {
        const char* text;
        const char* date;  // empty: no date
        const char* time;
    };
    const Case cases[] = {
        {"Sun Dec 31 01:02:03 1999", "1999-12-31", "01:02:03"},
        {"Wed Jan 01 00:00:00 0049", "2049-01-01", "00:00:00"},  // short years completed
        {"Wed Jan 01 00:00:00 0050", "1950-01-01", "00:00:00"},
        {"Fri Jan 09 10:11:12 2004", "2004-01-09", "10:11:12"},
        {"", "", ""},
        {"Tue Xyz 05 21:04:33 2002", "", ""},    // no month name
        {"Tue Mar 05 21-04-33 2002", "", ""},    // no colon
        {"Mar 21:04", "", ""},                   // too short around the colon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir / "d.img";
        WriteBytes(path, ImgHeader(1, 1, c.text) + Pixels16({9}));
        CImageFrame f;
        f.m_nYear = 0;
        ASSERT_EQ(f.ReadImg(path), 0);
        EXPECT_EQ(f.m_strDate, c.date);
        EXPECT_EQ(f.m_strTime, c.time);
        // The year must be above 0 exactly when a date text is expected.
        EXPECT_EQ(f.m_nYear > 0, *c.date != 0);
    }
}

TEST_F(ImgReader, ShortAndLyingFiles)
{
    // Without the trailer: exposure and temperature 0.
    const std::string plain = dir / "plain.img";
    WriteBytes(plain, ImgHeader(2, 1, "") + Pixels16({5, 6}));
    CImageFrame f;
    // Stale values make sure that the zeros below come from the read.
    f.m_nExposure = 77;
    f.m_dTemperature = 3;
    ASSERT_EQ(f.ReadImg(plain), 0);
    EXPECT_EQ(f.m_nExposure, 0);
    EXPECT_EQ(f.m_dTemperature, 0);

    // Pixels cut short: the missing ones are 0, and "##" inside the pixels
    // is no trailer.
    const std::string cut = dir / "cut.img";
    // Six pixels need 12 bytes but only 7 follow. The lone "#", 0x23, becomes the low byte of the
    // fourth pixel, giving 35, and the last two stay 0.
    WriteBytes(cut, ImgHeader(2, 3, "") + Pixels16({5, 6, 7}) + "#");
    ASSERT_EQ(f.ReadImg(cut), 0);
    EXPECT_EQ(Values(f), (std::vector<unsigned>{5, 6, 7, 35, 0, 0}));
    EXPECT_EQ(f.m_dMinValue, 0);
    EXPECT_EQ(f.m_nExposure, 0);

    struct Case {
        const char* name;
        std::string bytes;
        int code;
    };
    // Code 1 means that the 38-byte header is incomplete, code 2 that its size is unusable: a zero
    // side, or more pixels than the file could hold. 65535 * 32767 * 2 is about 4.29e9 bytes.
    const Case cases[] = {
        {"header cut short", ImgHeader(2, 2, "x").substr(0, 20), 1},
        {"empty", "", 1},
        {"no columns", ImgHeader(0, 2, "") + Pixels16({1, 2}), 2},
        {"no rows", ImgHeader(2, 0, ""), 2},
        // 4.2 GB announced by the header alone: refused before the allocation.
        {"38 bytes declaring 65535 x 32767", ImgHeader(65535, 32767, ""), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "bad.img";
        WriteBytes(path, c.bytes);
        CImageFrame g;
        EXPECT_EQ(g.ReadImg(path), c.code);
        // A refused file leaves no rows behind.
        EXPECT_EQ(g.m_ppUShortRows, nullptr);
    }
}

TEST_F(ImgReader, OpensThroughOpenByItsName)
{
    const std::string previousData = platform::DataFolder();
    // The data folder is a program-wide setting, so it points into the temporary folder for this
    // test and is put back at the end.
    platform::SetDataFolder(dir.path.string() + "/");
    const std::string path = dir / "CAM0001.IMG";
    WriteBytes(path, ImgHeader(2, 2, "Mon Jun 10 22:30:00 2019") + Pixels16({100, 200, 300, 400}));
    CProperties settings;
    // With this style the display spans all values: the background is the minimum, 100, and the
    // range is 400 - 100 = 300.
    settings.m_nAutoContrastStyle = 2;
    CImageFrame f;
    EXPECT_EQ(f.Open(path, &settings), 0);
    EXPECT_TRUE(f.IsLoaded());
    EXPECT_EQ(f.m_nYear, 2019);
    EXPECT_EQ(f.m_dDisplayBackground, 100);
    EXPECT_EQ(f.m_dDisplayRange, 300);
    platform::SetDataFolder(previousData);
}
