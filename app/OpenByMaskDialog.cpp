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
    layout->addLayout(BuildOkCancel());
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
