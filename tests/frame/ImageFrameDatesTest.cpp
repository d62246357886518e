// The image-time question of the frame, answered by a scripted prompter:
// what the dialog is shown, what OK stores, and what Cancel keeps.
#include "frame/ImageFrame.h"

#include "frame/ImageTimePrompt.h"
#include "frame/io/ImageReaderSupport.h"
#include "platform/FileTimes.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

namespace {

using frame::ImageTimePrompt;

// 2020-06-15 around 12:00 UTC: the same local day in every time zone within 11 h.
constexpr std::int64_t kFileTime = 1592222400;

// The frame has no year, month or day, so the dialog must take its day from the file's modified
// time, while the hour, minute, second and exposure it proposes still come from the frame.
TEST(ImageFrameDates, FrameWithoutDateProposesTheFileDayAndStoresTheAnswer)
{
    CImageFrame f;
    f.m_fileStatus.modifiedTime.seconds = kFileTime;
    f.m_nHour = 1;
    f.m_nMinute = 2;
    f.m_dSecond = 3.5;
    // The frame keeps the exposure as a whole number of hundredths: 12345 is shown as 123.45, and
    // the typed 90.5 comes back as 9050.
    f.m_nExposure = 12345;
    // An arbitrary marker; the answer must leave this field alone even though it rewrites the date
    // and the exposure.
    f.m_dExposureMjd = 777.25;
    // The expected day goes through the same local-time conversion, so the check does not depend
    // on the time zone of the machine.
    const platform::LocalTime day = platform::ToLocalTime(f.m_fileStatus.modifiedTime);

    ImageTimePrompt shown;
    platform::ScriptedPrompter script;
    script.AnswerDialog<ImageTimePrompt>(ImageTimePrompt::kDialogName, [&](ImageTimePrompt& d) {
        // The copy has to come before the assignments below, or the proposed values would be lost
        // to the typed ones.
        shown = d;
        d.year = 7;
        d.month = 3;
        d.day = 9;
        d.hour = 4;
        d.minute = 5;
        d.second = 6;
        d.exposure = 90.5;
        return true;
    });
    {
        platform::ScopedPrompter use(script);
        f.AskDateTime();
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(shown.day, day.day);
    EXPECT_EQ(shown.month, day.month);
    EXPECT_EQ(shown.year, day.year);
    EXPECT_EQ(shown.hour, 1);
    EXPECT_EQ(shown.minute, 2);
    EXPECT_EQ(shown.second, 3.5);
    EXPECT_EQ(shown.exposure, 123.45);

    EXPECT_EQ(f.m_nYear, 2007);
    EXPECT_EQ(f.m_nMonth, 3);
    EXPECT_EQ(f.m_nDay, 9);
    EXPECT_EQ(f.m_nHour, 4);
    EXPECT_EQ(f.m_nMinute, 5);
    EXPECT_EQ(f.m_dSecond, 6);
    EXPECT_EQ(f.m_nExposure, 9050);
    EXPECT_EQ(f.m_strDate, "2007-03-09");
    EXPECT_EQ(f.m_strTime, "04:05:06");
    // MJD of 2007-03-09 0h is 54168; the frame keeps the day at 12:00 UT.
    EXPECT_EQ(f.m_dJulianDate, 54168.5);
    EXPECT_EQ(f.m_dExposureMjd, 777.25);
}

// Typed years 0 to 49 count from 2000, 50 to 99 from 1900, and 100 or more stay as typed. The
// cases sit on both sides of each limit: 49 gives 2049, 50 gives 1950, 99 gives 1999 and 100 stays
// 100, padded to four digits in the text.
TEST(ImageFrameDates, TypedYearsAreCompleted)
{
    const struct {
        int typed, stored;
        const char* text;
    } cases[] = {
        {7, 2007, "2007-01-02"}, {49, 2049, "2049-01-02"}, {50, 1950, "1950-01-02"},
        {85, 1985, "1985-01-02"}, {99, 1999, "1999-01-02"}, {100, 100, "0100-01-02"},
        {2024, 2024, "2024-01-02"},
    };
    for (const auto& c : cases) {
        CImageFrame f;
        f.m_nYear = 2001;
        f.m_nMonth = 1;
        f.m_nDay = 2;
        platform::ScriptedPrompter script;
        script.AnswerDialog<ImageTimePrompt>(ImageTimePrompt::kDialogName, [&](ImageTimePrompt& d) {
            // This check runs only if the dialog is asked, which Done() below confirms.
            EXPECT_EQ(d.year, 2001);
            d.year = c.typed;
            return true;
        });
        // Declared after the script, so it is destroyed first at the end of each pass and never
        // outlives the script it refers to.
        platform::ScopedPrompter use(script);
        f.AskDateTime();
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(f.m_nYear, c.stored) << c.typed;
        EXPECT_EQ(f.m_strDate, c.text) << c.typed;
        EXPECT_EQ(f.m_strTime, "00:00:00") << c.typed;
    }
}

TEST(ImageFrameDates, CancelKeepsTheFrameExceptTheFileDayOfAFrameWithoutDate)
{
    // Without a date the proposed file day is taken even on Cancel.
    CImageFrame f;
    f.m_fileStatus.modifiedTime.seconds = kFileTime;
    f.m_strDate = "old";
    f.m_nExposure = 500;
    platform::ScriptedPrompter script;
    script.CancelDialog(ImageTimePrompt::kDialogName);
    {
        platform::ScopedPrompter use(script);
        f.AskDateTime();
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    const platform::LocalTime day = platform::ToLocalTime(f.m_fileStatus.modifiedTime);
    EXPECT_EQ(day.year, 2020);
    // 2020-06-15 0h is MJD 59015.
    EXPECT_EQ(f.m_dJulianDate, 59015.5 + (day.day - 15));
    // Only the day number takes the file's day; the year, the text and the exposure keep their
    // earlier values.
    EXPECT_EQ(f.m_nYear, 0);
    EXPECT_EQ(f.m_strDate, "old");
    EXPECT_EQ(f.m_nExposure, 500);

    // With a date nothing changes.
    CImageFrame g;
    g.m_nYear = 2010;
    g.m_nMonth = 5;
    g.m_nDay = 6;
    // Deliberately not the day number of 2010-05-06, so recomputing it from the date on Cancel
    // would show.
    g.m_dJulianDate = 1.25;
    g.m_nHour = 7;
    platform::ScriptedPrompter again;
    again.CancelDialog(ImageTimePrompt::kDialogName);
    {
        platform::ScopedPrompter use(again);
        g.AskDateTime();
    }
    EXPECT_TRUE(again.Done()) << again.Report();
    EXPECT_EQ(g.m_dJulianDate, 1.25);
    EXPECT_EQ(g.m_nYear, 2010);
    EXPECT_EQ(g.m_nHour, 7);
}

TEST(ImageFrameDates, ExposureIsTruncatedToHundredthsAndSecondsRounded)
{
    CImageFrame f;
    f.m_nYear = 2020;
    f.m_nMonth = 12;
    f.m_nDay = 31;
    platform::ScriptedPrompter script;
    script.AnswerDialog<ImageTimePrompt>(ImageTimePrompt::kDialogName, [](ImageTimePrompt& d) {
        // The date fields are left as proposed, so the frame's own 2020-12-31 comes back as the
        // answer.
        d.hour = 23;
        d.minute = 59;
        d.second = 7.6;
        d.exposure = 1.239;
        return true;
    });
    platform::ScopedPrompter use(script);
    f.AskDateTime();
    // 1.239 is 123.9 hundredths, cut to 123 where rounding would give 124.
    EXPECT_EQ(f.m_nExposure, 123);
    EXPECT_EQ(f.m_dSecond, 7.6);
    // Only the text is rounded, 7.6 to 08; the stored second keeps its fraction.
    EXPECT_EQ(f.m_strTime, "23:59:08");
    EXPECT_EQ(f.m_strDate, "2020-12-31");
}

} // namespace

TEST(ImageFrameDates, ObservationTimeSetsThePartsTheDayAndTheTexts)
{
    struct Case {
        int day, month, year, hour, minute;
        double second;
        const char* date;
        const char* time;
    };
    // The fractions stay below one half, so rounding and truncating the seconds give the same text
    // here.
    const Case cases[] = {
        {7, 3, 2005, 4, 5, 6.4, "2005-03-07", "04:05:06"},
        {31, 12, 1999, 23, 59, 59.4, "1999-12-31", "23:59:59"},
        {1, 1, 2000, 0, 0, 0.0, "2000-01-01", "00:00:00"},
    };
    for (const Case& c : cases) {
        CImageFrame f;
        frame::SetObservationTime(f, c.day, c.month, c.year, c.hour, c.minute, c.second);
        EXPECT_EQ(f.m_strDate, c.date);
        EXPECT_EQ(f.m_strTime, c.time);
        EXPECT_EQ(f.m_nDay, c.day);
        EXPECT_EQ(f.m_nMonth, c.month);
        EXPECT_EQ(f.m_nYear, c.year);
        EXPECT_EQ(f.m_nHour, c.hour);
        EXPECT_EQ(f.m_nMinute, c.minute);
        EXPECT_EQ(f.m_dSecond, c.second);
    }
    // The day at 12 h: J2000.0 is MJD 51544.5.
    CImageFrame f;
    // The hour 3 must not enter the day number, which would otherwise be 51544.125.
    frame::SetObservationTime(f, 1, 1, 2000, 3, 0, 0);
    EXPECT_DOUBLE_EQ(f.m_dJulianDate, 51544.5);
}

