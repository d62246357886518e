#include "app/DlgAvtPo2.h"

#include "app/OpenByMaskDialog.h"
#include "catalog/CatalogQuery.h"
#include "ops/AutoProcessing.h"
#include "platform/CRuntime.h"
#include "platform/Folders.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/FileDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

CDlgAvtPo2::CDlgAvtPo2(QWidget* parent) : CDialog(parent)
{
    OnChange(1004, [this] { OnChangeFolderOrMask(); });
    OnChange(1005, [this] { OnChangeFolderOrMask(); });
    OnCommand(1039, [this] { OnBrowse(); });
}

void CDlgAvtPo2::BuildControls()
{
    SetWindowText("Автоматическое измерение экват. координат");
    auto* layout = new QVBoxLayout(this);
    QGroupBox* files = AddGroup("Применить к файлам:");
    auto* filesLayout = new QVBoxLayout(files);
    QListWidget* list = AddList(1045);
    list->setMinimumSize(420, 200);
    filesLayout->addWidget(list, 1);
    auto* grid = new QGridLayout;
    grid->addWidget(AddLabel("Папка"), 0, 0);
    grid->addWidget(AddEdit(1004), 0, 1);
    grid->addWidget(AddButton(1039, "Обзор"), 0, 2);
    grid->addWidget(AddLabel("Маска"), 1, 0);
    grid->addWidget(AddEdit(1005), 1, 1);
    grid->addWidget(AddEdit(1006, true), 1, 2);
    grid->setColumnStretch(1, 1);
    filesLayout->addLayout(grid);
    layout->addWidget(files, 1);
    layout->addWidget(AddCheck(1003, "Координаты центра по ведущему объекту"));
    auto* lead = new QHBoxLayout;
    lead->addWidget(AddLabel("Имя ведущего объекта"));
    lead->addWidget(AddEdit(1007), 1);
    layout->addLayout(lead);
    layout->addWidget(AddCheck(1008, "Определять координаты известных объектов в поле зрения"));
    auto* magnitude = new QHBoxLayout;
    magnitude->addWidget(AddLabel("Предельная звезд. величина "));
    magnitude->addWidget(AddEdit(1015));
    magnitude->addStretch(1);
    layout->addLayout(magnitude);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    layout->addLayout(buttons);
}

void CDlgAvtPo2::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, 1045, m_fileList);
    DDX_Text(pDX, 1004, m_strFolder);
    DDX_Text(pDX, 1005, m_strMask);
    DDX_Text(pDX, 1006, m_strFileCount);
    DDX_Check(pDX, 1003, m_bMarkLeadObject);
    DDX_Text(pDX, 1007, m_strLeadName);
    DDX_Check(pDX, 1008, m_bKnownObjects);
    DDX_Text(pDX, 1015, m_dLimitMagnitude);
    DDV_MinMaxDouble(pDX, m_dLimitMagnitude, -2.0, 40.0);
}

bool CDlgAvtPo2::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_strMask = "*.*";
    FillFileList();
    GetDlgItem(1003)->setEnabled(false);
    ops::LeadTrack track;
    if (ops::ReadLeadTrack(platform::ResultsFolder() + ops::kMpcReportFile, track)) {
        const double values[6] = {track.mjd1, track.mjd2, track.ra1, track.ra2, track.dec1, track.dec2};
        for (int i = 0; i < 6; ++i)
            m_leadTrack[i] = values[i];
        m_strLeadName = track.name;
        m_bMarkLeadObject = 1;
        GetDlgItem(1003)->setEnabled(true);
    }
    m_dLimitMagnitude = 18.0;
    if (!catalog::EphemerisFilesFound()) {
        GetDlgItem(1008)->setEnabled(false);
        GetDlgItem(1015)->setEnabled(false);
        Item<QLineEdit>(1015)->setReadOnly(true);
    }
    UpdateData(false);
    return true;
}

void CDlgAvtPo2::FillFileList()
{
    m_strFileCount = platform::Format("%d files", FillMaskFileList(m_fileList, m_strFolder, m_strMask));
}

void CDlgAvtPo2::OnChangeFolderOrMask()
{
    // Only the folder and mask are taken: the other fields may hold a value
    // the range check would refuse while the user types.
    m_strFolder = GetDlgItemText(1004);
    m_strMask = GetDlgItemText(1005);
    FillFileList();
    SetDlgItemText(1006, m_strFileCount);
}

void CDlgAvtPo2::OnBrowse()
{
    const std::optional<std::string> folder = BrowseForFolder(this, "Choose Folder");
    if (!folder)
        return;
    m_strFolder = *folder;
    SetDlgItemText(1004, m_strFolder);
    FillFileList();
    SetDlgItemText(1006, m_strFileCount);
}
