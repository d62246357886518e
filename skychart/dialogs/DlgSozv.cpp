/*
 * Builds the sky chart's modeless options window and hands the chart two functions, one to show it
 * and one to destroy it. The window keeps no option values of its own: Fill copies them from the
 * chart's m_options into the check boxes, and a click or the closing of the window copies them
 * back, saves them and posts a message to the notify object. RegisterSkyChartDialogs has to run
 * before the chart can reach either function through the installed calls.
 */
#include "skychart/dialogs/DlgSozv.h"

#include "platform/FileError.h"
#include "platform/ui/WindowMessages.h"
#include "skychart/ConstellationChart.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr unsigned kConstellationsChanged = platform::ui::kWmUser + 31;

// The switches in the order of the window's check boxes.
int* Switch(skychart::OverlayOptions& o, int k)
{
    // The pointers lead into o itself, so writing through one changes the chart's option. The
    // order must match the captions in the constructor: k = 2 is m_bBoundaries and the third
    // caption. k must be 0 to 5.
    int* s[6] = {&o.m_bFigures, &o.m_bNames, &o.m_bBoundaries, &o.m_bDesignations, &o.m_bNebulae, &o.m_bLinks};
    return s[k];
}

void ShowWindow(CConstellationChart& chart)
{
    if (!chart.m_pOptions)
        chart.m_pOptions = new CDlgSozv(chart, static_cast<QObject*>(chart.m_hOwnerWnd));
    // A window kept from an earlier showing still has its old contents, so it is refilled each
    // time.
    chart.m_pOptions->Fill();
    chart.m_pOptions->show();
    chart.m_pOptions->raise();
}

void DestroyWindow(CConstellationChart& chart)
{
    delete chart.m_pOptions;
    // The null makes the next ShowWindow build a new window instead of using the deleted one.
    chart.m_pOptions = nullptr;
}

} // namespace

CDlgSozv::CDlgSozv(CConstellationChart& chart, QObject* notify) : m_chart(chart), m_hNotifyWnd(notify)
{
    setModal(false);
    auto* grid = new QGridLayout(this);
    m_info = new QPlainTextEdit(this);
    m_info->setReadOnly(true);
    m_info->setMinimumSize(240, 130);
    grid->addWidget(m_info, 0, 0, 7, 1);
    const char* const texts[6] = {"Контуры созвездий", "Названия созвездий", "Границы созвездий",
                                  "Обозначения звезд", "Туманности", "Ссылки"};
    for (int k = 0; k < 6; ++k) {
        m_checks[k] = new QCheckBox(QString::fromUtf8(texts[k]), this);
        grid->addWidget(m_checks[k], k, 1);
        // clicked, unlike toggled, is not emitted by setChecked, so Fill does not cause a save.
        connect(m_checks[k], &QCheckBox::clicked, this, [this] { OnOptionChanged(); });
    }
    m_btnOpenLink = new QPushButton(QString::fromUtf8("Открыть ссылку"), this);
    m_btnOpenLink->setEnabled(false);
    // Otherwise Enter could press this button and open the link.
    m_btnOpenLink->setAutoDefault(false);
    grid->addWidget(m_btnOpenLink, 6, 1);
    connect(m_btnOpenLink, &QPushButton::clicked, this, [this] { OpenLink(); });
    // Closing (Enter, Escape, the close box) saves the options; the window
    // can be shown again.
    connect(this, &QDialog::finished, this, [this] { OnOptionChanged(); });
}

void CDlgSozv::Fill()
{
    for (int k = 0; k < 6; ++k)
        m_checks[k]->setChecked(*Switch(m_chart.m_options, k) != 0);
    m_info->setPlainText(QString::fromUtf8(m_chart.m_options.m_strInfo.c_str()).replace("\r\n", "\n"));
    m_btnOpenLink->setEnabled(!m_chart.m_options.m_strLink.empty());
}

void CDlgSozv::OnOptionChanged()
{
    for (int k = 0; k < 6; ++k)
        *Switch(m_chart.m_options, k) = m_checks[k]->isChecked() ? 1 : 0;
    try {
        m_chart.m_options.SaveOptions();
    } catch (const platform::FileError& e) {
        QMessageBox::warning(this, QString(), QString::fromUtf8(e.what()));
    }
    // Reached after a failed save too, since the new values already stand in m_options.
    if (m_hNotifyWnd)
        platform::ui::PostMessage(m_hNotifyWnd, kConstellationsChanged);
}

void CDlgSozv::OpenLink()
{
    try {
        m_chart.m_options.OpenLink();
    } catch (const platform::FileError& e) {
        QMessageBox::warning(this, QString(), QString::fromUtf8(e.what()));
    }
}

namespace skychart {

void RegisterCameraDialog();

void RegisterSkyChartDialogs()
{
    SetOptionsWindowCalls(OptionsWindowCalls{&ShowWindow, &DestroyWindow});
    RegisterCameraDialog();
}

} // namespace skychart
