#pragma once
// What the residuals window shows, apart from its drawing: the row order and
// its sorting, the table geometry for a measured text size, the hit tests of
// a click and the summary texts. Everything is a plain function of the
// solution block and of the text size h x w of "0" and the scroll bar's
// client size sw x sh, so that it can be tested without a window.
#include <array>
#include <string>
#include <vector>

namespace reduction {
struct PlateSolution;
}

namespace residuals {

// Columns of the table, as their titles are numbered for sorting.
enum Column { kUsed = 1, kNumber, kDsx, kDsy, kX, kY, kM1, kM2 };
inline constexpr int kFirstSortColumn = kM1;

// Opens the table on s: folds ReferenceInSelection into ReferenceUsed for
// good (a star outside the last local selection is switched off), sets
// every ReferenceInSelection to 1 and returns the row order 0, 1, 2, ...
// It has max(FlagCount, ResidualRowCount) entries so that every row has a
// place.
std::vector<int> OpenTable(reduction::PlateSolution& s);

// Rearranges the first ResidualRowCount entries of order by column with the
// window's bubble sort: columns 1, 2 and 5..8 ascending, 3 and 4 by the
// absolute residual, largest first; descending reverses either. Descending
// exchanges equal keys at every comparison, which fixes the tie order.
void SortRows(std::vector<int>& order, const reduction::PlateSolution& s, int column, bool descending);

// The sort state of the window and a click on a column title: a second
// click on the same title reverses the order.
struct SortState {
    int column = kFirstSortColumn;
    bool descending = false;
    void Click(std::vector<int>& order, const reduction::PlateSolution& s, int clicked);
};

// Table geometry for the height h of "0" and the scroll bar's height sh.
struct Geometry {
    int left = 0;   // A
    int top = 0;    // B
    int bottom = 0; // E = B + sh
    int Right() const { return left + 420; }
};
Geometry TableGeometry(int h, int sh);

// Top of the row drawn at place i (from the top of the window).
int RowTop(int h, int i);
// Rows of rows that fit: those whose top + h < sh + 20.
int DrawnRows(int h, int sh, int rows);
// The largest scroll position: rows that do not fit (0: the bar is hidden).
int ScrollMax(int h, int sh, int rows);

// The place (0 = the top drawn row) hit by a click at (x, y), or -1; rows
// count only inside the table band A < x < A + 420, B < y < B + 400. Where
// two rows overlap the lower one wins.
int HitPlace(int h, int sh, int rows, int x, int y);
// The column whose title a click at (x, y) hits (1..8), or 0.
int HitTitle(int h, int w, int x, int y);

// The row shown at place i with the scroll position p, or -1 when there is
// none there (a position out of range).
int RowAt(const std::vector<int>& order, const reduction::PlateSolution& s, int p, int i);

// Switches the star of row r off or on (a value other than 0 counts as on).
void ToggleRow(reduction::PlateSolution& s, int r);
// Whether the star of row r shows the check mark.
bool RowChecked(const reduction::PlateSolution& s, int r);

// The seven cell texts of row r and the cells' widths and starts in
// character widths from x = 25.
std::array<std::string, 7> RowCells(const reduction::PlateSolution& s, int r);
inline constexpr std::array<int, 7> kCellChars = {5, 6, 6, 9, 9, 4, 4};
inline constexpr std::array<int, 7> kCellStarts = {0, 6, 13, 20, 30, 40, 45};

// The column titles: their x and the end of their click span, in character
// widths from 25.
struct Title {
    const char* text;
    int start;
    int end;
};
inline constexpr std::array<Title, 8> kTitles = {{{"S", -2, 0},
                                                  {"N", 3, 5},
                                                  {"dsx", 7, 10},
                                                  {"dsy", 14, 17},
                                                  {"x", 25, 28},
                                                  {"y", 35, 38},
                                                  {"m1", 42, 45},
                                                  {"m2", 47, 50}}};

// The 17 summary lines; lines 6 and 7 are empty unless the solution used
// the eight-constant model.
std::array<std::string, 17> SummaryLines(const reduction::PlateSolution& s);

} // namespace residuals
