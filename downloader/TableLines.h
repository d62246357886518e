#pragma once
// The star lines of the HTML page's ascii table (codes '2' Tycho-2, '3'
// USNO-B1.0, '4' UCAC2), read by their columns: the distance _r, the
// position (hours, minutes and seconds of RA, degrees, minutes and seconds
// of declination: six parts, a coordinate's three between blanks or joined
// by ':'), then the catalogue's columns. A column that does not read never moves another.
#include "catalog/CatalogStarRecord.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace downloader {

// A column of a table line: its text, bytes From to To of the line (a flag
// written after it included), and where it lies counted in characters (a
// no-break space, UTF-8 or "&nbsp;", and any UTF-8 character are one):
// StartChar, and EndChar, the character after it and its flags.
struct TableWord {
    std::size_t From = 0, To = 0;
    std::size_t StartChar = 0, EndChar = 0;
};

// Splits a table line, its tags removed, into its columns at the column
// separators (SeparatorAt). A word of flag characters (kNumberFlags) alone
// belongs to the column before it. A coordinate of the position after the
// first column may be one word of three parts joined by ':' ("06:45:09.25"),
// split into them; any other ':' stays inside its column.
std::vector<TableWord> SplitTableLine(std::string_view line);

// How a column reads: a number of number characters alone (IsWholeNumber;
// flags after it allowed), a missing value (IsMissingValue), or neither.
enum class TableCell { Number, Missing, Other };
TableCell ReadTableCell(std::string_view line, const TableWord& word, double& value);

// How a table line went: a star, a line that looks like a star (its first
// column and a part of its position read as numbers) whose columns do not
// all read or cannot be placed, or a line of another kind.
enum class TableLine { Star, Unread, Other };

// Reads the star lines of one page. A column written blank leaves no word, so
// the columns of a line that lacks some are placed by where they lie: Learn
// first takes every line of the page, and the lines that have all their
// columns give each column's span of characters. The page's layout is known
// when no two spans touch; otherwise a line short of a column is counted.
class TableLineReader {
public:
    // code: '2', '3' or '4'.
    explicit TableLineReader(char code);

    // Learns the columns' spans from a line (tags removed) that has them all,
    // each column the record takes readable: a line of junk does not move
    // them.
    void Learn(std::string_view line);

    // Reads a line (tags removed). A star needs every column its record
    // takes to read as a number, or as blank where the record allows one:
    // Tycho-2 and UCAC2 take a number for RA and the magnitudes, USNO-B1.0
    // for the six parts of the position; the errors and motions may be
    // blank (0), as may the USNO-B1.0 magnitudes. A line that reads is still
    // no star when its RA is not positive or its magnitudes lie outside
    // (0, 40) (Tycho-2, UCAC2), or when the seconds of its coordinates are
    // not positive or it has no magnitude (USNO-B1.0).
    TableLine Read(std::string_view line, catalog::CatalogStarRecord& r) const;

    // Whether Learn found a layout, for the tests.
    bool LayoutKnown() const;

private:
    // The words of a line placed into the columns of the layout: columns[i]
    // is the index of the word in column i, -1 for a blank one. Words past
    // the placed columns (USNO-B1.0's magnitudes) start at firstExtra.
    bool TakenColumnsRead(std::string_view line, const std::vector<TableWord>& words) const;
    bool Place(const std::vector<TableWord>& words, std::vector<int>& columns, std::size_t& firstExtra) const;
    TableLine ReadFixed(std::string_view line, const std::vector<TableWord>& words,
                        catalog::CatalogStarRecord& r) const;
    TableLine ReadUsnoB1(std::string_view line, const std::vector<TableWord>& words,
                         catalog::CatalogStarRecord& r) const;

    char m_code;
    // The columns placed by the layout: all of Tycho-2's and UCAC2's, and
    // USNO-B1.0's up to its proper motions.
    std::size_t m_columns;
    std::vector<std::pair<std::size_t, std::size_t>> m_spans;
    bool m_learnt = false;
    bool m_layoutBroken = false;
};

} // namespace downloader
