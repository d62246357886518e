#include "app/OpenByMaskDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

COpenByMaskDialog::COpenByMaskDialog(QWidget* parent) : CGroupOfImagesDialog(parent) {}

void COpenByMaskDialog::BuildControls()
{
    SetWindowText("Открытие файлов по маске");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(BuildGroupPage(), 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    layout->addLayout(buttons);
}

void COpenByMaskDialog::DoDataExchange(CDataExchange* pDX)
{
    ExchangeGroupPage(pDX);
}

bool COpenByMaskDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_strMask = "*.*";
    FillFileList();
    UpdateData(false);
    return true;
}
