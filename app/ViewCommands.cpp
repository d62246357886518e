/*
 * Keeps the menu, toolbar and tooltip data of the view as constant tables and turns them into the
 * structures the user interface takes. One table, sorted by command id, holds the texts and the
 * toolbar bits; three separate lists hold the buttons in the order they stand on a bar. The menu
 * is put together from ids: each is looked up by binary search and contributes the text of its
 * row, so the rows must stay in id order. Menu, tooltips and accelerators are built anew on each
 * call, while the rows and the button lists are handed out by reference and shared.
 */
#include "app/ViewCommands.h"

#include <algorithm>

namespace {

// The values are bits (0, 1, 2 and 4), so a row on two bars would join them with |. Each row of
// this table names one bar or none.
constexpr unsigned N = kOnNoToolBar;
constexpr unsigned T128 = kOn128;
constexpr unsigned T140 = kOn140;
constexpr unsigned T142 = kOn142;

// Texts as the program shows them, spelling included.
const std::vector<ViewCommand> kRows = {
    {ID_ZOOM_OUT, "У&меньшение", "Уменьшение", N, false},
    {ID_ZOOM_IN, "&Увеличение", "Увеличение", N, false},
    {ID_TOOL_ZOOM_IN, nullptr, "Увеличить", T142, true},
    {ID_TOOL_ZOOM_OUT, nullptr, "Уменьшить", T142, true},
    {ID_DARKEN, "Тем&нее", "Темнее", T142, true},
    {ID_LIGHTEN, "&Светлее", "Светлее", T142, true},
    {ID_DISPLAY_LEVELS, "Фон-&Диапозон ...", "Фон-Диапозон", T142, true},
    {ID_PROPERTIES, "Свойс&тва...", "Свойства программы", T142, true},
    {ID_OPEN_NEWEST, nullptr, nullptr, T140, true},
    {ID_TOGGLE_LOAD_LATEST, nullptr, nullptr, N, true},
    {ID_NEGATIVE, "Не&гатив", "Негатив", T142, true},
    {ID_LSQ_SAMPLE_TEST, nullptr, nullptr, T140, false},
    {ID_LSQ_SELF_TEST, nullptr, nullptr, N, false},
    {ID_TOOL_MEASURE, "&Измерения", "Измерения", T128, true},
    {ID_SHOW_NUMBERS, "Номе&ра", "Номера", T142, true},
    {ID_SHOW_RESIDUALS, "Не&вязки", "Невязки на профилях", T142, true},
    {ID_MEASURE_MARKED, "И&змерить отмеченное ", "Измерить отмеченное", T128, true},
    {ID_FOLDER_BATCH, nullptr, nullptr, T140, false},
    {ID_MEASURE_FOLDER_WITH_PROFILES, nullptr, nullptr, T140, false},
    {ID_TOOL_MARK_STAR, "&Звезды", "Отметить", T128, true},
    {ID_TOOL_DELETE, "&Удалить", "Удалить", T128, true},
    {ID_APERTURE_INCREASE, "&Апертура +", "Апертура +", T128, true},
    {ID_APERTURE_DECREASE, "Апе&ртура -", "Апертура -", T128, true},
    {ID_TOOL_INTERACTING, "&Взаимод. изображения", "Взаимод. изображения", T128, true},
    {ID_PROFILE_GRAPH, "Гра&фик ", "График", T142, true},
    {ID_IDENTIFY, "И&дентификация ...", "Идентификация", T128, true},
    {ID_COORDINATES, "&Вычислить координаты", "Вычислить координаты", T128, true},
    {ID_COORDINATES_LOCAL, "Вычислить координаты &Л.", "Вычислить координаты (локально)", T128, true},
    {ID_TOOL_STROKE, "&Штрих", "Штрих", T128, true},
    {ID_EXTERNAL_EPHEMERIS_REQUEST, nullptr, nullptr, T140, false},
    {ID_EXTERNAL_EPHEMERIS_MARKS, nullptr, nullptr, T140, false},
    {ID_OPEN_PLUS, "Отк&рыть+...", "Открыть+", T142, true},
    {ID_PREVIOUS_IMAGE, "&Предыдущий", "Предыдущиe изображение", T128, true},
    {ID_NEXT_IMAGE, "&Следующий", "Следующие  изображение", T128, true},
    {ID_CLOSE_IMAGE, "&Закрыть", "Закрыть", T142, true},
    {ID_INFORMATION, "&Информация", "Информация", T142, true},
    {ID_RESIDUALS, "&Невязки на опорных зв. ...", "Невязки на опорных зв. ", T128, true},
    {ID_FITS_BATCH, nullptr, nullptr, T140, false},
    {ID_EXPORT_MINOR_PLANETS, "&Экспорт малых планет", "Экспорт малых планет", T128, true},
    {ID_FIND_OBJECTS, "&Найти объекты", "Найти объекты", T128, true},
    {ID_REDUCTION, "Ре&дукция", "Редукция  изображения на изображение", T128, true},
    {ID_CLEAR, "О&чистить", "Очистить", T142, true},
    {ID_UCAC2_DISC_TEST, nullptr, nullptr, T140, false},
    {ID_DARK_CURRENT, "&Темновой ток...", "Темновой ток", T128, true},
    {ID_FLAT_FIELD, "&Плоское поле...", "Плоское поле", T128, true},
    {ID_SET_DATE, "&Установить дату ...", "Установить дату", T142, true},
    {ID_SAVE, "&Сохранить", "Сохранить", T142, true},
    {ID_SAVE_AS, "Cохранить &как ...", "Cохранить как", N, true},
    {ID_SAVE_ALL, nullptr, "Сохранить все", T142, true},
    {ID_IDENTIFY_BY_LIST, nullptr, nullptr, T140, false},
    {ID_SAVE_PARTIAL_FRAME, nullptr, nullptr, T140, true},
    {ID_IDENTIFY_BY_THREE_STARS, nullptr, nullptr, T140, false},
    {ID_BLINKING, nullptr, "Блинкование", T128, true},
    {ID_MARK_MINOR_PLANETS, nullptr, nullptr, T140, false},
    {ID_PREPARE_TEST_IMAGES, nullptr, nullptr, T140, false},
    {ID_GENERATE_TEST_IMAGES, nullptr, nullptr, T140, false},
    {ID_RESET_OUTPUT_FILES, "Перезаписать выходные &файлы", "Перезаписать выходные файлы", N, false},
    {ID_MARK_BY_COORDINATES, nullptr, "Отметить по координатам", T128, true},
    {ID_REMOVE_HALO, nullptr, nullptr, T140, false},
    {ID_DISTORTION_TABLE, nullptr, nullptr, T140, true},
    {ID_DISPERSION_FIT, nullptr, nullptr, T140, true},
    {ID_DISTORTION_PROFILE, nullptr, nullptr, T140, true},
    {ID_PARTIAL_SAVE, "Частично сохранить", "Частично сохранить", T142, true},
    {ID_ADD_WITH_SHIFT, "Сложить со сдвигом", "Сложить со сдвигом", T128, true},
    {ID_SUM_NUMBERED_FRAMES, nullptr, nullptr, T140, false},
    {ID_BIN3_AND_MIRROR, nullptr, nullptr, T140, false},
    {ID_TOOL_MARK_TRAIL, "Отметить штрих", "Отметить штрих", T128, true},
    {ID_OPEN_BY_MASK, "Открыть по маске...", "Открыть по маске", T142, false},
    {ID_EPHEMERIS_SELF_TEST, nullptr, nullptr, T140, false},
    {ID_OBJECT_SEARCH_SETTINGS, nullptr, nullptr, T140, false},
    {ID_BACKGROUND_LEVELLING, "Выравнивание фона...", "Выравнивание фона", T128, false},
    {ID_RUN_MACRO, nullptr, nullptr, T140, false},
    {ID_EPHEMERIDES, "Эфемериды", "Эфемериды", T142, true},
    // Its button is removed from toolbar 128 when the bar is made.
    {ID_FLAT_FROM_GROUP, nullptr, nullptr, T128, false},
    {ID_SNAP_TO_CENTROID, nullptr, nullptr, T140, false},
    {ID_MEDIAN_FILTER, "Медианный фильтр", "Медианный фильтр", T128, false},
    {ID_FRAME_ADDITION, "Сложение кадров", "Сложение кадров", T128, false},
    {ID_ALIGN_IMAGES, nullptr, nullptr, T140, false},
    {ID_AUTOMATIC_PROCESSING, "Автомат. обработка ...", "Автоматическая обработка", T128, false},
    {ID_SUBTRACT_BACKGROUND_SURFACE, nullptr, nullptr, T140, false},
    {ID_PLATE_SCAN_BATCH, nullptr, nullptr, T140, false},
    {ID_TOOL_LOG_CLICK, nullptr, nullptr, T140, true},
    {ID_MEASURE_BY_SAMPLE, "Измерить по образцу", "Измерить по образцу", T142, false},
    {ID_OC_REPORT, "O-C", "О-С", T142, true},
    {ID_BACKGROUND_SURFACE_IN_RECTANGLE, nullptr, nullptr, T140, false},
    {ID_METEOR_SEARCH, nullptr, nullptr, T140, false},
    {ID_METEOR_REVIEW, nullptr, nullptr, T140, false},
    {ID_CONSTELLATIONS, "Созвездия", "Созвездия", T142, true},
    {ID_LSPM_STARS, nullptr, nullptr, T140, false},
    {ID_PHOTOMETRY, "Фотометрия", "Фотометрия", T142, true},
    {ID_TOGGLE_SCANNER_MODE, nullptr, nullptr, T140, true},
    {ID_EXPONENT_SCAN, nullptr, nullptr, T140, true},
    {ID_DOUBLE_STAR_DIALOG, nullptr, nullptr, T140, false},
    {ID_START_WY, nullptr, nullptr, T142, false},
    {ID_ARCHIVE_BROWSE_1, nullptr, nullptr, T140, false},
    {ID_ARCHIVE_BROWSE_2, nullptr, nullptr, T140, false},
    {ID_ARCHIVE_BROWSE_3, nullptr, nullptr, T140, false},
    {ID_ARCHIVE_BROWSE_4, nullptr, nullptr, T140, false},
    {ID_ARCHIVE_BROWSE_5, nullptr, nullptr, T140, false},
    {ID_ARCHIVE_BROWSE_6, nullptr, nullptr, T140, false},
    {ID_FOLDERS, "Папки...", nullptr, T142, false},
    {ID_CLOSE_ALL, nullptr, "Закрыть Все", T142, true},
    {ID_TOOL_HOT_PIXEL, nullptr, "Удаление горячих пикселов", T128, true},
    {ID_TOOL_MEASURE_BY_EYE, nullptr, "Измерить объект на глаз", T128, true},
    {ID_ADD_WITH_PARALLEL_SHIFT, nullptr, "Сложение с параллельным сдвигом", T140, false},
    {ID_TRACK_MOVING_OBJECT, nullptr, nullptr, T142, false},
    {ID_APERTURE_CENTRING, nullptr, "Центровка апертуры", T128, true},
    {ID_FILE_OPEN, "&Открыть...", "Открыть", T142, false},
    {ID_FILE_PRINT, nullptr, nullptr, T140, false},
    {ID_FILE_PRINT_DIRECT, nullptr, nullptr, N, false},
    {ID_FILE_PRINT_PREVIEW, nullptr, nullptr, N, false},
    {ID_HELP_COMMAND, "&Справка         F1", "Справка", T142, false},
};

// Ids in the order of the buttons, not in id order, with 0 as the separator: groups of 14, 10 and
// 7 buttons. Membership is written down twice, here and as kOn128 in the rows, and nothing in this
// file compares the two, so a button added or removed here needs the same change in its row.
const std::vector<unsigned> kToolBar128 = {
    32795, 32813, 32809, 32800, 32810, 32811, 32824, 32913, 32858, 32859, 32907, 32904, 32909, 32910, 0,
    32803, 32844, 32845, 32804, 32805, 32806, 32807, 32881, 32897, 32946, 0,
    32818, 32819, 32846, 32876, 32894, 32942, 32943};

// These 43 buttons form one run without separators. Of their rows only 32944 has a tooltip, and
// none has a menu text, so for the others the button is the one place where these tables offer the
// command.
const std::vector<unsigned> kToolBar140 = {
    32927, 32928, 32929, 32786, 32791, 57607, 32802, 32801, 32814, 32815, 32841, 32856, 32869, 32870, 32871,
    32877, 32878, 32879, 32885, 32889, 32891, 32892, 32895, 32896, 32899, 32900, 32905, 32908, 32911, 32915,
    32921, 32944, 32916, 32917, 32922, 32923, 32925, 32932, 32933, 32934, 32935, 32936, 32937};

// Six groups parted by five zeros. The zoom buttons are 32774 and 32775, commands of their own
// with their own rows; the zoom items in the menu use 32773 and 32772, so a change to one pair
// does not reach the other.
const std::vector<unsigned> kToolBar142 = {
    57601, 32816, 32898, 0, 32821, 32941, 32865, 32868, 32860, 32854, 57668, 0,
    32774, 32775, 32776, 32777, 32782, 32789, 32797, 32798, 32808, 32823, 0,
    32783, 32893, 32906, 32920, 32918, 0, 32924, 32926, 32930, 32940, 0, 32945};

} // namespace

// The caller gets the table itself, not a copy. It is filled during the start-up of this file, so
// code that runs in the static initialisers of another file must not count on finding the rows
// there.
const std::vector<ViewCommand>& ViewCommandRows()
{
    return kRows;
}

// Binary search over the rows. A row put in out of id order would make some lookups miss rows that
// are present, with no error to show for it. The pointer refers into the constant table and stays
// valid while the program runs; the caller must not free it.
const ViewCommand* FindViewCommand(unsigned id)
{
    // Finds the first row whose id is not below the wanted one, which need not be a match: for
    // 57600, which has no row, it stops at 57601.
    auto it = std::lower_bound(kRows.begin(), kRows.end(), id,
                               [](const ViewCommand& row, unsigned key) { return row.id < key; });
    // The end test has to come first, because an id above the last row (57668) yields end(), which
    // may not be dereferenced. The second test turns a mere neighbour into nullptr.
    return it != kRows.end() && it->id == id ? &*it : nullptr;
}

// Goes once through the rows and copies the texts into a map that belongs to the caller. A row
// without a tooltip gets no entry at all, so a missing key means no tooltip. The null test is
// required, since a std::string must not be made from a null pointer.
std::map<unsigned, std::string> ViewCommandToolTips()
{
    std::map<unsigned, std::string> tips;
    for (const ViewCommand& row : kRows)
        if (row.toolTip)
            tips[row.id] = row.toolTip;
    return tips;
}

namespace {

// Makes a leaf of the menu: the text comes from the row, the id is passed on as given and the list
// of children stays empty.
platform::ui::MenuItem Item(unsigned id)
{
    const ViewCommand* row = FindViewCommand(id);
    // An id without a row, or a row without a menu text, gives an item with an empty text instead
    // of a crash. A command newly placed in the menu therefore needs its menuText filled in, or
    // the item shows no words.
    return {row && row->menuText ? row->menuText : "", id, {}};
}

// A separator is a menu item left at its default values, with neither text nor command set here.
platform::ui::MenuItem Separator()
{
    return {};
}

// Makes an inner node: the id is 0 because a popup only opens its children and runs no command.
// The children arrive by value and are moved in, so the list is not copied a second time.
platform::ui::MenuItem Popup(const char* text, std::vector<platform::ui::MenuItem> items)
{
    return {text, 0, std::move(items)};
}

} // namespace

// Fixes the order and grouping of the menu here, while the wording stays in the rows; renaming an
// item means editing its row, moving it means editing this list. The About item is written out in
// place because ID_APP_ABOUT has no row, and Item would give it an empty text.
std::vector<platform::ui::MenuItem> MainMenu()
{
    // One separator serves the whole menu, as the braced lists copy their elements.
    const platform::ui::MenuItem separator = Separator();
    return {
        Popup("&Файл", {Item(ID_FILE_OPEN), Item(ID_OPEN_PLUS), Item(ID_OPEN_BY_MASK), separator,
                        Item(ID_CLOSE_IMAGE), separator,
                        Item(ID_SAVE), Item(ID_SAVE_AS), Item(ID_PARTIAL_SAVE), separator,
                        Item(ID_SET_DATE), separator,
                        Item(ID_REDUCTION), separator,
                        Item(ID_FOLDERS), Item(ID_RESET_OUTPUT_FILES)}),
        Popup("&Вид", {Item(ID_ZOOM_IN), Item(ID_ZOOM_OUT), separator,
                       Item(ID_LIGHTEN), Item(ID_DARKEN), Item(ID_NEGATIVE), Item(ID_DISPLAY_LEVELS), separator,
                       Item(ID_PREVIOUS_IMAGE), Item(ID_NEXT_IMAGE), separator,
                       Item(ID_SHOW_NUMBERS), Item(ID_SHOW_RESIDUALS), Item(ID_CONSTELLATIONS), separator,
                       Item(ID_INFORMATION), Item(ID_PROFILE_GRAPH)}),
        Popup("&Разметка", {Item(ID_TOOL_MARK_STAR), Item(ID_TOOL_MARK_TRAIL), Item(ID_TOOL_STROKE),
                            Item(ID_TOOL_DELETE), separator,
                            Item(ID_APERTURE_INCREASE), Item(ID_APERTURE_DECREASE), separator,
                            Item(ID_TOOL_INTERACTING), separator,
                            Item(ID_EXPORT_MINOR_PLANETS), Item(ID_FIND_OBJECTS), separator,
                            Item(ID_CLEAR)}),
        Popup("Вы&числения", {Item(ID_TOOL_MEASURE), Item(ID_MEASURE_MARKED), Item(ID_MEASURE_BY_SAMPLE),
                              Item(ID_PHOTOMETRY), separator,
                              Item(ID_IDENTIFY), Item(ID_COORDINATES), Item(ID_COORDINATES_LOCAL), Item(ID_RESIDUALS),
                              separator,
                              Item(ID_EPHEMERIDES), Item(ID_OC_REPORT), separator,
                              Item(ID_DARK_CURRENT), Item(ID_FLAT_FIELD), Item(ID_BACKGROUND_LEVELLING),
                              Item(ID_MEDIAN_FILTER), Item(ID_FRAME_ADDITION), Item(ID_ADD_WITH_SHIFT), separator,
                              Item(ID_AUTOMATIC_PROCESSING)}),
        Popup("&Настройки", {Item(ID_PROPERTIES)}),
        Popup("&Помощь", {Item(ID_HELP_COMMAND), separator, {"&О программе ...", ID_APP_ABOUT, {}}}),
    };
}

// Takes the resource number (128, 140 or 142), not the ToolBarBit value: passing kOn128, which is
// 1, would yield the empty list.
const std::vector<unsigned>& ToolBarButtons(int resourceId)
{
    // Static so that the reference returned for an unknown number stays valid after the call. The
    // caller can loop over the result without a test, as an unknown bar simply has no buttons.
    static const std::vector<unsigned> none;
    switch (resourceId) {
    case kToolBarMain:
        return kToolBar128;
    case kToolBarExtended:
        return kToolBar140;
    case kToolBarFile:
        return kToolBar142;
    default:
        return none;
    }
}

// Pairs each key with a command id in a fresh list of 13 entries. Two keys may name the same id,
// as Ctrl+C and Ctrl+Insert both do with 57634. Of the ids used here only ID_FILE_OPEN and
// ID_FILE_PRINT have a row, so FindViewCommand returns nullptr for the others.
std::vector<platform::ui::Accelerator> MainAccelerators()
{
    using platform::ui::Accelerator;
    // Held as the flags type of Qt, the same type that a combination such as Ctrl with Shift would
    // have.
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // The editing and pane keys name framework commands that no window of
    // the program answers: they stay in the table and do nothing.
    return {
        Accelerator{Qt::Key_O, ctrl, ID_FILE_OPEN},
        Accelerator{Qt::Key_N, ctrl, ID_FILE_NEW},
        Accelerator{Qt::Key_P, ctrl, ID_FILE_PRINT},
        Accelerator{Qt::Key_C, ctrl, 57634},
        Accelerator{Qt::Key_Insert, ctrl, 57634},
        Accelerator{Qt::Key_V, ctrl, 57637},
        Accelerator{Qt::Key_Insert, shift, 57637},
        Accelerator{Qt::Key_X, ctrl, 57635},
        Accelerator{Qt::Key_Delete, shift, 57635},
        Accelerator{Qt::Key_Z, ctrl, 57643},
        Accelerator{Qt::Key_Backspace, Qt::AltModifier, 57643},
        Accelerator{Qt::Key_F6, Qt::NoModifier, 57680},
        Accelerator{Qt::Key_F6, shift, 57681},
    };
}
