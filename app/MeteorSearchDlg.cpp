/*
 * Builds and fills the dialog that collects the settings of a meteor search over a group of
 * images. BuildControls makes the controls under fixed numbers, and DoDataExchange ties the same
 * numbers to the members, so the two must change together. OnInitDialog sets the starting values
 * and then shows them.
 */
#include "app/MeteorSearchDlg.h"

#include "ops/MeteorRecords.h"
#include "platform/Folders.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace platform::ui;

CMeteorSearchDlg::CMeteorSearchDlg(QWidget* parent) : CGroupOfImagesDialog(parent, true) {}

void CMeteorSearchDlg::BuildControls()
{
    SetWindowText("Поиск метеоров в группе изображений");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(BuildGroupPage(), 1);
    layout->addWidget(BuildApplyToGroup());
    auto* grid = new QGridLayout;
    QLabel* suffixLabel = AddLabel("Добавлять к названию файла:");
    QLineEdit* suffix = AddEdit(1007);
    // The pair is created although hidden, because DoDataExchange still exchanges edit 1007.
    for (QWidget* hidden : {static_cast<QWidget*>(suffixLabel), static_cast<QWidget*>(suffix)}) {
        hidden->setEnabled(false);
        hidden->setVisible(false);
    }
    grid->addWidget(suffixLabel, 0, 0);
    grid->addWidget(suffix, 0, 1);
    grid->addWidget(AddLabel("Предварительный бининг,\nдля ускорения работы:"), 1, 0);
    grid->addWidget(AddEdit(1015), 1, 1);
    grid->addWidget(AddCheck(1003, "Учитывать фон"), 2, 0, 1, 2);
    layout->addLayout(grid);
    layout->addLayout(BuildOkCancel());
}

void CMeteorSearchDlg::DoDataExchange(CDataExchange* pDX)
{
    ExchangeGroupPage(pDX);
    DDX_Text(pDX, 1007, m_strSuffix);
    DDX_Text(pDX, 1015, m_nBinning);
    // The range check follows the exchange of the same field, so it tests the value just read.
    DDV_MinMaxInt(pDX, m_nBinning, 1, 100);
    DDX_Check(pDX, 1011, m_bOpenImages);
    DDX_Check(pDX, 1012, m_bFiles);
    DDX_Check(pDX, 1003, m_bUseBackground);
}

bool CMeteorSearchDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The mask is set before the list is filled, and UpdateData(false) comes last so that the
    // controls show all the values set here.
    m_strMask = "*.*";
    m_nBinning = ops::DefaultMeteorBinning(platform::DataFolder());
    m_strSuffix = "VF";
    m_bOpenImages = 0;
    m_bFiles = 1;
    FillFileList();
    m_bUseBackground = 1;
    UpdateData(false);
    return true;
}
