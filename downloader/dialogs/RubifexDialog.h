#pragma once
// The window of the downloader: "Stars downloader" with a centred read-only
// status line and Cancel. Escape, Enter, the close box, Cancel,
// WM_STOP_DOWNLOAD, SIGTERM and SIGINT end the download; the two signals end
// the program also while a box of it is up. About is in the context menu.
// The engine does the work on the 100 ms tick.
#include "downloader/RubifexDlg.h"
#include "platform/ui/Dialog.h"

class QSocketNotifier;

namespace platform::ui {
class ProgramWindowLink;
}

namespace downloader {

class CRubifexDialog final : public platform::ui::CDialog, public DownloaderFace {
    Q_OBJECT
public:
    // The engine is built on this face by the caller and outlives the dialog.
    CRubifexDialog();
    ~CRubifexDialog() override;

    void SetEngine(CRubifexDlg* engine) { m_engine = engine; }

    // DownloaderFace
    void ShowStatus(const std::string& text) override;
    void ReportFailure(const std::string& text) override;
    void Note(const std::string& text) override;

    // One tick of the engine; ends the dialog when the engine has ended.
    void Tick();

    platform::ui::ProgramWindowLink* WindowLink() const { return m_link; }

protected:
    void BuildControls() override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowAbout();

    CRubifexDlg* m_engine = nullptr;
    platform::ui::ProgramWindowLink* m_link = nullptr;
    QSocketNotifier* m_signals = nullptr;
};

// The program with its window: runs the dialog over engine until it ends;
// returns the exit code. A QApplication must exist.
int RunDownloaderDialog(CRubifexDlg& engine, CRubifexDialog& dialog);

} // namespace downloader
