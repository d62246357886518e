/*
 * Asks for one file mask and leaves it in m_strMask.
 */
#include "app/FileMaskDialog.h"

#include "platform/ui/DataExchange.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace platform::ui;

CFileMaskDialog::CFileMaskDialog(QWidget* parent) : CDialog(parent) {}

void CFileMaskDialog::BuildControls()
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(AddLabel("Маска файла"), 0, 0);
    QLineEdit* edit = AddEdit(1004);
    edit->setMinimumWidth(220);
    grid->addWidget(edit, 1, 0);
    grid->addWidget(AddButton(IDOK, "OK"), 2, 0, Qt::AlignRight);
}

void CFileMaskDialog::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, 1004, m_strMask); }

void CFileMaskDialog::OnOK()
{
    // Takes the typed text into m_strMask before the base handler closes the dialog, so the caller
    // finds it there.
    UpdateData(true);
    CDialog::OnOK();
}
