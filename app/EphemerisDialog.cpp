/*
 * Asks for an object, a time span and a step, and closes by OK only when the request is accepted.
 * The registered function links it to the prompt data: it copies the request into a CDlgEph, runs
 * it, and copies the request and span back after OK. Its false result tells the caller that
 * nothing was taken over.
 */
#include "app/EphemerisDialog.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/MessageBoxFace.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace platform::ui;

CDlgEph::CDlgEph(QWidget* parent) : CDialog(parent) {}

void CDlgEph::BuildControls()
{
    SetWindowText("Ефемериды");
    auto* grid = new QGridLayout(this);
    // Month in Latin letters, minutes in Cyrillic ones, as the labels read.
    const struct {
        const char* label;
        int id;
    } fields[] = {{"Номер планеты", 1004},
                  {"Начало (ГГГГ MM ДД ЧЧ ММ)", 1005},
                  {"Конец   (ГГГГ MM ДД ЧЧ ММ)", 1006},
                  {"Интервал в минутах", 1007}};
    int row = 0;
    for (const auto& f : fields) {
        grid->addWidget(AddLabel(f.label), row, 0);
        QLineEdit* edit = AddEdit(f.id);
        edit->setMinimumWidth(160);
        grid->addWidget(edit, row++, 1);
    }
    // The numbers the field takes are not guessable: list them beside it.
    grid->addWidget(AddLabel(kPlanetNumbersNote), 0, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    // The loop has left row at 4, one past the last field, so the buttons go below the fields and
    // span the three columns, note included.
    grid->addLayout(buttons, row, 0, 1, 3);
}

void CDlgEph::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, 1004, m_values.request.object);
    DDX_Text(pDX, 1005, m_values.request.start);
    DDX_Text(pDX, 1006, m_values.request.end);
    DDX_Text(pDX, 1007, m_values.request.step);
}

void CDlgEph::OnOK()
{
    // The edits must reach m_values first, because the check below works on that member and not on
    // the controls.
    UpdateData(true);
    // A failed check leaves the dialog open for correction.
    if (ephem::AcceptEphemerisRequest(m_values))
        CDialog::OnOK();
}

void RegisterEphemerisDialogs()
{
    RegisterDialog(ephem::EphemerisPrompt::kDialogName, [](QWidget* parent, platform::PromptData& data) {
        // The data arrives as the base type; for another kind of prompt the cast gives null and no
        // dialog is shown.
        auto* values = dynamic_cast<ephem::EphemerisPrompt*>(&data);
        if (!values)
            return false;
        CDlgEph dialog(parent);
        dialog.m_values.request = values->request;
        // Leaving here keeps the caller's prompt as it was, since the edits went only into the
        // dialog's own copy.
        if (dialog.DoModal() != IDOK)
            return false;
        values->request = dialog.m_values.request;
        values->span = dialog.m_values.span;
        return true;
    });
}
