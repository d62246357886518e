/*
 * Turns one typed line into a checked position and remembers it for the next opening. OnInitDialog
 * fills the members from the saved settings; after that, a change of the centre line is read,
 * parsed into the position members and written back as the echo, and OnOK rebuilds the position
 * from those members rather than from the line. UpdateData moves the texts between members and
 * edits through DoDataExchange, so a text changed in code must be written out before the next
 * read, which would otherwise replace it with the edit's old one.
 */
#include "catalog/dialogs/CoordSearchDialog.h"

#include "catalog/dialogs/DialogText.h"
#include "platform/FileError.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

namespace catalog {

CCoordSearchDialog::CCoordSearchDialog(QWidget* parent) : CDialog(parent)
{
    OnChange(kCentre, [this] { OnCentreChanged(); });
}

CCoordSearchDialog::~CCoordSearchDialog() = default;

void CCoordSearchDialog::BuildControls()
{
    SetWindowText("Поиск по координатам");
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* main = new QVBoxLayout(this);
    auto* grid = new QGridLayout;

    grid->addWidget(AddLabel("Номер малой планеты"), 0, 0);
    QLineEdit* number = AddEdit(kNumber);
    // Room for six digits plus 12 pixels, one digit more than the five that DoDataExchange
    // accepts.
    number->setFixedWidth(number->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    grid->addWidget(number, 0, 1, Qt::AlignLeft);
    grid->addWidget(AddLabel("Не нумерованный объект"), 1, 0);
    QLineEdit* designation = AddEdit(kDesignation);
    designation->setFixedWidth(designation->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 12);
    grid->addWidget(designation, 1, 1, Qt::AlignLeft);

    QLabel* hint = AddLabel("hh mm ss.sss  -dd mm ss.ss");
    hint->setFont(fixed);
    AlignWithEditText(hint);
    grid->addWidget(hint, 2, 1);
    grid->addWidget(AddLabel("Ra, Dec. "), 3, 0);
    QLineEdit* line = AddEdit(kCentre);
    line->setFont(fixed);
    // The hint's pattern is 26 characters wide, so 30 digits leave it room; the line itself may
    // hold up to 40.
    line->setMinimumWidth(line->fontMetrics().horizontalAdvance(QString(30, QChar('0'))));
    grid->addWidget(line, 3, 1);
    grid->addWidget(AddLabel("Повтор"), 4, 0);
    QLineEdit* echo = AddEdit(kEcho, true);
    echo->setFont(fixed);
    ShowAsStaticText(echo);
    grid->addWidget(echo, 4, 1);
    grid->setColumnStretch(1, 1);
    main->addLayout(grid);

    // Exchanged but never shown.
    for (int id : {kDecSign, kUnused1008, kUnused1016, kUnused1017}) {
        // DoDataExchange exchanges these ids as well, so their edits must exist; kDecSign carries
        // the sign from one exchange to the next.
        QLineEdit* hidden = AddEdit(id);
        hidden->setVisible(false);
        hidden->setEnabled(false);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);
}

void CCoordSearchDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    ExchangeText(pDX, kNumber, m_strNumber);
    // Five matches the width OnOK pads to, so the padded number still fits when it is written
    // back; the designation's seven works the same way.
    DDV_MaxChars(pDX, m_strNumber, 5);
    ExchangeText(pDX, kDesignation, m_strDesignation);
    DDV_MaxChars(pDX, m_strDesignation, 7);
    ExchangeText(pDX, kDecSign, m_strDecSign);
    DDV_MaxChars(pDX, m_strDecSign, 3);
    ExchangeText(pDX, kUnused1016, m_str1016);
    DDV_MaxChars(pDX, m_str1016, 2);
    ExchangeText(pDX, kUnused1017, m_str1017);
    DDV_MaxChars(pDX, m_str1017, 5);
    ExchangeText(pDX, kCentre, m_strCentre);
    DDV_MaxChars(pDX, m_strCentre, 40);
    ExchangeText(pDX, kEcho, m_strEcho);
    // The echo is the program's own text: limited for typing only, so that
    // an absurd typed number cannot make every later keystroke refuse it.
    if (!pDX->m_bSaveAndValidate) {
        CEdit echo;
        if (echo.Attach(GetDlgItem(kEcho)))
            echo.LimitText(40);
    }
    ExchangeText(pDX, kUnused1008, m_str1008);
    DDV_MaxChars(pDX, m_str1008, 6);
}

void CCoordSearchDialog::SetPosition(const CentrePosition& p)
{
    m_nRaHours = p.RaHours;
    m_nRaMinutes = p.RaMinutes;
    m_dRaSeconds = p.RaSeconds;
    m_nDecDegrees = p.DecDegrees;
    m_nDecMinutes = p.DecMinutes;
    m_dDecSeconds = p.DecSeconds;
    // The sign is kept apart from the degrees because an int cannot hold it for -00 30 00: the
    // degrees are 0 either way.
    m_strDecSign = p.South ? "-" : "";
    m_strEcho = FormatCentreLine(p);
}

bool CCoordSearchDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_dRa = 0;
    m_dDec = 0;
    CoordSearchSettings s;
    LoadCoordSearchSettings(s);
    // All zeros stand for no number and show as an empty edit; OnOK pads an empty text to zeros
    // again.
    m_strNumber = s.Number == "00000" ? std::string() : s.Number;
    m_strDesignation = s.Designation == "0000000" ? std::string() : s.Designation;
    SetPosition(CoordSearchPositionFromValues(s.Ra, s.Dec));
    m_strCentre = m_strEcho;
    UpdateData(false);
    return true;
}

void CCoordSearchDialog::OnCentreChanged()
{
    // When a text is refused, the last parsed position stays.
    if (!UpdateData(true))
        return;
    SetPosition(ParseCentreLine(m_strCentre));
    // Writes the sign to its hidden edit as well as the echo; without this OnOK would read the old
    // sign back.
    UpdateData(false);
}

void CCoordSearchDialog::OnOK()
{
    if (!UpdateData(true))
        return;
    CentrePosition p;
    p.RaHours = m_nRaHours;
    p.RaMinutes = m_nRaMinutes;
    p.RaSeconds = m_dRaSeconds;
    p.DecDegrees = m_nDecDegrees;
    p.DecMinutes = m_nDecMinutes;
    p.DecSeconds = m_dDecSeconds;
    p.South = m_strDecSign.find('-') != std::string::npos;
    const std::string failure = CheckCoordSearchPosition(p);
    if (!failure.empty()) {
        // The dialog stays open, and m_dRa and m_dDec are not yet touched.
        ShowMessageDialog(this, failure);
        return;
    }
    CoordSearchPositionValue(p, m_dRa, m_dDec);
    m_strNumber = PadWithZeros(m_strNumber, 5);
    m_strDesignation = PadWithZeros(m_strDesignation, 7);
    try {
        SaveCoordSearchSettings({m_strNumber, m_strDesignation, m_dRa, m_dDec});
    } catch (const platform::FileError& e) {
        // The position stands for this command; only its memory is lost.
        WarnFileError(e);
    }
    UpdateData(false);
    EndDialog(IDOK);
}

} // namespace catalog
