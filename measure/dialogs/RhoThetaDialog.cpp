/*
 * Lets the user edit the component count and the three rho and theta pairs of a double or multiple
 * star. On opening, the stored values go into the members and from there into the edits; OK takes
 * them the other way, from edits to members to file. It closes the dialog only when both the
 * reading of the edits and the write succeed.
 */
#include "measure/dialogs/RhoThetaDialog.h"

#include "measure/DoubleStarSettings.h"
#include "platform/Prompter.h"
#include "platform/ui/DataExchange.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

namespace measure {

CVvodRhoTheta::CVvodRhoTheta(QWidget* parent) : CDialog(parent) {}

CVvodRhoTheta::~CVvodRhoTheta() = default;

void CVvodRhoTheta::LoadSettings()
{
    DoubleStarValues v;
    LoadDoubleStarValues(v);
    m_nComponents = v.components;
    for (int i = 0; i < 3; ++i) {
        m_dRho[i] = v.rho[i];
        m_dTheta[i] = v.theta[i];
    }
}

bool CVvodRhoTheta::SaveSettings()
{
    DoubleStarValues v;
    v.components = m_nComponents;
    for (int i = 0; i < 3; ++i) {
        v.rho[i] = m_dRho[i];
        v.theta[i] = m_dTheta[i];
    }
    // The count is copied back because saving limits it in v: a member of 9 becomes 4, like the
    // stored count.
    const bool saved = SaveDoubleStarValues(v);
    m_nComponents = v.components;
    return saved;
}

void CVvodRhoTheta::BuildControls()
{
    SetWindowText("Rho Theta");
    auto* main = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto edit = [&](int id) {
        QLineEdit* e = AddEdit(id);
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(10, QChar('0'))) + 12);
        return e;
    };
    grid->addWidget(AddLabel("Число компонент дз"), 0, 0);
    grid->addWidget(edit(kComponents), 0, 1);
    const char* rho[] = {"RhoAB", "RhoAC", "RhoAD"};
    const char* theta[] = {"ThetaAB", "ThetaAC", "ThetaAD"};
    const int rhoIds[] = {kRhoAB, kRhoAC, kRhoAD};
    const int thetaIds[] = {kThetaAB, kThetaAC, kThetaAD};
    // Row 0 holds the component count, so companion i goes into row i + 1, rho on the left and
    // theta on the right.
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(AddLabel(rho[i]), i + 1, 0);
        grid->addWidget(edit(rhoIds[i]), i + 1, 1);
        grid->addWidget(AddLabel(theta[i]), i + 1, 2);
        grid->addWidget(edit(thetaIds[i]), i + 1, 3);
    }
    main->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);
}

void CVvodRhoTheta::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // One list serves both directions, chosen by the argument of UpdateData. Index 0, 1, 2 stands
    // for AB, AC, AD, the order BuildControls uses as well.
    DDX_Text(pDX, kComponents, m_nComponents);
    DDX_Text(pDX, kRhoAB, m_dRho[0]);
    DDX_Text(pDX, kRhoAC, m_dRho[1]);
    DDX_Text(pDX, kRhoAD, m_dRho[2]);
    DDX_Text(pDX, kThetaAB, m_dTheta[0]);
    DDX_Text(pDX, kThetaAC, m_dTheta[1]);
    DDX_Text(pDX, kThetaAD, m_dTheta[2]);
}

bool CVvodRhoTheta::OnInitDialog()
{
    CDialog::OnInitDialog();
    LoadSettings();
    // Must follow LoadSettings, or the edits would not show the values just read.
    UpdateData(false);
    return true;
}

void CVvodRhoTheta::OnOK()
{
    // Both calls run before either result is tested: with no number in RhoAC, a new count and
    // RhoAB are still saved.
    const bool valid = UpdateData(true);
    const bool saved = SaveSettings();
    // The edit without a number has been shown and selected; taking the
    // edits once more would only show its message again.
    if (!valid)
        return;
    // The double-star keys read the file: closed now, they would place the
    // companions by the earlier values.
    if (!saved) {
        platform::ShowMessage("Параметры двойной звезды не удалось сохранить в " + DoubleStarFilePath() +
                                  ".\r\nКлавиши двойных звёзд взяли бы прежние значения. Освободите место на "
                                  "диске или проверьте папку данных и нажмите OK снова.",
                              platform::MessageButtons::Ok, platform::MessageIcon::Stop);
        return;
    }
    EndDialog(IDOK);
}

} // namespace measure
