// The column readers of the Tycho-2 reader's hot loop on their own: the
// window tests on mRAdeg and mDEdeg and the value of VT, beside the run-time
// conversion of the same columns. The lines come in two orders: from the
// whole sky in random order, where the number of blanks and the sign before
// the digits change from line to line, and from one small region, where
// they do not.
#include "catalog/TextCatalogues.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using catalog::Tycho2Columns;

constexpr int kLines = 20000;

double Minutes(double degrees)
{
    return degrees * 60.0 / 15.0;
}
double Arcmin(double degrees)
{
    return degrees * 60.0;
}

std::vector<std::string> Lines(double ra0, double raSpan, double dec0, double decSpan)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        std::string text(206, ' ');
        auto put = [&text](int column, const char* format, double value) {
            char field[64];
            const int n = std::snprintf(field, sizeof field, format, value);
            text.replace(static_cast<std::size_t>(column), static_cast<std::size_t>(n), field);
        };
        put(15, "%12.8f", ra0 + unit(rng) * raSpan);
        put(28, "%+12.8f", dec0 + unit(rng) * decSpan);
        put(123, "%6.3f", 7 + unit(rng) * 5);
        lines.push_back(text + "\r\n");
    }
    return lines;
}

const std::vector<std::string>& WholeSky()
{
    static const std::vector<std::string> lines = Lines(0, 360, -90, 180);
    return lines;
}
const std::vector<std::string>& OneRegion()
{
    static const std::vector<std::string> lines = Lines(8, 1.9, 8, 1.9);
    return lines;
}

// A window that takes every line: the readers' own branches alone.
void ReadColumns(benchmark::State& state, const std::vector<std::string>& lines)
{
    using RaTest = catalog::FieldRangeTest<Tycho2Columns::Ra, Minutes>;
    using DecTest = catalog::FieldRangeTest<Tycho2Columns::Dec, Arcmin>;
    const RaTest raTest(-1e9, 1e9);
    const DecTest decTest(-1e9, 1e9);
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& line : lines) {
            RaTest::Reading ra;
            DecTest::Reading dec;
            if (raTest.Passes(line, ra) && decTest.Passes(line, dec))
                sum += RaTest::Value(ra) + DecTest::Value(dec) + catalog::FieldValue<Tycho2Columns::Vt>(line);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

// The peer: the run-time conversion of the same columns.
void ConvertColumns(benchmark::State& state, const std::vector<std::string>& lines)
{
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& line : lines)
            sum += Minutes(catalog::ColumnReal(line, Tycho2Columns::RaFirst, Tycho2Columns::RaLast)) +
                   Arcmin(catalog::ColumnReal(line, Tycho2Columns::DecFirst, Tycho2Columns::DecLast)) +
                   catalog::ColumnReal(line, Tycho2Columns::VtFirst, Tycho2Columns::VtLast);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

void BM_ColumnReadersWholeSky(benchmark::State& state)
{
    ReadColumns(state, WholeSky());
}
BENCHMARK(BM_ColumnReadersWholeSky)->Unit(benchmark::kMicrosecond);

void BM_ColumnReadersOneRegion(benchmark::State& state)
{
    ReadColumns(state, OneRegion());
}
BENCHMARK(BM_ColumnReadersOneRegion)->Unit(benchmark::kMicrosecond);

void BM_RunTimeConversionWholeSky(benchmark::State& state)
{
    ConvertColumns(state, WholeSky());
}
BENCHMARK(BM_RunTimeConversionWholeSky)->Unit(benchmark::kMicrosecond);

} // namespace
