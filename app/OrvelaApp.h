#pragma once
// The application object: fixes the three folders from the read-only
// registry, registers the dialog faces, and builds the main window around the
// document and the view. The folders are decided once, before any document
// or view exists, and stay fixed for the run.
#include "platform/ui/CommandTable.h"

#include <memory>
#include <string>

class CorvelaDoc;
class CorvelaView;

namespace platform::ui {
class MainWindow;
}

// The three folders, each with a trailing '/'.
struct StartupFolders {
    std::string program;
    std::string data;
    std::string results;
};

// Decides the folders for an executable in exeFolder (with or without a
// trailing '/'): all three are exeFolder unless the registry key
// "Software\Orv\Orvela" has a `path` equal to exeFolder without its trailing
// separator (compared in upper case); then `apppath` becomes the DataFolder
// when "orvela.prp" opens for reading there, and only then `docpath` the
// ResultsFolder when a probe file of the program's own, created exclusively
// there, could be made (it is removed at once; no user file is touched).
StartupFolders DecideFolders(const std::string& exeFolder);

class CorvelaApp {
public:
    CorvelaApp();
    ~CorvelaApp();
    CorvelaApp(const CorvelaApp&) = delete;
    CorvelaApp& operator=(const CorvelaApp&) = delete;

    // Start-up: folders (DecideFolders on the executable's folder, set into
    // the runtime layer), dialog faces, then the main frame (menus,
    // toolbars, status bar; false when a bar cannot be made) with the
    // document and the view. When the view cannot be made (a start-up file
    // of the DataFolder missing) it shows "Failed to create empty document."
    // and returns false. commandLineFile, when not empty, only becomes the
    // document title (the document reads no file of its own).
    bool InitInstance(const std::string& exeFolder, const std::string& commandLineFile = {});
    // Command 57664: the About box.
    void OnAppAbout();

    platform::ui::MainWindow* MainWindow() const { return m_mainWindow.get(); }
    CorvelaDoc* Document() const { return m_document.get(); }
    CorvelaView* View() const { return m_view; }

private:
    platform::ui::CommandRouter m_router;
    platform::ui::CommandTable m_commands;
    std::unique_ptr<CorvelaDoc> m_document;
    std::unique_ptr<platform::ui::MainWindow> m_mainWindow;
    CorvelaView* m_view = nullptr; // owned by the main window
};
