/*
 * Asks the user for files or folders through a replaceable chooser. CFileDialog and
 * BrowseForFolder each fill a request and pass it to ChooserFor, which takes the installed chooser
 * or else a temporary Qt one. QtFileChooser translates the request into a QFileDialog and returns
 * the chosen paths as UTF-8. CFileDialog keeps those paths from its last DoModal, and its getters
 * cut the name, extension, title and folder out of the first one.
 */
#include "platform/ui/FileDialogs.h"

#include "platform/ui/ControlIds.h"

#include <QApplication>
#include <QFileDialog>

namespace platform::ui {

namespace {

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// A lone "/" is kept, since the root would otherwise become an empty path; "/a//" becomes "/a".
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The result may refer to fallback, so it must not outlive the caller's object. An installed
// chooser is used as it is, without being given owner.
platform::FileChooser& ChooserFor(QWidget* owner, QtFileChooser& fallback)
{
    if (platform::FileChooser* installed = platform::InstalledFileChooser())
        return *installed;
    fallback.SetOwner(owner);
    return fallback;
}

// Both separators count: "dir/a.txt" gives 4, and a bare name gives 0.
std::size_t NameStart(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

// A description "Images (*.bmp;*.jpg)" with those two patterns is cut to "Images" and becomes
// "Images (*.bmp *.jpg)". A closing parenthesis at the end always costs the description its last
// bracketed part, whatever that holds.
std::vector<std::string> QtNameFilters(const std::string& filter)
{
    std::vector<std::string> result;
    for (const auto& [description, patterns] : platform::ParseFileFilter(filter)) {
        std::string text = description;
        // The description usually repeats the patterns in parentheses;
        // those become Qt's patterns.
        if (!text.empty() && text.back() == ')') {
            const std::size_t open = text.rfind('(');
            if (open != std::string::npos)
                text.erase(open);
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
        }
        std::string list;
        for (const std::string& p : patterns) {
            if (!list.empty())
                list += ' ';
            // Qt matches "*.*" literally, which would hide names without a dot, so it becomes "*".
            list += (p == "*.*") ? "*" : p;
        }
        if (list.empty())
            list = "*";
        result.push_back(text + " (" + list + ")");
    }
    return result;
}

bool QtFileChooser::Choose(const platform::FileChoiceRequest& request, std::vector<std::string>& paths)
{
    paths.clear();
    // Without an owner the dialog attaches to the active window, so that it opens in front of it.
    QWidget* owner = m_owner ? m_owner : QApplication::activeWindow();
    QFileDialog dialog(owner);
    std::string title = request.title;
    switch (request.kind) {
    case platform::FileChoiceKind::Open:
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (title.empty())
            title = "Open";
        break;
    case platform::FileChoiceKind::OpenMultiple:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (title.empty())
            title = "Open";
        break;
    case platform::FileChoiceKind::Save:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (!request.defaultExtension.empty())
            dialog.setDefaultSuffix(Q(request.defaultExtension));
        if (!request.overwritePrompt)
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (title.empty())
            title = "Save As";
        break;
    case platform::FileChoiceKind::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (title.empty())
            title = "Choose Folder";
        break;
    }
    dialog.setWindowTitle(Q(title));
    std::string folder = request.folder;
    std::string name = request.fileName;
    // A name may carry a path: "/data/a.txt" with no folder set gives folder "/data/" and name
    // "a.txt". When the request names a folder, that one wins and the path part of the name is
    // dropped.
    if (const std::size_t start = NameStart(name); start > 0) {
        if (folder.empty())
            folder = name.substr(0, start);
        name = name.substr(start);
    }
    if (!folder.empty())
        dialog.setDirectory(Q(folder));
    if (request.kind != platform::FileChoiceKind::Folder) {
        QStringList filters;
        for (const std::string& f : QtNameFilters(request.filter))
            filters << Q(f);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        // A name such as "*.txt" is a pattern, not a file to preselect.
        if (!name.empty() && !HasWildcard(name))
            dialog.selectFile(Q(name));
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    for (const QString& file : dialog.selectedFiles()) {
        std::string path = S(file);
        if (request.kind == platform::FileChoiceKind::Folder)
            path = WithoutTrailingSlash(path);
        paths.push_back(path);
    }
    return !paths.empty();
}

void InstallQtFileChooser()
{
    // Static because only its address is handed over, and that must stay valid after this function
    // returns.
    static QtFileChooser chooser;
    platform::SetFileChooser(&chooser);
}

CFileDialog::CFileDialog(bool openFileDialog, const std::string& defaultExtension, const std::string& fileName,
                         unsigned flags, const std::string& filter, QWidget* parent)
    : m_parent(parent)
{
    // Only the multiple-selection and overwrite flags are looked at, and multiple selection counts
    // only when opening.
    if (openFileDialog)
        m_request.kind = (flags & OFN_ALLOWMULTISELECT) ? platform::FileChoiceKind::OpenMultiple
                                                        : platform::FileChoiceKind::Open;
    else
        m_request.kind = platform::FileChoiceKind::Save;
    m_request.defaultExtension = defaultExtension;
    m_request.fileName = fileName;
    m_request.filter = filter;
    m_request.overwritePrompt = (flags & OFN_OVERWRITEPROMPT) != 0;
}

int CFileDialog::DoModal()
{
    // Cleared first, so that after a cancel the getters return empty strings and not the previous
    // choice.
    m_paths.clear();
    QtFileChooser fallback;
    std::vector<std::string> paths;
    if (!ChooserFor(m_parent, fallback).Choose(m_request, paths) || paths.empty())
        return IDCANCEL;
    // Holds a single-file request to one path even if an installed chooser returns more.
    if (m_request.kind != platform::FileChoiceKind::OpenMultiple)
        paths.resize(1);
    m_paths = std::move(paths);
    return IDOK;
}

std::string CFileDialog::GetPathName() const { return m_paths.empty() ? std::string() : m_paths.front(); }

std::string CFileDialog::GetFileName() const
{
    const std::string path = GetPathName();
    return path.substr(NameStart(path));
}

// Splits at the last dot, as GetFileTitle does: "a.tar.gz" gives the extension "gz" and the title
// "a.tar", while ".profile" gives "profile" and an empty title.
std::string CFileDialog::GetFileExt() const
{
    const std::string name = GetFileName();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string CFileDialog::GetFileTitle() const
{
    const std::string name = GetFileName();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The trailing separator stays: "/d/a.txt" gives "/d/", and a path without one gives an empty
// string.
std::string CFileDialog::GetFolderPath() const
{
    const std::string path = GetPathName();
    return path.substr(0, NameStart(path));
}

std::optional<std::string> BrowseForFolder(QWidget* owner, const std::string& title, const std::string& folder)
{
    platform::FileChoiceRequest request;
    request.kind = platform::FileChoiceKind::Folder;
    request.title = title;
    request.folder = folder;
    QtFileChooser fallback;
    std::vector<std::string> paths;
    if (!ChooserFor(owner, fallback).Choose(request, paths) || paths.empty())
        return std::nullopt;
    // Trimmed here too, because an installed chooser may return the folder with its slash.
    return WithoutTrailingSlash(paths.front());
}

} // namespace platform::ui
