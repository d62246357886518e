/*
 * Asks for a limiting magnitude and reports it to the prompt's caller together with two source
 * flags. The registered function opens the dialog, OnInitDialog chooses the flags and loads the
 * stored limit, and OnOK reads the controls back and saves the limit. The caller's values change
 * only after OK.
 */
#include "app/MinorPlanetCheckerDialog.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/MessageBoxFace.h"
#include "settings/EphemerisFiles.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <tuple>

using namespace platform::ui;

CMinorPlanetCheckerDialog::CMinorPlanetCheckerDialog(QWidget* parent) : CDialog(parent) {}

void CMinorPlanetCheckerDialog::BuildControls()
{
    SetWindowText("Minor Planet Checker");
    auto* grid = new QGridLayout(this);
    grid->addWidget(AddLabel("Lim. mag"), 0, 0);
    grid->addWidget(AddEdit(1004), 0, 1);
    // The source buttons are never shown.
    for (auto [id, text, row] : {std::tuple{1011, "Internet", 1}, std::tuple{1012, "Hard disc", 2}}) {
        // The buttons exist although hidden, since DoDataExchange carries both flags through
        // controls 1011 and 1012.
        QRadioButton* radio = AddRadio(id, text, id == 1011);
        radio->setVisible(false);
        radio->setEnabled(false);
        grid->addWidget(radio, row, 0, 1, 2);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    grid->addLayout(buttons, 3, 0, 1, 2);
}

void CMinorPlanetCheckerDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, 1011, m_nInternet);
    DDX_Check(pDX, 1012, m_nHardDisc);
    DDX_Text(pDX, 1004, m_dLimitingMagnitude);
}

bool CMinorPlanetCheckerDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Exactly one flag is set: with the ephemeris files found the pair is internet 0, hard disc 1,
    // otherwise 1 and 0.
    const bool ephemeris = settings::EphemerisFilesFound();
    m_nInternet = ephemeris ? 0 : 1;
    m_nHardDisc = ephemeris ? 1 : 0;
    // The member already holds the caller's value from before DoModal; the load gets it by
    // reference and may replace it before it is shown.
    ephem::LoadCheckerLimit(m_dLimitingMagnitude);
    UpdateData(false);
    return true;
}

void CMinorPlanetCheckerDialog::OnOK()
{
    // A text that is no number: the kit's one message, the file untouched,
    // the dialog open.
    if (!UpdateData(true))
        return;
    // Saved only once the text has been read, so Cancel leaves the stored limit alone.
    ephem::SaveCheckerLimit(m_dLimitingMagnitude);
    EndDialog(IDOK);
}

void RegisterMinorPlanetCheckerDialog()
{
    RegisterDialog(ephem::MinorPlanetCheckerPrompt::kDialogName, [](QWidget* parent, platform::PromptData& data) {
        auto* values = dynamic_cast<ephem::MinorPlanetCheckerPrompt*>(&data);
        // A prompt of another type is answered like a cancelled one, with false and its data
        // unchanged.
        if (!values)
            return false;
        CMinorPlanetCheckerDialog dialog(parent);
        dialog.m_dLimitingMagnitude = values->limitingMagnitude;
        if (dialog.DoModal() != IDOK)
            return false;
        values->limitingMagnitude = dialog.m_dLimitingMagnitude;
        values->internet = dialog.m_nInternet;
        values->hardDisc = dialog.m_nHardDisc;
        return true;
    });
}
