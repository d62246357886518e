/*
 * Exercises the helpers that take numbers, keyed values, single lines and number tokens out of
 * text, and the one that loads a file whole. The text cases are mostly tables: a loop feeds each
 * row to the helper and compares the result with the row. Outputs are preloaded with a marker in
 * several tests, because the helpers differ in what they do when nothing is found: the keyed
 * readers leave the output alone, while the line and token readers overwrite it with an empty
 * string or zeros.
 */
#include "astro/NumberTokens.h"
#include "astro/TextFields.h"

#include "platform/File.h"
#include "platform/FileError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace astro;

TEST(TextFields, ValidatingParsersFlagForeignCharacters)
{
    // A foreign character clears the flag but still leaves the number read before it: "12,5" gives
    // 12 and "+8x" gives 8. Empty or blank text counts as valid and gives 0.
    struct Case {
        char parser; // I int, R real, N real without plus
        const char* text;
        double value;
        bool valid;
    } cases[] = {
        {'R', "12.5", 12.5, true},     {'R', "1e5", 100000, false},  {'R', "", 0, true},
        {'R', " -0.25 ", -0.25, true}, {'R', "+3", 3, true},         {'R', "12,5", 12, false},
        {'N', "+5", 5, false},         {'N', "-5.5", -5.5, true},    {'N', "abc", 0, false},
        {'N', "  ", 0, true},          {'I', " 42 ", 42, true},      {'I', "4.2", 4, false},
        {'I', "-17", -17, true},       {'I', "+8x", 8, false},       {'I', "", 0, true},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected flag makes a parser that never writes it fail
        // in both directions.
        bool valid = !c.valid;
        double value = 0;
        switch (c.parser) {
        case 'I': value = ParseCheckedInt(c.text, valid); break;
        case 'R': value = ParseCheckedReal(c.text, valid); break;
        case 'N': value = ParseCheckedRealNoPlus(c.text, valid); break;
        }
        EXPECT_EQ(value, c.value) << c.parser << " \"" << c.text << "\"";
        EXPECT_EQ(valid, c.valid) << c.parser << " \"" << c.text << "\"";
    }
}

TEST(TextFields, ValuesAfterKeyLeaveOneDelimiterEachSide)
{
    // The character after the key and the one before the CR are dropped, whether quotes, brackets
    // or blanks: [8.5] becomes 8.5.
    const std::string text = "File=\"C:/img/m44.fit\"\r\nRACenter=[8.5]\r\nMMax= 16 \r\nShort=\r\nNoEnd=5";
    std::string s = "unchanged";
    TextAfterKey(text, "File=", s);
    EXPECT_EQ(s, "C:/img/m44.fit");
    double d = -1.0;
    RealAfterKey(text, "RACenter=", d);
    EXPECT_EQ(d, 8.5);
    int i = -1;
    IntAfterKey(text, "MMax=", i);
    EXPECT_EQ(i, 16);
    s = "unchanged";
    TextAfterKey(text, "Short=", s); // the CR comes directly after the key
    EXPECT_EQ(s, "");
    // Missing key, or no CR after the key: the output stays as it was.
    i = 7;
    IntAfterKey(text, "Missing=", i);
    EXPECT_EQ(i, 7);
    d = 3.0;
    RealAfterKey(text, "NoEnd=", d);
    EXPECT_EQ(d, 3.0);
    s = "kept";
    TextAfterKey(text, "NoEnd=", s);
    EXPECT_EQ(s, "kept");
}

TEST(TextFields, LineOfTextCountsLinesByLf)
{
    const std::string text = "first\r\n\r\nthird line\nlast";
    struct Case {
        int n;
        const char* line;
        bool nonEmpty;
    } cases[] = {{1, "first", true}, {2, "", false}, {3, "third line", true}, {4, "last", true},
                 {5, "", false},     {0, "", false}};
    for (const auto& c : cases) {
        std::string out = "junk";
        EXPECT_EQ(LineOfText(text, c.n, out), c.nonEmpty) << c.n;
        EXPECT_EQ(out, c.line) << c.n;
    }
}

TEST(TextFields, ReadWholeFileKeepsEveryByte)
{
    const std::string path = testing::TempDir() + "wholefile_" + std::to_string(getpid());
    // The explicit length keeps the bytes after the embedded NUL, where a plain C string would end
    // after one byte.
    const std::string bytes("a\0b\r\n\xff end", 10);
    {
        platform::File out(path, platform::File::Mode::Create);
        out.Write(bytes);
        out.Close();
    }
    EXPECT_EQ(ReadWholeFile(path), bytes);
    platform::RemoveFile(path);
    EXPECT_THROW(ReadWholeFile(path), platform::FileError);
}

TEST(NumberTokens, IsNumberChar)
{
    // The counter is an int because a signed char could not reach 128 to end the loop.
    for (int c = -128; c < 128; ++c) {
        const bool expected = c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
        EXPECT_EQ(IsNumberChar(static_cast<char>(c)), expected) << c;
    }
}

TEST(NumberTokens, ParseNumberTokensTable)
{
    // start is an offset into the text and first a number of tokens to pass over: in "1 2 3 4 5",
    // start 2 gives 2 and 3, while first 2 gives 3 and 4.
    struct Case {
        std::string text;
        int start, first, count;
        std::vector<double> out;
    } cases[] = {
        {"05 34 31.940 +22 00 52.000", 0, 0, 6, {5, 34, 31.94, 22, 0, 52}},
        {"05 34 31.9 - 22 30 00", 0, 0, 6, {5, 34, 31.9, 0, 22, 30}}, // a lone minus is a token
        {"12 30", 0, 0, 6, {12, 30, 0, 0, 0, 0}},
        {"12h34m56.7s", 0, 0, 3, {12, 34, 56.7}},
        {"1e5", 0, 0, 2, {1, 5}},
        {"7 8", 0, 0, 2, {7, 8}},     // the last token ends at the last position
        {"1 2 3x", 0, 0, 3, {1, 2, 3}}, // the last position joins the token
        {"1 2 3 4 5", 0, 2, 2, {3, 4}},
        {"1 2 3 4 5", 2, 0, 2, {2, 3}},
        {"1-2", 0, 0, 2, {1, 0}},     // one token "1-2"
        {"", 0, 0, 2, {0, 0}},
        {"--5 +.5", 0, 0, 2, {0, 0.5}},
        {"9", 0, 0, 1, {9}},
        {"\xd0\xa0 10 \xd0\xa0 20", 0, 0, 2, {10, 20}}, // bytes above 127 separate
    };
    for (const auto& c : cases) {
        // Exactly length bytes, no terminating zero: an over-read would show.
        const int length = static_cast<int>(c.text.size());
        std::unique_ptr<char[]> text(new char[length > 0 ? length : 1]);
        std::copy(c.text.begin(), c.text.end(), text.get());
        // The -99 filler proves that outputs without a token are set to 0, as the last four are
        // for "12 30" with count 6.
        std::vector<double> out(c.count, -99.0);
        ParseNumberTokens(text.get(), length, c.start, c.first, c.count, out.data());
        EXPECT_EQ(out, c.out) << "\"" << c.text << "\" start " << c.start << " first " << c.first;
    }
}
