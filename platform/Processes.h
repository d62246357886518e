#pragma once
// Starting outside programs and opening documents, never through a shell
// command line: arguments reach the program exactly as given.
//
// The program starts companions (the catalogue downloader, the minor-planet
// tool, ...) and then watches for their window to go away; here a started
// child may carry that window title, and ProgramWindowExists answers for the
// children this process started and that still run, and for the windows any
// program registered (ProgramWindows.h).
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// The program file to run for path: path itself when it exists; else, for a
// name ending in ".exe" (any case), the same name without it when only that
// exists; each looked up without regard to case (PELD2.EXE finds peld2). Gives
// path unchanged when nothing is found.
std::string ResolveProgramPath(const std::string& path);

// Starts program (through ResolveProgramPath) with args, in workingFolder
// (empty: the current folder), with posix_spawn. windowTitle names the
// window the program shows, for ProgramWindowExists (empty: none). Returns the
// child's process id, or -1 when it could not be started.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder, const std::string& windowTitle = std::string());

// Whether the started child pid still runs; a finished child is reaped here.
// False for ids this process did not start.
bool IsProgramRunning(pid_t pid);

// Whether a window titled exactly windowTitle exists: a child started with
// this title that still runs, or a window registered under it by any program
// (ProgramWindows.h). The program's wait for a companion's window to close.
bool ProgramWindowExists(const std::string& windowTitle);

// Reaps every started child that has finished; returns how many are left.
std::size_t ReapChildren();

// Opens a document, a folder or a URL with the desktop's opener (xdg-open, or
// the program set by SetDesktopOpener), started without a shell in
// workingFolder (empty: the current folder). True when the opener started;
// whether it managed to show the target is left to it, as the shell's
// "open" verb leaves it.
bool OpenWithDesktop(const std::string& target, const std::string& workingFolder = std::string());
// As OpenWithDesktop, giving the opener's process id (-1 when it could not
// be started), for a caller that wants to learn how it ended
// (FinishedProgramStatus).
pid_t StartDesktopOpener(const std::string& target, const std::string& workingFolder = std::string());

// Whether the started child pid has finished; then reaps it (when not reaped
// yet) and gives its exit code in code (128 + the signal for a child killed
// by a signal). Each finished child's code can be asked once; the codes of
// the last 64 finished children are kept.
bool FinishedProgramStatus(pid_t pid, int& code);

// The opener OpenWithDesktop runs (tests install a recording script); empty
// restores "xdg-open".
void SetDesktopOpener(const std::string& program);

} // namespace platform
