#pragma once
// The program's top-level window: menu 128, the toolbars (128 and 142
// always, 140 only when "vn.orv" is in the current folder at start-up), the
// two-pane status bar and the view. Nearly every command passes through to
// the view.
#include "platform/ui/CommandTable.h"
#include "platform/ui/MainWindow.h"

#include <QIcon>

class CorvelaView;
class QToolBar;

// Status-bar pane ids.
inline constexpr unsigned ID_SEPARATOR = 0;
inline constexpr unsigned ID_INDICATOR_PANE = 61446;

// The toolbar picture of command id (an SVG of the program's resources);
// a null icon when it has none.
QIcon CommandIcon(unsigned id);

class CMainFrame : public platform::ui::MainWindow {
    Q_OBJECT
public:
    // router must outlive the frame.
    explicit CMainFrame(platform::ui::CommandRouter& router, QWidget* parent = nullptr);

    // Builds menu, accelerators, toolbars and status bar. Returns 0, or -1
    // when a bar cannot be made (start-up then ends).
    int OnCreate();
    // The view that the status bar and F1 (help) go to.
    void SetActiveView(CorvelaView* view);

    // The frame's command target, after the view and the document.
    platform::ui::CommandTable& Commands() { return m_commands; }

    QToolBar* m_wndToolBar = nullptr;     // 128: measurement and image operations, dockable
    QToolBar* m_wndDevToolBar = nullptr;  // 140: extended, only with "vn.orv"
    QToolBar* m_wndFileToolBar = nullptr; // 142: file, display and settings, fixed at the top

protected:
    void showEvent(QShowEvent* event) override;
    // The program ends with its main window: the view ends its jobs at their
    // next safe point and quits (CorvelaView::OnMainWindowClosed).
    void closeEvent(QCloseEvent* event) override;

private:
    // Hands the status bar to the active view.
    void OnShowWindow();
    QToolBar* CreateToolBar(int resourceId, platform::ui::ToolBarDocking docking);

    platform::ui::CommandTable m_commands;
    CorvelaView* m_pActiveView = nullptr;
};
