/*
 * Asks for a single switch through the prompter. The registered callback copies the flag from the
 * prompt into a dialog, runs it, and copies it back after OK.
 */
#include "app/TimesTenDialog.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/MessageBoxFace.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

CTimesTenDialog::CTimesTenDialog(QWidget* parent) : CDialog(parent) {}

CTimesTenDialog::~CTimesTenDialog() = default;

void CTimesTenDialog::BuildControls()
{
    SetWindowText("");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddCheck(kTimesTen, "x10"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void CTimesTenDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kTimesTen, m_bTimesTen);
}

void RegisterTimesTenDialog()
{
    RegisterDialog(TimesTenPrompt::kDialogName, [](QWidget* parent, platform::PromptData& data) {
        auto* values = dynamic_cast<TimesTenPrompt*>(&data);
        // A prompt of another type is refused before any window is built.
        if (!values)
            return false;
        CTimesTenDialog dialog(parent);
        dialog.m_bTimesTen = values->timesTen;
        // On any other result the prompt keeps the value it came with, which is 0 unless the
        // caller set it.
        if (dialog.DoModal() != IDOK)
            return false;
        values->timesTen = dialog.m_bTimesTen;
        return true;
    });
}
