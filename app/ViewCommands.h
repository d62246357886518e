#pragma once
// The view's command table as data: every command id of the program with its
// item text in the main menu, its tooltip, the toolbars that carry a button
// for it, the name of the view's handler and whether an update rule sets its
// state. The menus, toolbars and tooltips are built from it; the handlers are
// attached in one place, CorvelaView::InstallCommands (ViewCommandWiring.cpp).
// A row without an attached handler stays disabled everywhere: those are the
// commands whose engines have not landed yet.
#include "platform/ui/MainWindow.h"

#include <map>
#include <string>
#include <vector>

// Toolbar resources (bits of ViewCommand::toolBars).
inline constexpr int kToolBarMain = 128;     // measurement and image operations, dockable
inline constexpr int kToolBarExtended = 140; // only with "vn.orv" in the current folder
inline constexpr int kToolBarFile = 142;     // file, display and settings, fixed at the top

enum ToolBarBit : unsigned {
    kOnNoToolBar = 0,
    kOn128 = 1,
    kOn140 = 2,
    kOn142 = 4,
};

struct ViewCommand {
    unsigned id;
    const char* menuText; // nullptr: no item in the main menu
    const char* toolTip;  // nullptr: none
    unsigned toolBars;    // ToolBarBit
    const char* handler;  // the view's handler that answers it
    bool updated;         // an update rule sets its enabled state or check mark
};

// The rows, ordered by id.
const std::vector<ViewCommand>& ViewCommandRows();
// The row of id; nullptr when the table has none.
const ViewCommand* FindViewCommand(unsigned id);

// Tooltips by id, for the main window.
std::map<unsigned, std::string> ViewCommandToolTips();

// The main menu (resource 128): popups by subject built from the rows' texts.
std::vector<platform::ui::MenuItem> MainMenu();

// The buttons of a toolbar resource in order (0 for a separator).
const std::vector<unsigned>& ToolBarButtons(int resourceId);

// Accelerator table 128. Ctrl+S is left out on purpose: it named the
// framework's document save, which writes an empty file where the user
// points it.
std::vector<platform::ui::Accelerator> MainAccelerators();

// Framework command ids the table names.
inline constexpr unsigned ID_FILE_NEW = 57600;
inline constexpr unsigned ID_FILE_PRINT = 57607;
inline constexpr unsigned ID_FILE_PRINT_DIRECT = 57608;
inline constexpr unsigned ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr unsigned ID_APP_ABOUT = 57664;
inline constexpr unsigned ID_HELP_COMMAND = 57668;
