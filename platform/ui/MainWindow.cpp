/*
 * Builds menus, toolbars and status panes from tables and keeps one QAction per command id, shared
 * by every menu and toolbar that shows it. Menu items, buttons and accelerators all end in
 * RunCommand, which executes through the router; ApplyState carries the router's answer back to
 * the action. States are refreshed when a menu opens, before the event loop blocks and after a
 * command has run. An event filter on the whole application catches accelerator keys and the
 * pointer over greyed menu items.
 */
#include "platform/ui/MainWindow.h"

#include "platform/Prompter.h"
#include "platform/ui/LatinKeys.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>

namespace platform::ui {

MainWindow::MainWindow(CommandRouter& router, QWidget* parent) : QMainWindow(parent), m_router(router)
{
    setWindowTitle(QString::fromLatin1(kMessageCaption));
    // Installed on the application, the filter sees a key before the focused child widget does;
    // eventFilter must therefore sort out events of other windows itself.
    qApp->installEventFilter(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &MainWindow::UpdateToolBarStates);
}

MainWindow::~MainWindow()
{
    // Done while the members still exist, so that no event reaches eventFilter after they are
    // destroyed.
    qApp->removeEventFilter(this);
}

QAction* MainWindow::ActionOf(unsigned id)
{
    auto it = m_actions.find(id);
    if (it != m_actions.end())
        return it->second;
    auto* action = new QAction(this);
    // The id travels with the action; the state updates and ToolBarCommands read it back from
    // here.
    action->setData(id);
    auto tip = m_tips.find(id);
    if (tip != m_tips.end())
        action->setToolTip(QString::fromStdString(tip->second));
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    m_actions[id] = action;
    return action;
}

void MainWindow::SetToolTips(const std::map<unsigned, std::string>& tips)
{
    m_tips = tips;
    // Actions made earlier get their new text here, later ones in ActionOf. An action whose id is
    // missing from the new table keeps the tooltip it has.
    for (auto& [id, action] : m_actions) {
        auto tip = m_tips.find(id);
        if (tip != m_tips.end())
            action->setToolTip(QString::fromStdString(tip->second));
    }
}

QMenu* MainWindow::BuildMenu(const MenuItem& item, QWidget* parent)
{
    auto* menu = new QMenu(QString::fromStdString(item.text), parent);
    for (const MenuItem& sub : item.items) {
        // Sub-items decide first: an entry that has them becomes a popup and its id is not used.
        if (!sub.items.empty()) {
            menu->addMenu(BuildMenu(sub, menu));
        } else if (sub.id == 0 && sub.text.empty()) {
            menu->addSeparator();
        } else {
            QAction* action = ActionOf(sub.id);
            // The action is shared, so the text set last shows wherever the command appears.
            action->setText(QString::fromStdString(sub.text));
            menu->addAction(action);
        }
    }
    // Refreshes only this menu's own entries; each nested popup has its own connection and is
    // refreshed when it opens itself.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenuStates(menu); });
    return menu;
}

void MainWindow::SetMenus(const std::vector<MenuItem>& menus)
{
    // The command actions belong to the window and not to the menus, so they survive this and
    // BuildMenu uses them again.
    menuBar()->clear();
    for (const MenuItem& item : menus)
        menuBar()->addMenu(BuildMenu(item, menuBar()));
}

QToolBar* MainWindow::AddToolBar(int resourceId, const std::vector<unsigned>& buttons, ToolBarDocking docking,
                                 const QImage& strip, int buttonImageWidth)
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("toolbar%1").arg(resourceId));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (docking == ToolBarDocking::FixedTop) {
        bar->setMovable(false);
        bar->setAllowedAreas(Qt::TopToolBarArea);
    } else {
        bar->setMovable(true);
        bar->setAllowedAreas(Qt::AllToolBarAreas);
    }
    // Counts commands only, so separators do not shift the images. With buttons {5, 0, 7} and
    // images 16 wide, command 7 takes image 1, at x = 16.
    int image = 0;
    for (unsigned id : buttons) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        QAction* action = ActionOf(id);
        // An image must fit wholly into the strip: in a strip 48 wide with images of 16, a fourth
        // command would need 64 and gets no icon.
        if (!strip.isNull() && buttonImageWidth > 0 && (image + 1) * buttonImageWidth <= strip.width())
            action->setIcon(QPixmap::fromImage(strip.copy(image * buttonImageWidth, 0, buttonImageWidth,
                                                           strip.height())));
        // A text already set by a menu stays. Otherwise the tooltip serves, and the bare id when
        // there is none.
        if (action->text().isEmpty())
            action->setText(action->toolTip().isEmpty() ? QString::number(id) : action->toolTip());
        ++image;
        bar->addAction(action);
    }
    QMainWindow::addToolBar(Qt::TopToolBarArea, bar);
    m_toolBars[resourceId] = bar;
    return bar;
}

QToolBar* MainWindow::ToolBar(int resourceId) const
{
    auto it = m_toolBars.find(resourceId);
    return it == m_toolBars.end() ? nullptr : it->second;
}

bool MainWindow::RemoveToolBarButton(int resourceId, int position)
{
    QToolBar* bar = ToolBar(resourceId);
    if (!bar || position < 0 || position >= bar->actions().size())
        return false;
    // Takes the command off this bar only; its action lives on for menus and other bars. Later
    // entries move down by one, so remove several from the highest position down.
    bar->removeAction(bar->actions().at(position));
    return true;
}

std::vector<unsigned> MainWindow::ToolBarCommands(int resourceId) const
{
    std::vector<unsigned> ids;
    if (QToolBar* bar = ToolBar(resourceId))
        for (QAction* a : bar->actions())
            ids.push_back(a->isSeparator() ? 0u : a->data().toUInt());
    return ids;
}

void MainWindow::SetAccelerators(std::vector<Accelerator> accelerators)
{
    m_accelerators = std::move(accelerators);
}

void MainWindow::SetStatusPanes(const std::vector<StatusPane>& panes)
{
    // Deleting a label also takes it out of the status bar. Pointers obtained from Pane before
    // this call are no longer valid.
    for (QLabel* label : m_panes)
        delete label;
    m_panes.clear();
    for (const StatusPane& pane : panes) {
        auto* label = new QLabel(statusBar());
        label->setObjectName(QStringLiteral("pane%1").arg(pane.id));
        label->setMinimumWidth(pane.width);
        // Every pane takes its place in order; one of width 0 is hidden
        // until SetPaneInfo gives it a width.
        statusBar()->addPermanentWidget(label);
        label->setVisible(pane.width > 0);
        m_panes.push_back(label);
    }
}

void MainWindow::SetPaneText(int index, const std::string& text)
{
    if (QLabel* label = Pane(index))
        label->setText(QString::fromStdString(text));
}

void MainWindow::SetPaneInfo(int index, unsigned id, int width)
{
    QLabel* label = Pane(index);
    if (!label)
        return;
    label->setObjectName(QStringLiteral("pane%1").arg(id));
    label->setMinimumWidth(width);
    label->setVisible(width > 0);
}

std::string MainWindow::PaneText(int index) const
{
    QLabel* label = Pane(index);
    return label ? label->text().toStdString() : std::string();
}

QLabel* MainWindow::Pane(int index) const
{
    // Gives null for an index out of range, which the pane setters ignore and PaneText answers
    // with an empty string.
    return index >= 0 && index < static_cast<int>(m_panes.size()) ? m_panes[std::size_t(index)] : nullptr;
}

void MainWindow::SetDocumentTitle(const std::string& title)
{
    const QString app = QString::fromLatin1(kMessageCaption);
    setWindowTitle(title.empty() ? app : QString::fromStdString(title) + QStringLiteral(" - ") + app);
}

void MainWindow::SetDisabledReasons(std::function<std::string(unsigned id)> reason)
{
    m_disabledReason = std::move(reason);
}

std::string MainWindow::DisabledReason(unsigned id) const
{
    return m_disabledReason ? m_disabledReason(id) : std::string();
}

void MainWindow::ShowDisabledReason(unsigned id)
{
    const std::string reason = DisabledReason(id);
    // Without a reason the status line keeps what it shows.
    if (!reason.empty())
        statusBar()->showMessage(QString::fromStdString(reason));
}

void MainWindow::ApplyState(unsigned id, QAction* action)
{
    const CommandState state = m_router.Query(id);
    // This runs before every wait of the event loop, so properties are written only when they
    // differ.
    if (action->isEnabled() != state.enabled)
        action->setEnabled(state.enabled);
    if (m_disabledReason) {
        // A greyed button's tooltip says why; an enabled one shows its own.
        const std::string reason = state.enabled ? std::string() : DisabledReason(id);
        auto tip = m_tips.find(id);
        QString text = tip != m_tips.end() ? QString::fromStdString(tip->second) : QString();
        // The reason goes on a second line below the command's own tooltip, or stands alone when
        // the command has none.
        if (!reason.empty())
            text = text.isEmpty() ? QString::fromStdString(reason) : text + "\n" + QString::fromStdString(reason);
        if (action->toolTip() != text && !(text.isEmpty() && tip == m_tips.end()))
            action->setToolTip(text);
        if (action->statusTip() != QString::fromStdString(reason))
            action->setStatusTip(QString::fromStdString(reason));
    }
    // An action becomes checkable only once its command reports a check state, and stays so
    // afterwards; other commands remain plain buttons and items.
    if (state.checkChanged) {
        if (!action->isCheckable())
            action->setCheckable(true);
        if (action->isChecked() != state.checked)
            action->setChecked(state.checked);
    }
}

bool MainWindow::RunCommand(unsigned id)
{
    const bool ran = m_router.Execute(id);
    if (!ran)
        ShowDisabledReason(id);
    // A checkable action toggles itself when triggered; the command's own
    // state decides what it shows.
    auto it = m_actions.find(id);
    // Searches instead of calling ActionOf, so a command known only to the accelerator table does
    // not get an action here.
    if (it != m_actions.end())
        ApplyState(id, it->second);
    return ran;
}

void MainWindow::UpdateToolBarStates()
{
    for (auto& [resource, bar] : m_toolBars)
        for (QAction* action : bar->actions())
            if (!action->isSeparator())
                ApplyState(action->data().toUInt(), action);
}

void MainWindow::UpdateMenuStates(QMenu* menu)
{
    // Entries that open a popup carry no command id and are left out.
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && !action->menu())
            ApplyState(action->data().toUInt(), action);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Menus make no status text for a greyed item: the pointer over one
    // shows why it is greyed.
    if (event->type() == QEvent::MouseMove && m_disabledReason) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            // The watched object is the menu itself, so the event's position is already in the
            // coordinates actionAt expects.
            const QAction* action = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (action && !action->isEnabled() && !action->isSeparator() && !action->menu())
                ShowDisabledReason(action->data().toUInt());
        }
        // The move is only observed; the menu still has to receive it to highlight its items.
        return false;
    }
    if (event->type() != QEvent::KeyPress || m_accelerators.empty())
        return false;
    // Key events also pass through here for objects that are not widgets, such as the native
    // window; the cast yields null for them and they go on unchanged.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Accelerators belong to the main window and its children, not to
    // dialogs; a modal dialog takes every key.
    if (!widget || widget->window() != this || QApplication::activeModalWidget())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int latin = LatinKey(*key);
    // Other modifiers, the keypad flag for example, are masked out, while these three must match
    // exactly: Ctrl+Shift+S does not run an entry for Ctrl+S.
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    for (const Accelerator& a : m_accelerators) {
        if (a.key == latin && a.modifiers == mods) {
            // The first matching entry wins. The key is consumed even when the command was not
            // allowed to run, so the focused widget never sees it.
            RunCommand(a.id);
            return true;
        }
    }
    return false;
}

} // namespace platform::ui
