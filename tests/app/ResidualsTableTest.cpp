// The residuals window's model without a window: the fold at opening, the
// sorts by every column and direction (ties included), the geometry and hit
// tests, the toggling of a row and both summary variants.
#include "app/ResidualsTable.h"
#include "reduction/PlateSolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using reduction::PlateSolution;

namespace {

// Five rows over six objects; object 5 has no row. Row r is object
// objects[r].
PlateSolution FiveRows()
{
    PlateSolution s;
    s.FlagCount = 6;
    s.ResidualRowCount = 5;
    s.RowObjectIndex = {4, 0, 2, 1, 3, 0};
    s.dsx = {0.5, -2.0, 1.0, -0.5, 2.0, 0};
    s.dsy = {-3.0, 1.0, 0.2, 3.0, -0.1, 0};
    s.ResidualX = {40, 10, 30, 10, 20, 0};
    s.ResidualY = {5, 4, 3, 2, 1, 0};
    s.m1 = {12.5, 11.0, 12.5, 13.0, 10.0, 0};
    s.m2 = {1, 2, 3, 4, 5, 0};
    s.ReferenceUsed = {1, 1, 0, 1, 1, 1};
    s.ReferenceInSelection = {1, 0, 1, 1, 1, 0};
    return s;
}

TEST(ResidualsTable, OpeningFoldsTheSelectionIntoUsedForGood)
{
    PlateSolution s = FiveRows();
    const std::vector<int> order = residuals::OpenTable(s);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(s.ReferenceUsed, (std::vector<std::uint8_t>{1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(s.ReferenceInSelection, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}));
    // Row 3 is object 1, outside the selection: now unchecked; a click
    // switches it on, a second one off again.
    EXPECT_TRUE(residuals::RowChecked(s, 1));
    EXPECT_FALSE(residuals::RowChecked(s, 3));
    residuals::ToggleRow(s, 3);
    EXPECT_TRUE(residuals::RowChecked(s, 3));
    residuals::ToggleRow(s, 3);
    EXPECT_FALSE(residuals::RowChecked(s, 3));
    // A value other than 0 counts as on and is switched off.
    s.ReferenceUsed[4] = 7;
    residuals::ToggleRow(s, 0);
    EXPECT_EQ(s.ReferenceUsed[4], 0);
}

TEST(ResidualsTable, SortsByEveryColumnAndDirection)
{
    const PlateSolution s = FiveRows();
    struct Case {
        int column;
        bool descending;
        std::vector<int> order;
    };
    // Ties: m1 12.5 at rows 0 and 2, x 10 at rows 1 and 3. Ascending keeps
    // their order; descending exchanges equal keys at every comparison.
    const Case cases[] = {
        {residuals::kUsed, false, {2, 0, 1, 3, 4}},   // used: row 2 (object 2) off first
        {residuals::kUsed, true, {4, 3, 1, 0, 2}},
        {residuals::kNumber, false, {1, 3, 2, 4, 0}}, // objects 0, 1, 2, 3, 4
        {residuals::kNumber, true, {0, 4, 2, 3, 1}},
        {residuals::kDsx, false, {1, 4, 2, 0, 3}},    // |dsx| largest first, ties kept
        {residuals::kDsx, true, {3, 0, 2, 1, 4}},
        {residuals::kDsy, false, {0, 3, 1, 2, 4}},
        {residuals::kDsy, true, {4, 2, 1, 3, 0}},
        {residuals::kX, false, {1, 3, 4, 2, 0}},
        {residuals::kX, true, {0, 2, 4, 1, 3}},
        {residuals::kY, false, {4, 3, 2, 1, 0}},
        {residuals::kY, true, {0, 1, 2, 3, 4}},
        {residuals::kM1, false, {4, 1, 0, 2, 3}},
        {residuals::kM1, true, {3, 2, 0, 1, 4}},
        {residuals::kM2, false, {0, 1, 2, 3, 4}},
        {residuals::kM2, true, {4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> order = {0, 1, 2, 3, 4, 5};
        residuals::SortRows(order, s, c.column, c.descending);
        EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 5), c.order)
            << "column " << c.column << (c.descending ? " descending" : " ascending");
        EXPECT_EQ(order[5], 5) << "rows beyond the table stay";
    }
}

TEST(ResidualsTable, FirstClickOnM1SortsDescendingAndASecondClickReverses)
{
    const PlateSolution s = FiveRows();
    std::vector<int> order = {0, 1, 2, 3, 4, 5};
    residuals::SortState sort;
    sort.Click(order, s, residuals::kM1);
    EXPECT_TRUE(sort.descending);
    EXPECT_EQ(order[0], 3);
    sort.Click(order, s, residuals::kM1);
    EXPECT_FALSE(sort.descending);
    EXPECT_EQ(order[0], 4);
    // Another title: its first direction; the largest |dsx| on top.
    sort.Click(order, s, residuals::kDsx);
    EXPECT_FALSE(sort.descending);
    EXPECT_EQ(sort.column, residuals::kDsx);
    EXPECT_TRUE(order[0] == 1 || order[0] == 4);
    EXPECT_DOUBLE_EQ(std::abs(s.dsx[static_cast<std::size_t>(order[0])]), 2.0);
    sort.Click(order, s, residuals::kDsx);
    EXPECT_TRUE(sort.descending);
    EXPECT_DOUBLE_EQ(std::abs(s.dsx[static_cast<std::size_t>(order[0])]), 0.5);
}

TEST(ResidualsTable, GeometryHitTestsAndScrollRange)
{
    // h = 16: A = (int)(25 - 19.2) = 5, B = (int)20.8 = 20; row tops
    // (int)(22 + 20.8 i): 22, 42, 63, 84, ...
    const residuals::Geometry g = residuals::TableGeometry(16, 300);
    EXPECT_EQ(g.left, 5);
    EXPECT_EQ(g.top, 20);
    EXPECT_EQ(g.bottom, 320);
    EXPECT_EQ(residuals::RowTop(16, 0), 22);
    EXPECT_EQ(residuals::RowTop(16, 2), 63);
    EXPECT_EQ(residuals::RowTop(16, 3), 84);
    // Rows drawn while top + 16 < sh + 20: sh = 100 keeps tops up to 103:
    // 22, 42, 63, 84 -> 4 rows.
    EXPECT_EQ(residuals::DrawnRows(16, 100, 10), 4);
    EXPECT_EQ(residuals::ScrollMax(16, 100, 10), 6);
    EXPECT_EQ(residuals::DrawnRows(16, 100, 3), 3);
    EXPECT_EQ(residuals::ScrollMax(16, 100, 3), 0);

    struct Case {
        int x, y, place;
    };
    const Case cases[] = {
        {100, 22, 0},  {100, 38, 0}, {100, 41, -1}, {100, 42, 1},  {100, 58, 1},
        {100, 63, 2},  {100, 100, 3}, {100, 101, -1}, // row 4 (top 105) is not drawn
        {5, 30, -1},   {6, 30, 0},   {424, 30, 0},  {425, 30, -1}, // A < x < A + 420
        {100, 20, -1}, {100, 21, -1}, // above the first row
    };
    for (const Case& c : cases)
        EXPECT_EQ(residuals::HitPlace(16, 100, 10, c.x, c.y), c.place) << c.x << ", " << c.y;
    // With h = 3 the tops are 4, 7, 11 (int of 4 + 3.9 i): y = 7 is the
    // bottom of row 0 and the top of row 1, and the lower row wins.
    EXPECT_EQ(residuals::RowTop(3, 1), 7);
    EXPECT_EQ(residuals::HitPlace(3, 100, 10, 30, 7), 1);
    EXPECT_EQ(residuals::HitPlace(3, 100, 10, 30, 6), 0);
    // The band ends at B + 400 = 420 however tall the bar: row 19 spans
    // 417..433.
    EXPECT_EQ(residuals::RowTop(16, 19), 417);
    EXPECT_EQ(residuals::HitPlace(16, 1000, 100, 100, 419), 19);
    EXPECT_EQ(residuals::HitPlace(16, 1000, 100, 100, 420), -1);

    // Titles, h = 16, w = 8: 0 < y < 20, strict spans from x = 25.
    const Case titles[] = {
        {10, 5, 1},  {9, 5, 0},    {24, 5, 1},   {25, 5, 0},   {50, 5, 2},   {82, 5, 3},   {138, 5, 4},  {137, 5, 0},
        {226, 5, 5}, {306, 5, 6},  {362, 5, 7},  {402, 5, 8},  {424, 5, 8},  {425, 5, 0},
        {50, 0, 0},  {50, 19, 2},  {50, 20, 0},
    };
    for (const Case& c : titles)
        EXPECT_EQ(residuals::HitTitle(16, 8, c.x, c.y), c.place) << c.x << ", " << c.y;
}

TEST(ResidualsTable, RowAtStaysInsideTheTable)
{
    const PlateSolution s = FiveRows();
    const std::vector<int> order = {4, 3, 2, 1, 0, 5};
    EXPECT_EQ(residuals::RowAt(order, s, 0, 0), 4);
    EXPECT_EQ(residuals::RowAt(order, s, 2, 2), 0);
    EXPECT_EQ(residuals::RowAt(order, s, 3, 2), -1);
    EXPECT_EQ(residuals::RowAt(order, s, -1, 0), -1);
    EXPECT_EQ(residuals::RowAt({0, 1}, s, 0, 3), -1);
}

TEST(ResidualsTable, RowCellsInTheirFormats)
{
    const PlateSolution s = FiveRows();
    const auto cells = residuals::RowCells(s, 1);
    const std::array<std::string, 7> expected = {"    1", "-2.000", " 1.000", "   10.000", "    4.000", "11.0",
                                                 " 2.0"};
    EXPECT_EQ(cells, expected);
}

TEST(ResidualsTable, SummaryOfBothModels)
{
    PlateSolution s;
    // a11, b11, a10, b10, a00, b00, p, q
    s.PlateConstants = {2.0, -0.001, 0.0005, 2.0, 12.3456, -7.5, 1e-7, -2e-8};
    s.PlateConstantErrors = {0.00001, 0.00002, 0.00003, 0.00004, 0.01, 0.02, 3e-9, 4e-9};
    s.Sx = 0.25;
    s.Sy = 0.5;
    s.Mx = 2.0;
    s.My = 2.0000001;
    s.Gamma = 0.5;
    s.Theta = -0.25;
    s.ReferenceCount = 12;
    s.SolutionOrder = 1;
    s.TermsPerAxis = 4;
    s.RxLimit = 1.5;
    s.RyLimit = 2;
    const std::array<std::string, 17> eight = {
        "a00=    12.346+/-0.010",
        "a10=  0.000500+/-0.000030",
        "a11=  2.000000+/-0.000010",
        "b00=    -7.500+/-0.020",
        "b10=  2.000000+/-0.000040",
        "b11= -0.001000+/-0.000020",
        "p=1.000000e-07+/-3.000000e-09",
        "q=-2.000000e-08+/-4.000000e-09",
        "S=  0.250",
        "Mx=   2.00000 sec/px My=   2.00000 sec/px",
        "Gamma= 0.500 deg.",
        "Theta=-0.250 deg.",
        "Number of referece stars=12.",
        "Order of plate solution=1.",
        "Number of plate constant=8.",
        "Maximal residuas for filtration",
        "rx= 1.500 ry= 2.000 arc sec.",
    };
    EXPECT_EQ(residuals::SummaryLines(s), eight);

    s.PlateConstantErrors[6] = -1;
    s.SolutionOrder = 3;
    s.TermsPerAxis = 10;
    const auto poly = residuals::SummaryLines(s);
    EXPECT_EQ(poly[6], "");
    EXPECT_EQ(poly[7], "");
    EXPECT_EQ(poly[8], "Sx=  0.250 arc sec Sy=  0.500 arc sec");
    EXPECT_EQ(poly[13], "Order of plate solution=3.");
    EXPECT_EQ(poly[14], "Number of plate constant=20.");
}

} // namespace
