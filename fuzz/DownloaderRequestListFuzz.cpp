// The request list strsfi.txt as the downloader reads it: the file is loaded,
// every line taken, its query built and sent to an exchange that answers at
// once with an empty result of the query's form.
#include "FuzzInput.h"
#include "downloader/RubifexDlg.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
        const std::string answer = m_html ? "<EM>0</EM>\n</body>\n" : "_r|a|b|c|d|e|f|g|h\n";
        sink(answer.data(), answer.size());
        return Progress::Complete;
    }
    long HttpStatus() const override { return 200; }
    bool EndedByClose() const override { return false; }
    const std::string& BodyCoding() const override { return m_coding; }
    Failure LastFailure() const override { return Failure::None; }
    const std::string& Error() const override { return m_error; }
    const std::string& RedirectTarget() const override { return m_redirectTarget; }
    void Abort() override {}

private:
    bool m_html = false;
    std::string m_coding;
    std::string m_error;
    std::string m_redirectTarget;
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
    // The private folder, which goes when the process ends.
    fuzzing::WriteInput(data, size, "strsfi.txt");
    QuietFace face;
    downloader::CRubifexDlg engine(fuzzing::Folder(), downloader::DownloaderSettings{}, face,
                                   std::make_unique<EmptyAnswers>());
    if (engine.LoadRequestList()) {
        // Each line takes at most three ticks; the list ends one tick later.
        for (std::size_t tick = 0; tick < 3 * size + 8 && !engine.Ended(); ++tick)
            engine.OnTimer();
    }
    return 0;
}
