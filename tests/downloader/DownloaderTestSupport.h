#pragma once
// A scripted exchange and a recording face for stepping the downloader's
// engine by hand, tick by tick, without a network.
#include "downloader/AnswerExchange.h"
#include "downloader/RubifexDlg.h"

#include "TestFiles.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace downloader_test {

using downloader::AnswerExchange;

// One scripted poll: bytes that arrive, then what the poll reports.
struct ScriptedPoll {
    std::string bytes;
    AnswerExchange::Progress progress = AnswerExchange::Progress::Running;
    long status = 200;
    // What a poll that does not complete reports as its failure.
    AnswerExchange::Failure failure = AnswerExchange::Failure::Other;
    // What a poll that completes reports of the answer's end: by default the
    // closing of the connection, which says nothing of its completeness.
    bool endedByClose = true;
    // The content coding a poll that completes reports of the body.
    std::string coding{};
};

struct SentRequest {
    std::string url;
    std::string body;
};

struct ExchangeLog {
    std::vector<SentRequest> sent;
    int aborts = 0;
    int polls = 0;
};

// Answers the requests from a script; each Start takes the next answer.
class ScriptedExchange final : public AnswerExchange {
public:
    ScriptedExchange(std::shared_ptr<ExchangeLog> log, std::deque<std::deque<ScriptedPoll>> answers)
        : m_log(std::move(log)), m_answers(std::move(answers))
    {
    }
    bool Start(const std::string& url, const std::string& body) override
    {
        m_log->sent.push_back({url, body});
        m_current.clear();
        if (!m_answers.empty()) {
            m_current = std::move(m_answers.front());
            m_answers.pop_front();
        }
        return true;
    }
    Progress Poll(const downloader::AnswerBytesSink& sink) override
    {
        ++m_log->polls;
        if (m_current.empty())
            return Progress::Running;
        ScriptedPoll step = std::move(m_current.front());
        m_current.pop_front();
        if (!step.bytes.empty())
            sink(step.bytes.data(), step.bytes.size());
        m_status = step.status;
        m_endedByClose = step.endedByClose;
        m_coding = step.coding;
        if (step.progress != Progress::Running && step.progress != Progress::Complete) {
            m_error = "scripted failure";
            m_failure = step.progress == Progress::ConnectFailed ? Failure::NoConnection : step.failure;
        }
        return step.progress;
    }
    long HttpStatus() const override { return m_status; }
    bool EndedByClose() const override { return m_endedByClose; }
    const std::string& BodyCoding() const override { return m_coding; }
    Failure LastFailure() const override { return m_failure; }
    const std::string& Error() const override { return m_error; }
    const std::string& RedirectTarget() const override { return m_redirectTarget; }
    void Abort() override { ++m_log->aborts; }

private:
    std::shared_ptr<ExchangeLog> m_log;
    std::deque<std::deque<ScriptedPoll>> m_answers;
    std::deque<ScriptedPoll> m_current;
    long m_status = 0;
    bool m_endedByClose = true;
    std::string m_coding;
    std::string m_error;
    std::string m_redirectTarget;
    Failure m_failure = Failure::None;
};

class RecordingFace final : public downloader::DownloaderFace {
public:
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ReportFailure(const std::string& text) override { failures.push_back(text); }
    void Note(const std::string& text) override { notes.push_back(text); }
    void Served(const std::string& text) override { served.push_back(text); }

    std::vector<std::string> statuses;
    std::vector<std::string> failures;
    std::vector<std::string> notes;
    std::vector<std::string> served;
};

// A fresh temporary folder with the byte helpers of these tests.
class TempFolder : public testing_support::TempFolder {
public:
    TempFolder() : testing_support::TempFolder("rubifex") {}

    std::string Path(const std::string& name) const { return *this / name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(*this / name); }
    std::string Read(const std::string& name) const { return testing_support::Slurp(*this / name); }
    // Names of the files in the folder.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(testing_support::TempFolder::Path()))
            names.push_back(e.path().filename().string());
        return names;
    }
};

// The bytes compressed as a server sends them unasked: a gzip member, or
// (gzip false) a zlib stream as "Content-Encoding: deflate" names it.
inline std::string Compressed(const std::string& bytes, bool gzip = true)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A gzip stream that inflates to more than 1 GiB of zeros, cut before its
// end: its blocks, each fully flushed, are the same bytes again and again.
inline std::string InflatesPastOneGibibyte()
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    const auto block = [&] {
        std::string out(64 << 10, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(zeros.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string bomb = block();
    const std::string again = block();
    deflateEnd(&z);
    for (int i = 0; i < 1100; ++i)
        bomb += again;
    return bomb;
}

// A request line as orvela writes it.
inline std::string RequestLine(int code, double ra, double dec, double raExtent = 4, double decExtent = 30,
                               double magMin = 8, double magMax = 16)
{
    char text[128];
    std::snprintf(text, sizeof text, "%4d %15.5f %15.5f %10.5f %10.5f %10.5f %10.5f\r\n", code, ra, dec, raExtent,
                  decExtent, magMin, magMax);
    return text;
}

// Runs of the program get a window registry, settings and timeouts of their
// own: the variables are set for the test and its children, and removed after.
class ProgramEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_RUNTIME_DIR", m_runtime.Folder().c_str(), 1);
        ::setenv("ORVELA_REGISTRY", m_runtime.Path("no-registry.ini").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("RUBIFEX_SERVICE", "http://127.0.0.1:9", 1);
        ::setenv("RUBIFEX_RETRY_DELAY_MS", "5", 1);
        ::setenv("RUBIFEX_MAX_RETRY_DELAY_MS", "20", 1);
        for (const char* name : {"http_proxy", "HTTP_PROXY", "RUBIFEX_CONNECT_ATTEMPTS", "RUBIFEX_IDLE_TIMEOUT_MS",
                                 "RUBIFEX_FIRST_BYTE_TIMEOUT_MS", "RUBIFEX_LOW_SPEED_LIMIT", "RUBIFEX_LOW_SPEED_TIME_S",
                                 "RUBIFEX_MAX_ANSWER_BYTES"})
            ::unsetenv(name);
    }
    void TearDown() override
    {
        for (const char* name : {"XDG_RUNTIME_DIR", "ORVELA_REGISTRY", "RUBIFEX_SERVICE", "RUBIFEX_RETRY_DELAY_MS",
                                 "RUBIFEX_MAX_RETRY_DELAY_MS", "RUBIFEX_CONNECT_ATTEMPTS", "RUBIFEX_IDLE_TIMEOUT_MS",
                                 "RUBIFEX_FIRST_BYTE_TIMEOUT_MS", "RUBIFEX_LOW_SPEED_LIMIT", "RUBIFEX_LOW_SPEED_TIME_S",
                                 "RUBIFEX_MAX_ANSWER_BYTES"})
            ::unsetenv(name);
    }

    TempFolder m_runtime;
};

} // namespace downloader_test
