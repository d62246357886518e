/*
 * Checks the conversion between UTF-8 and the Windows-1251 code page in both directions. Single
 * bytes and the Cyrillic letters are compared with what iconv gives, while whole texts and bad
 * input are compared with bytes written out by hand. The last test covers fields padded or cut to
 * a width counted in code page bytes.
 */
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <iconv.h>

using namespace platform;

namespace {

// glibc's own converter as the independent oracle.
std::string Iconv(const char* to, const char* from, const std::string& in)
{
    // iconv_open takes the target encoding first, then the source.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no converter>";
    // Room for four output bytes per input byte, more than either direction used here needs, so
    // the buffer cannot run out.
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Closed before the result is looked at, so the failing path releases the descriptor too.
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1))
        return "<invalid>";
    // iconv lowers dstLeft by what it wrote, so the difference is the length of the result.
    out.resize(out.size() - dstLeft);
    return out;
}

} // namespace

TEST(Cp1251, EveryByteMatchesTheSystemConverterAndRoundTrips)
{
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = Cp1251ToUtf8(one);
        if (b != 0x98) { // unused in the code page: the system converter refuses it
            EXPECT_EQ(utf8, Iconv("UTF-8", "CP1251", one)) << "byte " << b;
        }
        // Byte 0x98 is included here: it has no oracle, but must still come back unchanged.
        EXPECT_EQ(Utf8ToCp1251(utf8), one) << "byte " << b;
    }
}

TEST(Cp1251, EveryCyrillicLetterBothWays)
{
    // All 66 letters of the Russian alphabet plus the other Cyrillic letters the
    // code page holds.
    const std::string letters =
        "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"
        "ЂЃЉЊЌЋЏђѓљњќћџЎўЈҐЄЇІіґєјЅѕї";
    const std::string bytes = Utf8ToCp1251(letters);
    EXPECT_EQ(bytes.size(), Cp1251Length(letters));
    EXPECT_EQ(bytes.size(), 66u + 28u);
    EXPECT_EQ(bytes, Iconv("CP1251", "UTF-8", letters));
    EXPECT_EQ(Cp1251ToUtf8(bytes), letters);
    // A question mark stands for a character that could not be converted, so there must be none.
    EXPECT_EQ(bytes.find('?'), std::string::npos);
}

TEST(Cp1251, TextsTheProgramWrites)
{
    struct Case {
        std::string utf8;
        std::string cp1251;
    } cases[] = {
        {"Time(ТТ)", "Time(\xD2\xD2)"},
        {"10°", "10\xB0"},
        {"Отсчет_No", "\xCE\xF2\xF1\xF7\xE5\xF2_No"},
        {"Звездное поле не отождествлено.",
         "\xC7\xE2\xE5\xE7\xE4\xED\xEE\xE5 \xEF\xEE\xEB\xE5 \xED\xE5 "
         "\xEE\xF2\xEE\xE6\xE4\xE5\xF1\xF2\xE2\xEB\xE5\xED\xEE."},
        {"№ 5", "\xB9 5"},
        {"a\r\nb", "a\r\nb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(Cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
    }
}

TEST(Cp1251, UnmappableAndMalformedInputBecomeQuestionMarks)
{
    struct Case {
        std::string utf8;
        std::string cp1251;
    } cases[] = {
        {"日本", "??"},                     // not in the code page
        {"x\xFFy", "x?y"},                  // invalid lead byte
        {"\xD0", "?"},                      // truncated at the end
        {"\xD0x", "?x"},                    // missing continuation
        {"\xC0\xAF", "??"},                 // overlong '/'
        {"\xED\xA0\x80", "???"},            // surrogate
        {"\xF0\x9F\x98\x80!", "?!"},        // valid but outside the code page
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
}

TEST(Cp1251, FixedWidthFieldsCountCodePageBytes)
{
    // "Москва" is 12 UTF-8 bytes but 6 field bytes.
    EXPECT_EQ(Cp1251Length("Москва"), 6u);
    // Spaces go after the text by default and before it when the last argument is true; text
    // longer than the width loses its end.
    EXPECT_EQ(Cp1251Field("Москва", 8), Utf8ToCp1251("Москва") + "  ");
    EXPECT_EQ(Cp1251Field("Москва", 8, true), "  " + Utf8ToCp1251("Москва"));
    EXPECT_EQ(Cp1251Field("Москва", 3), Utf8ToCp1251("Мос"));
    EXPECT_EQ(Cp1251Field("", 2), "  ");
    EXPECT_EQ(Cp1251Field("abc", 0), "");
}
