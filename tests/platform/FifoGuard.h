#pragma once
// A FIFO in place of a user's file, for the tests of readers that must refuse
// it at once. A reader that waits in open() for the FIFO's other end would
// hang the suite instead of failing it: a watchdog then opens that end, which
// lets the reader go on (to an empty file), and Rescued() tells the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

class FifoGuard {
public:
    explicit FifoGuard(std::string path) : m_path(std::move(path))
    {
        if (::mkfifo(m_path.c_str(), 0600) != 0)
            ADD_FAILURE() << "cannot make the FIFO " << m_path;
        m_watchdog = std::thread([this] { Watch(); });
    }
    ~FifoGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
        m_watchdog.join();
        ::unlink(m_path.c_str());
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    const std::string& Path() const { return m_path; }
    // Whether something waited on the FIFO until the watchdog let it go.
    bool Rescued() const { return m_rescued; }

private:
    // A refused FIFO takes microseconds; a reader still waiting after this
    // long waits for the other end.
    static constexpr std::chrono::seconds kPatience{10};

    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, kPatience, [this] { return m_finished; })) {
            m_rescued = true;
            // Opened for reading and writing, a FIFO opens at once and wakes
            // whoever waits for either end; closed, it leaves a reader at the
            // end of the file.
            const int fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }

    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
    std::atomic<bool> m_rescued{false};
    std::thread m_watchdog;
};

} // namespace testing_support
