// Construction, reset and destruction of the image frame, the pixel block
// behind its rows, and the header-text operation on date and time cards.
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The histogram has one bin more than its scale, 100000 + 1 = 100001, and the vector is already
// sized to match. The label names likewise start at the list block of 250 entries. The image
// itself starts with no rows, no pixel block and a size of 0 by 0.
TEST(ImageFrame, ConstructionGivesTheDocumentedStartValues)
{
    CImageFrame f;
    EXPECT_FALSE(f.IsLoaded());
    EXPECT_EQ(f.m_dBZero, 0);
    EXPECT_EQ(f.m_dBScale, 1);
    EXPECT_EQ(f.m_dNoise, -1);
    EXPECT_EQ(f.m_dSampleSigma, -1);
    EXPECT_EQ(f.m_dRaMin, -100);
    EXPECT_EQ(f.m_dStarThreshold, -1e39);
    EXPECT_EQ(f.m_nListBlock, 250);
    EXPECT_EQ(f.m_nHistogramScale, 100000);
    EXPECT_EQ(f.m_nHistogramBins, 100001);
    EXPECT_EQ(f.m_pHistogram.size(), 100001u);
    EXPECT_EQ(f.m_ObjectLabels.name.size(), 250u);
    EXPECT_EQ(f.m_nLabelNameWidth, 34);
    EXPECT_EQ(f.m_nBitpix, 0);
    EXPECT_EQ(f.m_ppShortRows, nullptr);
    EXPECT_TRUE(f.m_pixels.Empty());
    EXPECT_TRUE(f.m_BrightPoints.Empty());
    EXPECT_TRUE(f.m_CatalogStars.Ra.empty());
    EXPECT_EQ(f.m_pSkyChart, nullptr);
    EXPECT_EQ(f.m_pSettings, nullptr);
    EXPECT_EQ(f.m_nYear, 0);
    EXPECT_TRUE(f.m_strHeader.empty());
    EXPECT_EQ(f.GetSize().cx, 0);
    EXPECT_EQ(f.GetSize().cy, 0);
}

TEST(ImageFrame, AccessorsReadTheFields)
{
    CImageFrame f;
    f.m_nCols = 640;
    f.m_nRows = 480;
    // The exposure is kept in hundredths of a second, so 9050 reads back as 90.5.
    f.m_nExposure = 9050;
    f.SetDisplayBackground(120);
    f.SetDisplayRange(3000);
    f.m_strDate = "2020-01-02";
    f.m_strTime = "03:04:05";
    EXPECT_EQ(f.GetSize().cx, 640);
    EXPECT_EQ(f.GetSize().cy, 480);
    EXPECT_EQ(f.GetExposureSeconds(), 90.5);
    EXPECT_EQ(f.GetDisplayBackground(), 120);
    EXPECT_EQ(f.GetDisplayRange(), 3000);
    EXPECT_EQ(f.GetDateText(), "2020-01-02");
    EXPECT_EQ(f.GetTimeText(), "03:04:05");
    // Code 17 gives the unsigned 16-bit rows. Allocating first means the accessor is compared with
    // real row pointers.
    ASSERT_TRUE(f.AllocatePixels(17, 2, 2));
    EXPECT_EQ(f.GetUShortRows(), f.m_ppUShortRows);
}

// The fields first get values that differ from what the reset should leave, so a field the reset
// skips shows up. A second group is filled the same way to prove that the reset leaves it alone.
TEST(ImageFrame, ResetHeaderClearsHeaderStateAndKeepsDateAndPointingTexts)
{
    CImageFrame f;
    // The reset has to drop this block and its row pointers, yet the pixel code 16 stays readable
    // afterwards.
    ASSERT_TRUE(f.AllocatePixels(16, 4, 5));
    f.m_dBZero = 32768;
    f.m_dBScale = 2;
    f.m_dNoise = 3;
    f.m_dSampleSigma = 4;
    f.m_bPlateSolved = f.m_bFieldIdentified = f.m_bMarkedMeasured = f.m_bLoaded = f.m_bWcsInHeader = 1;
    f.m_strPath = "/data/a.fit";
    f.m_dRaMin = 1;
    f.m_CatalogStars.Ra = {1, 2};
    f.m_CatalogStars.Mag2 = {3, 4};
    f.m_dMaxValue = 65535;
    // The minimum is expected to survive the reset as -12, although the maximum set just above
    // goes back to 0.
    f.m_dMinValue = -12;
    f.m_nExposure = 100;
    f.m_nSbigFileVersion = f.m_nSbigDataVersion = 3;
    f.m_dFocalLength = f.m_dAperture = f.m_dResponse = 5;
    f.m_dDisplayBackground = f.m_dDisplayRange = 6;
    f.m_nHour = f.m_nMinute = 7;
    f.m_dSecond = 8;
    f.m_dTemperature = -20;
    f.m_nSnapshots = 2;
    f.m_dPixelWidth = 9;
    f.m_nRaHours = 1, f.m_nRaMinutes = 2, f.m_nDecDegrees = 3, f.m_nDecMinutes = 4;
    f.m_dDecSeconds = 5, f.m_dRaSeconds = 6;
    f.m_nRaCard = f.m_nDeCard = f.m_nCcdU = f.m_nCcdS = 9;
    f.m_strNote = f.m_strHistory = f.m_strObserver = f.m_strUser1 = f.m_strUser4 = "x";
    f.m_strFilter = f.m_strInstrument = f.m_strTelescope = f.m_strObservatory = "y";
    f.m_strObject = f.m_strTimeEnd = f.m_strOrigin = "z";
    // Kept.
    f.m_strDate = "2007-03-09";
    f.m_strTime = "04:05:06";
    f.m_nDay = 9, f.m_nMonth = 3, f.m_nYear = 2007;
    f.m_bDecNegative = 1;
    f.m_strRa = "12 30 00";
    f.m_strDec = "-05 00 00";
    f.m_strHeader = "SIMPLE";

    f.ResetHeader();
    EXPECT_EQ(f.m_dBZero, 0);
    EXPECT_EQ(f.m_dBScale, 1);
    EXPECT_EQ(f.m_dNoise, -1);
    EXPECT_EQ(f.m_dSampleSigma, -1);
    // The flags were all set to 1, so a sum of 0 shows them cleared in one comparison.
    EXPECT_EQ(f.m_bPlateSolved + f.m_bFieldIdentified + f.m_bMarkedMeasured + f.m_bLoaded + f.m_bWcsInHeader, 0);
    EXPECT_TRUE(f.m_strPath.empty());
    EXPECT_EQ(f.m_dRaMin, -100);
    EXPECT_TRUE(f.m_CatalogStars.Ra.empty());
    EXPECT_TRUE(f.m_CatalogStars.Mag2.empty());
    EXPECT_EQ(f.m_ppShortRows, nullptr);
    EXPECT_TRUE(f.m_pixels.Empty());
    EXPECT_EQ(f.m_dMaxValue, 0);
    EXPECT_EQ(f.m_nExposure, 0);
    EXPECT_EQ(f.m_nSbigFileVersion + f.m_nSbigDataVersion, 0);
    EXPECT_EQ(f.m_dFocalLength + f.m_dAperture + f.m_dResponse, 0);
    EXPECT_EQ(f.m_dDisplayBackground + f.m_dDisplayRange, 0);
    EXPECT_EQ(f.m_nRows + f.m_nCols, 0);
    EXPECT_EQ(f.m_nHour + f.m_nMinute, 0);
    EXPECT_EQ(f.m_dSecond, 0);
    EXPECT_EQ(f.m_dTemperature, 0);
    EXPECT_EQ(f.m_nSnapshots, 0);
    EXPECT_EQ(f.m_dPixelWidth, 0);
    EXPECT_EQ(f.m_nRaHours + f.m_nRaMinutes + f.m_nDecDegrees + f.m_nDecMinutes, 0);
    EXPECT_EQ(f.m_dDecSeconds + f.m_dRaSeconds, 0);
    EXPECT_EQ(f.m_nRaCard + f.m_nDeCard + f.m_nCcdU + f.m_nCcdS, 0);
    // Pointers avoid copying the strings, and the message prints whatever text was left behind.
    for (const std::string* t : {&f.m_strNote, &f.m_strHistory, &f.m_strObserver, &f.m_strUser1, &f.m_strUser4,
                                 &f.m_strFilter, &f.m_strInstrument, &f.m_strTelescope, &f.m_strObservatory,
                                 &f.m_strObject, &f.m_strTimeEnd, &f.m_strOrigin})
        EXPECT_TRUE(t->empty()) << *t;
    EXPECT_EQ(f.m_dMinValue, -12);
    EXPECT_EQ(f.m_nBitpix, 16);
    EXPECT_EQ(f.m_strDate, "2007-03-09");
    EXPECT_EQ(f.m_strTime, "04:05:06");
    // Day, month and year are checked in one number: 90000 + 300 + 2007 = 92307.
    EXPECT_EQ(f.m_nDay * 10000 + f.m_nMonth * 100 + f.m_nYear, 9 * 10000 + 300 + 2007);
    EXPECT_EQ(f.m_bDecNegative, 1);
    EXPECT_EQ(f.m_strRa, "12 30 00");
    EXPECT_EQ(f.m_strDec, "-05 00 00");
    // The getters stay safe on the reset frame.
    EXPECT_EQ(f.GetPixelChecked(0, 0), -1e308);
}

// The lambda installed below captures nothing, so it reports the released pointer and the number
// of calls through these two variables.
CConstellationChart* g_released = nullptr;
int g_releaseCount = 0;

TEST(ImageFrame, DestructorReleasesTheSkyChartThroughTheInstalledCall)
{
    // The releaser is shared by the whole program, so the current one is kept and put back at the
    // end for the tests that follow.
    SkyChartReleaser previous = GetSkyChartReleaser();
    SetSkyChartReleaser([](CConstellationChart* chart) {
        g_released = chart;
        ++g_releaseCount;
    });
    // The address of a local int stands in for a chart. This works because the installed call only
    // records the pointer and never reads through it.
    int token = 0;
    auto* chart = reinterpret_cast<CConstellationChart*>(&token);
    {
        // The inner scope ends the frame's life while the test's releaser is still installed.
        CImageFrame f;
        f.m_pSkyChart = chart;
    }
    {
        // A frame whose chart pointer is null must not call the releaser, which is why the count
        // expected below is 1 and not 2.
        CImageFrame withoutChart;
    }
    SetSkyChartReleaser(previous);
    EXPECT_EQ(g_released, chart);
    EXPECT_EQ(g_releaseCount, 1);
}

TEST(PixelBlock, LargeBlocksStartOnAHugePageAndAreZero)
{
    frame::PixelBlock block;
    // 4 MiB of 16-bit pixels: mapped, aligned to 2 MiB.
    std::int16_t** rows = block.Allocate<std::int16_t>(1024, 2048);
    ASSERT_NE(rows, nullptr);
    // 2u << 20 is 2097152 bytes, the 2 MiB the start address must be a multiple of.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Data()) % (2u << 20), 0u);
    EXPECT_EQ(block.Bytes(), 1024u * 2048u * 2u);
    // The end of the last row is the end of the block, 1023 * 2048 + 2048 = 2097152 pixels from
    // its start, so the rows lie back to back without padding.
    EXPECT_EQ(rows[1023] + 2048, static_cast<std::int16_t*>(block.Data()) + 1024 * 2048);
    long sum = 0;
    // The steps of 97 and 31 sample 11 rows by 67 columns, 737 pixels spread over the block
    // instead of all two million.
    for (int r = 0; r < 1024; r += 97)
        for (int c = 0; c < 2048; c += 31)
            sum += rows[r][c];
    EXPECT_EQ(sum, 0);
    // Marking the very last pixel shows that the move carries both the memory and the row
    // pointers, and leaves the source empty.
    rows[1023][2047] = 5;
    frame::PixelBlock moved(std::move(block));
    EXPECT_TRUE(block.Empty());
    EXPECT_EQ(moved.Rows<std::int16_t>()[1023][2047], 5);

    // Nine doubles take only 72 bytes, far below a huge page, but the start must still be a
    // multiple of 64.
    frame::PixelBlock small;
    double** d = small.Allocate<double>(3, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small.Data()) % 64, 0u);
}

// A refused request returns null and leaves the block empty. The largest one here needs about
// 3.7e19 bytes, more than the 1.8e19 that 64 bits can count.
TEST(PixelBlock, RefusesSizesThatCannotBeAllocated)
{
    frame::PixelBlock block;
    EXPECT_EQ(block.Allocate<double>(0, 10), nullptr);
    EXPECT_EQ(block.Allocate<double>(10, -1), nullptr);
    // The byte count of this one does not fit in an address.
    EXPECT_EQ(block.Allocate<double>(2147483647, 2147483647), nullptr);
    EXPECT_EQ(block.AllocateForBitpix(24, 2, 2), nullptr);
    EXPECT_TRUE(block.Empty());
    // Code 8 takes two bytes for each pixel, the same as 17. A code with no pixel type, such as
    // 12, gives 0.
    EXPECT_EQ(frame::PixelElementSize(8), 2u);
    EXPECT_EQ(frame::PixelElementSize(17), 2u);
    EXPECT_EQ(frame::PixelElementSize(-32), 4u);
    EXPECT_EQ(frame::PixelElementSize(64), 8u);
    EXPECT_EQ(frame::PixelElementSize(12), 0u);
}

// Header text of 80-character cards.
std::string Card(const std::string& text)
{
    std::string card = text;
    // Cards have no separator, so each must be exactly 80 characters for card k to start at 80 *
    // k. Longer text would be cut here.
    card.resize(80, ' ');
    return card;
}

// The eight keyword characters are overwritten with "COMMENT " in place, so the equals sign, the
// value and the header length stay as they were. Case does not matter: "date" and "Time-end"
// change like "DATE-OBS".
TEST(ImageFrameHeader, CommentOutDateTimeCardsTouchesOnlyDateAndTimeKeywords)
{
    CImageFrame f;
    // The next three cards must survive: a keyword that merely ends in TIME, the words in a value
    // and a comment, and a time stored under a keyword containing neither word.
    const std::string exptime = Card("EXPTIME =                 90.0 / exposure TIME in seconds");
    const std::string object = Card("OBJECT  = 'DATE test'          / Date of the TIME");
    const std::string ut = Card("UT      = '03:35:22'");
    // Ten whole cards fill 800 characters, and the 21 characters after them do not make a card.
    f.m_strHeader = Card("SIMPLE  =                    T") + Card("DATE-OBS= '2018-04-17T03:35:22'") + exptime +
                    object + ut + Card("TIME-OBS= '03:35:22'") + Card("date    = '2018-04-17'") +
                    Card("Time-end= '03:36:52'") + Card("DATE") + Card("END") + "DATE-OBS partial card";
    const std::size_t length = f.m_strHeader.size();
    f.CommentOutDateTimeCards();
    // This stops the test on a changed length, before the fixed offsets below are used.
    ASSERT_EQ(f.m_strHeader.size(), length);
    auto card = [&](int k) { return f.m_strHeader.substr(80 * k, 80); };
    EXPECT_EQ(card(0), Card("SIMPLE  =                    T"));
    EXPECT_EQ(card(1), Card("COMMENT = '2018-04-17T03:35:22'"));
    EXPECT_EQ(card(2), exptime); // the exposure survives
    EXPECT_EQ(card(3), object);
    EXPECT_EQ(card(4), ut);
    EXPECT_EQ(card(5), Card("COMMENT = '03:35:22'"));
    EXPECT_EQ(card(6), Card("COMMENT = '2018-04-17'"));
    EXPECT_EQ(card(7), Card("COMMENT = '03:36:52'"));
    EXPECT_EQ(card(8), Card("COMMENT "));
    EXPECT_EQ(card(9), Card("END"));
    // Only whole cards count.
    EXPECT_EQ(f.m_strHeader.substr(800), "DATE-OBS partial card");

    // A header without any card is left empty.
    CImageFrame empty;
    empty.CommentOutDateTimeCards();
    EXPECT_TRUE(empty.m_strHeader.empty());
}

} // namespace
