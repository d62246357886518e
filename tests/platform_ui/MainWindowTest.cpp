/*
 * Checks the main window's menus, toolbars, accelerators, status panes and title against a small
 * set of commands. Each command has a number that ties together its menu item, toolbar button,
 * accelerator and handler, and the window reaches the handlers through a router. Update rules read
 * the flags in the fixture, so a test changes a flag, causes an update or a command, and then
 * looks at the action's state and at the list of commands that ran.
 */
#include "platform/ui/MainWindow.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <string>
#include <vector>

using namespace platform::ui;

namespace {

// A main window over a view table with a few commands of the program.
struct Shell {
    // The order of the members matters: the window is built from the router, so it comes last and
    // is destroyed first, before the router and the table.
    CommandTable view;
    CommandRouter router;
    std::vector<unsigned> ran;
    bool loaded = false;
    bool scanner = false;
    MainWindow window{router};

    Shell()
    {
        router.SetChain({&view});
        for (unsigned id : {57601u, 32821u, 32865u, 32927u, 32795u, 32907u, 32813u})
            view.On(id, [this, id] { ran.push_back(id); });
        // Saving and closing depend on the same flag, so a fresh fixture starts with both greyed.
        view.OnUpdate(32821, [this](CmdUI& ui) { ui.Enable(loaded); });
        view.OnUpdate(32865, [this](CmdUI& ui) { ui.Enable(loaded); });
        view.On(32927, [this] { scanner = !scanner; });
        view.OnUpdate(32927, [this](CmdUI& ui) { ui.SetCheck(scanner); });

        window.SetToolTips({{57601, "Открыть"}, {32821, "Закрыть"}, {32865, "Сохранить"}});
        // An entry with no text and number 0 becomes a separator. It takes up index 1, which puts
        // closing at index 2.
        window.SetMenus({{"&Файл",
                          0,
                          {{"&Открыть...", 57601, {}}, {"", 0, {}}, {"&Закрыть", 32821, {}},
                           {"&Сохранить", 32865, {}}}}});
        // A 0 among the buttons marks a gap and keeps its place in the list that ToolBarCommands
        // returns.
        window.AddToolBar(142, {57601, 0, 32821, 32865, 32927}, ToolBarDocking::FixedTop);
        window.AddToolBar(128, {32795, 32813, 0, 32907}, ToolBarDocking::Dockable);
        window.SetAccelerators({{Qt::Key_O, Qt::ControlModifier, 57601}, {Qt::Key_S, Qt::ControlModifier, 32865}});
        // The second number is the width: 0 leaves the first pane hidden, 500 fixes the second.
        window.SetStatusPanes({{61446, 0}, {0, 500}});
        window.resize(700, 300);
    }

    QMenu* FileMenu() { return window.menuBar()->actions().at(0)->menu(); }

    void Key(int key, const char* text, Qt::KeyboardModifiers mods)
    {
        // The event goes straight to the window and is handled before sendEvent returns, so the
        // tests can check the result on the next line without focus or an event loop.
        QKeyEvent event(QEvent::KeyPress, key, mods, QString::fromUtf8(text));
        QCoreApplication::sendEvent(&window, &event);
    }
};

} // namespace

TEST(MainWindow, MenusUpdateTheirItemsWhenTheyOpen)
{
    Shell shell;
    QMenu* file = shell.FileMenu();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->actions().size(), 4);
    EXPECT_TRUE(file->actions().at(1)->isSeparator());
    EXPECT_EQ(file->actions().at(2)->text(), QString::fromUtf8("&Закрыть"));

    // Emitting the signal runs the update rules as opening the menu would, without putting a popup
    // on the screen.
    emit file->aboutToShow();
    EXPECT_FALSE(shell.window.ActionOf(32821)->isEnabled());
    EXPECT_TRUE(shell.window.ActionOf(57601)->isEnabled());
    shell.loaded = true;
    emit file->aboutToShow();
    EXPECT_TRUE(shell.window.ActionOf(32821)->isEnabled());
}

TEST(MainWindow, ToolbarButtonsUpdateAtIdleAndADisabledCommandNeverRuns)
{
    Shell shell;
    shell.window.show();
    shell.loaded = true;
    QEventLoop loop;
    // Buttons are refreshed when the event loop has nothing left to do, so the loop has to run for
    // a moment. The timer ends it after 30 ms.
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();  // goes idle on the way
    QAction* save = shell.window.ActionOf(32865);
    EXPECT_TRUE(save->isEnabled());

    // The frame is closed behind the button's back: the stale button is
    // enabled, but the command's update rule is asked again.
    shell.loaded = false;
    save->trigger();
    EXPECT_TRUE(shell.ran.empty());
    // The refused click also refreshes the button, with no idle time in between.
    EXPECT_FALSE(save->isEnabled());

    // A check mark set by the update handler, not by the click.
    QAction* scanner = shell.window.ActionOf(32927);
    scanner->trigger();
    EXPECT_TRUE(shell.scanner);
    EXPECT_TRUE(scanner->isChecked());
    scanner->trigger();
    EXPECT_FALSE(scanner->isChecked());
}

TEST(MainWindow, AcceleratorsTakeTheLatinKeyAndRespectTheUpdateRule)
{
    Shell shell;
    shell.window.show();
    shell.Key(0x0429, "щ", Qt::ControlModifier);  // Ctrl+O typed in the Russian layout
    shell.Key(Qt::Key_O, "o", Qt::NoModifier);     // no Ctrl: not the accelerator
    shell.Key(Qt::Key_S, "s", Qt::ControlModifier);  // save, disabled without a frame
    // One entry from three key presses: "щ" lies on the O key and runs 57601, the bare O lacks
    // Ctrl, and S is refused while loaded is false.
    EXPECT_EQ(shell.ran, (std::vector<unsigned>{57601}));
    shell.loaded = true;
    shell.Key(0x042B, "ы", Qt::ControlModifier);
    EXPECT_EQ(shell.ran, (std::vector<unsigned>{57601, 32865}));
}

TEST(MainWindow, ToolbarsStatusPanesAndTitle)
{
    Shell shell;
    EXPECT_EQ(shell.window.windowTitle(), QString("orvela"));
    shell.window.SetDocumentTitle("/images/m31.fit");
    EXPECT_EQ(shell.window.windowTitle(), QString("/images/m31.fit - orvela"));
    // An empty document title drops the separator too and leaves the program's name alone.
    shell.window.SetDocumentTitle("");
    EXPECT_EQ(shell.window.windowTitle(), QString("orvela"));

    EXPECT_EQ(shell.window.ToolBarCommands(128), (std::vector<unsigned>{32795, 32813, 0, 32907}));
    // The index counts gaps: in {32795, 32813, 0, 32907} index 3 is 32907. Once it is gone the
    // last index is 2, so the same call then returns false.
    EXPECT_TRUE(shell.window.RemoveToolBarButton(128, 3));
    EXPECT_EQ(shell.window.ToolBarCommands(128), (std::vector<unsigned>{32795, 32813, 0}));
    EXPECT_FALSE(shell.window.RemoveToolBarButton(128, 3));
    EXPECT_FALSE(shell.window.ToolBar(142)->isMovable());
    EXPECT_TRUE(shell.window.ToolBar(128)->isMovable());
    EXPECT_EQ(shell.window.ActionOf(32821)->toolTip(), QString::fromUtf8("Закрыть"));

    shell.window.show();
    shell.window.SetPaneText(1, "X=   12 Y=   40");
    EXPECT_EQ(shell.window.PaneText(1), "X=   12 Y=   40");
    EXPECT_FALSE(shell.window.Pane(0)->isVisible());
    EXPECT_TRUE(shell.window.Pane(1)->isVisible());
    EXPECT_EQ(shell.window.Pane(1)->width(), 500);
    uitest::SaveForInspection(shell.window.grab().toImage(), "main-window");
}

// A command greyed for want of something says why: on the status line when
// it is chosen or its menu item is pointed at, and beside its tooltip; an
// enabled one shows its own tooltip again.
TEST(MainWindow, AGreyedCommandSaysWhyOnTheStatusLine)
{
    Shell shell;
    // The reason depends on the number alone and not on loaded. When it disappears at the end of
    // the test, that is because the command was enabled.
    shell.window.SetDisabledReasons([](unsigned id) {
        return id == 32865 ? std::string("нет файлов: unxp1950.405") : std::string();
    });
    shell.window.show();
    QMenu* file = shell.FileMenu();
    emit file->aboutToShow();
    QAction* save = shell.window.ActionOf(32865);
    ASSERT_FALSE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), QString::fromUtf8("Сохранить\nнет файлов: unxp1950.405"));
    EXPECT_EQ(save->statusTip(), QString::fromUtf8("нет файлов: unxp1950.405"));
    // Closing is greyed too, with nothing to tell: its tooltip stays.
    EXPECT_EQ(shell.window.ActionOf(32821)->toolTip(), QString::fromUtf8("Закрыть"));

    shell.Key(Qt::Key_S, "s", Qt::ControlModifier);
    EXPECT_TRUE(shell.ran.empty());
    EXPECT_EQ(shell.window.statusBar()->currentMessage(), QString::fromUtf8("нет файлов: unxp1950.405"));

    // Clears what the accelerator left, so that the message checked next can come from pointing at
    // the item alone.
    shell.window.statusBar()->clearMessage();
    // The menu is really opened here, because the pointer event needs the item's place in a menu
    // that is showing.
    file->popup(QPoint(0, 0));
    const QPoint at = file->actionGeometry(save).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(file->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(file, &move);
    EXPECT_EQ(shell.window.statusBar()->currentMessage(), QString::fromUtf8("нет файлов: unxp1950.405"));
    file->hide();

    shell.loaded = true;
    emit file->aboutToShow();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), QString::fromUtf8("Сохранить"));
    EXPECT_TRUE(save->statusTip().isEmpty());
}
