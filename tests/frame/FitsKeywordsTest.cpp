// The keywords of a FITS header and the observation time in its three date
// conventions.
#include "frame/io/FitsKeywords.h"

#include "frame/ImageFrame.h"

#include "FitsFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fits_fixtures::Card;
using fits_fixtures::Header;
using fits_fixtures::NumberCard;
using fits_fixtures::TextCard;

// The keywords are read from the header text held by the frame itself, so these tests need neither
// a file nor pixels.
void Interpret(CImageFrame& f, const std::string& header)
{
    f.m_strHeader = header;
    frame::InterpretFitsKeywords(f);
}

// MJD at 0 h UT of 2000-01-01 is 51544; the rest is counted from there.
constexpr double kMjd2004Jan5Noon = 53009.5;

TEST(FitsKeywords, DateConventionsTable)
{
    // With dashes the year comes first, with slashes last. Two-digit years up to 49 belong to 2000
    // and those from 50 to 1900. The date text is kept as written, and the time text is what
    // follows the T, or empty.
    struct Case {
        std::string dateObs;
        int day, month, year;
        std::string dateText, timeText;
    } cases[] = {
        {"2004-01-05T21:13:45.5", 5, 1, 2004, "2004-01-05", "21:13:45.5"},
        {"2004-01-05", 5, 1, 2004, "2004-01-05", ""},
        {"05/01/04", 1, 5, 2004, "05/01/04", ""},    // ambiguous: month first
        {"25/12/03", 25, 12, 2003, "25/12/03", ""},  // day first when it exceeds 12
        {"12/25/03", 25, 12, 2003, "12/25/03", ""},
        {"12/25/1999", 25, 12, 1999, "12/25/1999", ""},
        {"49-03-02", 2, 3, 2049, "49-03-02", ""},
        {"50-03-02", 2, 3, 1950, "50-03-02", ""},
        {"99-03-02", 2, 3, 1999, "99-03-02", ""},
        // A four-digit year is taken whole: 2050 stays 2050, 1999 stays 1999.
        {"2050-06-30T00:00:01", 30, 6, 2050, "2050-06-30", "00:00:01"},
        {"2067-11-02", 2, 11, 2067, "2067-11-02", ""},
        {"1999-12-31", 31, 12, 1999, "1999-12-31", ""},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        Interpret(f, Header({TextCard("DATE-OBS", c.dateObs)}));
        EXPECT_EQ(f.m_nDay, c.day) << c.dateObs;
        EXPECT_EQ(f.m_nMonth, c.month) << c.dateObs;
        EXPECT_EQ(f.m_nYear, c.year) << c.dateObs;
        EXPECT_EQ(f.m_strDate, c.dateText) << c.dateObs;
        EXPECT_EQ(f.m_strTime, c.timeText) << c.dateObs;
    }
}

TEST(FitsKeywords, IsoDateTimeGivesTheExposureStart)
{
    CImageFrame f;
    // The time inside DATE-OBS takes precedence; the quite different TIME-OBS would show at once
    // if it were used.
    Interpret(f, Header({TextCard("DATE-OBS", "2004-01-05T21:13:45.5"), TextCard("TIME-OBS", "01:02:03")}));
    EXPECT_EQ(f.m_nHour, 21);
    EXPECT_EQ(f.m_nMinute, 13);
    EXPECT_DOUBLE_EQ(f.m_dSecond, 45.5);
    // m_dJulianDate stands for noon of the date whatever the time of day, while m_dExposureMjd
    // carries the actual start.
    EXPECT_EQ(f.m_dJulianDate, kMjd2004Jan5Noon);
    EXPECT_NEAR(f.m_dExposureMjd, 53009.0 + (21 + 13 / 60.0 + 45.5 / 3600.0) / 24, 1e-9);
}

TEST(FitsKeywords, TimeCardsLastPresentWinsAndDateFallsBackToDate)
{
    CImageFrame f;
    // An empty DATE-OBS counts as no date, so DATE supplies it. The two times differ by 5 s, which
    // tells that TIME-OBS replaced UT.
    Interpret(f, Header({TextCard("DATE-OBS", ""), TextCard("DATE", "2004-01-05"), TextCard("UT", "21:13:40"),
                         TextCard("TIME-OBS", "21:13:45")}));
    EXPECT_EQ(f.m_strDate, "2004-01-05");
    EXPECT_EQ(f.m_strTime, "21:13:45");
    EXPECT_EQ(f.m_nHour, 21);
    EXPECT_EQ(f.m_nMinute, 13);
    EXPECT_EQ(f.m_dSecond, 45);
    EXPECT_EQ(f.m_dJulianDate, kMjd2004Jan5Noon);
}

TEST(FitsKeywords, NoDateCardKeepsTheDateFields)
{
    CImageFrame f;
    // Arbitrary values that must survive, unlike BZERO and BSCALE, which return to their defaults
    // when their cards are absent. A year left at 0 is what WriteExternalFieldRequest refuses with
    // "Error in Date!".
    f.m_nDay = 3;
    f.m_nYear = 0;
    f.m_dJulianDate = 7;
    f.m_dExposureMjd = 8;
    Interpret(f, Header({TextCard("OBJECT", "M 51")}));
    EXPECT_EQ(f.m_nDay, 3);
    EXPECT_EQ(f.m_nYear, 0);
    EXPECT_EQ(f.m_dJulianDate, 7);
    EXPECT_EQ(f.m_dExposureMjd, 8);
    EXPECT_EQ(f.m_strObject, "M 51");
}

TEST(FitsKeywords, BeginOfExposureComment)
{
    struct Case {
        std::string comment, dateEnd;
        std::string date, time;
        double second;
        int day, month, year;
    } cases[] = {
        {"= Mon Jan 05 21:13:45 2004", "", "2004-01-05", "21:13:45", 45, 5, 1, 2004},
        {"= Fri Feb 06 09:05:07.250 2004", "", "2004-02-06", "09:05:07.250", 7.25, 6, 2, 2004},
        {"= Mon Jan 05 21:13:45 2004", "Tue Dec 30 01:02:03 2003", "2003-12-30", "01:02:03", 3, 30, 12, 2003},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        // Card pads the comment to 80 characters, so a DATE-END appended to the same string still
        // begins on a card boundary. When present, DATE-END replaces both the date and the time of
        // the comment.
        std::string h = Card("COMMENT  TBegExp " + c.comment);
        if (!c.dateEnd.empty())
            h += TextCard("DATE-END", c.dateEnd);
        Interpret(f, Header({h}));
        EXPECT_EQ(f.m_strDate, c.date) << c.comment;
        EXPECT_EQ(f.m_strTime, c.time) << c.comment;
        EXPECT_DOUBLE_EQ(f.m_dSecond, c.second) << c.comment;
        EXPECT_EQ(f.m_nDay, c.day) << c.comment;
        EXPECT_EQ(f.m_nMonth, c.month) << c.comment;
        EXPECT_EQ(f.m_nYear, c.year) << c.comment;
    }
    CImageFrame f;
    Interpret(f, Header({Card("COMMENT  TBegExp = Mon Jan 05 21:13:45 2004")}));
    EXPECT_EQ(f.m_dJulianDate, kMjd2004Jan5Noon);
    EXPECT_NEAR(f.m_dExposureMjd, 53009.0 + (21 + 13 / 60.0 + 45 / 3600.0) / 24, 1e-9);
}

// m_nExposure counts hundredths of a second and is cut, not rounded: 0.29 * 100 falls just short
// of 29 and gives 28. A TExp comment replaces EXPTIME only when it is positive, so 0 leaves the 30
// s standing, and -5 with no EXPTIME gives 0.
TEST(FitsKeywords, ExposureAndCardsReadTwice)
{
    struct Case {
        std::string cards;
        int exposure;
    } cases[] = {
        {NumberCard("EXPTIME", "0.29"), 28}, // the double product lies below 29
        {NumberCard("EXPTIME", "60.0"), 6000},
        {NumberCard("EXPTIME", "30") + Card("COMMENT  TExp = 45"), 4500},
        {NumberCard("EXPTIME", "30") + Card("COMMENT  TExp = 0"), 3000},
        {Card("COMMENT  TExp = -5"), 0},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        Interpret(f, Header({c.cards}));
        EXPECT_EQ(f.m_nExposure, c.exposure) << c.cards;
    }

    CImageFrame f;
    // Values other than the defaults, to show that a header without BZERO and BSCALE sets them
    // back to 0 and 1, so nothing carries over from an earlier header.
    f.m_dBZero = 5;
    f.m_dBScale = 3;
    Interpret(f, Header({NumberCard("RESPONSE", "0.5"), NumberCard("PEDESTAL", "100"), TextCard("HISTORY", "first"),
                         TextCard("HISTORY", "second"), NumberCard("PIXWIDTH", "9.0")}));
    EXPECT_EQ(f.m_nPedestal, 100);
    // With a PEDESTAL card m_dResponse takes the pedestal's value instead of RESPONSE; the second
    // frame, which has none, keeps 0.5.
    EXPECT_EQ(f.m_dResponse, 100.0);
    // Of repeated HISTORY cards the first one counts.
    EXPECT_EQ(f.m_strHistory, "first");
    EXPECT_EQ(f.m_dBZero, 0);
    EXPECT_EQ(f.m_dBScale, 1);
    EXPECT_EQ(f.m_dPixelWidth, 9.0);
    EXPECT_EQ(f.m_dPixelHeight, 1.0);

    CImageFrame g;
    Interpret(g, Header({NumberCard("RESPONSE", "0.5"), NumberCard("BZERO", "32768"), NumberCard("BSCALE", "2.5")}));
    EXPECT_EQ(g.m_dResponse, 0.5);
    EXPECT_EQ(g.m_dBZero, 32768);
    EXPECT_EQ(g.m_dBScale, 2.5);
}

} // namespace
