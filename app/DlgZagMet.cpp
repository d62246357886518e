/*
 * Asks for a range of two ranks, preset by the caller through DoModalWithRange and left in m_nFrom
 * and m_nTo for it to read afterwards.
 */
#include "app/DlgZagMet.h"

#include "platform/ui/DataExchange.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

CDlgZagMet::CDlgZagMet(QWidget* parent) : CDialog(parent) {}

int CDlgZagMet::DoModalWithRange(int from, int to)
{
    // Set before DoModal so that the exchange has the caller's ranks to show when the dialog
    // opens.
    m_nFrom = from;
    m_nTo = to;
    return DoModal();
}

void CDlgZagMet::BuildControls()
{
    SetWindowText("Загрузить изображения с метеорами");
    auto* layout = new QVBoxLayout(this);
    auto* range = new QHBoxLayout;
    range->addWidget(AddLabel("С "));
    range->addWidget(AddEdit(1004));
    range->addWidget(AddLabel("- го"));
    range->addWidget(AddLabel("по"));
    range->addWidget(AddEdit(1005));
    range->addWidget(AddLabel("- ое"));
    layout->addLayout(range);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    layout->addLayout(buttons);
}

void CDlgZagMet::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, 1004, m_nFrom);
    // Paired with the transfer just above: 1 and 1000000 pass, 0 does not.
    DDV_MinMaxInt(pDX, m_nFrom, 1, 1000000);
    DDX_Text(pDX, 1005, m_nTo);
    DDV_MinMaxInt(pDX, m_nTo, 1, 1000000);
}
