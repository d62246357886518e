#pragma once
// The Qt application of the program. Creating it keeps the numeric locale
// "C" (Qt sets the process locale from the environment, which would turn the
// decimal point of every printf and scanf into the user's separator), and
// installs the Qt faces of the runtime layer's seams: message boxes and
// dialogs for the prompter, the wait dialog for the progress trackers. An
// exception that escapes an event handler is shown and the program goes on.
#include <QApplication>

#include <string>

#include "platform/Prompter.h"
#include "platform/ProgressTracker.h"

namespace platform::ui {

// Sets LC_NUMERIC back to "C"; returns whether it is "C" now.
bool KeepNumericLocaleC();

// Whether Qt's platform plug-in has a display to start on, asked before the
// application is made, since Qt ends a program without one by an abort. The
// platform is the one named by "-platform name" in argv, else by
// QT_QPA_PLATFORM (a ';'-separated list tried in turn), else X11 or Wayland:
// xcb needs DISPLAY, wayland WAYLAND_DISPLAY, and any other platform
// (offscreen, minimal, ...) is taken to start.
bool DisplayAvailable(int argc, char** argv);

// The display that the platform plug-in starts on, for the user: the
// variable that names it for each platform tried ("DISPLAY=:1" for xcb,
// "WAYLAND_DISPLAY=wayland-0" for wayland), else the platform's name;
// several are joined by ", ". Platforms as DisplayAvailable finds them; none
// named gives the variables that are set.
std::string DisplayName(int argc, char** argv);

// What a program says when the display cannot be opened; display is named as
// DisplayName tells.
using DisplayFailureReport = void (*)(const std::string& display);

class Application : public QApplication {
    Q_OBJECT
public:
    // argc and argv as for QApplication (they must outlive the object). With
    // report, a platform plug-in that cannot start (its display does not
    // answer, no plug-in has its name) calls report and ends the program
    // with exit code 1, where Qt would abort with its own text; Qt's messages
    // of the start are held back until it has succeeded.
    Application(int& argc, char** argv, DisplayFailureReport report = nullptr);
    // Restores the prompter and progress face that were in force before.
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    Prompter* m_previousPrompter = nullptr;
    ProgressFaceFactory m_previousFace;
};

// The program's main view: owner of the wait dialog, which is centred on it,
// and repainted when a long operation ends. Null until the view sets itself.
void SetMainView(QWidget* view);
QWidget* MainView();

} // namespace platform::ui
