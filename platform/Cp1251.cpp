/*
 * Converts between CP1251 bytes and UTF-8 by way of code points. A single table covers the upper
 * 128 bytes: decoding indexes it, encoding searches its lower half and computes the rest.
 * Utf8ToCp1251 and Cp1251Length step through text with the same decoder, so the length equals the
 * number of bytes the conversion yields, malformed input included. Cp1251Field cuts or pads the
 * converted bytes.
 */
#include "platform/Cp1251.h"

#include <cstdint>

namespace platform {

namespace {

// Code points of bytes 0x80..0xFF; below 0x80 the code page is ASCII.
const char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Three bytes are enough because the largest value in kHigh is 0x2122. U+0410 becomes D0 90.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 character at text[i]; advances i past it. Malformed,
// overlong, surrogate or truncated sequences give U+FFFD and advance one byte.
char32_t NextUtf8(const std::string& text, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    char32_t c = 0;
    // The smallest code point that needs this length; anything below it is overlong, as C0 80,
    // which decodes to 0.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Checked before the loop so that text[i + k] stays inside the string. The subtraction cannot
    // wrap, as callers keep i below the size.
    if (text.size() - i < len) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, because the byte that broke the sequence may start a
            // character itself: E2 41 42 gives U+FFFD, then A and B.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return c;
}

char EncodeChar(char32_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    // Cyrillic А..я are contiguous at 0xC0..0xFF.
    if (c >= 0x0410 && c <= 0x044F)
        return static_cast<char>(0xC0 + (c - 0x0410));
    // The upper 64 entries are the contiguous range handled above, so the search stops at 0xBF.
    // U+20AC is found at index 8 and gives 0x88. U+FFFD is not in the table and ends as '?'.
    for (int k = 0; k < 64; ++k) {
        if (kHigh[k] == c)
            return static_cast<char>(0x80 + k);
    }
    return '?';
}

} // namespace

std::string Cp1251ToUtf8(const std::string& bytes)
{
    std::string out;
    // An estimate, not a limit: some bytes take three in UTF-8, such as 0x88, and the string then
    // grows.
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        AppendUtf8(out, b < 0x80 ? char32_t(b) : char32_t(kHigh[b - 0x80]));
    }
    return out;
}

std::string Utf8ToCp1251(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    // There is no step in the loop header: NextUtf8 moves i by at least one byte per call, which
    // also makes the loop end.
    for (std::size_t i = 0; i < utf8.size();)
        out += EncodeChar(NextUtf8(utf8, i));
    return out;
}

std::size_t Cp1251Length(const std::string& utf8)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n)
        NextUtf8(utf8, i);
    return n;
}

std::string Cp1251Field(const std::string& utf8, std::size_t width, bool alignRight)
{
    std::string bytes = Utf8ToCp1251(utf8);
    // The cut happens after conversion, where one character is one byte, so no character is split.
    // The result is CP1251, not UTF-8. With width 5, "ab" becomes "ab   ", or "   ab" when aligned
    // right.
    if (bytes.size() >= width) {
        bytes.resize(width);
        return bytes;
    }
    const std::string pad(width - bytes.size(), ' ');
    return alignRight ? pad + bytes : bytes + pad;
}

} // namespace platform
