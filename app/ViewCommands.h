#pragma once
// The view's command table as data: every command id of the program with its
// item text in the main menu, its tooltip, the toolbars that carry a button
// for it and whether an update rule sets its state. The menus, toolbars and
// tooltips are built from it.
//
// Every row is either wired or not built yet, never neither:
// - wired: CorvelaView::InstallCommands (ViewCommandWiring.cpp) gives the
//   row's named id its handler and its update rule;
// - not built yet: CommandsNotBuiltYet (in the same file) names the id with
//   what it waits for; the command stays disabled everywhere.
// To wire a command, add its wire(...) line and take its id off the list; a
// test checks that each row is in exactly one of the two.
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
    bool updated;         // an update rule sets its enabled state or check mark
};

// The commands of the table by name, in id order.
inline constexpr unsigned ID_ZOOM_OUT = 32772;
inline constexpr unsigned ID_ZOOM_IN = 32773;
inline constexpr unsigned ID_TOOL_ZOOM_IN = 32774;
inline constexpr unsigned ID_TOOL_ZOOM_OUT = 32775;
inline constexpr unsigned ID_DARKEN = 32776;
inline constexpr unsigned ID_LIGHTEN = 32777;
inline constexpr unsigned ID_DISPLAY_LEVELS = 32782;
inline constexpr unsigned ID_PROPERTIES = 32783;
inline constexpr unsigned ID_OPEN_NEWEST = 32786;
inline constexpr unsigned ID_TOGGLE_LOAD_LATEST = 32787;
inline constexpr unsigned ID_NEGATIVE = 32789;
inline constexpr unsigned ID_LSQ_SAMPLE_TEST = 32791;
inline constexpr unsigned ID_LSQ_SELF_TEST = 32793;
inline constexpr unsigned ID_TOOL_MEASURE = 32795;
inline constexpr unsigned ID_SHOW_NUMBERS = 32797;
inline constexpr unsigned ID_SHOW_RESIDUALS = 32798;
inline constexpr unsigned ID_MEASURE_MARKED = 32800;
inline constexpr unsigned ID_FOLDER_BATCH = 32801;
inline constexpr unsigned ID_MEASURE_FOLDER_WITH_PROFILES = 32802;
inline constexpr unsigned ID_TOOL_MARK_STAR = 32803;
inline constexpr unsigned ID_TOOL_DELETE = 32804;
inline constexpr unsigned ID_APERTURE_INCREASE = 32805;
inline constexpr unsigned ID_APERTURE_DECREASE = 32806;
inline constexpr unsigned ID_TOOL_INTERACTING = 32807;
inline constexpr unsigned ID_PROFILE_GRAPH = 32808;
inline constexpr unsigned ID_IDENTIFY = 32809;
inline constexpr unsigned ID_COORDINATES = 32810;
inline constexpr unsigned ID_COORDINATES_LOCAL = 32811;
inline constexpr unsigned ID_TOOL_STROKE = 32813;
inline constexpr unsigned ID_EXTERNAL_EPHEMERIS_REQUEST = 32814;
inline constexpr unsigned ID_EXTERNAL_EPHEMERIS_MARKS = 32815;
inline constexpr unsigned ID_OPEN_PLUS = 32816;
inline constexpr unsigned ID_PREVIOUS_IMAGE = 32818;
inline constexpr unsigned ID_NEXT_IMAGE = 32819;
inline constexpr unsigned ID_CLOSE_IMAGE = 32821;
inline constexpr unsigned ID_INFORMATION = 32823;
inline constexpr unsigned ID_RESIDUALS = 32824;
inline constexpr unsigned ID_FITS_BATCH = 32841;
inline constexpr unsigned ID_EXPORT_MINOR_PLANETS = 32844;
inline constexpr unsigned ID_FIND_OBJECTS = 32845;
inline constexpr unsigned ID_REDUCTION = 32846;
inline constexpr unsigned ID_CLEAR = 32854;
inline constexpr unsigned ID_UCAC2_DISC_TEST = 32856;
inline constexpr unsigned ID_DARK_CURRENT = 32858;
inline constexpr unsigned ID_FLAT_FIELD = 32859;
inline constexpr unsigned ID_SET_DATE = 32860;
inline constexpr unsigned ID_SAVE = 32865;
inline constexpr unsigned ID_SAVE_AS = 32867;
inline constexpr unsigned ID_SAVE_ALL = 32868;
inline constexpr unsigned ID_IDENTIFY_BY_LIST = 32869;
inline constexpr unsigned ID_SAVE_PARTIAL_FRAME = 32870;
inline constexpr unsigned ID_IDENTIFY_BY_THREE_STARS = 32871;
inline constexpr unsigned ID_BLINKING = 32876;
inline constexpr unsigned ID_MARK_MINOR_PLANETS = 32877;
inline constexpr unsigned ID_PREPARE_TEST_IMAGES = 32878;
inline constexpr unsigned ID_GENERATE_TEST_IMAGES = 32879;
inline constexpr unsigned ID_RESET_OUTPUT_FILES = 32880;
inline constexpr unsigned ID_MARK_BY_COORDINATES = 32881;
inline constexpr unsigned ID_REMOVE_HALO = 32885;
inline constexpr unsigned ID_DISTORTION_TABLE = 32889;
inline constexpr unsigned ID_DISPERSION_FIT = 32891;
inline constexpr unsigned ID_DISTORTION_PROFILE = 32892;
inline constexpr unsigned ID_PARTIAL_SAVE = 32893;
inline constexpr unsigned ID_ADD_WITH_SHIFT = 32894;
inline constexpr unsigned ID_SUM_NUMBERED_FRAMES = 32895;
inline constexpr unsigned ID_BIN3_AND_MIRROR = 32896;
inline constexpr unsigned ID_TOOL_MARK_TRAIL = 32897;
inline constexpr unsigned ID_OPEN_BY_MASK = 32898;
inline constexpr unsigned ID_EPHEMERIS_SELF_TEST = 32899;
inline constexpr unsigned ID_OBJECT_SEARCH_SETTINGS = 32900;
inline constexpr unsigned ID_BACKGROUND_LEVELLING = 32904;
inline constexpr unsigned ID_RUN_MACRO = 32905;
inline constexpr unsigned ID_EPHEMERIDES = 32906;
inline constexpr unsigned ID_FLAT_FROM_GROUP = 32907;
inline constexpr unsigned ID_SNAP_TO_CENTROID = 32908;
inline constexpr unsigned ID_MEDIAN_FILTER = 32909;
inline constexpr unsigned ID_FRAME_ADDITION = 32910;
inline constexpr unsigned ID_ALIGN_IMAGES = 32911;
inline constexpr unsigned ID_AUTOMATIC_PROCESSING = 32913;
inline constexpr unsigned ID_SUBTRACT_BACKGROUND_SURFACE = 32915;
inline constexpr unsigned ID_PLATE_SCAN_BATCH = 32916;
inline constexpr unsigned ID_TOOL_LOG_CLICK = 32917;
inline constexpr unsigned ID_MEASURE_BY_SAMPLE = 32918;
inline constexpr unsigned ID_OC_REPORT = 32920;
inline constexpr unsigned ID_BACKGROUND_SURFACE_IN_RECTANGLE = 32921;
inline constexpr unsigned ID_METEOR_SEARCH = 32922;
inline constexpr unsigned ID_METEOR_REVIEW = 32923;
inline constexpr unsigned ID_CONSTELLATIONS = 32924;
inline constexpr unsigned ID_LSPM_STARS = 32925;
inline constexpr unsigned ID_PHOTOMETRY = 32926;
inline constexpr unsigned ID_TOGGLE_SCANNER_MODE = 32927;
inline constexpr unsigned ID_EXPONENT_SCAN = 32928;
inline constexpr unsigned ID_DOUBLE_STAR_DIALOG = 32929;
inline constexpr unsigned ID_START_WY = 32930;
inline constexpr unsigned ID_ARCHIVE_BROWSE_1 = 32932;
inline constexpr unsigned ID_ARCHIVE_BROWSE_2 = 32933;
inline constexpr unsigned ID_ARCHIVE_BROWSE_3 = 32934;
inline constexpr unsigned ID_ARCHIVE_BROWSE_4 = 32935;
inline constexpr unsigned ID_ARCHIVE_BROWSE_5 = 32936;
inline constexpr unsigned ID_ARCHIVE_BROWSE_6 = 32937;
inline constexpr unsigned ID_FOLDERS = 32940;
inline constexpr unsigned ID_CLOSE_ALL = 32941;
inline constexpr unsigned ID_TOOL_HOT_PIXEL = 32942;
inline constexpr unsigned ID_TOOL_MEASURE_BY_EYE = 32943;
inline constexpr unsigned ID_ADD_WITH_PARALLEL_SHIFT = 32944;
inline constexpr unsigned ID_TRACK_MOVING_OBJECT = 32945;
inline constexpr unsigned ID_APERTURE_CENTRING = 32946;
inline constexpr unsigned ID_FILE_OPEN = 57601;
inline constexpr unsigned ID_FILE_PRINT = 57607;
inline constexpr unsigned ID_FILE_PRINT_DIRECT = 57608;
inline constexpr unsigned ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr unsigned ID_HELP_COMMAND = 57668;

// The rows, ordered by id.
const std::vector<ViewCommand>& ViewCommandRows();
// The row of id; nullptr when the table has none.
const ViewCommand* FindViewCommand(unsigned id);

// The rows that have no handler yet, by id, each with what it waits for
// (ViewCommandWiring.cpp, beside the wiring).
const std::map<unsigned, std::string>& CommandsNotBuiltYet();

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

// Framework command ids that the accelerators and the About item name
// without a row: the application answers About, no window the others.
inline constexpr unsigned ID_FILE_NEW = 57600;
inline constexpr unsigned ID_APP_ABOUT = 57664;
