// The star tables of the HTML pages of Tycho-2, USNO-B1.0 and UCAC2, of 100,
// 10,000 and 200,000 lines, read by their header as the downloader reads
// them while they arrive, beside the two readings before it on the same
// pages: by number tokens at fixed places, and by columns placed by a layout
// learnt from the page (both kept in bench/peers as they stood). Report the
// ratios of the times a line.
#include "bench/peers/PeerReaders.h"
#include "downloader/AnswerConversion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// A page as the service writes it: the star count, a <PRE> block with the
// table's names, units and rule, rows linked as the fixtures link them.
std::string MakePage(char code, int rows)
{
    std::string page = "<HTML><HEAD><TITLE>VizieR</TITLE></HEAD><BODY>\n<EM>" + std::to_string(rows) +
                       "</EM> stars found\n<PRE>\n";
    char line[1024];
    const auto sexa = [](double value, bool hours, char* out) {
        const double a = std::fabs(value) / (hours ? 15.0 : 1.0);
        const int d = static_cast<int>(a), m = static_cast<int>((a - d) * 60);
        const double s = ((a - d) * 60 - m) * 60;
        if (hours)
            std::snprintf(out, 32, "%02d %02d %05.2f", d % 100, m % 100, s);
        else
            std::snprintf(out, 32, "%c%02d %02d %04.1f", value < 0 ? '-' : '+', d % 100, m % 100, s);
    };
    if (code == '2')
        page += "    _r    _RAJ2000    _DEJ2000       RAmdeg       DEmdeg    pmRA     pmDE e_RAmdeg e_DEmdeg e_pmRA "
                "e_pmDE  BTmag  VTmag\n"
                "arcmin     \"h:m:s\"     \"d:m:s\"          deg          deg  mas/yr   mas/yr      mas      mas mas/yr "
                "mas/yr    mag    mag\n"
                "------ ----------- ----------- ------------ ------------ ------- -------- -------- -------- ------ "
                "------ ------ ------\n";
    else if (code == '3')
        page += "    _r    _RAJ2000    _DEJ2000 e_RAdeg e_DEdeg   pmRA   pmDE B1mag R1mag B2mag R2mag\n"
                "arcmin     \"h:m:s\"     \"d:m:s\"     mas     mas mas/yr mas/yr   mag   mag   mag   mag\n"
                "------ ----------- ----------- ------- ------- ------ ------ ----- ----- ----- -----\n";
    else
        page += "    _r    _RAJ2000    _DEJ2000   2UCAC No Nc cf ePos     RA(ICRS) e_RAdeg     DE(ICRS) e_DEdeg EpRA  "
                "UCmag EpDE q_pmRA q_pmDE 2Mkey Jmag    pmRA e_pmRA     pmDE e_pmDE\n"
                "arcmin     \"h:m:s\"     \"d:m:s\"                   mas          deg     mas          deg     mas   yr  "
                "  mag   yr                      mag  mas/yr mas/yr   mas/yr mas/yr\n"
                "------ ----------- ----------- ------- -- -- -- ---- ------------ ------- ------------ ------- ---- "
                "------ ---- ------ ------ ----- ---- ------- ------ -------- ------\n";
    for (int i = 0; i < rows; ++i) {
        // No second of either coordinate prints as 0, which the readings
        // before took for no star.
        const double ra = 101.0013 + (i % 997) * 1e-3, dec = -16.5013 - (i % 991) * 1e-3, mag = 8 + (i % 500) / 100.0;
        char r[32], d[32];
        sexa(ra, true, r);
        sexa(dec, false, d);
        const std::string link = std::string("<A HREF=\"/viz-bin/VizieR-5?-source=I/xxx&amp;-c=") + r + "\">";
        if (code == '2')
            std::snprintf(line, sizeof line, "%6.3f %s%s %s</A> %12.8f %12.8f %7.2f %8.2f %8d %8d %6.2f %6.2f %6.3f %6.3f\n",
                          i * 1e-4, link.c_str(), r, d, ra, dec, -546.01 + i % 50, -1223.07 + i % 40, 11 + i % 7,
                          13 + i % 5, 1.5, 1.75, mag + 0.5, mag);
        else if (code == '3')
            std::snprintf(line, sizeof line,
                          "%s%6.3f</A> %s %s %7d %7d %6d %6d %5.2f %5.2f %5.2f %5.2f    <!-- %s -->\n", link.c_str(),
                          i * 1e-4, r, d, 11 + i % 7, 13 + i % 5, -546 + i % 50, -1223 + i % 40, mag + 0.5, mag,
                          mag + 0.75, mag + 0.25, std::string(100, 'x').c_str());
        else
            std::snprintf(line, sizeof line,
                          "%6.3f %s%s %s</A> %7d  1  2  3    4 %12.8f %7d %12.8f %7d    5 %6.3f    6      7      8     "
                          "9   10 %7.2f %6.2f %8.2f %6.2f\n",
                          i * 1e-4, link.c_str(), r, d, 2000000 + i, ra, 11 + i % 7, dec, 13 + i % 5, mag,
                          -546.01 + i % 50, 1.5, -1223.07 + i % 40, 1.75);
        page += line;
    }
    return page + "</PRE>\n</BODY></HTML>\n";
}

const std::string& Page(char code, int rows)
{
    static std::map<std::pair<char, int>, std::string> pages;
    auto& page = pages[{code, rows}];
    if (page.empty())
        page = MakePage(code, rows);
    return page;
}

// The reading by the header, fed in pieces as the network brings them.
void BM_ByHeader(benchmark::State& state, char code)
{
    const std::string& page = Page(code, static_cast<int>(state.range(0)));
    std::size_t stars = 0;
    for (auto _ : state) {
        stars = 0;
        downloader::AsciiAnswerConverter converter({code, -100, 100},
                                                   [&](const catalog::CatalogStarRecord&) { ++stars; });
        for (std::size_t at = 0; at < page.size(); at += 1 << 16)
            converter.Feed(page.data() + at, std::min<std::size_t>(1 << 16, page.size() - at));
        converter.Finish();
        benchmark::DoNotOptimize(stars);
    }
    if (stars != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("not every line read");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The readings before it, on the whole page held in memory.
void Peer(benchmark::State& state, char code, peer::PeerTally (*Read)(std::string_view, char))
{
    const std::string& page = Page(code, static_cast<int>(state.range(0)));
    peer::PeerTally tally;
    for (auto _ : state) {
        tally = Read(page, code);
        benchmark::DoNotOptimize(tally);
    }
    if (tally.stars != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("not every line read");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Tokens(benchmark::State& state, char code)
{
    Peer(state, code, peer::tokens::ConvertAsciiAnswer);
}

void BM_Columns(benchmark::State& state, char code)
{
    Peer(state, code, peer::columns::ConvertAsciiAnswer);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100)->Arg(10000)->Arg(200000)->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK_CAPTURE(BM_ByHeader, Tycho2, '2')->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Tokens, Tycho2Tokens, '2')->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Columns, Tycho2Columns, '2')->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ByHeader, UsnoB1, '3')->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Tokens, UsnoB1Tokens, '3')->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Columns, UsnoB1Columns, '3')->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ByHeader, Ucac2, '4')->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Tokens, Ucac2Tokens, '4')->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Columns, Ucac2Columns, '4')->Apply(Sizes);
