/*
 * Runs a flat-field extraction in steps inside a modal dialog. DoModalWithFrame makes the run,
 * OnOK hands it the field texts and starts the timer, and each OnTimer call advances it by one
 * Tick and shows its status. An outcome other than Running stops the timer and ends the dialog.
 * The file count reaches the run from the dialog's listing, through OnGroupListed.
 */
#include "app/DlgSntz.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/Timers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::ui;

namespace {
constexpr int kTickMs = 5;
}

CDlgSntz::CDlgSntz(QWidget* parent) : CGroupOfImagesDialog(parent)
{
    SetTimerHandler(this, [this](unsigned id) { OnTimer(id); });
}

CDlgSntz::~CDlgSntz()
{
    KillTimer(this, ID_TIMER_GROUP_FLAT);
}

int CDlgSntz::DoModalWithFrame(CImageFrame* frame, CorvelaView* view, CProperties* settings)
{
    m_pFrame = frame;
    m_pView = view;
    m_pSettings = settings;
    // Made anew for each call and before DoModal, since OnOK, OnTimer and OnGroupListed all skip
    // their work on a null run.
    m_run = std::make_unique<ops::FlatFromGroupRun>(frame, settings);
    m_run->m_nFileCount = m_nFileCount;
    return DoModal();
}

void CDlgSntz::BuildControls()
{
    SetWindowText("Извлечение плоского поля из группы изображений");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(BuildGroupPage(), 1);
    auto* grid = new QGridLayout;
    grid->addWidget(AddLabel("Процент используемых пикселов"), 0, 0);
    grid->addWidget(AddEdit(1007), 0, 1);
    grid->addWidget(AddLabel("Статус"), 1, 0);
    QLineEdit* status = AddEdit(1015, true);
    status->setAlignment(Qt::AlignCenter);
    grid->addWidget(status, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addLayout(BuildOkCancel());
}

void CDlgSntz::DoDataExchange(CDataExchange* pDX)
{
    ExchangeGroupPage(pDX);
    DDX_Text(pDX, 1007, m_strPercent);
    DDX_Text(pDX, 1015, m_strStatus);
}

bool CDlgSntz::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_strMask = "*.*";
    FillFileList();
    m_strPercent = " 70%";
    UpdateData(false);
    return true;
}

void CDlgSntz::OnGroupListed(int count)
{
    m_nFileCount = count;
    if (m_run)
        m_run->m_nFileCount = count;
}

void CDlgSntz::OnOK()
{
    // Works only while the run's state is 0, and does not close the dialog: that is left to
    // OnTimer or OnCancel.
    if (!m_run || m_run->m_nState != 0)
        return;
    UpdateData(true);
    m_run->Start(m_strFolder, m_strMask, m_strPercent);
    SetTimer(this, ID_TIMER_GROUP_FLAT, kTickMs);
    UpdateData(false);
}

void CDlgSntz::OnCancel()
{
    KillTimer(this, ID_TIMER_GROUP_FLAT);
    EndDialog(IDCANCEL);
}

void CDlgSntz::OnTimer(unsigned id)
{
    if (id != ID_TIMER_GROUP_FLAT || !m_run)
        return;
    const ops::GroupRunOutcome outcome = m_run->Tick();
    m_strStatus = m_run->m_strStatus;
    switch (outcome) {
    case ops::GroupRunOutcome::Running:
        // Rewrites the percentage too, so text typed there during the run gives way to the value
        // read at OK.
        UpdateData(false);
        break;
    case ops::GroupRunOutcome::Finished:
        KillTimer(this, ID_TIMER_GROUP_FLAT);
        // Written out before the read below, which would otherwise put the older text of edit 1015
        // back into m_strStatus.
        UpdateData(false);
        UpdateData(true);
        EndDialog(IDOK);
        break;
    case ops::GroupRunOutcome::Cancelled:
        KillTimer(this, ID_TIMER_GROUP_FLAT);
        EndDialog(IDCANCEL);
        break;
    }
}
