#pragma once
// What the two earlier readings of the HTML page's table share, as they stood:
// a whole number as the run-time reads it, the column separators, and the
// table of gaps that placed USNO-B1.0's magnitudes. The peers of
// bench_DownloaderTableBench only.
#include "catalog/CatalogStarRecord.h"
#include "platform/CRuntime.h"

#include <cstddef>
#include <initializer_list>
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

// Places the present magnitudes v[0..n-1] into B1, R1, B2, R2 by the widths
// of the gaps before them: an empty magnitude column gives no token, so a
// wide gap shows which columns were empty.
template <class Count>
void PlaceUsnoMagnitudes(Count n, const double* v, const Count* g, double (&m)[4])
{
    enum { B1, R1, B2, R2 };
    m[B1] = m[R1] = m[B2] = m[R2] = 0;
    auto put = [&](std::initializer_list<int> slots) {
        int i = 0;
        for (int slot : slots)
            m[slot] = v[i++];
    };
    switch (n) {
    case 4: put({B1, R1, B2, R2}); break;
    case 3:
        if (g[0] > 3)
            put({R1, B2, R2});
        else if (g[1] > 3)
            put({B1, B2, R2});
        else if (g[2] > 3)
            put({B1, R1, R2});
        else
            put({B1, R1, B2});
        break;
    case 2:
        if (g[0] > 15)
            put({B2, R2});
        else if (g[1] > 15)
            put({B1, R2});
        else if (g[0] > 8 && g[1] > 8)
            put({R1, R2});
        else if (g[1] > 8)
            put({B1, B2});
        else
            put({B1, R1});
        break;
    case 1:
        if (g[0] > 22)
            put({R2});
        else if (g[0] > 15)
            put({B2});
        else if (g[0] > 8)
            put({R1});
        else
            put({B1});
        break;
    default: break;
    }
}

// The record of a Tycho-2 or UCAC2 line from its values t, placed by the
// columns c.
template <class Columns>
void FixedRecord(const double* t, const Columns& c, catalog::CatalogStarRecord& r)
{
    const double sec = catalog::DeclinationSecantOfDegrees(t[c.dec]);
    r.RaMinutes = t[c.ra] * 60.0 / 15.0;
    r.DecArcmin = t[c.dec] * 60.0;
    r.PmRa = catalog::PmRaToMsPerYear(t[c.pmRa], sec);
    r.PmDec = t[c.pmDec];
    r.ErrRa = catalog::RaErrorToSeconds(t[c.errRa], sec);
    r.ErrDec = t[c.errDec] / 1000.0;
    r.ErrPmRa = catalog::PmRaToMsPerYear(t[c.errPmRa], sec);
    r.ErrPmDec = t[c.errPmDec];
    r.Mag2 = t[c.mag2];
    r.Mag1 = t[c.mag1];
}


// The number of the star lines of a page read, and of those counted.
struct PeerTally {
    std::size_t stars = 0, unread = 0;
};

} // namespace peer
