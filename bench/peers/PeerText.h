#pragma once
// What the two earlier readings of the HTML page's table share, as they stood:
// a whole number as the run-time reads it, the column separators, and the
// pair of USNO-B1.0 magnitudes. The peers of bench_DownloaderTableBench only.
#include "platform/CRuntime.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace peer {

inline constexpr const char* kBlanks = " \t\r\n";
inline constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
inline constexpr std::string_view kNoBreakSpaceEntity = "&nbsp;";
inline constexpr const char* kColumnRules = " \t\r|";
inline constexpr std::string_view kNumberFlags = ":?!*";

inline bool IsWholeNumber(const char* text)
{
    const std::size_t n = platform::CrtAtofLength(text);
    return n > 0 && text[n + std::strspn(text + n, kBlanks)] == '\0';
}

inline std::size_t NoBreakSpaceAt(std::string_view text, std::size_t at)
{
    for (std::string_view space : {kNoBreakSpace, kNoBreakSpaceEntity})
        if (text.substr(at, space.size()) == space)
            return space.size();
    return 0;
}

inline std::size_t SeparatorAt(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return 0;
    if (text[at] != '\0' && std::strchr(kColumnRules, text[at]))
        return 1;
    return NoBreakSpaceAt(text, at);
}

// The mean of the present (positive) magnitudes of a pair, 0 when neither is.
inline double PairMagnitude(double first, double second)
{
    if (first > 0 && second > 0)
        return (first + second) / 2.0;
    if (first > 0)
        return first;
    if (second > 0)
        return second;
    return 0.0;
}

// The number of the star lines of a page read, and of those counted.
struct PeerTally {
    std::size_t stars = 0, unread = 0;
};

} // namespace peer
