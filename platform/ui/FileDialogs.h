#pragma once
// The framework's file dialogs and the shell's folder chooser. They ask
// through the installed file chooser (platform/FileChooser.h) when there is
// one, so tests script them; otherwise through the Qt face below.
#include "platform/FileChooser.h"

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace platform::ui {

// Flags of CFileDialog, with the framework's values.
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr unsigned OFN_HIDEREADONLY = 0x00000004;
inline constexpr unsigned OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x00001000;

class CFileDialog {
public:
    // openFileDialog: an open dialog (several files with
    // OFN_ALLOWMULTISELECT), otherwise a save dialog. defaultExtension
    // without the dot; fileName the preset name; filter the framework's
    // filter text ("All Files (*.*)|*.*||").
    explicit CFileDialog(bool openFileDialog, const std::string& defaultExtension = {},
                         const std::string& fileName = {}, unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         const std::string& filter = {}, QWidget* parent = nullptr);

    // Returns IDOK with the choice, IDCANCEL without.
    int DoModal();

    // The chosen file (the first of several); "" before a choice.
    std::string GetPathName() const;
    // Its name with extension, its extension without the dot, its name
    // without extension, and its folder with a trailing '/'.
    std::string GetFileName() const;
    std::string GetFileExt() const;
    std::string GetFileTitle() const;
    std::string GetFolderPath() const;
    // Every chosen file, in the order the dialog gave them.
    const std::vector<std::string>& GetPathNames() const { return m_paths; }

    // The request as it will be made; callers may set the title and the
    // starting folder before DoModal.
    platform::FileChoiceRequest m_request;

private:
    QWidget* m_parent;
    std::vector<std::string> m_paths;
};

// The shell's folder chooser (only file-system folders, starting at the
// desktop or at folder). Returns the chosen folder without a trailing '/'
// (the root stays "/"), or nothing when cancelled.
std::optional<std::string> BrowseForFolder(QWidget* owner, const std::string& title = "Choose Folder",
                                           const std::string& folder = {});

// The Qt face of the file chooser (QFileDialog). The application installs
// it at start so that engines' requests reach the user too.
class QtFileChooser final : public platform::FileChooser {
public:
    explicit QtFileChooser(QWidget* owner = nullptr) : m_owner(owner) {}
    bool Choose(const platform::FileChoiceRequest& request, std::vector<std::string>& paths) override;
    void SetOwner(QWidget* owner) { m_owner = owner; }

private:
    QWidget* m_owner;
};

// Installs one program-wide QtFileChooser (owner: the active window).
void InstallQtFileChooser();

// The Qt file dialog's name filters for the framework's filter text; "*.*"
// means every file, as it does for the framework.
std::vector<std::string> QtNameFilters(const std::string& filter);

} // namespace platform::ui
