#include "app/OpenByMaskDialog.h"

#include "platform/CRuntime.h"
#include "platform/FileFinder.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/FileDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

COpenByMaskDialog::COpenByMaskDialog(QWidget* parent) : CDialog(parent)
{
    OnChange(1004, [this] { OnChangeFolderOrMask(); });
    OnChange(1005, [this] { OnChangeFolderOrMask(); });
    OnCommand(1039, [this] { OnBrowse(); });
}

void COpenByMaskDialog::BuildControls()
{
    SetWindowText("Открытие файлов по маске");
    auto* layout = new QVBoxLayout(this);
    QListWidget* list = AddList(1045);
    list->setMinimumSize(420, 220);
    layout->addWidget(list, 1);
    auto* grid = new QGridLayout;
    grid->addWidget(AddLabel("Папка"), 0, 0);
    grid->addWidget(AddEdit(1004), 0, 1);
    grid->addWidget(AddButton(1039, "Обзор"), 0, 2);
    grid->addWidget(AddLabel("Маска"), 1, 0);
    grid->addWidget(AddEdit(1005), 1, 1);
    grid->addWidget(AddEdit(1006, true), 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    layout->addLayout(buttons);
}

void COpenByMaskDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, 1045, m_fileList);
    DDX_Text(pDX, 1004, m_strFolder);
    DDX_Text(pDX, 1005, m_strMask);
    DDX_Text(pDX, 1006, m_strFileCount);
}

bool COpenByMaskDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_strMask = "*.*";
    FillFileList();
    UpdateData(false);
    return true;
}

int FillMaskFileList(CListCtrl& list, const std::string& folder, const std::string& mask)
{
    list.DeleteAllItems();
    int count = 0;
    platform::FileFinder finder;
    bool more = finder.FindFile(folder + "/" + mask);
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDirectory())
            continue;
        list.InsertItem(0, finder.GetFileName());
        ++count;
    }
    return count;
}

void COpenByMaskDialog::FillFileList()
{
    m_strFileCount = platform::Format("%d files", FillMaskFileList(m_fileList, m_strFolder, m_strMask));
}

void COpenByMaskDialog::OnChangeFolderOrMask()
{
    UpdateData(true);
    FillFileList();
    UpdateData(false);
}

void COpenByMaskDialog::OnBrowse()
{
    const std::optional<std::string> folder = BrowseForFolder(this, "Choose Folder");
    if (!folder)
        return;
    m_strFolder = *folder;
    UpdateData(false);
    FillFileList();
    UpdateData(false);
}
