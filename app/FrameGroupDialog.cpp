/*
 * Supplies the folder, mask and file list parts of a dialog, and refills the list whenever the
 * folder or mask changes. A dialog using them places the controls from AddFileList and
 * AddFolderAndMask and calls ExchangeFolderAndMask in its data exchange. That call ties m_fileList
 * to list 1045, so it has to come before FillFileList.
 */
#include "app/FrameGroupDialog.h"

#include "platform/CRuntime.h"
#include "platform/FileFinder.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/FileDialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace platform::ui;

CFrameGroupDialog::CFrameGroupDialog(QWidget* parent) : CDialog(parent)
{
    OnChange(1004, [this] { OnChangeFolderOrMask(); });
    OnChange(1005, [this] { OnChangeFolderOrMask(); });
    OnCommand(1039, [this] { OnBrowse(); });
}

QListWidget* CFrameGroupDialog::AddFileList()
{
    QListWidget* list = AddList(1045);
    list->setMinimumSize(420, 220);
    return list;
}

QGridLayout* CFrameGroupDialog::AddFolderAndMask()
{
    auto* grid = new QGridLayout;
    grid->addWidget(AddLabel("Папка"), 0, 0);
    grid->addWidget(AddEdit(1004), 0, 1);
    grid->addWidget(AddButton(1039, "Обзор"), 0, 2);
    grid->addWidget(AddLabel("Маска"), 1, 0);
    grid->addWidget(AddEdit(1005), 1, 1);
    grid->addWidget(AddEdit(1006, true), 1, 2);
    grid->setColumnStretch(1, 1);
    return grid;
}

void CFrameGroupDialog::ExchangeFolderAndMask(CDataExchange* pDX)
{
    DDX_Control(pDX, 1045, m_fileList);
    DDX_Text(pDX, 1004, m_strFolder);
    DDX_Text(pDX, 1005, m_strMask);
    DDX_Text(pDX, 1006, m_strFileCount);
}

void CFrameGroupDialog::FillFileList()
{
    // Emptied first, so the list holds only matches of the present folder and mask.
    m_fileList.DeleteAllItems();
    int count = 0;
    platform::FileFinder finder;
    bool more = finder.FindFile(m_strFolder + "/" + m_strMask);
    while (more) {
        // FindNextFile comes before the entry is read, and its result tells whether another
        // follows. The last entry is therefore still handled in the pass where more turns false.
        more = finder.FindNextFile();
        if (finder.IsDirectory())
            continue;
        // Each name goes in at index 0, not at the end. Directories are skipped above and not
        // counted: two files and one folder give "2 files".
        m_fileList.InsertItem(0, finder.GetFileName());
        ++count;
    }
    m_strFileCount = platform::Format("%d files", count);
}

void CFrameGroupDialog::OnChangeFolderOrMask()
{
    // Only folder and mask are taken: another field of the dialog may hold a
    // value its range check would refuse while the user types.
    m_strFolder = GetDlgItemText(1004);
    m_strMask = GetDlgItemText(1005);
    FillFileList();
    SetDlgItemText(1006, m_strFileCount);
}

void CFrameGroupDialog::OnBrowse()
{
    const std::optional<std::string> folder = BrowseForFolder(this, "Choose Folder");
    // A cancelled choice leaves the folder, the list and the count as they were.
    if (!folder)
        return;
    m_strFolder = *folder;
    SetDlgItemText(1004, m_strFolder);
    FillFileList();
    SetDlgItemText(1006, m_strFileCount);
}
