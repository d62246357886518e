#pragma once
// SIGTERM and SIGINT end a download as Cancel does: their handler only
// writes a byte into a pipe, which the face's loop watches, so the tick under
// way always finishes first.
namespace downloader {

// Installs the handlers (once) and returns the pipe's reading end
// (non-blocking); -1 when the pipe cannot be made.
int InstallStopSignals();

// Empties the pipe; true when a signal had arrived.
bool TakeStopSignal(int fd);

} // namespace downloader
