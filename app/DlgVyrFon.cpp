/*
 * Collects the settings for levelling the background of a group of images; the levelling itself is
 * not done here. Each opening resets the fields to their defaults, and the exchange then carries
 * them between the controls and the public members.
 */
#include "app/DlgVyrFon.h"

#include "platform/ui/DataExchange.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace platform::ui;

CDlgVyrFon::CDlgVyrFon(QWidget* parent) : CGroupOfImagesDialog(parent, true) {}

void CDlgVyrFon::BuildControls()
{
    SetWindowText("Выравнивание фона");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(BuildGroupPage(), 1);
    layout->addWidget(BuildApplyToGroup());
    auto* grid = new QGridLayout;
    grid->addWidget(AddLabel("Добавлять к названию файла:"), 0, 0);
    grid->addWidget(AddEdit(1007), 0, 1);
    grid->addWidget(AddLabel("Размер маски фильтра в пикселах:"), 1, 0);
    grid->addWidget(AddEdit(1015), 1, 1);
    layout->addLayout(grid);
    layout->addLayout(BuildOkCancel());
}

void CDlgVyrFon::DoDataExchange(CDataExchange* pDX)
{
    ExchangeGroupPage(pDX);
    DDX_Text(pDX, 1007, m_strSuffix);
    DDX_Text(pDX, 1015, m_nMaskSize);
    // Checks the value transferred just above, so it has to stay behind that line; 5 and 20 still
    // pass.
    DDV_MinMaxInt(pDX, m_nMaskSize, 5, 20);
    DDX_Check(pDX, 1011, m_bOpenImages);
    DDX_Check(pDX, 1012, m_bFiles);
}

bool CDlgVyrFon::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_strMask = "*.*";
    // The lowest size the range check accepts, so an untouched field passes.
    m_nMaskSize = 5;
    m_strSuffix = "VF";
    m_bOpenImages = 0;
    m_bFiles = 1;
    FillFileList();
    UpdateData(false);
    return true;
}
