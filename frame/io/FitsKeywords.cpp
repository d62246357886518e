// The FITS keywords of the frame and the observation time. The order of the
// reads matters: several fields are written by more than one card and the
// last one read wins.
#include "frame/io/FitsKeywords.h"

#include "astro/Dates.h"
#include "frame/ImageFrame.h"
#include "frame/io/FitsText.h"
#include "frame/io/FitsWcs.h"
#include "platform/CRuntime.h"
#include "platform/Years.h"

#include <algorithm>

namespace frame {

namespace {

using fitstext::ClockStamp;
using fitstext::NextOrLast;
using fitstext::ReadClockStamp;
using fitstext::Piece;
using fitstext::TwoDigitsBefore;

// A card text counts as filled only when it holds a digit, so an empty value or bare separators
// let the caller fall back to the next card.
bool HasDigit(const std::string& text)
{
    return text.find_first_of("0123456789") != std::string::npos;
}

// Slash dates, dash dates without a four-digit year and the begin-of-exposure comment share this
// rule, so the same short year gets the same century from each of them.
int CompleteFitsYear(int year)
{
    return platform::CompleteYear(year, 50, 1899);
}

// The date fields and the day's MJD are written together here so that they cannot disagree. Day
// and month are stored without a range check, and the hour is fixed at noon; the real time of day
// enters only `m_dExposureMjd`, at the end of InterpretFitsKeywords.
void StoreDate(CImageFrame& frame, int day, int month, int year)
{
    frame.m_nDay = day;
    frame.m_nMonth = month;
    frame.m_nYear = year;
    frame.m_dJulianDate = astro::ModifiedJulianDate(day, month, year, 12.0);
}

bool DateWithSlashes(CImageFrame& frame)
{
    const std::string& text = frame.m_strDate;
    const std::size_t found = text.find('/');
    if (found == std::string::npos)
        return false;
    const long i = static_cast<long>(found);
    const int a = TwoDigitsBefore(text, i);
    const long j = NextOrLast(text, '/', i);
    const int b = TwoDigitsBefore(text, j);
    const int year = CompleteFitsYear(platform::CrtAtoi(Piece(text, j + 1, 4)));
    // "25/03/98" gives a = 25, b = 3 and is taken day first. "03/25/98" and the ambiguous
    // "05/03/98" both go to the other branch, month first: 25 March and 3 May.
    if (b <= 12 && a > 12)
        StoreDate(frame, a, b, year);
    else
        StoreDate(frame, b, a, year);
    return true;
}

bool DateWithDashes(CImageFrame& frame)
{
    const std::string text = frame.m_strDate;
    const std::size_t found = text.find('-');
    if (found == std::string::npos)
        return false;
    const long i = static_cast<long>(found);
    // A four-digit year is taken whole: its last two digits alone would turn
    // 2050 into 1950.
    int year;
    const std::string four = Piece(text, i - 4, 4);
    // The check `i >= 4` must stay beside the digit test, since an empty piece has no non-digit
    // either and would pass it. "98-03-25" has its first dash at 2 and so takes the two-digit
    // path.
    if (i >= 4 && four.find_first_not_of("0123456789") == std::string::npos)
        year = platform::CrtAtoi(four);
    else
        year = CompleteFitsYear(TwoDigitsBefore(text, i));
    const long j = NextOrLast(text, '-', i);
    const int month = TwoDigitsBefore(text, j);
    const std::string dayText = Piece(text, j + 1, 4);
    // In "2004-01-05T21:13:45" j is 7, so the "T" stands at 10: the time text starts at 11 and the
    // date text keeps its first 10 characters. The day piece is then "05T2", of which the number
    // conversion takes only the leading 5.
    if (static_cast<long>(text.size()) > j + 3 && text[static_cast<std::size_t>(j + 3)] == 'T') {
        frame.m_strTime = text.substr(static_cast<std::size_t>(j + 4));
        frame.m_strDate = text.substr(0, static_cast<std::size_t>(j + 3));
    }
    StoreDate(frame, platform::CrtAtoi(dayText), month, year);
    return true;
}

// Without a colon the hour, minute and second keep their values. The seconds are cut to six
// characters, so "21:13:45.1234" gives 45.123.
void SplitTimeText(CImageFrame& frame)
{
    const std::string& text = frame.m_strTime;
    const std::size_t found = text.find(':');
    if (found == std::string::npos)
        return;
    const long i = static_cast<long>(found);
    frame.m_nHour = TwoDigitsBefore(text, i);
    const long j = NextOrLast(text, ':', i);
    frame.m_nMinute = TwoDigitsBefore(text, j);
    frame.m_dSecond = platform::CrtAtof(Piece(text, j + 1, 6));
}

void ReadExposureCard(CImageFrame& frame, const char* keyword, bool positiveOnly)
{
    double seconds = -1;
    if (CImageFrame::FindCard(frame.m_strHeader, keyword) < 0)
        return;
    CImageFrame::ReadDoubleCard(frame.m_strHeader, keyword, seconds);
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // the exposure already taken from EXPTIME then stays.
    if (positiveOnly && !(seconds > 0))
        return;
    // Double product, then truncation: 0.29 s gives 28 hundredths.
    frame.m_nExposure = platform::TruncToInt(seconds * 100);
}

} // namespace

bool ReadDateConventions(CImageFrame& frame)
{
    // Both conventions are tried before the results are combined; a text holding both separators
    // ends with the dash reading, which overwrites the slash one.
    const bool a = DateWithSlashes(frame);
    const bool b = DateWithDashes(frame);
    return a || b;
}

bool ReadBeginOfExposureComment(CImageFrame& frame)
{
    const std::string& header = frame.m_strHeader;
    std::string work;
    CImageFrame::ReadStringCard(header, "COMMENT  TBegExp ", work);
    // The comment card is the gate: without it DATE-END is not looked at, even if present.
    if (work.empty())
        return false;
    std::string end;
    CImageFrame::ReadStringCard(header, "DATE-END", end);
    if (!end.empty())
        work = end;

    ClockStamp stamp;
    // The stamp is parsed in full before the first field is written, so a text that does not match
    // leaves the earlier date and time intact.
    if (!ReadClockStamp(work, stamp))
        return false;
    frame.m_nHour = stamp.hour;
    frame.m_nMinute = stamp.minute;
    frame.m_strTime = platform::Format(stamp.fractional ? "%2d:%2d:%6.3f" : "%2d:%2d:%2.0f", frame.m_nHour,
                                       frame.m_nMinute, stamp.second);
    frame.m_dSecond = stamp.second;
    const int year = CompleteFitsYear(stamp.year);
    StoreDate(frame, stamp.day, stamp.month, year);
    frame.m_strDate = platform::Format("%4d-%2d-%2d", year, stamp.month, stamp.day);
    // The formats pad with blanks, which become zeros here: 5 January 2004 goes from "2004- 1- 5"
    // to "2004-01-05".
    std::replace(frame.m_strDate.begin(), frame.m_strDate.end(), ' ', '0');
    std::replace(frame.m_strTime.begin(), frame.m_strTime.end(), ' ', '0');
    return true;
}

void InterpretFitsKeywords(CImageFrame& frame)
{
    const std::string& h = frame.m_strHeader;

    ReadExposureCard(frame, "EXPTIME ", false);
    CImageFrame::ReadIntCard(h, "NAXIS2  ", frame.m_nRows);
    CImageFrame::ReadIntCard(h, "NAXIS1  ", frame.m_nCols);
    CImageFrame::ReadStringCard(h, "OBSERVER", frame.m_strObserver);
    frame.m_dPixelWidth = 1.0;
    CImageFrame::ReadDoubleCard(h, "PIXWIDTH", frame.m_dPixelWidth);
    frame.m_dPixelHeight = 1.0;
    CImageFrame::ReadDoubleCard(h, "PIXHEIGH", frame.m_dPixelHeight);
    CImageFrame::ReadIntCard(h, "PEDESTAL", frame.m_nPedestal);
    CImageFrame::ReadDoubleCard(h, "TEMPERAT", frame.m_dTemperature);
    CImageFrame::ReadIntCard(h, "TRAKTIME", frame.m_nTrackTime);

    // Cleared first, so that the digit tests below judge only this header's cards and not texts
    // left from an earlier image.
    frame.m_strDate.clear();
    frame.m_strTime.clear();
    CImageFrame::ReadStringCard(h, "DATE-OBS", frame.m_strDate);
    if (!HasDigit(frame.m_strDate))
        CImageFrame::ReadStringCard(h, "DATE    ", frame.m_strDate);
    // Must run before the time cards: a "T" in the date text fills `m_strTime`, and that time then
    // keeps all five cards below from being read.
    bool dated = ReadDateConventions(frame);
    if (!HasDigit(frame.m_strTime))
        for (const char* key : {"TIME    ", "UT      ", "TIME-ST ", "TIME-EXP", "TIME-OBS"})
            CImageFrame::ReadStringCard(h, key, frame.m_strTime);

    CImageFrame::ReadStringCard(h, "INSTRUME", frame.m_strInstrument);
    CImageFrame::ReadStringCard(h, "TELESCOP", frame.m_strTelescope);
    CImageFrame::ReadStringCard(h, "OBSERVAT", frame.m_strObservatory);
    CImageFrame::ReadStringCard(h, "OBJECT  ", frame.m_strObject);
    CImageFrame::ReadStringCard(h, "TIME-END", frame.m_strTimeEnd);
    CImageFrame::ReadStringCard(h, "ORIGIN  ", frame.m_strOrigin);

    ReadPointingCards(frame);

    CImageFrame::ReadIntCard(h, "CCD-U   ", frame.m_nCcdU);
    CImageFrame::ReadIntCard(h, "CCD-S   ", frame.m_nCcdS);
    CImageFrame::ReadIntCard(h, "SNAPSHOT", frame.m_nSnapshots);
    CImageFrame::ReadIntCard(h, "EACHSNAP", frame.m_nEachSnapshot);
    CImageFrame::ReadIntCard(h, "EXPSTATE", frame.m_nExposureState);
    CImageFrame::ReadDoubleCard(h, "RESPONSE", frame.m_dResponse);
    CImageFrame::ReadDoubleCard(h, "EPERADU ", frame.m_dElectronsPerAdu);
    CImageFrame::ReadDoubleCard(h, "FOCALLEN", frame.m_dFocalLength);
    CImageFrame::ReadDoubleCard(h, "APERTURE", frame.m_dAperture);
    CImageFrame::ReadStringCard(h, "FILTER  ", frame.m_strFilter);
    // These two last only until pixels are read: a successful ReadPixels replaces them with the
    // minimum and the span of the values.
    CImageFrame::ReadDoubleCard(h, "BACKGRND", frame.m_dDisplayBackground);
    CImageFrame::ReadDoubleCard(h, "RANGE   ", frame.m_dDisplayRange);
    CImageFrame::ReadStringCard(h, "HISTORY ", frame.m_strHistory);
    // The program's own writer keeps the response in the PEDESTAL card, so
    // that card is read again as a real and wins over RESPONSE.
    CImageFrame::ReadDoubleCard(h, "PEDESTAL", frame.m_dResponse);
    CImageFrame::ReadIntCard(h, "SATURATE", frame.m_nSaturation);
    // ReadPixels skips the unsigned-marker flip when this is already 32768, so a value left from
    // an earlier image would change how the pixels are decoded.
    frame.m_dBZero = 0;
    CImageFrame::ReadDoubleCard(h, "BZERO   ", frame.m_dBZero);
    frame.m_dBScale = 1;
    CImageFrame::ReadDoubleCard(h, "BSCALE  ", frame.m_dBScale);

    // Runs after the last time card, and before the exposure comment, whose own hour, minute and
    // second replace these.
    SplitTimeText(frame);
    ReadExposureCard(frame, "COMMENT  TExp ", true);
    // Only ever sets the flag: a failed match must not discard a date found in DATE-OBS or DATE.
    if (ReadBeginOfExposureComment(frame))
        dated = true;

    ReadPointingFromReferenceValues(frame);
    ReadTangentPlaneWcs(frame);

    // Computed once date and time are final. 21:13:45 enters as 21 + 0.216667 + 0.0125 = 21.229167
    // hours; with no date recognised the field is left alone.
    if (dated)
        frame.m_dExposureMjd = astro::ModifiedJulianDate(
            frame.m_nDay, frame.m_nMonth, frame.m_nYear,
            frame.m_nHour + frame.m_nMinute / 60.0 + frame.m_dSecond / 3600.0);

    ReadPositionCards(frame);
}

} // namespace frame
