// A 40 MB '|'-separated answer fetched from a local fake of the catalogue
// service and converted: the downloader's engine (its exchange, br.html and
// vyb3.bin through the atomic replace, the conversion as data arrive), ticked
// back to back, beside a plain libcurl transfer of the same bytes into memory
// followed by the converter on the buffer. Report the ratio of the two.
#include "downloader/AnswerConversion.h"
#include "downloader/RubifexDlg.h"
#include "platform/File.h"
#include "tests/downloader/FakeCatalogService.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Two benchmarks time the same bytes from the same local service, so their rates compare directly.
// The answer text, the service and the scratch folder are function-local statics, built on first
// use and shared by both. Each benchmark calls Answer() ahead of its loop, which keeps the
// building of the text out of the timings.
const std::string& Answer()
{
    static const std::string answer = [] {
        std::string a = "#\n_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE\n";
        char line[256];
        for (int i = 0; a.size() < 40'000'000; ++i) {
            // The two moduli differ, so right ascension and declination do not repeat together:
            // row 10007 is back at 101.0 but has declination -16.7 + 34e-5 = -16.69966. A row is
            // far shorter than the 256-byte buffer, so n is the length really written and the
            // append stays inside it.
            const int n = std::snprintf(line, sizeof line, "%.3f|%.8f|%d|%.8f|%d|%.3f|%.3f|%.1f|%.1f\n", i * 1e-5,
                                        101.0 + (i % 10007) * 1e-5, 10 + i % 20, -16.7 + (i % 9973) * 1e-5,
                                        12 + i % 17, 8.0 + (i % 800) / 100.0, 8.5, -5.5 + i % 11, 3.25);
            a.append(line, static_cast<std::size_t>(n));
        }
        return a;
    }();
    return answer;
}

downloader_test::FakeCatalogService& Service()
{
    static downloader_test::FakeCatalogService service(
        [](const downloader_test::RecordedRequest&, int) {
            // The request is ignored: both benchmarks get the same text whatever they post.
            return downloader_test::FakeReply::WithLength(Answer());
        },
        100000, 24 * 3600 * 1000);
    return service;
}

std::string Folder()
{
    // The process id keeps concurrent runs apart, and the closing slash lets callers append a bare
    // file name.
    static const std::string folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("rubifex-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path.string() + "/";
    }();
    return folder;
}

class QuietFace final : public downloader::DownloaderFace {
public:
    void ShowStatus(const std::string&) override {}
    void ReportFailure(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void Note(const std::string&) override {}
};

void BM_DownloaderEngine(benchmark::State& state)
{
    Answer();
    downloader::DownloaderSettings settings;
    settings.ServiceUrl = Service().Url();
    // The temporary stream is closed at the end of this statement, so the line is on disk before
    // an engine is made.
    std::ofstream(Folder() + "strsfi.txt") << "   6        40.00000       600.00000    4.00000   30.00000  "
                                              "-10.00000  100.00000\r\n";
    for (auto _ : state) {
        QuietFace face;
        std::string error;
        downloader::CRubifexDlg engine(Folder(), settings, face, downloader::CreateHttpExchange(settings, error));
        engine.LoadRequestList();
        // Ticks follow each other without a pause, so no timer interval enters the measured time.
        while (!engine.Ended())
            engine.OnTimer();
        if (engine.ExitCode() != downloader::kExitServed)
            state.SkipWithError("the download failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Answer().size()));
}
// Wall time is needed because waiting for the service uses no processor time in this thread.
BENCHMARK(BM_DownloaderEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    // libcurl aborts the transfer if the count returned differs from the bytes it handed over.
    return size * count;
}

void BM_PlainCurlThenConvert(benchmark::State& state)
{
    Answer();
    const std::string url = Service().Url() + "/viz-bin/asu-tsv";
    const std::string body = "-source=I/322A/out";
    for (auto _ : state) {
        std::string answer;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // libcurl keeps only the pointer, so body must outlive the transfer.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        // The asterisk turns off any proxy set in the environment, keeping the transfer local.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        platform::File out(Folder() + "plain.bin", platform::File::Mode::Create);
        std::string buffer;
        downloader::ConvertBarAnswer(answer, {'6', -10, 100}, [&](const catalog::CatalogStarRecord& r) {
            const auto bytes = catalog::EncodeCatalogStarRecord(r);
            // Records gather in memory and reach the file in one write after the conversion.
            buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        });
        out.Write(buffer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Answer().size()));
}
BENCHMARK(BM_PlainCurlThenConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
