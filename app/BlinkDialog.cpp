/*
 * Turns a typed or stepped number of seconds into a blink period and posts it to the view. Each
 * path reads the edit through TypedPeriod and ends in Post; the two buttons also write the result
 * back to the edit. Create has to run before the buttons are used, because it sets m_dStep, which
 * OnFaster divides by.
 */
#include "app/BlinkDialog.h"

#include "app/OrvelaView.h"
#include "platform/CRuntime.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/WindowMessages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

using namespace platform::ui;

CDlgBlink::CDlgBlink(QObject* view, QWidget* parent) : CDialog(parent), m_pView(view)
{
    // Showing a new text reports a change too, which posts the same period
    // once more.
    OnChange(IDC_PERIOD, [this] { OnChangePeriod(); }, true);
    OnCommand(IDC_FASTER, [this] { OnFaster(); });
    OnCommand(IDC_SLOWER, [this] { OnSlower(); });
}

bool CDlgBlink::Create()
{
    m_dStep = std::pow(2.0, 0.25);
    return CDialog::Create();
}

void CDlgBlink::BuildControls()
{
    SetWindowText("Блинкование");
    auto* grid = new QGridLayout(this);
    grid->addWidget(AddLabel("Частота"), 0, 0);
    QLineEdit* edit = AddEdit(IDC_PERIOD);
    edit->setMinimumWidth(60);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(AddLabel("сек"), 0, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton(IDC_FASTER, "Быстрее"));
    buttons->addWidget(AddButton(IDC_SLOWER, "Медленнее"));
    grid->addLayout(buttons, 1, 0, 1, 3);
    grid->addWidget(AddButton(IDOK, "Закрыть"), 2, 0, 1, 3);
}

void CDlgBlink::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_PERIOD, m_strPeriod);
}

void CDlgBlink::SetPeriod(int period)
{
    m_strPeriod = platform::Format("%.2f", period / 100.0);
    if (HasWindow())
        UpdateData(false);
}

double CDlgBlink::TypedPeriod()
{
    UpdateData(true);
    const double x = platform::CrtAtof(m_strPeriod);
    // A NaN would pass through std::clamp, since comparisons with it are false, and converting it
    // to an integer in Post is undefined. As 0 it is raised to kShortest.
    return std::isnan(x) ? 0.0 : x;
}

void CDlgBlink::Post(double seconds)
{
    PostMessage(m_pView, WM_SET_BLINK_PERIOD, static_cast<WParam>(std::trunc(seconds * 100)));
}

void CDlgBlink::OnChangePeriod()
{
    Post(std::clamp(TypedPeriod(), kShortest, kLongest));
}

void CDlgBlink::PostAndShow(double p)
{
    p = std::clamp(p, kShortest, kLongest);
    Post(p);
    m_strPeriod = platform::Format("%.2f", p);
    UpdateData(false);
}

void CDlgBlink::OnFaster()
{
    const double x = TypedPeriod();
    // From 1.00 the step gives 0.8409, cut to 0.84. From 0.05 it gives 0.04, which PostAndShow
    // raises back to 0.05.
    PostAndShow(std::trunc(x / m_dStep * 100) / 100);
}

void CDlgBlink::OnSlower()
{
    const double x = TypedPeriod();
    // From 1.00 this gives 1.18; from 0.05 it gives 0.0594, cut back to 0.05, so the test below
    // makes it 0.06.
    double p = std::trunc(x * m_dStep * 100) / 100;
    // A short period would not grow at all.
    if (std::fabs(p - x) < 0.01)
        p = x + 0.01;
    PostAndShow(p);
}
