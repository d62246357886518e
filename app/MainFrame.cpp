#include "app/MainFrame.h"

#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "platform/File.h"

#include <QCloseEvent>
#include <QPainter>
#include <QShortcut>
#include <QSvgRenderer>
#include <QToolBar>

#include <cstdio>

// The toolbar pictures live in a resource of the static app library, which
// must be brought in by name (outside any namespace) before its first use.
static void InitIconResource()
{
    Q_INIT_RESOURCE(orvela_icons);
}

namespace {

void EnsureIconResource()
{
    static const bool done = [] {
        InitIconResource();
        return true;
    }();
    (void)done;
}

constexpr int kIconSize = 20;

} // namespace

QIcon CommandIcon(unsigned id)
{
    EnsureIconResource();
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(id));
    if (!renderer.isValid())
        return {};
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(kIconSize * scale, kIconSize * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

CMainFrame::CMainFrame(platform::ui::CommandRouter& router, QWidget* parent)
    : platform::ui::MainWindow(router, parent)
{
    // The frame's own entries for 32797 and 32807 were empty handlers behind
    // the view's; they are left out so that the two commands stay disabled
    // until the view answers them.

    // F1 is no command: it asks the active view for help directly.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] {
        if (m_pActiveView)
            m_pActiveView->OnHelpInfo();
    });
}

QToolBar* CMainFrame::CreateToolBar(int resourceId, platform::ui::ToolBarDocking docking)
{
    QToolBar* bar = AddToolBar(resourceId, ToolBarButtons(resourceId), docking);
    if (!bar) {
        std::fputs("Failed to create toolbar\n", stderr);
        return nullptr;
    }
    bar->setIconSize(QSize(kIconSize, kIconSize));
    for (QAction* action : bar->actions())
        if (!action->isSeparator() && action->icon().isNull())
            action->setIcon(CommandIcon(action->data().toUInt()));
    return bar;
}

int CMainFrame::OnCreate()
{
    using platform::ui::ToolBarDocking;
    SetToolTips(ViewCommandToolTips());
    SetMenus(MainMenu());
    SetAccelerators(MainAccelerators());

    m_wndToolBar = CreateToolBar(kToolBarMain, ToolBarDocking::Dockable);
    if (!m_wndToolBar)
        return -1;
    m_wndFileToolBar = CreateToolBar(kToolBarFile, ToolBarDocking::FixedTop);
    if (!m_wndFileToolBar)
        return -1;
    // The extended toolbar is the developer's: a marker file in the folder
    // the program starts in switches it on for the run.
    platform::File marker;
    if (marker.TryOpen("vn.orv", platform::File::Mode::Read)) {
        m_wndDevToolBar = CreateToolBar(kToolBarExtended, ToolBarDocking::Dockable);
        if (!m_wndDevToolBar)
            return -1;
    }
    marker.Close();

    // The file toolbar stays on the top line, the others each on a line of
    // their own below it.
    insertToolBar(m_wndToolBar, m_wndFileToolBar);
    insertToolBarBreak(m_wndToolBar);
    if (m_wndDevToolBar)
        insertToolBarBreak(m_wndDevToolBar);

    // Position 10 (separators counted) is the flat field from a group of
    // images, which stays reachable by its command id only.
    RemoveToolBarButton(kToolBarMain, 10);

    SetStatusPanes({{ID_INDICATOR_PANE, 0}, {ID_SEPARATOR, 500}});
    return 0;
}

void CMainFrame::SetActiveView(CorvelaView* view)
{
    m_pActiveView = view;
    if (isVisible())
        OnShowWindow();
}

void CMainFrame::showEvent(QShowEvent* event)
{
    platform::ui::MainWindow::showEvent(event);
    OnShowWindow();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    platform::ui::MainWindow::closeEvent(event);
    if (event->isAccepted() && m_pActiveView)
        m_pActiveView->OnMainWindowClosed();
}

void CMainFrame::OnShowWindow()
{
    if (m_pActiveView)
        m_pActiveView->SetStatusBar(this);
}
