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

} // namespace frame::fitstext
