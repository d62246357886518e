#pragma once
// Small text rules shared by the FITS keyword readers: pieces of a value text
// that may be shorter than the positions asked for, and the two-character
// fields of dates, times and angles.
#include "platform/CRuntime.h"

#include <algorithm>
#include <string>

namespace frame::fitstext {

// Characters [pos, pos + count) of text, as far as they exist.
inline std::string Piece(const std::string& text, long pos, long count)
{
    const long begin = std::max(pos, 0L);
    const long end = std::min(pos + count, static_cast<long>(text.size()));
    if (end <= begin)
        return std::string();
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The at most `width` characters before position i (fewer near the start).
inline std::string Before(const std::string& text, long i, long width)
{
    const long begin = std::max(i - width, 0L);
    return Piece(text, begin, i - begin);
}

// The two characters before position i, by atoi (one-digit fields work too).
inline int TwoDigitsBefore(const std::string& text, long i)
{
    return platform::CrtAtoi(Before(text, i, 2));
}

// The position of the next separator after i, or the last character of the
// text when there is none.
inline long NextOrLast(const std::string& text, char separator, long i)
{
    const std::size_t j = text.find(separator, static_cast<std::size_t>(i) + 1);
    if (j == std::string::npos)
        return static_cast<long>(text.size()) - 1;
    return static_cast<long>(j);
}

// A C-library time stamp, "Mon Jan 05 21:13:45 2004" (the seconds may carry
// three decimals, "21:13:45.123 2004"): the month by its English abbreviation
// (the last one named wins), the day five characters before the first colon,
// hour, minute and seconds around it, the year after the seconds, as
// written (not completed). False without a month name, without a colon, or
// without the second colon three characters after the first.
struct ClockStamp {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    double second = 0;
    bool fractional = false;  // the seconds carried decimals
    std::size_t colon = 0;    // where the first colon stood
};

inline bool ReadClockStamp(const std::string& text, ClockStamp& out)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (text.find(kMonths[m]) != std::string::npos)
            month = m + 1;
    const std::size_t colon = text.find(':');
    if (month == 0 || colon == std::string::npos)
        return false;
    const long p = static_cast<long>(colon);
    if (Piece(text, p + 3, 1) != ":")
        return false;
    out.month = month;
    out.colon = colon;
    out.day = platform::CrtAtoi(Piece(text, p - 5, 2));
    out.hour = platform::CrtAtoi(Piece(text, p - 2, 2));
    out.minute = platform::CrtAtoi(Piece(text, p + 1, 2));
    out.fractional = Piece(text, p + 6, 1) == ".";
    if (!out.fractional) {
        out.second = platform::CrtAtoi(Piece(text, p + 4, 2));
        out.year = platform::CrtAtoi(Piece(text, p + 7, 4));
    } else {
        out.second = platform::CrtAtof(Piece(text, p + 4, 6));
        out.year = platform::CrtAtoi(Piece(text, p + 11, 4));
    }
    return true;
}

} // namespace frame::fitstext
