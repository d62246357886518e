// The compact column: every value reads back bit for bit whatever form the
// column has widened to, writes in runs agree with writes one by one, and the
// vector-like operations (resize, copy, swap, permute) keep the values.
#include "frame/CompactColumn.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using frame::CompactColumn;

std::uint64_t Bits(double v)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

double NaNWithPayload()
{
    // A quiet NaN whose low payload bits a float would drop.
    const std::uint64_t bits = 0x7ff8000000000123ull;
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Each value alone in a fresh column: the narrowest form that holds it, and
// the same bits back.
TEST(CompactColumn, DoubleTakesTheNarrowestExactForm)
{
    const struct {
        double value;
        int form;
    } cases[] = {
        {0.0, 0},
        {-0.0, 2}, // not all bits clear, and no whole number of 16 bits
        {1.0, 1},
        {65535.0, 1},
        {65536.0, 2},
        {-1.0, 2},
        {0.5, 2},
        {1000.25, 2},
        {16777216.0, 2},
        {16777217.0, 3}, // one past float's whole numbers
        {0.1, 3},
        {static_cast<double>(FLT_MAX), 2},
        {static_cast<double>(FLT_MAX) * 2, 3},
        {static_cast<double>(FLT_MIN) / 4, 2}, // a float subnormal
        {std::numeric_limits<double>::denorm_min(), 3},
        {std::numeric_limits<double>::infinity(), 2},
        {-std::numeric_limits<double>::infinity(), 2},
        {NaNWithPayload(), 3},
        {std::numeric_limits<double>::quiet_NaN(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " bits " << std::hex << Bits(c.value));
        CompactColumn<double> column;
        column.resize(3);
        column[1] = c.value;
        EXPECT_EQ(column.Form(), c.form);
        EXPECT_EQ(Bits(column[1]), Bits(c.value));
        EXPECT_EQ(Bits(static_cast<const CompactColumn<double>&>(column)[0]), Bits(0.0));
        EXPECT_EQ(Bits(column[2]), Bits(0.0));
    }
}

TEST(CompactColumn, IntegerTakesTheNarrowestForm)
{
    const struct {
        std::int32_t value;
        int form;
    } cases[] = {
        {0, 0},   {1, 1},       {-128, 1},     {127, 1},    {128, 2}, {-129, 2}, {32767, 2}, {-32768, 2},
        {32768, 3}, {-32769, 3}, {INT32_MAX, 3}, {INT32_MIN, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CompactColumn<std::int32_t> column;
        column.push_back(0);
        column.push_back(c.value);
        EXPECT_EQ(column.Form(), c.form);
        EXPECT_EQ(column[1], c.value);
        EXPECT_EQ(column[0], 0);
    }
}

// Values that widen the column one form after another: every earlier value
// survives each widening, and the column never narrows again.
TEST(CompactColumn, WideningKeepsEveryValueWritten)
{
    const std::vector<double> values = {0.0, 7.0, 65535.0, -2.5, 1e300, 3.0, 0.0, NaNWithPayload(), -0.0};
    CompactColumn<double> column;
    std::vector<double> expected;
    int lastForm = 0;
    for (double v : values) {
        column.push_back(v);
        expected.push_back(v);
        EXPECT_GE(column.Form(), lastForm);
        lastForm = column.Form();
        ASSERT_EQ(column.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(Bits(column[i]), Bits(expected[i])) << "row " << i << " after writing " << v;
    }
    EXPECT_EQ(column.Form(), 3);
}

// A run written at once, crossing forms in the middle and past the end,
// gives the column a write of each row one by one gives.
TEST(CompactColumn, WriteRowsMatchesWritesOneByOne)
{
    const std::vector<double> run = {1, 2, 0, 3.5, 4, -7.25, 1e-300, 9, 0};
    for (const std::size_t first : {0u, 2u, 5u, 12u}) {
        SCOPED_TRACE(first);
        CompactColumn<double> a, b;
        for (double v : {5.0, 6.0, 8.0, 0.0, 4.0, 3.0}) {
            a.push_back(v);
            b.push_back(v);
        }
        a.WriteRows(first, run.size(), [&](std::size_t k) { return run[k]; });
        if (b.size() < first)
            b.resize(first);
        for (std::size_t k = 0; k < run.size(); ++k) {
            if (first + k < b.size())
                b[first + k] = run[k];
            else
                b.push_back(run[k]);
        }
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(a.Form(), b.Form());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(Bits(a[i]), Bits(b[i])) << "row " << i;
    }
}

// Rows dropped by a smaller size read zero when the column grows again, as
// a std::vector's do, in every stored form and across a change of capacity.
TEST(CompactColumn, GrowingAgainGivesZeros)
{
    for (const double v : {3.0, 2.5, 0.1}) {
        SCOPED_TRACE(v);
        CompactColumn<double> column;
        for (int i = 0; i < 100; ++i)
            column.push_back(v);
        column.resize(10);
        column.resize(50);
        for (std::size_t i = 0; i < 50; ++i)
            EXPECT_EQ(column[i], i < 10 ? v : 0.0) << "row " << i;
        column.resize(5);
        column.reserve(1000);
        column.resize(1000);
        for (std::size_t i = 0; i < 1000; ++i)
            ASSERT_EQ(column[i], i < 5 ? v : 0.0) << "row " << i;
    }
    // A value written past the zeros a widening left reads zero again after
    // the column shrinks below it and grows back.
    CompactColumn<double> column;
    column.resize(10);
    column[8] = 3.0;
    column.resize(2);
    column.resize(10);
    EXPECT_EQ(column[8], 0.0);
}

// Copies, swaps and permutations keep the values in each form, and a copy
// does not share storage with its source.
TEST(CompactColumn, CopySwapAndPermuteKeepValues)
{
    for (const std::vector<double>& values :
         {std::vector<double>{0, 0, 0, 0}, std::vector<double>{4, 0, 2, 1}, std::vector<double>{4.5, -1, 2, 1},
          std::vector<double>{0.1, 0.2, 0.3, 1e200}}) {
        CompactColumn<double> column;
        for (double v : values)
            column.push_back(v);
        const CompactColumn<double> copy = column;
        column.Swap(0, 3);
        EXPECT_EQ(column[0], values[3]);
        EXPECT_EQ(column[3], values[0]);
        const std::uint32_t order[] = {2, 0, 3, 1}; // after the swap: rows 2, 3, 0, 1 of values
        column.Permute(order, 4);
        const std::vector<double> expected = {values[2], values[3], values[0], values[1]};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(column[i], expected[i]) << "row " << i;
            EXPECT_EQ(copy[i], values[i]) << "the copy, row " << i;
        }
        CompactColumn<double> moved = std::move(column);
        EXPECT_EQ(moved[0], expected[0]);
    }
}

// A column of one value from the first row, then zeros, stores nothing;
// each way of breaking that shape widens it with every value kept.
TEST(CompactColumn, RunOfOneValueWidensWhenBroken)
{
    const auto run = [] {
        CompactColumn<double> c;
        c.resize(8);
        c.WriteRows(0, 5, [](std::size_t) { return 2.5; });
        return c;
    };
    {
        const CompactColumn<double> c = run();
        EXPECT_EQ(c.Form(), 0);
        EXPECT_EQ(c.Bytes(), 0u);
    }
    const struct {
        const char* what;
        void (*change)(CompactColumn<double>&);
        std::vector<double> expected;
    } cases[] = {
        {"the run continued", [](CompactColumn<double>& c) { c[5] = 2.5; }, {2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 0, 0}},
        {"zero past the run", [](CompactColumn<double>& c) { c[6] = 0; }, {2.5, 2.5, 2.5, 2.5, 2.5, 0, 0, 0}},
        {"another value inside", [](CompactColumn<double>& c) { c[2] = 7; }, {2.5, 2.5, 7, 2.5, 2.5, 0, 0, 0}},
        {"zero inside", [](CompactColumn<double>& c) { c[4] = 0; }, {2.5, 2.5, 2.5, 2.5, 0, 0, 0, 0}},
        {"the value past a gap", [](CompactColumn<double>& c) { c[7] = 2.5; }, {2.5, 2.5, 2.5, 2.5, 2.5, 0, 0, 2.5}},
        {"a row of the run swapped with a zero", [](CompactColumn<double>& c) { c.Swap(1, 6); },
         {2.5, 0, 2.5, 2.5, 2.5, 0, 2.5, 0}},
        {"rows across the run's end permuted",
         [](CompactColumn<double>& c) {
             const std::uint32_t order[] = {5, 0, 1, 2, 3, 4};
             c.Permute(order, 6);
         },
         {0, 2.5, 2.5, 2.5, 2.5, 2.5, 0, 0}},
        {"cut short and grown again",
         [](CompactColumn<double>& c) {
             c.resize(2);
             c.resize(8);
         },
         {2.5, 2.5, 0, 0, 0, 0, 0, 0}},
        {"cut short, then a second value", [](CompactColumn<double>& c) {
             c.resize(3);
             c.push_back(4);
         },
         {2.5, 2.5, 2.5, 4}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CompactColumn<double> c = run();
        k.change(c);
        ASSERT_EQ(c.size(), k.expected.size());
        for (std::size_t i = 0; i < c.size(); ++i)
            EXPECT_EQ(Bits(c[i]), Bits(k.expected[i])) << "row " << i;
        const frame::ColumnView<double> view = c;
        for (std::size_t i = 0; i < c.size(); ++i)
            EXPECT_EQ(Bits(view[i]), Bits(k.expected[i])) << "row " << i << " through a view";
        c.WithStored([&](const auto& stored) {
            for (std::size_t i = 0; i < c.size(); ++i)
                EXPECT_EQ(static_cast<double>(stored[i]), k.expected[i]) << "row " << i << " as stored";
        });
    }
    CompactColumn<std::int32_t> flags;
    flags.resize(4);
    for (std::size_t i = 0; i < 3; ++i)
        flags[i] = -1;
    EXPECT_EQ(flags.Form(), 0);
    flags[3] = 300;
    EXPECT_EQ(flags.Form(), 2);
    EXPECT_EQ(flags[0], -1);
    EXPECT_EQ(flags[2], -1);
    EXPECT_EQ(flags[3], 300);
}

// A view reads a compact column, a vector and a pointer alike.
TEST(CompactColumn, ViewsReadEverySource)
{
    CompactColumn<double> column;
    const std::vector<double> values = {1, 2.5, 1e300};
    for (double v : values)
        column.push_back(v);
    const frame::ColumnView<double> views[] = {column, values, values.data()};
    for (const auto& view : views) {
        EXPECT_TRUE(view);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(view[i], values[i]);
    }
    EXPECT_EQ(views[0].size(), 3u);
    EXPECT_EQ(views[1].size(), 3u);
    EXPECT_FALSE(frame::ColumnView<double>(static_cast<const double*>(nullptr)));
}

} // namespace
