#pragma once
// A scripted exchange and a recording face for stepping the downloader's
// engine by hand, tick by tick, without a network.
#include "downloader/AnswerExchange.h"
#include "downloader/RubifexDlg.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace downloader_test {

using downloader::AnswerExchange;

// One scripted poll: bytes that arrive, then what the poll reports.
struct ScriptedPoll {
    std::string bytes;
    AnswerExchange::Progress progress = AnswerExchange::Progress::Running;
    long status = 200;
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
        if (step.progress != Progress::Running)
            m_error = "scripted failure";
        return step.progress;
    }
    long HttpStatus() const override { return m_status; }
    const std::string& Error() const override { return m_error; }
    void Abort() override { ++m_log->aborts; }

private:
    std::shared_ptr<ExchangeLog> m_log;
    std::deque<std::deque<ScriptedPoll>> m_answers;
    std::deque<ScriptedPoll> m_current;
    long m_status = 0;
    std::string m_error;
};

class RecordingFace final : public downloader::DownloaderFace {
public:
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ReportFailure(const std::string& text) override { failures.push_back(text); }
    void Note(const std::string& text) override { notes.push_back(text); }

    std::vector<std::string> statuses;
    std::vector<std::string> failures;
    std::vector<std::string> notes;
};

// A fresh temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("rubifex-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Folder() const { return m_path.string() + "/"; }
    std::string Path(const std::string& name) const { return (m_path / name).string(); }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_path / name, std::ios::binary) << bytes;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_path / name); }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Names of the files in the folder.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_path))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::filesystem::path m_path;
};

} // namespace downloader_test
