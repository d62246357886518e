#pragma once
// The program's top-level window: menus, toolbars, accelerators and a status
// bar built from tables of command ids, around the view. Every menu item,
// button and accelerator runs its command through the command router; the
// update handlers run when a menu opens (for its items) and whenever the
// event loop goes idle (for the toolbar buttons), and before every execution.
#include "platform/ui/CommandTable.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QToolBar;

namespace platform::ui {

// An entry of a menu table: a command (text and id), a popup (text and
// items) or, with neither text nor id, a separator.
struct MenuItem {
    std::string text;
    unsigned id = 0;
    std::vector<MenuItem> items;
};

// A key of the accelerator table: a Qt key (letters as Qt::Key_A .. Qt::Key_Z,
// matched by their Latin key in any layout) with its modifiers.
struct Accelerator {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    unsigned id = 0;
};

// A pane of the status bar; width in pixels, 0 for an invisible pane. The
// width is the pane's least: a longer text widens it to what the text
// needs in the bar's font, so that it is never cut.
struct StatusPane {
    unsigned id = 0;
    int width = 0;
};

// Where a toolbar stays: docked at the top for good, or movable to any side.
enum class ToolBarDocking { FixedTop, Dockable };

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // router must outlive the window.
    explicit MainWindow(CommandRouter& router, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Builds the menu bar from menus (each a popup).
    void SetMenus(const std::vector<MenuItem>& menus);
    // Tooltip texts by command id (for buttons and actions made later too).
    void SetToolTips(const std::map<unsigned, std::string>& tips);

    // Adds toolbar resourceId with buttons (command ids, 0 for a separator).
    // The images are cut from strip, buttonImage wide each, one per command
    // in order (separators take none); without a strip the buttons show their
    // tooltip text.
    QToolBar* AddToolBar(int resourceId, const std::vector<unsigned>& buttons, ToolBarDocking docking,
                         const QImage& strip = QImage(), int buttonImageWidth = 0);
    QToolBar* ToolBar(int resourceId) const;
    // Removes the entry at position (separators counted); false when there
    // is none.
    bool RemoveToolBarButton(int resourceId, int position);
    // The command ids of a toolbar's entries (0 for separators).
    std::vector<unsigned> ToolBarCommands(int resourceId) const;

    void SetAccelerators(std::vector<Accelerator> accelerators);

    void SetStatusPanes(const std::vector<StatusPane>& panes);
    void SetPaneText(int index, const std::string& text);
    // Gives an existing pane its id and width anew (0 hides it); its text
    // stays.
    void SetPaneInfo(int index, unsigned id, int width);
    std::string PaneText(int index) const;
    QLabel* Pane(int index) const;

    // The title: "<document title> - orvela", or "orvela" for an empty one.
    void SetDocumentTitle(const std::string& title);

    // The action of command id (one per id, shared by menus and toolbars);
    // made on first use.
    QAction* ActionOf(unsigned id);

    // Executes command id when its update handler allows; returns whether a
    // handler ran.
    bool RunCommand(unsigned id);
    // Runs the update handlers of the toolbar buttons (the idle update).
    void UpdateToolBarStates();
    // Runs the update handlers of menu's items (done when it opens).
    void UpdateMenuStates(QMenu* menu);

    // Why a greyed command is greyed (the files it lacks, say); empty when
    // there is nothing to tell. The reason of a greyed command is shown on
    // the status line when its menu item is pointed at or the command is
    // chosen, and beside its tooltip.
    void SetDisabledReasons(std::function<std::string(unsigned id)> reason);


protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyState(unsigned id, QAction* action);
    std::string DisabledReason(unsigned id) const;
    void ShowDisabledReason(unsigned id);
    QMenu* BuildMenu(const MenuItem& item, QWidget* parent);

    CommandRouter& m_router;
    std::map<unsigned, QAction*> m_actions;
    std::map<unsigned, std::string> m_tips;
    std::map<int, QToolBar*> m_toolBars;
    std::vector<Accelerator> m_accelerators;
    std::vector<QLabel*> m_panes;
    std::function<std::string(unsigned)> m_disabledReason;
};

} // namespace platform::ui
