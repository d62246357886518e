#include "app/ImageTimeDialog.h"

#include "astro/Dates.h"
#include "platform/ui/DataExchange.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace platform::ui;

CImageTimeDialog::CImageTimeDialog(QWidget* parent) : CDialog(parent) {}

void CImageTimeDialog::BuildControls()
{
    SetWindowText("Дата и время получения изображения");
    auto* grid = new QGridLayout(this);
    // Date on the left, time on the right, exposure below, as a form is read.
    const struct {
        const char* label;
        int id;
        int row;
        int column;
    } fields[] = {{"Год", 1004, 0, 0},    {"Месяц", 1005, 1, 0},  {"День", 1006, 2, 0},
                  {"Час", 1007, 0, 2},    {"Минута", 1008, 1, 2}, {"Секунда", 1009, 2, 2}};
    for (const auto& f : fields) {
        grid->addWidget(AddLabel(f.label), f.row, f.column);
        QLineEdit* edit = AddEdit(f.id);
        edit->setMaximumWidth(90);
        grid->addWidget(edit, f.row, f.column + 1);
    }
    grid->addWidget(AddLabel("Экспозиция"), 3, 0);
    grid->addWidget(AddEdit(1015), 3, 1);
    grid->addWidget(AddLabel("sec"), 3, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Cancel"));
    grid->addLayout(buttons, 4, 0, 1, 4);
}

void CImageTimeDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, 1004, m_nYear);
    DDV_MinMaxInt(pDX, m_nYear, 0, 2200);
    DDX_Text(pDX, 1005, m_nMonth);
    DDV_MinMaxInt(pDX, m_nMonth, 1, 12);
    DDX_Text(pDX, 1006, m_nDay);
    // The month's own last day: a date the calendar lacks would otherwise
    // reach the reports as typed (31 February). A short year, completed to
    // 19yy or 20yy later, is a leap year exactly when its completion is.
    DDV_MinMaxInt(pDX, m_nDay, 1, astro::DaysInMonth(m_nMonth, m_nYear));
    DDX_Text(pDX, 1007, m_nHour);
    DDV_MinMaxInt(pDX, m_nHour, 0, 23);
    DDX_Text(pDX, 1008, m_nMinute);
    DDV_MinMaxInt(pDX, m_nMinute, 0, 59);
    DDX_Text(pDX, 1009, m_dSecond);
    DDV_MinMaxDouble(pDX, m_dSecond, 0, 60.0);
    DDX_Text(pDX, 1015, m_dExposure);
    DDV_MinMaxDouble(pDX, m_dExposure, 0, 864000.0);
}

void CImageTimeDialog::OnOK()
{
    CDialog::OnOK();
    // The values are taken once more only when OK went through: after a
    // refused value a second exchange would show the same message twice.
    if (GetResult() == IDOK && !isVisible())
        UpdateData(true);
}
