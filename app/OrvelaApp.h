#pragma once
// The application object: fixes the three folders from the read-only
// registry, registers the dialog faces, and builds the main window around the
// document and the view. The folders are decided once, before any document
// or view exists, and stay fixed for the run.
#include "platform/ui/CommandTable.h"

#include "platform/FileError.h"

#include <map>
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
    // The shipped files that PrepareUserFolders could not copy into the
    // DataFolder: each target path with the failure.
    std::map<std::string, platform::FileError> notCopied;
    // A user folder that PrepareUserFolders could not make, with the cause;
    // the ProgramFolder serves in its place. Empty folder: nothing fell back.
    struct NotMade {
        std::string folder;
        std::string cause;
    };
    NotMade dataNotMade;
    NotMade resultsNotMade;
    // The folder of the nights' result files in a user DataFolder
    // (ops::kNightResultsFolder) that could not be made; nothing falls back.
    NotMade nightResultsNotMade;
};

// The files shipped beside the executable (res/data) that a new user data
// folder receives.
inline constexpr const char* kShippedDataFiles[] = {
    "const62.dt", "dlg1.prp", "head.bm", "orvela.dpr", "orvela.prp", "readme.html",
    // The sky chart's tables and the notice of their sources.
    "bonsoz.bin", "bsc5db.bin", "bsc5prim.bin", "bsc5ref.bin", "csb5.bin", "grb.txt", "ksoz.bin", "mes.txt",
    "mesref.txt", "skychart-sources.txt", "soz3.bin"};

// Decides the folders for an executable in exeFolder (with or without a
// trailing '/'). The ProgramFolder is exeFolder. The DataFolder is the
// user's own (platform::UserDataFolder, e.g. ~/.local/share/orvela/) and the
// ResultsFolder its "results/" subfolder, so that settings and results
// survive a rebuild and an installed, read-only program folder; without a
// user folder (no HOME) both are exeFolder. The registry key
// "Software\Orv\Orvela" has a `path` equal to exeFolder without its trailing
// separator (compared in upper case); then `apppath` becomes the DataFolder
// when "orvela.prp" opens for reading there, and only then `docpath` the
// ResultsFolder when a probe file of the program's own, created exclusively
// there, could be made (it is removed at once; no user file is touched).
StartupFolders DecideFolders(const std::string& exeFolder);

// Creates the user's folders that folders name (the DataFolder with its
// folder of the nights' results, and the ResultsFolder, when they lie in
// platform::UserDataFolder) and copies into
// that DataFolder each shipped file of the ProgramFolder that it lacks;
// a file already there is never replaced, so the user's settings stay. A
// user folder that cannot be made falls back to the ProgramFolder and is
// noted in folders.dataNotMade or folders.resultsNotMade; a folder of the
// nights' results that cannot be made is noted in
// folders.nightResultsNotMade. A copy that fails
// (a full disc) is noted in folders.notCopied, for the start-up to name the
// file it then lacks.
void PrepareUserFolders(StartupFolders& folders);

// The start-up's word on the user folders that fell back to the
// ProgramFolder, or were not made: which folder, why, where the settings and
// the results now are, and what to do; empty when none.
std::string FolderFallbackNotice(const StartupFolders& folders);

// Installs Qt's own Russian texts (standard buttons, file dialogs:
// "qtbase_ru" of Qt's translations folder) once per run, so that they match
// the program's Russian menus. False when the translation is not there
// (Debian package qt6-translations-l10n); Qt then speaks English.
bool InstallQtRussianTexts();

class CorvelaApp {
public:
    CorvelaApp();
    ~CorvelaApp();
    CorvelaApp(const CorvelaApp&) = delete;
    CorvelaApp& operator=(const CorvelaApp&) = delete;

    // Start-up: folders (DecideFolders on the executable's folder, then
    // PrepareUserFolders, set into the runtime layer), Qt's own texts in
    // Russian, dialog faces, then the main frame (menus, toolbars, status
    // bar; false when a bar cannot be made) with the document and the view,
    // then the FolderFallbackNotice when a folder fell back. When the view
    // cannot be made (a start-up file of the DataFolder missing) it shows
    // "Failed to create empty document." with what was not done (the file
    // not read, or not copied into the user's folder, and why) and what to
    // do, no notice of folders the program will not use, and returns false. commandLineFile, when not empty, only becomes the
    // document title (the document reads no file of its own).
    bool InitInstance(const std::string& exeFolder, const std::string& commandLineFile = {});
    // Command 57600 (Ctrl+N): resets the document's title; frames stay.
    void OnFileNew();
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
