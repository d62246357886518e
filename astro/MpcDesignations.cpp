/*
 * Packs minor-planet numbers, years and cycle counts into fixed-width text built on one base-62
 * digit. The packing functions signal a value that does not fit by '\0' or an empty string, and
 * PackProvisionalDesignation passes such a failure on from its parts. Callers therefore have to
 * test the result before writing it into a column.
 */
#include "astro/MpcDesignations.h"

#include "platform/CRuntime.h"
#include "platform/Cp1251.h"

namespace astro {

char PackedDigit(int value)
{
    if (value >= 0 && value <= 9)
        return static_cast<char>('0' + value);
    if (value >= 10 && value <= 35)
        return static_cast<char>('A' + (value - 10));
    if (value >= 36 && value <= 61)
        return static_cast<char>('a' + (value - 36));
    return '\0';
}

std::string PackCycleCount(int count)
{
    // The limit is 62 * 10: the leading digit count / 10 may be at most 61, which is 'z'.
    if (count < 0 || count >= 620)
        return std::string();
    if (count < 100)
        return platform::Format("%02d", count);
    // The braces make a string of these two characters; parentheses would take the first as a
    // repeat count.
    return std::string{PackedDigit(count / 10), static_cast<char>('0' + count % 10)};
}

char PackCenturyLetter(int year)
{
    // These bounds keep year / 100 within 10 to 61, so the result is a letter and not a decimal
    // digit.
    if (year < 1000 || year > 6199)
        return '\0';
    return PackedDigit(year / 100);
}

std::string PackProvisionalDesignation(int year, char halfMonth, char secondLetter, int cycle)
{
    const char century = PackCenturyLetter(year);
    const std::string cycleText = PackCycleCount(cycle);
    if (century == '\0' || cycleText.empty())
        return std::string();
    std::string packed;
    packed += century;
    packed += platform::Format("%02d", year % 100);
    packed += halfMonth;
    // The cycle count goes between the two letters, although the second letter precedes it in the
    // argument list.
    packed += cycleText;
    packed += secondLetter;
    return packed;
}

std::string PackMinorPlanetNumber(long long number)
{
    constexpr long long kTildeForms = 62LL * 62 * 62 * 62;
    if (number < 0 || number >= 620000 + kTildeForms)
        return std::string();
    if (number >= 620000) {
        std::string packed = "~0000";
        long long rest = number - 620000;
        // Base-62 digits are filled from the right, lowest first: 620062 leaves rest = 62, which
        // writes '0', then '1', giving "~0010".
        for (int i = 4; i >= 1; --i, rest /= 62)
            packed[static_cast<std::size_t>(i)] = PackedDigit(static_cast<int>(rest % 62));
        return packed;
    }
    if (number < 100000)
        return platform::Format("%05lld", number);
    const char lead = PackedDigit(static_cast<int>(number / 10000));
    return lead + platform::Format("%04lld", number % 10000);
}

std::string PadWithZeros(const std::string& text, std::size_t width)
{
    // Counted in the file's characters (CP1251 bytes), not in UTF-8 bytes.
    std::string padded = platform::Utf8ToCp1251(text);
    // Longer text gets no zeros and loses its tail: "123456" at width 5 gives "12345".
    if (padded.size() < width)
        padded.insert(0, width - padded.size(), '0');
    return platform::Cp1251ToUtf8(padded.substr(0, width));
}

} // namespace astro
