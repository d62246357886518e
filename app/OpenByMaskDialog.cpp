/*
 * Lets the user choose files by folder and mask, leaving the list and the folder and mask fields
 * to the helpers of its base class.
 */
#include "app/OpenByMaskDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

void COpenByMaskDialog::BuildControls()
{
    SetWindowText("Открытие файлов по маске");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddFileList(), 1);
    layout->addLayout(AddFolderAndMask());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    layout->addLayout(buttons);
}

void COpenByMaskDialog::DoDataExchange(CDataExchange* pDX)
{
    ExchangeFolderAndMask(pDX);
}

bool COpenByMaskDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Set before FillFileList, so the list and the mask field start from the same mask.
    m_strMask = "*.*";
    FillFileList();
    UpdateData(false);
    return true;
}
