#pragma once
// The Qt application of the program. Creating it keeps the numeric locale
// "C" (Qt sets the process locale from the environment, which would turn the
// decimal point of every printf and scanf into the user's separator), and
// installs the Qt faces of the runtime layer's seams: message boxes and
// dialogs for the prompter, the wait dialog for the progress trackers. An
// exception that escapes an event handler is shown and the program goes on.
#include <QApplication>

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

class Application : public QApplication {
    Q_OBJECT
public:
    // argc and argv as for QApplication (they must outlive the object).
    Application(int& argc, char** argv);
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
