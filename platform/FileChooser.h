#pragma once
// The seam through which the program asks the user for files and folders:
// the open dialog (one file or several), the save dialog and the folder
// chooser. The application installs the Qt face; tests install a scripted
// chooser (platform/ScriptedFileChooser.h). Qt-free, so engines may ask too.
#include <string>
#include <vector>

namespace platform {

enum class FileChoiceKind {
    Open,         // one existing file
    OpenMultiple, // one or more existing files
    Save,         // one file name, existing or not
    Folder,       // one existing folder
};

struct FileChoiceRequest {
    FileChoiceKind kind = FileChoiceKind::Open;
    // Window title; empty gives the face's own ("Open", "Save As", "Choose Folder").
    std::string title;
    // Folder the dialog starts in; empty: the face's choice.
    std::string folder;
    // Preset file name (may be a mask such as "*.*").
    std::string fileName;
    // The framework's filter text: pairs of description and patterns, each
    // followed by '|', patterns separated by ';', ended by a second '|':
    // "FITS files (*.fit;*.fts)|*.fit;*.fts|All Files (*.*)|*.*||". Empty: every file.
    std::string filter;
    // Extension (without the dot) added by the save dialog to a typed name
    // that has none.
    std::string defaultExtension;
    // The save dialog asks before it lets an existing file be chosen.
    bool overwritePrompt = true;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Asks the user; on a choice fills paths (full paths with '/'; folders
    // without a trailing '/', except the root) and returns true. False is
    // Cancel, with paths empty.
    virtual bool Choose(const FileChoiceRequest& request, std::vector<std::string>& paths) = 0;
};

// The chooser installed, or nullptr when none is.
FileChooser* InstalledFileChooser();
// Installs chooser (nullptr removes it); returns the previous one. The
// caller keeps ownership.
FileChooser* SetFileChooser(FileChooser* chooser);
// Asks the installed chooser; without one, nothing is chosen (false).
bool ChooseFiles(const FileChoiceRequest& request, std::vector<std::string>& paths);

// The framework's filter text split into (description, patterns) pairs.
std::vector<std::pair<std::string, std::vector<std::string>>> ParseFileFilter(const std::string& filter);

} // namespace platform
