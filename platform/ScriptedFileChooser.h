#pragma once
// A file chooser that answers from a script, for tests and batches: each
// request takes the next scripted answer (the paths, or Cancel). Every
// request is recorded; a request without a scripted answer is recorded as
// unscripted and cancelled, so a test can fail on it.
#include "platform/FileChooser.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ScriptedFileChooser final : public FileChooser {
public:
    // Installs itself for its lifetime and restores the previous chooser.
    ScriptedFileChooser() : m_previous(SetFileChooser(this)) {}
    ~ScriptedFileChooser() override { SetFileChooser(m_previous); }
    ScriptedFileChooser(const ScriptedFileChooser&) = delete;
    ScriptedFileChooser& operator=(const ScriptedFileChooser&) = delete;

    // The next request chooses paths.
    void Answer(std::vector<std::string> paths) { m_answers.emplace_back(std::move(paths)); }
    void Answer(const std::string& path) { Answer(std::vector<std::string>{path}); }
    // The next request is cancelled.
    void Cancel() { m_answers.emplace_back(std::nullopt); }

    const std::vector<FileChoiceRequest>& Requests() const { return m_requests; }
    const std::vector<FileChoiceRequest>& Unscripted() const { return m_unscripted; }
    std::size_t Pending() const { return m_answers.size(); }

    bool Choose(const FileChoiceRequest& request, std::vector<std::string>& paths) override
    {
        m_requests.push_back(request);
        paths.clear();
        if (m_answers.empty()) {
            m_unscripted.push_back(request);
            return false;
        }
        std::optional<std::vector<std::string>> answer = std::move(m_answers.front());
        m_answers.pop_front();
        if (!answer)
            return false;
        paths = *answer;
        return true;
    }

private:
    FileChooser* m_previous;
    std::deque<std::optional<std::vector<std::string>>> m_answers;
    std::vector<FileChoiceRequest> m_requests;
    std::vector<FileChoiceRequest> m_unscripted;
};

} // namespace platform
