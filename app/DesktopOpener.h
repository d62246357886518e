#pragma once
// A file handed to the desktop's opener and watched until the opener ends,
// so that a file nothing could show is told rather than passed over.
#include <functional>
#include <string>

class QObject;

// Starts the desktop's opener (platform::StartDesktopOpener) on target in
// workingFolder. failed(code) is called at once with -1 when the opener
// cannot be started, or later, from owner's event loop, with the opener's
// exit code when it ends with one other than 0 (xdg-open ends with 3 when it
// finds nothing to show the target with). An opener still running after a
// minute (a viewer started in its place) is left to the reaping of later
// starts, and nothing is said. The watch ends with owner.
void OpenWithDesktopWatched(QObject* owner, const std::string& target, const std::string& workingFolder,
                            std::function<void(int code)> failed);
