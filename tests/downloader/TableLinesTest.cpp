// The columns of the HTML page's table lines: where each lies, counted in
// characters, and how each reads.
#include "downloader/TableLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace downloader;

namespace {

struct Column {
    std::string text;
    std::size_t start, end;
    bool operator==(const Column&) const = default;
};

std::vector<Column> Columns(const std::string& line)
{
    std::vector<Column> out;
    for (const TableWord& w : SplitTableLine(line))
        out.push_back({line.substr(w.From, w.To - w.From), w.StartChar, w.EndChar});
    return out;
}

} // namespace

TEST(SplitTableLine, ColumnsAndTheirCharacters)
{
    struct Case {
        std::string line;
        std::vector<Column> columns;
    } cases[] = {
        {" 1 22  3", {{"1", 1, 2}, {"22", 3, 5}, {"3", 7, 8}}},
        // A no-break space is one character, as UTF-8 and as "&nbsp;".
        {"1\xC2\xA0" "22&nbsp;3", {{"1", 0, 1}, {"22", 2, 4}, {"3", 5, 6}}},
        {"\xC3\xA9t\xC3\xA9 4", {{"\xC3\xA9t\xC3\xA9", 0, 3}, {"4", 4, 5}}},
        {"1|2\t3\r", {{"1", 0, 1}, {"2", 2, 3}, {"3", 4, 5}}},
        // A flag set apart belongs to the column before it; one joined to
        // a number stays in its text.
        {"1:2 3 4 5 6 7 8 9.0 : 8.5:",
         {{"1:2", 0, 3},
          {"3", 4, 5},
          {"4", 6, 7},
          {"5", 8, 9},
          {"6", 10, 11},
          {"7", 12, 13},
          {"8", 14, 15},
          {"9.0", 16, 21},
          {"8.5:", 22, 26}}},
        // The position's parts split at ':', a later column does not.
        {"0.5 06:45:09.25 -16:42:58.0 12:34",
         {{"0.5", 0, 3},
          {"06", 4, 6},
          {"45", 7, 9},
          {"09.25", 10, 15},
          {"-16", 16, 19},
          {"42", 20, 22},
          {"58.0", 23, 27},
          {"12:34", 28, 33}}},
        // Only a whole coordinate splits.
        {"0.5 12:34 45 09.25", {{"0.5", 0, 3}, {"12:34", 4, 9}, {"45", 10, 12}, {"09.25", 13, 18}}},
        {"0.5 06 45:09:25", {{"0.5", 0, 3}, {"06", 4, 6}, {"45:09:25", 7, 15}}},
        {"0.5 06::09", {{"0.5", 0, 3}, {"06::09", 4, 10}}},
        {"", {}},
        {"  \xC2\xA0 ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Columns(c.line), c.columns) << c.line;
}

TEST(ReadTableCell, NumbersMissingValuesAndTheRest)
{
    struct Case {
        const char* text;
        TableCell cell;
        double value;
    } cases[] = {
        {"12.5", TableCell::Number, 12.5}, {"-0.25:", TableCell::Number, -0.25}, {"+3?!", TableCell::Number, 3},
        {"NaN", TableCell::Missing, 0},    {"null", TableCell::Missing, 0},      {"-", TableCell::Missing, 0},
        {"---", TableCell::Missing, 0},    {"1.5e3", TableCell::Other, 0},       {"1-5", TableCell::Other, 0},
        {"12,5", TableCell::Other, 0},     {"2O00", TableCell::Other, 0},        {":12", TableCell::Other, 0},
        {"12:a", TableCell::Other, 0},     {".", TableCell::Other, 0},
    };
    for (const Case& c : cases) {
        const std::string line = c.text;
        const TableWord word{0, line.size(), 0, line.size()};
        double value = -1;
        EXPECT_EQ(ReadTableCell(line, word, value), c.cell) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(TableLineReader, LayoutOnlyFromLinesWithEveryColumnAndApart)
{
    const std::string tycho = "  0.5 06 45 09.25 -16 42 58.0 101.288541 -16.713143 1 2 10 12 1.5 1.75 9.0 8.5";
    TableLineReader none('2');
    none.Learn("<EM>12</EM> stars");
    none.Learn(tycho + " 7");
    EXPECT_FALSE(none.LayoutKnown());
    TableLineReader one('2');
    one.Learn(tycho);
    EXPECT_TRUE(one.LayoutKnown());
    // A second line whose columns lie elsewhere: they run into each other.
    one.Learn("  0.5 06 45 09.25 -16 42 58.0 1.288541 -16.713143 1 2 10 12 1.5 1.75 9.0 8.5");
    EXPECT_FALSE(one.LayoutKnown());
}
