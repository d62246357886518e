// The characters of a table's lines as the page shows them, and how a cell
// reads.
#include "downloader/TableLines.h"

#include <gtest/gtest.h>

#include <string>

using namespace downloader;

TEST(TableText, OneByteForEachCharacterThePageShows)
{
    const struct {
        std::string line, shown;
    } cases[] = {
        {"1 22  3", "1 22  3"},
        // No-break spaces, as UTF-8, an entity by name or number, or a lone
        // Latin-1 byte, and the other Unicode spaces are blanks.
        {"1\xC2\xA0" "22&nbsp;3&#160;4&#xA0;5\xA0" "6", "1 22 3 4 5 6"},
        {"a\xE2\x80\x89" "b\xE2\x80\x87" "c\xE2\x80\xAF" "d\xE3\x80\x80" "e&thinsp;f", "a b c d e f"},
        // Any other character is one, entities decoded; zero-width ones
        // are none.
        {"\xC3\xA9t\xC3\xA9 4", "\x7Ft\x7F 4"},
        {"&amp;&lt;&gt;&#48;&#x41;&eacute;", "&<>0A\x7F"},
        {"\xEF\xBB\xBF" "x\xE2\x80\x8By", "xy"},
        {"12\xFF" "x\xC3", "12\x7Fx\x7F"},
        // What is no entity stays as it is.
        {"a & b &c d;", "a & b &c d;"},
        // A tab reaches the next multiple of 8.
        {"ab\tc\t\td", "ab      c               d"},
    };
    for (const auto& c : cases) {
        std::string scratch;
        EXPECT_EQ(TableText(c.line, scratch), c.shown) << c.line;
    }
    // A line that needs no change is taken as it is.
    std::string scratch;
    const std::string plain = "  0.5 06 45 09.25";
    EXPECT_EQ(TableText(plain, scratch).data(), plain.data());
}

TEST(ReadTableCell, NumbersMissingValuesAndTheRest)
{
    struct Case {
        const char* text;
        TableCell cell;
        double value;
        bool exponent = false;
    } cases[] = {
        {"12.5", TableCell::Number, 12.5}, {" -0.25: ", TableCell::Number, -0.25}, {"+3?!", TableCell::Number, 3},
        {".5", TableCell::Number, 0.5},    {"7.", TableCell::Number, 7},
        {"NaN", TableCell::Missing, 0},    {"null", TableCell::Missing, 0},      {"-", TableCell::Missing, 0},
        {"---", TableCell::Missing, 0},    {"", TableCell::Missing, 0},          {"   ", TableCell::Missing, 0},
        {"1.5e3", TableCell::Other, 0},    {"1.5e3", TableCell::Number, 1500, true}, {"2e", TableCell::Other, 0, true},
        {"1-5", TableCell::Other, 0},      {"12,5", TableCell::Other, 0},        {"2O00", TableCell::Other, 0},
        {":12", TableCell::Other, 0},      {"12:a", TableCell::Other, 0},        {".", TableCell::Other, 0},
        {"-NaN", TableCell::Other, 0},     {"\"12\"", TableCell::Other, 0},      {"nulls", TableCell::Other, 0},
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(ReadTableCell(c.text, c.exponent, value), c.cell) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}
