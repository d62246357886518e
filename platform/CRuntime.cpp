/*
 * Conversions between text and numbers, from double to int, and printf-style formatting, with
 * results that do not depend on the process locale. One scanner finds where a floating-point
 * number starts and ends; CrtAtof converts that span and CrtAtofLength measures it, so the two
 * agree on what belongs to the number. The strtod fallback and the formatter share one C locale
 * object, created on first use and kept until the process ends.
 */
#include "platform/CRuntime.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace platform {

namespace {

locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

bool IsSpace(unsigned char c)
{
    // Spelled out because isspace follows the current locale and could accept further bytes.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

namespace {

// The number that CrtAtof reads from text: where it starts (after the white
// space) and where it ends; both null when text starts with no number.
struct AtofSpan {
    const unsigned char* start = nullptr;
    const unsigned char* end = nullptr;
};

// For "  -1.5e+3x" the span covers "-1.5e+3": the sign belongs to it, the leading blanks and the x
// do not.
AtofSpan ScanAtof(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (IsSpace(*p))
        ++p;
    const unsigned char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    // Digits on both sides of the point count together, so "5." and ".5" are numbers, while "."
    // and "-" are not.
    int mantissaDigits = 0;
    while (IsDigit(*p)) {
        ++p;
        ++mantissaDigits;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return {};
    const unsigned char* end = p;
    if (*p == 'e' || *p == 'E') {
        const unsigned char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        // The exponent joins the number when at least one digit follows; "2e+" ends right after
        // the 2.
        if (IsDigit(*q)) {
            while (IsDigit(*q))
                ++q;
            end = q;
        }
    }
    return {start, end};
}

} // namespace

double CrtAtof(const char* text)
{
    if (!text)
        return 0.0;
    const auto [start, end] = ScanAtof(text);
    if (!start)
        return 0.0;
    // Only the validated prefix is converted, so it can never be "inf", "nan"
    // or a hexadecimal form. from_chars rounds as strtod does and needs no
    // copy; it takes no '+', and out-of-range values go to strtod.
    const char* first = reinterpret_cast<const char*>(*start == '+' ? start + 1 : start);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, reinterpret_cast<const char*>(end), value);
    if (ec == std::errc() && ptr == reinterpret_cast<const char*>(end))
        return value;
    // strtod needs a terminated string, and text may run on past the number, hence the copy.
    // "1e999" comes this way and gives infinity.
    std::string number(reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start));
    return strtod_l(number.c_str(), nullptr, CLocale());
}

std::size_t CrtAtofLength(const char* text)
{
    if (!text)
        return 0;
    const AtofSpan span = ScanAtof(text);
    // Measured from text, not from the start of the span, so the white space counts: "  12x" gives
    // 4.
    return span.end ? static_cast<std::size_t>(span.end - reinterpret_cast<const unsigned char*>(text)) : 0;
}

int CrtAtoi(const char* text)
{
    if (!text)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    bool overflow = false;
    while (IsDigit(*p)) {
        if (!overflow) {
            value = value * 10 + (*p - '0');
            // The limit is one above INT_MAX because -2147483648 is a valid result. After an
            // overflow the value stays frozen while the remaining digits are skipped, so a long
            // run of digits cannot overflow the long long.
            if (value > static_cast<long long>(INT_MAX) + 1)
                overflow = true;
        }
        ++p;
    }
    if (negative) {
        if (overflow || -value < INT_MIN)
            return INT_MIN;
        return static_cast<int>(-value);
    }
    if (overflow || value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

int TruncToInt(double value)
{
    // Written as a negated range so that NaN, which fails both comparisons, gets INT_MIN too. The
    // bounds are exclusive: 2147483647.9 still truncates to INT_MAX. A cast from outside them
    // would be undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(value);
}

std::string FormatV(const char* format, va_list args)
{
    // uselocale changes the calling thread alone; the previous locale is put back before
    // returning.
    locale_t old = uselocale(CLocale());
    va_list copy;
    // A va_list can be walked once, so the first attempt uses a copy and leaves args for the
    // second.
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string out;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        // Reached from 256 characters on, since small also holds the terminator. A negative n, a
        // formatting error, gives an empty string.
        std::vector<char> big(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, args);
        out.assign(big.data(), static_cast<std::size_t>(n));
    }
    uselocale(old);
    return out;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

} // namespace platform
