/*
 * Steps through UTF-8 by code point, writes code points back, and compares texts by folded code
 * points. CompareNoCase drives the rest: it decodes one character from each side with NextUtf8,
 * folds both and stops at the first difference.
 */
#include "platform/Utf8.h"

namespace platform {

char32_t NextUtf8(const std::string& text, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    char32_t c = 0;
    // The smallest value that needs this length; anything below it is overlong. C0 80 decodes to
    // 0, below 0x80, and is refused.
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
    if (text.size() - i < len) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read afresh:
            // E2 41 gives U+FFFD, then 'A'.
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

// Does not check c, so surrogates and values above 0x10FFFF must be kept out by the caller. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t FoldCase(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0xC0)
        return c;
    // 0xD7 is the multiplication sign, which has no small form.
    if (c <= 0xDE && c != 0xD7) // Latin-1 capitals
        return c + 32;
    if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) // Greek capitals
        return c + 32;
    // Ё (U+0401) gives ё (U+0451).
    if (c >= 0x0400 && c <= 0x040F) // Ѐ..Џ
        return c + 80;
    if (c >= 0x0410 && c <= 0x042F) // А..Я
        return c + 32;
    if (((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF)) && c % 2 == 0)
        return c + 1; // paired Cyrillic letters (Ґ, Ѣ, ...): even capital, odd small
    return c;
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = FoldCase(NextUtf8(a, i));
        const char32_t cb = FoldCase(NextUtf8(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // All characters so far were equal, so the text with something left is the greater one: "ab"
    // sorts after "A".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace platform
