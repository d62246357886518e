// Conversion of a large '|'-separated Gaia DR2 answer into vyb3.bin, beside a
// bare baseline on the same buffer: split at '\n' and '|', strtod per field,
// one buffered 160-byte write per line. Report the ratio of the two.
#include "catalog/CatalogStarRecord.h"
#include "downloader/AnswerConversion.h"
#include "platform/AtomicFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// About 50 MB: a header, then 250,000 star lines of 16 fields.
const std::string& GaiaAnswer()
{
    // Built once on first use. Both benchmarks fetch it before their timing loop, so generation is
    // not measured and both read identical bytes.
    static const std::string answer = [] {
        std::string a = "#\n#RESOURCE=yCat_1345\n\n_r|_RAJ2000|_DEJ2000|RA_ICRS|e_RA_ICRS|DE_ICRS|e_DE_ICRS|e_Plx|"
                        "Gmag|e_Gmag|RV|e_RV|Teff|Plx|pmRA|pmDE\n";
        char line[512];
        // A fixed seed repeats the same sequence of random numbers with a given run-time library,
        // which keeps runs comparable.
        std::srand(1);
        // The size is tested before a whole line is appended, so the text ends with a complete
        // line slightly past the limit.
        while (a.size() < 50'000'000) {
            const double ra = 100.0 + std::rand() / double(RAND_MAX);
            const double dec = -17.0 + std::rand() / double(RAND_MAX);
            // Each line comes to 177 bytes: 151 for the sixteen fields, 15 bars, 10 blanks from
            // the final %*s and the line end. It fits the 512-byte buffer, so n is the true
            // length.
            const int n = std::snprintf(
                line, sizeof line,
                "%10.6f|%15.11f|%15.11f|%15.11f|%6.4f|%15.11f|%6.4f|%6.4f|%9.6f|%8.6f|%7.2f|%5.2f|%7.1f|"
                "%9.4f|%9.3f|%9.3f%*s\n",
                std::rand() / double(RAND_MAX), ra, dec, ra, 0.1 + std::rand() % 100 / 100.0, dec, 0.2, 0.3,
                8.0 + std::rand() % 1000 / 100.0, 0.001, -12.5, 0.8, 5800.0, 1.234, -5.5, 12.25, 10, "");
            a.append(line, static_cast<std::size_t>(n));
        }
        return a;
    }();
    return answer;
}

std::string TempPath(const char* name)
{
    // The process id keeps benchmark processes running at the same time from sharing a file.
    return (std::filesystem::temp_directory_path() / (std::string("rubifex-bench-") + std::to_string(::getpid()) +
                                                       "-" + name))
        .string();
}

void BM_ConvertBarAnswer(benchmark::State& state)
{
    const std::string& answer = GaiaAnswer();
    const std::string path = TempPath("vyb3.bin");
    std::size_t written = 0;
    for (auto _ : state) {
        // Created anew in each iteration, so opening and committing the file are part of the
        // measured time.
        platform::AtomicFileWriter file(path);
        std::string buffer;
        downloader::BarAnswerConverter converter({'9', -100, 100}, [&](const catalog::CatalogStarRecord& r) {
            const auto bytes = catalog::EncodeCatalogStarRecord(r);
            buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            // Records are gathered to at least 64 KiB before a write, so the cost per star is
            // mostly conversion and not file calls.
            if (buffer.size() >= (1u << 16)) {
                file.Write(buffer);
                buffer.clear();
            }
        });
        // Fed in pieces as the network brings them.
        for (std::size_t at = 0; at < answer.size(); at += 1 << 16)
            converter.Feed(answer.data() + at, std::min<std::size_t>(1 << 16, answer.size() - at));
        // Must precede the last Write: a star handed to the callback here still lands in buffer.
        converter.Finish();
        // Writes the remainder that stayed under the 64 KiB threshold; without it the file would
        // lose its last stars.
        file.Write(buffer);
        file.Commit();
        // Overwritten each time, so the counter shows the stars of one conversion, not a sum over
        // iterations.
        written = converter.Tally().Written;
    }
    std::filesystem::remove(path);
    state.counters["stars"] = static_cast<double>(written);
    // Counts input bytes, as the baseline does, so the two throughput figures can be divided
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ConvertBarAnswer)->Unit(benchmark::kMillisecond);

void BM_BaselineSplitAndStrtod(benchmark::State& state)
{
    const std::string& answer = GaiaAnswer();
    const std::string path = TempPath("baseline.bin");
    for (auto _ : state) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        const char* p = answer.data();
        const char* end = p + answer.size();
        double fields[100];
        unsigned char record[160] = {};
        while (p < end) {
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            // A last line without a line end runs to the end of the buffer.
            if (!eol)
                eol = end;
            int n = 0;
            const char* f = p;
            // The bound on n keeps a line with many bars inside fields.
            while (f <= eol && n < 100) {
                const char* bar = static_cast<const char*>(std::memchr(f, '|', static_cast<std::size_t>(eol - f)));
                // strtod stops at the bar by itself, so the field needs no copy or terminator.
                // Text such as a column name gives 0.
                fields[n++] = std::strtod(f, nullptr);
                if (!bar)
                    break;
                f = bar + 1;
            }
            // Drops the heading lines: those without bars have a single field, and in the column
            // names fields[1] converts to 0. Star lines have sixteen fields and a right ascension
            // near 100.
            if (n >= 9 && fields[1] > 0) {
                // Copies ten doubles, fields[1] to fields[10]; the other 80 bytes of the record
                // stay zero from its initialisation.
                std::memcpy(record, fields + 1, 80);
                std::fwrite(record, 1, sizeof record, out);
            }
            p = eol + 1;
        }
        // Closing flushes the stdio buffer, so the final write falls inside the measured time, as
        // the commit does in the conversion.
        std::fclose(out);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_BaselineSplitAndStrtod)->Unit(benchmark::kMillisecond);

} // namespace
