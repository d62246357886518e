/*
 * Edits a designation as two packed fields, with a free-text field that is packed into one of them
 * on each change. Every handler works on the members: UpdateData(true) fetches the controls, the
 * code changes the members, and UpdateData(false) shows them again. Stored fields are loaded when
 * the dialog opens and saved on OK, which closes it only once the save has succeeded.
 */
#include "measure/dialogs/DesignationDialog.h"

#include "measure/Designation.h"
#include "platform/FileError.h"
#include "platform/Prompter.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

namespace measure {

CDesD::CDesD(QWidget* parent) : CDialog(parent)
{
    OnChange(kTyped, [this] { OnChangeDesignation(); });
}

CDesD::~CDesD() = default;

void CDesD::BuildControls()
{
    SetWindowText("Обозначение объекта");
    auto* main = new QVBoxLayout(this);
    // A positive count fixes the width at one character more than the count, measured in the wide
    // letter W, plus 12 pixels: 5 gives six W and 12 pixels. Zero leaves the width to the layout.
    auto field = [&](const char* label, int id, int characters) {
        main->addWidget(AddLabel(label));
        QLineEdit* edit = AddEdit(id);
        if (characters > 0) {
            edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(characters + 1, QChar('W'))) + 12);
            main->addWidget(edit, 0, Qt::AlignLeft);
        } else {
            main->addWidget(edit);
        }
    };
    field("Краткое обозначение нумерованной малой планеты", kNumber, 5);
    field("Краткое обозначение НЕ нумерованного объекта", kProvisional, 8);
    field("Обозначение малой планеты", kTyped, 0);
    main->addWidget(AddCheck(kDontShowAgain, "Не показывать больше этот диалог"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);
}

void CDesD::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // Exchanged ahead of the length checks, so that a field that is too long cannot keep the check
    // box from its member; OnCancel relies on this.
    DDX_Check(pDX, kDontShowAgain, m_bDontShowAgain);
    ExchangeText(pDX, kNumber, m_strNumber);
    DDV_MaxChars(pDX, m_strNumber, 5);
    ExchangeText(pDX, kProvisional, m_strProvisional);
    DDV_MaxChars(pDX, m_strProvisional, 8);
    ExchangeText(pDX, kTyped, m_strTyped);
}

bool CDesD::OnInitDialog()
{
    CDialog::OnInitDialog();
    DesignationFields fields;
    LoadDesignationFields(fields);
    // All zeros stand for no designation and are shown as an empty field; a number such as "00433"
    // is shown as stored.
    m_strNumber = fields.number == "00000" ? std::string() : fields.number;
    m_strProvisional = fields.provisional == "0000000" ? std::string() : fields.provisional;
    m_strTyped.clear();
    UpdateData(false);
    return true;
}

void CDesD::OnChangeDesignation()
{
    if (!UpdateData(true))
        return;
    const PackedDesignation packed = PackDesignation(m_strTyped);
    if (packed.numbered) {
        m_strNumber = packed.text;
        m_strProvisional.clear();
    } else if (packed.provisional) {
        m_strProvisional = packed.text;
        m_strNumber.clear();
    }
    UpdateData(false);
}

void CDesD::OnOK()
{
    if (!UpdateData(true))
        return;
    DesignationFields fields{m_strNumber, m_strProvisional};
    try {
        SaveDesignationFields(fields);
    } catch (const platform::FileError& e) {
        // The file error ends the OK: the dialog stays open.
        platform::ShowFileError(e);
        return;
    }
    // Taken back after the save, because an empty field returns as zeros; a failed save leaves the
    // members as typed.
    m_strNumber = fields.number;
    m_strProvisional = fields.provisional;
    UpdateData(false);
    EndDialog(IDOK);
}

void CDesD::OnCancel()
{
    // The check box counts on Cancel too; a field too long does not hold
    // Cancel up.
    UpdateData(true);
    EndDialog(IDCANCEL);
}

} // namespace measure
