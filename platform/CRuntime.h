#pragma once
// The number conversions of the original C run-time, independent of the
// process locale: text and fixed-format readers throughout the program depend
// on exactly these rules.
#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

// Text to double as the original run-time's atof: leading white space, an
// optional sign, digits with an optional '.', an optional exponent (e or E,
// optional sign, digits); stops at the first byte that cannot continue the
// number. No number gives 0; "inf", "nan" and hexadecimal give 0. Always the
// C locale ('.' as the decimal point).
double CrtAtof(const char* text);
inline double CrtAtof(const std::string& text) { return CrtAtof(text.c_str()); }
// How many characters of text CrtAtof reads: the leading white space and the
// number; 0 when text starts with no number.
std::size_t CrtAtofLength(const char* text);

// Text to int as the original run-time's atoi: leading white space, optional
// sign, decimal digits; clamps to INT_MAX / INT_MIN on overflow.
int CrtAtoi(const char* text);
inline int CrtAtoi(const std::string& text) { return CrtAtoi(text.c_str()); }

// Double to int truncating toward zero, defined for every input: NaN and values
// outside the int range give INT_MIN, as the original hardware conversion did.
int TruncToInt(double value);

// printf-style formatting into a string, always in the C locale.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

} // namespace platform
