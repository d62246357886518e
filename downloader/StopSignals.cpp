/*
 * Turns SIGTERM and SIGINT into bytes in a pipe: InstallStopSignals makes the pipe before it sets
 * the handlers, and TakeStopSignal drains it outside the handler.
 */
#include "downloader/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace downloader {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int InstallStopSignals()
{
    if (g_pipe[0] >= 0)
        return g_pipe[0];
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return g_pipe[0];
}

bool TakeStopSignal(int fd)
{
    bool any = false;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // With O_NONBLOCK an empty pipe ends the loop here; a blocking read would wait for the
        // next signal.
        return any;
    }
}

} // namespace downloader
