/*
 * Lets the user enter a motion either as rate and angle or as dX and dY, and keeps the two pairs
 * in step. OnInitDialog fills the texts from the stored motion; afterwards a change in one pair
 * runs a conversion that rewrites the other. The texts are the working state during editing, and
 * OnOK parses the rate and angle texts into the numeric members and stores them.
 */
#include "app/ShiftAddDialog.h"

#include "ops/ShiftAndAdd.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/EscapedErrors.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace platform::ui;

namespace {

// The width is a minimum, so short numbers are padded with spaces: 2 becomes three spaces and
// 2.0000. Four decimals are all that survives, so a stored 1.23456 is shown, and later accepted,
// as 1.2346.
std::string MotionText(double value)
{
    return platform::Format("%9.4f", value);
}

std::string ComponentText(double value)
{
    return platform::Format("%10.4f", value);
}

} // namespace

CShiftAddDialog::CShiftAddDialog(QWidget* parent) : CDialog(parent)
{
    OnChange(1004, [this] { OnChangeRate(); });
    OnChange(1005, [this] { OnChangeAngle(); });
    OnChange(1006, [this] { OnChangeDx(); });
    OnChange(1007, [this] { OnChangeDy(); });
}

void CShiftAddDialog::BuildControls()
{
    SetWindowText("Сложение со сдвигом");
    auto* grid = new QGridLayout(this);
    const struct {
        const char* label;
        int id;
    } fields[] = {{"Motion [\"/min]", 1004},
                  {"Position angle [deg]", 1005},
                  {"dX (dR.A.*cos(Decl)) [\"/min]", 1006},
                  {"dY (dDecl.) [\"/min]", 1007}};
    // The label and its edit share a row because only the second call advances it. The fields take
    // rows 0 to 3, the check boxes 4 and 5, and the buttons 6.
    int row = 0;
    for (const auto& f : fields) {
        grid->addWidget(AddLabel(f.label), row, 0);
        QLineEdit* edit = AddEdit(f.id);
        edit->setMinimumWidth(110);
        grid->addWidget(edit, row++, 1);
    }
    grid->addWidget(AddCheck(1003, "Запрашивать координаты центра для каждого кадра"), row++, 0, 1, 2);
    grid->addWidget(AddCheck(1008, "Автоматически выбрать опорный кадр"), row++, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    grid->addLayout(buttons, row, 0, 1, 2);
}

// Serves both directions: UpdateData(true) fills the members from the controls and
// UpdateData(false) does the reverse. The ids must match those given in BuildControls.
void CShiftAddDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, 1003, m_bAskFieldEachFrame);
    DDX_Text(pDX, 1004, m_strRate);
    DDX_Text(pDX, 1005, m_strPositionAngle);
    DDX_Text(pDX, 1006, m_strDx);
    DDX_Text(pDX, 1007, m_strDy);
    DDX_Check(pDX, 1008, m_bAutoReference);
}

bool CShiftAddDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    double rate = 0, angle = 0;
    if (ops::ReadShiftMotion(platform::DataFolder() + ops::kShiftMotionName, rate, angle)) {
        double dx = 0, dy = 0;
        ops::MotionComponents(rate, angle, dx, dy);
        m_strRate = MotionText(rate);
        m_strPositionAngle = MotionText(angle);
        m_strDx = ComponentText(dx);
        m_strDy = ComponentText(dy);
    } else {
        m_strRate = m_strPositionAngle = m_strDx = m_strDy = "0";
    }
    // Until OK these hold the unrounded values; OnOK replaces them with what the texts say.
    m_dRate = rate;
    m_dPositionAngle = angle;
    m_bAskFieldEachFrame = 1;
    m_bAutoReference = 1;
    // Must follow all the assignments above, since it is what carries the members into the
    // controls.
    UpdateData(false);
    return true;
}

void CShiftAddDialog::OnChangeRate()
{
    ComponentsFromMotion();
}

void CShiftAddDialog::OnChangeAngle()
{
    ComponentsFromMotion();
}

void CShiftAddDialog::OnChangeDx()
{
    MotionFromComponents();
}

void CShiftAddDialog::OnChangeDy()
{
    MotionFromComponents();
}

// Both texts are read afresh, so a change of either edit uses the current value of the other. A
// rate of 2 at 30 degrees gives dX 2·sin 30 = 1.0000 and dY 2·cos 30 = 1.7321.
void CShiftAddDialog::ComponentsFromMotion()
{
    UpdateData(true);
    double dx = 0, dy = 0;
    ops::MotionComponents(platform::CrtAtof(m_strRate), platform::CrtAtof(m_strPositionAngle), dx, dy);
    Rewrite(1006, m_strDx, ComponentText(dx));
    Rewrite(1007, m_strDy, ComponentText(dy));
}

void CShiftAddDialog::MotionFromComponents()
{
    // Besides the components this refreshes the rate and angle members, so Rewrite compares with
    // what the edits really show.
    UpdateData(true);
    double rate = 0, angle = 0;
    ops::MotionFromComponents(platform::CrtAtof(m_strDx), platform::CrtAtof(m_strDy), rate, angle);
    Rewrite(1004, m_strRate, MotionText(rate));
    Rewrite(1005, m_strPositionAngle, MotionText(angle));
}

void CShiftAddDialog::Rewrite(int id, std::string& field, const std::string& text)
{
    if (field == text)
        return;
    // The member is set first, so it already agrees with the new text when the edit changes.
    field = text;
    SetDlgItemText(id, text);
}

void CShiftAddDialog::OnOK()
{
    if (!UpdateData(true))
        return;
    m_dRate = platform::CrtAtof(m_strRate);
    m_dPositionAngle = platform::CrtAtof(m_strPositionAngle);
    try {
        ops::WriteShiftMotion(platform::DataFolder() + ops::kShiftMotionName, m_dRate, m_dPositionAngle);
    } catch (const platform::FileError&) {
        ReportCurrentException();
        // Returning before EndDialog keeps the dialog open with its texts, so the user can press
        // OK again or cancel.
        return;
    }
    EndDialog(IDOK);
}
