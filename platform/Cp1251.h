#pragma once
// Code page 1251 (Windows Cyrillic) to and from UTF-8. Text is UTF-8 inside the
// program; files that hold Russian text as bytes hold these CP1251 bytes, and
// their fixed-width fields count those bytes, not UTF-8 bytes.
#include <cstddef>
#include <string>

namespace platform {

// Every byte maps to one character; 0x98, which the code page leaves unused,
// maps to U+0098 so that any byte string survives a round trip.
std::string Cp1251ToUtf8(const std::string& bytes);

// Characters the code page lacks and malformed UTF-8 sequences (one per
// offending byte) become '?', as the system's own conversion does.
std::string Utf8ToCp1251(const std::string& utf8);

// The number of CP1251 bytes utf8 takes (its number of characters).
std::size_t Cp1251Length(const std::string& utf8);

// utf8 as a fixed-width CP1251 field of exactly width bytes: cut at width or
// padded with blanks on the right (or on the left when alignRight).
std::string Cp1251Field(const std::string& utf8, std::size_t width, bool alignRight = false);

} // namespace platform
