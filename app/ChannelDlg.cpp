/*
 * Asks which colour channels to use and keeps the answer in three int switches that the caller
 * reads. The control ids tie the boxes made in BuildControls to the switches in DoDataExchange,
 * and OnInitDialog sets the starting state.
 */
#include "app/ChannelDlg.h"

#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

CChannelDlg::CChannelDlg(QWidget* parent) : CDialog(parent) {}

CChannelDlg::~CChannelDlg() = default;

void CChannelDlg::BuildControls()
{
    SetWindowText("");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(AddLabel("Каналы"));
    row->addSpacing(24);
    auto* checks = new QVBoxLayout;
    checks->addWidget(AddCheck(kRed, "Красный"));
    checks->addWidget(AddCheck(kGreen, "Зеленый"));
    checks->addWidget(AddCheck(kBlue, "Голубой"));
    row->addLayout(checks);
    row->addStretch(1);
    layout->addLayout(row);
    // OK only: Escape and the close box still leave the dialog.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void CChannelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kRed, m_bRed);
    DDX_Check(pDX, kGreen, m_bGreen);
    DDX_Check(pDX, kBlue, m_bBlue);
}

bool CChannelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The switches are set before UpdateData(false), which copies members to boxes. In the other
    // order the boxes would still show the values from before, 0 in a newly made dialog.
    m_bRed = 1;
    m_bGreen = 1;
    m_bBlue = 1;
    UpdateData(false);
    return true;
}

void CChannelDlg::OnOK()
{
    CDialog::OnOK();
}
