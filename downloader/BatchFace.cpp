/*
 * Drives the download engine without a window: one loop waits for a signal, a window message or
 * the next tick, whichever comes first. A stop request cancels the engine and leaves the loop,
 * which otherwise runs until the engine has ended; either way the engine supplies the exit code.
 */
#include "downloader/BatchFace.h"

#include "downloader/StopSignals.h"
#include "platform/ProgramWindows.h"

#include <poll.h>

#include <chrono>
#include <cstdio>

namespace downloader {

void BatchFace::ShowStatus(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    // A piped standard output is buffered in blocks, so without the flush lines would arrive late.
    std::fflush(stdout);
}

void BatchFace::ReportFailure(const std::string& text)
{
    std::fprintf(stderr, "rubifex: %s\n", text.c_str());
}

void BatchFace::Note(const std::string& text)
{
    std::fprintf(stderr, "rubifex: %s\n", text.c_str());
}

void BatchFace::Served(const std::string& text)
{
    ShowStatus(text);
}

namespace {

// Takes the messages that arrived at the window; true when one asks to stop.
bool TakeWindowMessages(platform::ProgramWindowEndpoint& window)
{
    bool stop = false;
    platform::IncomingWindowMessage message;
    while (window.Accept(message)) {
        if (message.Record().message == WM_STOP_DOWNLOAD)
            stop = true;
        // Every message is answered, not just a stop, so that no sender is left waiting for a
        // reply.
        message.Reply(0);
    }
    return stop;
}

} // namespace

int RunBatch(CRubifexDlg& engine)
{
    using Clock = std::chrono::steady_clock;
    const int signals = InstallStopSignals();
    platform::ProgramWindowEndpoint window(kDownloaderTitle);
    if (!engine.LoadRequestList())
        return engine.ExitCode();
    auto nextTick = Clock::now() + std::chrono::milliseconds(kExchangeTickMs);
    while (!engine.Ended()) {
        pollfd fds[2];
        nfds_t count = 0;
        if (window.Valid())
            fds[count++] = {window.Fd(), POLLIN, 0};
        if (signals >= 0)
            fds[count++] = {signals, POLLIN, 0};
        // Cut to whole milliseconds: with 0.4 ms left poll returns at once and the loop comes
        // round until the tick is due.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count();
        ::poll(fds, count, wait > 0 ? static_cast<int>(wait) : 0);
        if ((signals >= 0 && TakeStopSignal(signals)) || (window.Valid() && TakeWindowMessages(window))) {
            engine.Cancel();
            break;
        }
        if (Clock::now() >= nextTick) {
            engine.OnTimer();
            // Counted from the due time so that delays do not add up: a tick due at 1000 ms and
            // done by 1030 is followed by one at 1100, but one done at 1250 by one at 1350.
            nextTick += std::chrono::milliseconds(kExchangeTickMs);
            if (nextTick < Clock::now()) // never a burst of ticks after a slow one
                nextTick = Clock::now() + std::chrono::milliseconds(kExchangeTickMs);
        }
    }
    return engine.ExitCode();
}

} // namespace downloader
