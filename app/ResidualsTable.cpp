/*
 * Works out the order, positions, click hits and texts of the residuals table from the solution
 * block and the measured text size. A place on screen plus the scroll position indexes the row
 * order, which gives a row; RowObjectIndex then turns the row into an object. Residuals and
 * magnitude columns are read by row, but the used and selection flags by object, so the two
 * indices must not be mixed. Drawing and hit tests share RowTop and TableGeometry, which keeps
 * clicks on what is drawn. OpenTable has to run first, as it creates the order that sorting and
 * lookup use.
 */
#include "app/ResidualsTable.h"

#include "platform/CRuntime.h"
#include "reduction/PlateSolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

using platform::Format;
using platform::TruncToInt;

namespace residuals {

namespace {

// A negative k turns into a huge index, which the size checks of the callers then reject.
std::size_t At(int k) { return static_cast<std::size_t>(k); }

// The object of row r, or -1 outside the table.
int ObjectOf(const reduction::PlateSolution& s, int r)
{
    if (r < 0 || r >= s.ResidualRowCount || At(r) >= s.RowObjectIndex.size())
        return -1;
    return s.RowObjectIndex[At(r)];
}

// Only the exact value 1 counts as on here, while ToggleRow treats any value other than 0 as on.
bool FlagOn(const std::vector<std::uint8_t>& flags, int o) { return o >= 0 && At(o) < flags.size() && flags[At(o)] == 1; }

// A column shorter than the table reads as 0.0 instead of running past its end.
double RowValue(const std::vector<double>& column, int r) { return At(r) < column.size() ? column[At(r)] : 0.0; }

// Integer keys are widened to double so that one comparison serves every column. A row without a
// flag sorts as unused, and any column number not listed falls to m2.
double SortKey(const reduction::PlateSolution& s, int column, int r)
{
    switch (column) {
    case kUsed: {
        const int o = ObjectOf(s, r);
        return o >= 0 && At(o) < s.ReferenceUsed.size() ? s.ReferenceUsed[At(o)] : 0;
    }
    case kNumber: return ObjectOf(s, r);
    case kDsx: return std::fabs(RowValue(s.dsx, r));
    case kDsy: return std::fabs(RowValue(s.dsy, r));
    case kX: return RowValue(s.ResidualX, r);
    case kY: return RowValue(s.ResidualY, r);
    case kM1: return RowValue(s.m1, r);
    default: return RowValue(s.m2, r);
    }
}

} // namespace

std::vector<int> OpenTable(reduction::PlateSolution& s)
{
    // The shortest of the three lengths bounds the loop, and a negative FlagCount counts as 0.
    const std::size_t flags = std::min({At(std::max(s.FlagCount, 0)), s.ReferenceUsed.size(),
                                        s.ReferenceInSelection.size()});
    for (std::size_t k = 0; k < flags; ++k) {
        // The used flag must be folded before the selection flag is overwritten: used 1 with
        // selection 0 becomes 0 and 1. From then on the check mark depends on the used flag alone,
        // so a click can switch such a star on again. A second call changes nothing more.
        s.ReferenceUsed[k] = s.ReferenceUsed[k] == 1 && s.ReferenceInSelection[k] == 1 ? 1 : 0;
        s.ReferenceInSelection[k] = 1;
    }
    std::vector<int> order(At(std::max({s.FlagCount, s.ResidualRowCount, 0})));
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    return order;
}

void SortRows(std::vector<int>& order, const reduction::PlateSolution& s, int column, bool descending)
{
    // The order can be longer than the table; entries past the last row keep their places.
    const int n = std::min(s.ResidualRowCount, static_cast<int>(order.size()));
    // The absolute residuals put the largest first; the rest go smallest first.
    const bool largestFirst = column == kDsx || column == kDsy;
    // Each pass runs from the bottom up and carries the next key to its final place, i - 2 counted
    // from 0, so the following pass can stop one place lower.
    for (int i = 2; i <= n; ++i)
        for (int j = n; j >= i; --j) {
            const double a = SortKey(s, column, order[At(j - 2)]);
            const double b = SortKey(s, column, order[At(j - 1)]);
            // The test is strict, so equal keys stay put when descending is false. When it is true
            // they are exchanged, and three equal rows A, B, C end as C, B, A. Being true for
            // equal keys both ways, the condition cannot serve as a std::sort comparator.
            const bool rule = largestFirst ? b > a : a > b;
            if (rule != descending)
                std::swap(order[At(j - 2)], order[At(j - 1)]);
        }
}

void SortState::Click(std::vector<int>& order, const reduction::PlateSolution& s, int clicked)
{
    // Must be worked out before column is overwritten. Clicking dsx from the fresh state gives
    // false, largest first; a second click gives true, smallest first; a third returns to false.
    descending = clicked == column && !descending;
    SortRows(order, s, clicked, descending);
    column = clicked;
}

Geometry TableGeometry(int h, int sh)
{
    Geometry g;
    // With h = 16 and sh = 400 this gives left 5 (from 5.8), top 20 (from 20.8) and bottom 420.
    g.left = TruncToInt(25 - 1.2 * h);
    g.top = TruncToInt(1.3 * h);
    g.bottom = g.top + sh;
    return g;
}

// Multiplying before the cut keeps rounding from adding up: with h = 16 the tops are 22, 42 and
// 63, so steps vary between 20 and 21 pixels.
int RowTop(int h, int i) { return TruncToInt(TruncToInt(1.4 * h) + 1.3 * h * i); }

int DrawnRows(int h, int sh, int rows)
{
    int drawn = 0;
    // Tops grow with i, so the rows counted are the first ones. With h = 16 and sh = 400, row 18
    // ends at 396 + 16 = 412, below the limit of 420, and row 19 does not fit, which gives 19.
    for (int i = 0; i < rows; ++i)
        if (RowTop(h, i) + h < sh + 20)
            ++drawn;
    return drawn;
}

int ScrollMax(int h, int sh, int rows) { return std::max(rows - DrawnRows(h, sh, rows), 0); }

int HitPlace(int h, int sh, int rows, int x, int y)
{
    const Geometry g = TableGeometry(h, sh);
    if (!(g.left < x && x < g.Right() && g.top < y && y < g.top + 400))
        return -1;
    int hit = -1;
    for (int i = 0; i < rows; ++i) {
        const int top = RowTop(h, i);
        // The same limit as in DrawnRows, so a row that is not drawn cannot be hit. Gaps between
        // rows give -1: with h = 16, row 0 covers y 22 to 38 and row 1 starts at 42.
        if (top + h < sh + 20 && top <= y && y <= top + h)
            hit = i;
    }
    return hit;
}

int HitTitle(int h, int w, int x, int y)
{
    if (!(0 < y && y < TruncToInt(1.3 * h)))
        return 0;
    // Both ends are exclusive. With w = 8, dsx takes x from 82 to 104 and returns 3, its number in
    // Column; counting from 1 leaves 0 free for no hit.
    for (std::size_t c = 0; c < kTitles.size(); ++c)
        if (25 + kTitles[c].start * w < x && x < 25 + kTitles[c].end * w)
            return static_cast<int>(c) + 1;
    return 0;
}

int RowAt(const std::vector<int>& order, const reduction::PlateSolution& s, int p, int i)
{
    const int place = p + i;
    // place is checked against both lengths, because the order may have more entries than there
    // are rows.
    if (p < 0 || i < 0 || place >= s.ResidualRowCount || At(place) >= order.size())
        return -1;
    const int r = order[At(place)];
    return ObjectOf(s, r) >= 0 ? r : -1;
}

void ToggleRow(reduction::PlateSolution& s, int r)
{
    const int o = ObjectOf(s, r);
    if (o < 0 || At(o) >= s.ReferenceUsed.size())
        return;
    // The flag belongs to the object, so rows that share one object change together. The selection
    // flag is left alone.
    s.ReferenceUsed[At(o)] = s.ReferenceUsed[At(o)] == 0 ? 1 : 0;
}

bool RowChecked(const reduction::PlateSolution& s, int r)
{
    const int o = ObjectOf(s, r);
    return FlagOn(s.ReferenceUsed, o) && FlagOn(s.ReferenceInSelection, o);
}

std::array<std::string, 7> RowCells(const reduction::PlateSolution& s, int r)
{
    // Objects are numbered from 1 on screen, so index 11 shows as 12. The format widths match
    // kCellChars but are minimums: 123.4567 under %6.3f takes seven characters.
    return {Format("%5d", ObjectOf(s, r) + 1),       Format("%6.3f", RowValue(s.dsx, r)),
            Format("%6.3f", RowValue(s.dsy, r)),     Format("%9.3f", RowValue(s.ResidualX, r)),
            Format("%9.3f", RowValue(s.ResidualY, r)), Format("%4.1f", RowValue(s.m1, r)),
            Format("%4.1f", RowValue(s.m2, r))};
}

std::array<std::string, 17> SummaryLines(const reduction::PlateSolution& s)
{
    // PlateConstants and their errors: a11, b11, a10, b10, a00, b00, p, q.
    const auto& c = s.PlateConstants;
    const auto& e = s.PlateConstantErrors;
    const bool eight = e[6] > 0;
    std::array<std::string, 17> lines;
    lines[0] = Format("a00=%10.3f+/-%5.3f", c[4], e[4]);
    lines[1] = Format("a10=%10.6f+/-%6.6f", c[2], e[2]);
    lines[2] = Format("a11=%10.6f+/-%8.6f", c[0], e[0]);
    lines[3] = Format("b00=%10.3f+/-%5.3f", c[5], e[5]);
    lines[4] = Format("b10=%10.6f+/-%8.6f", c[3], e[3]);
    lines[5] = Format("b11=%10.6f+/-%8.6f", c[1], e[1]);
    if (eight) {
        lines[6] = Format("p=%e+/-%e", c[6], e[6]);
        lines[7] = Format("q=%e+/-%e", c[7], e[7]);
        lines[8] = Format("S=%7.3f", s.Sx);
    } else {
        lines[8] = Format("Sx=%7.3f arc sec Sy=%7.3f arc sec", s.Sx, s.Sy);
    }
    lines[9] = Format("Mx=%10.5f sec/px My=%10.5f sec/px", s.Mx, s.My);
    lines[10] = Format("Gamma=%6.3f deg.", s.Gamma);
    lines[11] = Format("Theta=%6.3f deg.", s.Theta);
    lines[12] = Format("Number of referece stars=%d.", s.ReferenceCount);
    lines[13] = Format("Order of plate solution=%d.", s.SolutionOrder);
    // Otherwise both axes have the same number of terms, so 3 per axis are shown as 6.
    lines[14] = Format("Number of plate constant=%d.", eight ? 8 : 2 * s.TermsPerAxis);
    lines[15] = "Maximal residuas for filtration";
    lines[16] = Format("rx=%6.3f ry=%6.3f arc sec.", s.RxLimit, s.RyLimit);
    return lines;
}

} // namespace residuals
