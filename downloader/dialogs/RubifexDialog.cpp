/*
 * Puts a window around the download engine, which does its work in short steps on a timer.
 * OnInitDialog wires up the stop message and the stop signals, has the engine load its requests
 * and only then starts the timer; each Tick gives the engine one step and closes the dialog once
 * it has ended. Enter, the stop message and a stop signal all lead to OnCancel, which cancels the
 * engine before the dialog closes. RunDownloaderDialog must hand over the engine before DoModal,
 * since OnInitDialog ends the dialog when there is none.
 */
#include "downloader/dialogs/RubifexDialog.h"

#include "downloader/StopSignals.h"
#include "platform/Prompter.h"
#include "platform/ui/ProgramWindowLink.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowMessages.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <cstdio>

using namespace platform::ui;

namespace downloader {

namespace {

constexpr int kStatusEdit = 1001;

// The About box: the program's name and what it does.
class CRubifexAboutDlg final : public CDialog {
public:
    using CDialog::CDialog;

protected:
    void BuildControls() override
    {
        SetWindowText("About rubifex");
        auto* main = new QHBoxLayout(this);
        auto* lines = new QVBoxLayout;
        lines->addWidget(AddLabel("rubifex, version 1.0"));
        lines->addWidget(AddLabel("Reference stars from the VizieR service for orvela"));
        main->addLayout(lines);
        main->addWidget(AddButton(IDOK, "OK"), 0, Qt::AlignTop);
        main->setSizeConstraint(QLayout::SetFixedSize);
    }
};

} // namespace

CRubifexDialog::CRubifexDialog() = default;
CRubifexDialog::~CRubifexDialog() = default;

void CRubifexDialog::BuildControls()
{
    SetWindowText(kDownloaderTitle);
    auto* main = new QVBoxLayout(this);
    QLineEdit* status = AddEdit(kStatusEdit, true);
    status->setAlignment(Qt::AlignCenter);
    status->setFrame(false);
    // Room for forty digits: SetFixedSize below ties the window to its layout, so the user cannot
    // widen it for a longer status.
    status->setMinimumWidth(status->fontMetrics().horizontalAdvance(QString(40, QChar('0'))));
    main->addWidget(status);
    QPushButton* cancel = AddButton(IDCANCEL, "Cancel");
    cancel->setDefault(true);
    main->addWidget(cancel, 0, Qt::AlignHCenter);
    main->setSizeConstraint(QLayout::SetFixedSize);
}

bool CRubifexDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_link = new ProgramWindowLink(this, kDownloaderTitle);
    MessagesOf(this).On(WM_STOP_DOWNLOAD, [this](WParam, LParam) -> LResult {
        OnCancel();
        return 0;
    });
    const int fd = InstallStopSignals();
    if (fd >= 0) {
        m_signals = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_signals, &QSocketNotifier::activated, this, [this, fd] {
            if (!TakeStopSignal(fd))
                return;
            OnCancel();
            // A box over the window (a failure, About, the context menu) runs
            // a loop of its own, which would hold the program until someone
            // answers it: every loop ends, and none starts after.
            QCoreApplication::exit(kExitCancelled);
        });
    }
    if (QWidget* cancel = GetDlgItem(IDCANCEL))
        cancel->setFocus(Qt::OtherFocusReason);
    // Without an engine or a loaded request list the dialog ends before the timer is set, so no
    // tick reaches the engine.
    if (!m_engine || !m_engine->LoadRequestList()) {
        EndDialog(IDCANCEL);
        return false;
    }
    SetTimerHandler(this, [this](unsigned) { Tick(); });
    SetTimer(this, ID_TIMER_EXCHANGE, kExchangeTickMs);
    return false;
}

void CRubifexDialog::Tick()
{
    if (!m_engine)
        return;
    m_engine->OnTimer();
    // The timer stops before the dialog closes, so an ended engine gets no further step. IDCANCEL
    // closes the window after a success too; it does not mean that the download was cancelled.
    if (m_engine->Ended()) {
        KillTimer(this, ID_TIMER_EXCHANGE);
        EndDialog(IDCANCEL);
    }
}

void CRubifexDialog::OnOK()
{
    // Enter on the status line ends the download as Cancel does.
    OnCancel();
}

void CRubifexDialog::OnCancel()
{
    // The timer goes first, so that no tick steps the engine once it is cancelled.
    KillTimer(this, ID_TIMER_EXCHANGE);
    if (m_engine)
        m_engine->Cancel();
    CDialog::OnCancel();
}

void CRubifexDialog::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("&About rubifex..."), this, [this] { ShowAbout(); });
    menu.exec(event->globalPos());
}

void CRubifexDialog::ShowAbout()
{
    // The tick goes on meanwhile, so the download continues behind the box.
    CRubifexAboutDlg about(this);
    about.DoModal();
}

void CRubifexDialog::ShowStatus(const std::string& text)
{
    // The engine is built on this face before DoModal, so a status may come before the window
    // exists; it is then dropped, not kept.
    if (HasWindow())
        SetDlgItemText(kStatusEdit, text);
}

void CRubifexDialog::ReportFailure(const std::string& text)
{
    std::fprintf(stderr, "rubifex: %s\n", text.c_str());
    platform::CurrentPrompter().Message(text, "rubifex", platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}

void CRubifexDialog::Note(const std::string& text)
{
    std::fprintf(stderr, "rubifex: %s\n", text.c_str());
}

int RunDownloaderDialog(CRubifexDlg& engine, CRubifexDialog& dialog)
{
    dialog.SetEngine(&engine);
    dialog.DoModal();
    // DoModal's result cannot tell a finished download from a cancelled one, as Tick closes with
    // IDCANCEL too, so the exit code comes from the engine.
    return engine.ExitCode();
}

} // namespace downloader
