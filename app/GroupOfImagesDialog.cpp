/*
 * Builds the controls of a page that picks files by folder and mask, and keeps the list and its
 * count in step with both. An edit or a folder choice updates the members, lists the group from
 * them through ops::ListGroupFiles, and writes the members back to the controls. A derived dialog
 * places the layouts made here and calls ExchangeGroupPage from its own data exchange.
 */
#include "app/GroupOfImagesDialog.h"

#include "ops/GroupOfImages.h"
#include "platform/CRuntime.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/FileDialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

CGroupOfImagesDialog::CGroupOfImagesDialog(QWidget* parent, bool sortedList)
    : CDialog(parent), m_bSortedList(sortedList)
{
    OnChange(1004, [this] { OnChangeFolderOrMask(); });
    OnChange(1005, [this] { OnChangeFolderOrMask(); });
    OnCommand(1039, [this] { OnBrowse(); });
}

QLayout* CGroupOfImagesDialog::BuildGroupPage()
{
    auto* page = new QVBoxLayout;
    QListWidget* list = AddList(1045);
    list->setMinimumSize(420, 220);
    page->addWidget(list, 1);
    auto* grid = new QGridLayout;
    grid->addWidget(AddLabel("Папка"), 0, 0);
    grid->addWidget(AddEdit(1004), 0, 1);
    grid->addWidget(AddButton(1039, "Обзор"), 0, 2);
    grid->addWidget(AddLabel("Маска"), 1, 0);
    grid->addWidget(AddEdit(1005), 1, 1);
    grid->addWidget(AddEdit(1006, true), 1, 2);
    grid->setColumnStretch(1, 1);
    page->addLayout(grid);
    return page;
}

QWidget* CGroupOfImagesDialog::BuildApplyToGroup()
{
    QGroupBox* group = AddGroup("Применить к");
    auto* radios = new QVBoxLayout(group);
    radios->addWidget(AddRadio(1011, "уже открытым изображениям", true));
    radios->addWidget(AddRadio(1012, "файлам"));
    return group;
}

QLayout* CGroupOfImagesDialog::BuildOkCancel()
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    return buttons;
}

void CGroupOfImagesDialog::ExchangeGroupPage(CDataExchange* pDX)
{
    DDX_Control(pDX, 1045, m_fileList);
    DDX_Text(pDX, 1004, m_strFolder);
    DDX_Text(pDX, 1005, m_strMask);
    DDX_Text(pDX, 1006, m_strFileCount);
}

void CGroupOfImagesDialog::FillFileList()
{
    m_fileList.SetSorted(m_bSortedList);
    m_fileList.DeleteAllItems();
    const std::vector<std::string> names = ops::ListGroupFiles(m_strFolder, m_strMask);
    // Each insertion at row 0 pushes the earlier names down, so an unsorted list shows a, b, c as
    // c, b, a.
    for (const std::string& name : names)
        m_fileList.InsertItem(0, name);
    const int count = static_cast<int>(names.size());
    m_strFileCount = platform::Format("%d files", count);
    // Both handlers below exchange again after this call, so a bound member that an override
    // changes here still reaches its control.
    OnGroupListed(count);
}

void CGroupOfImagesDialog::OnChangeFolderOrMask()
{
    // The listing reads only the members, so the typed text must be fetched first.
    UpdateData(true);
    FillFileList();
    UpdateData(false);
}

void CGroupOfImagesDialog::OnBrowse()
{
    const std::optional<std::string> folder = BrowseForFolder(this, "Choose Folder");
    if (!folder)
        return;
    // The mask needs no fetch here, because each edit of it has already run an exchange.
    m_strFolder = *folder;
    UpdateData(false);
    FillFileList();
    UpdateData(false);
}
