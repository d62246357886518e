#pragma once
// UTF-8 character steps and the case folding the program uses wherever Windows
// compared names without regard to case (file names, registry values).
#include <cstddef>
#include <string>

namespace platform {

// Decodes the character at text[i] and advances i past it. Malformed,
// overlong, surrogate or truncated sequences give U+FFFD and advance one byte.
// i must be below text.size().
char32_t NextUtf8(const std::string& text, std::size_t& i);
// Appends the UTF-8 bytes of c.
void AppendUtf8(std::string& out, char32_t c);

// Lower-case partner of c for Latin (ASCII and Latin-1), Greek and Cyrillic
// letters; c itself otherwise.
char32_t FoldCase(char32_t c);
// Compares two UTF-8 texts character by character after FoldCase: <0, 0, >0.
int CompareNoCase(const std::string& a, const std::string& b);
inline bool EqualNoCase(const std::string& a, const std::string& b) { return CompareNoCase(a, b) == 0; }

} // namespace platform
