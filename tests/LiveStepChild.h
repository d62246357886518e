#pragma once
// Another instance of the program whose step runs while a test acts: a
// child process that opens a step, appends the records given through the
// step's journal, tells the test, and then ends its step as the test says.
#include "TestFiles.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/File.h"

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testing_support {

class LiveStepChild {
public:
    enum class End { Finish, Abandon, Kill };

    // Starts the child and waits until its appends (path, bytes) are made;
    // asWho, when set, runs first in the child (to act as another user).
    explicit LiveStepChild(std::vector<std::pair<std::string, std::string>> appends,
                           const std::function<void()>& asWho = {})
    {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            if (asWho)
                asWho();
            platform::ResultsStep step;
            for (const auto& [path, bytes] : appends) {
                platform::File file(path, platform::File::Mode::Append);
                platform::AppendWholeNoted(file, bytes);
            }
            char how = 0;
            if (::write(toParent[1], "1", 1) != 1 || ::read(toChild[0], &how, 1) != 1)
                ::_exit(4);
            if (how == 'k')
                DieAsKilled();
            if (how == 'f') {
                step.Finish();
                ::_exit(0);
            }
            // Abandoned: exit 0 only when every byte was taken back.
            ::_exit(step.Abandon().empty() ? 0 : 3);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        m_toChild = toChild[1];
        char ready = 0;
        m_ready = ::read(toParent[0], &ready, 1) == 1;
        ::close(toParent[0]);
    }
    ~LiveStepChild()
    {
        if (m_pid > 0 && m_status == -1)
            EndStep(End::Kill);
    }
    LiveStepChild(const LiveStepChild&) = delete;
    LiveStepChild& operator=(const LiveStepChild&) = delete;

    // Whether the child made its appends and waits.
    bool Ready() const { return m_ready; }

    // Ends the child's step; returns the child's wait status.
    int EndStep(End how)
    {
        return AskToEnd(how) ? Wait() : -1;
    }
    // Asks the child to end its step, and does not wait for it (it may
    // wait for a lock the test holds).
    bool AskToEnd(End how)
    {
        const char command = how == End::Kill ? 'k' : how == End::Finish ? 'f' : 'a';
        if (::write(m_toChild, &command, 1) != 1)
            return false;
        ::close(m_toChild);
        m_toChild = -1;
        return true;
    }
    // The child's wait status once it has ended; status, when the test
    // reaped the child itself.
    int Wait(int reaped = -1)
    {
        int status = 0;
        if (m_status == -1)
            m_status = reaped != -1 ? reaped : ::waitpid(m_pid, &status, 0) == m_pid ? status : -2;
        return m_status;
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    bool m_ready = false;
    int m_status = -1;
};

// The ends a live step may come to, with their names for a test's trace.
inline const std::pair<LiveStepChild::End, const char*> kLiveStepEnds[] = {
    {LiveStepChild::End::Finish, "finished"},
    {LiveStepChild::End::Abandon, "abandoned"},
    {LiveStepChild::End::Kill, "killed"},
};

} // namespace testing_support
