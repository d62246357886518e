// The request list strsfi.txt as the downloader reads it: the file is loaded,
// every line taken, its query built and sent to an exchange that answers at
// once with an empty result of the query's form.
#include "downloader/RubifexDlg.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class EmptyAnswers final : public downloader::AnswerExchange {
public:
    bool Start(const std::string& url, const std::string&) override
    {
        m_html = url.find("VizieR-4") != std::string::npos;
        return true;
    }
    Progress Poll(const downloader::AnswerBytesSink& sink) override
    {
        const std::string answer = m_html ? "<EM>0</EM>\n</body>" : "_r|a|b|c|d|e|f|g|h\n";
        sink(answer.data(), answer.size());
        return Progress::Complete;
    }
    long HttpStatus() const override { return 200; }
    const std::string& Error() const override { return m_error; }
    void Abort() override {}

private:
    bool m_html = false;
    std::string m_error;
};

class QuietFace final : public downloader::DownloaderFace {
public:
    void ShowStatus(const std::string&) override {}
    void ReportFailure(const std::string&) override {}
    void Note(const std::string&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("rubifex-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "strsfi.txt", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    QuietFace face;
    downloader::CRubifexDlg engine(folder.string() + "/", downloader::DownloaderSettings{}, face,
                                   std::make_unique<EmptyAnswers>());
    if (engine.LoadRequestList()) {
        // Each line takes at most three ticks; the list ends one tick later.
        for (std::size_t tick = 0; tick < 3 * size + 8 && !engine.Ended(); ++tick)
            engine.OnTimer();
    }
    return 0;
}
