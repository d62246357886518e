// The view's command table against the program's own table of ids, texts,
// toolbars and update rules; the menu tree and toolbars built from it; the
// accelerators; which commands are enabled; and the main frame's bars,
// pictures and status panes, rendered offscreen.
#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/MainFrame.h"
#include "app/OrvelaApp.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "platform/ScriptedFileChooser.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace apptest;

namespace {

// One row of the reference table. A null menu means the command must not appear in the menu tree,
// a null tip means it carries no tooltip, bars is a mask of the kOn flags, and updated is compared
// with the flag of the same name in the program's row.
struct ExpectedRow {
    unsigned id;
    const char* menu;
    const char* tip;
    unsigned bars;
    bool updated;
};

// Short names for the toolbar masks keep the table readable. NB must share no bit with the other
// three, because the toolbar test ANDs a row's mask with each bar's bit and expects zero for a bar
// the command is not on.
constexpr unsigned A = kOn128, X = kOn140, F = kOn142, NB = kOnNoToolBar;

// The program's command table as the design gives it.
const std::vector<ExpectedRow> kExpected = {
    {32772, "У&меньшение", "Уменьшение", NB, false}, {32773, "&Увеличение", "Увеличение", NB, false},
    {32774, nullptr, "Увеличить", F, true}, {32775, nullptr, "Уменьшить", F, true},
    {32776, "Тем&нее", "Темнее", F, true}, {32777, "&Светлее", "Светлее", F, true},
    {32782, "Фон-&Диапозон ...", "Фон-Диапозон", F, true}, {32783, "Свойс&тва...", "Свойства программы", F, true},
    {32786, nullptr, nullptr, X, true}, {32787, nullptr, nullptr, NB, true},
    {32789, "Не&гатив", "Негатив", F, true}, {32791, nullptr, nullptr, X, false},
    {32793, nullptr, nullptr, NB, false}, {32795, "&Измерения", "Измерения", A, true},
    {32797, "Номе&ра", "Номера", F, true}, {32798, "Не&вязки", "Невязки на профилях", F, true},
    {32800, "И&змерить отмеченное ", "Измерить отмеченное", A, true}, {32801, nullptr, nullptr, X, false},
    {32802, nullptr, nullptr, X, false}, {32803, "&Звезды", "Отметить", A, true},
    {32804, "&Удалить", "Удалить", A, true}, {32805, "&Апертура +", "Апертура +", A, true},
    {32806, "Апе&ртура -", "Апертура -", A, true},
    {32807, "&Взаимод. изображения", "Взаимод. изображения", A, true}, {32808, "Гра&фик ", "График", F, true},
    {32809, "И&дентификация ...", "Идентификация", A, true},
    {32810, "&Вычислить координаты", "Вычислить координаты", A, true},
    {32811, "Вычислить координаты &Л.", "Вычислить координаты (локально)", A, true},
    {32813, "&Штрих", "Штрих", A, true}, {32814, nullptr, nullptr, X, false}, {32815, nullptr, nullptr, X, false},
    {32816, "Отк&рыть+...", "Открыть+", F, true}, {32818, "&Предыдущий", "Предыдущиe изображение", A, true},
    {32819, "&Следующий", "Следующие  изображение", A, true}, {32821, "&Закрыть", "Закрыть", F, true},
    {32823, "&Информация", "Информация", F, true},
    {32824, "&Невязки на опорных зв. ...", "Невязки на опорных зв. ", A, true}, {32841, nullptr, nullptr, X, false},
    {32844, "&Экспорт малых планет", "Экспорт малых планет", A, true},
    {32845, "&Найти объекты", "Найти объекты", A, true},
    {32846, "Ре&дукция", "Редукция  изображения на изображение", A, true}, {32854, "О&чистить", "Очистить", F, true},
    {32856, nullptr, nullptr, X, false}, {32858, "&Темновой ток...", "Темновой ток", A, true},
    {32859, "&Плоское поле...", "Плоское поле", A, true}, {32860, "&Установить дату ...", "Установить дату", F, true},
    {32865, "&Сохранить", "Сохранить", F, true}, {32867, "Cохранить &как ...", "Cохранить как", NB, true},
    {32868, nullptr, "Сохранить все", F, true}, {32869, nullptr, nullptr, X, false},
    {32870, nullptr, nullptr, X, true}, {32871, nullptr, nullptr, X, false}, {32876, nullptr, "Блинкование", A, true},
    {32877, nullptr, nullptr, X, false}, {32878, nullptr, nullptr, X, false}, {32879, nullptr, nullptr, X, false},
    {32880, "Перезаписать выходные &файлы", "Перезаписать выходные файлы", NB, false},
    {32881, nullptr, "Отметить по координатам", A, true}, {32885, nullptr, nullptr, X, false},
    {32889, nullptr, nullptr, X, true}, {32891, nullptr, nullptr, X, true}, {32892, nullptr, nullptr, X, true},
    {32893, "Частично сохранить", "Частично сохранить", F, true},
    {32894, "Сложить со сдвигом", "Сложить со сдвигом", A, true}, {32895, nullptr, nullptr, X, false},
    {32896, nullptr, nullptr, X, false}, {32897, "Отметить штрих", "Отметить штрих", A, true},
    {32898, "Открыть по маске...", "Открыть по маске", F, false}, {32899, nullptr, nullptr, X, false},
    {32900, nullptr, nullptr, X, false}, {32904, "Выравнивание фона...", "Выравнивание фона", A, false},
    {32905, nullptr, nullptr, X, false}, {32906, "Эфемериды", "Эфемериды", F, true},
    {32907, nullptr, nullptr, A, false}, {32908, nullptr, nullptr, X, false},
    {32909, "Медианный фильтр", "Медианный фильтр", A, false}, {32910, "Сложение кадров", "Сложение кадров", A, false},
    {32911, nullptr, nullptr, X, false},
    {32913, "Автомат. обработка ...", "Автоматическая обработка", A, false}, {32915, nullptr, nullptr, X, false},
    {32916, nullptr, nullptr, X, false}, {32917, nullptr, nullptr, X, true},
    {32918, "Измерить по образцу", "Измерить по образцу", F, false}, {32920, "O-C", "О-С", F, true},
    {32921, nullptr, nullptr, X, false}, {32922, nullptr, nullptr, X, false}, {32923, nullptr, nullptr, X, false},
    {32924, "Созвездия", "Созвездия", F, true}, {32925, nullptr, nullptr, X, false},
    {32926, "Фотометрия", "Фотометрия", F, true}, {32927, nullptr, nullptr, X, true},
    {32928, nullptr, nullptr, X, true}, {32929, nullptr, nullptr, X, false}, {32930, nullptr, nullptr, F, false},
    {32932, nullptr, nullptr, X, false}, {32933, nullptr, nullptr, X, false}, {32934, nullptr, nullptr, X, false},
    {32935, nullptr, nullptr, X, false}, {32936, nullptr, nullptr, X, false}, {32937, nullptr, nullptr, X, false},
    {32940, "Папки...", nullptr, F, false}, {32941, nullptr, "Закрыть Все", F, true},
    {32942, nullptr, "Удаление горячих пикселов", A, true}, {32943, nullptr, "Измерить объект на глаз", A, true},
    {32944, nullptr, "Сложение с параллельным сдвигом", X, false}, {32945, nullptr, nullptr, F, false},
    {32946, nullptr, "Центровка апертуры", A, true}, {57601, "&Открыть...", "Открыть", F, false},
    {57607, nullptr, nullptr, X, false}, {57608, nullptr, nullptr, NB, false}, {57609, nullptr, nullptr, NB, false},
    {57668, "&Справка         F1", "Справка", F, false},
};

std::string Text(const char* s)
{
    return s ? s : "<none>";
}

// Every command item of the menu tree: id → (text, count), plus the popups'
// names.
void CollectMenu(const std::vector<platform::ui::MenuItem>& items, std::map<unsigned, std::pair<std::string, int>>& out)
{
    // The results are added to whatever out already holds, so a caller that wants the commands of
    // one popup has to pass a fresh map.
    for (const auto& item : items) {
        // An entry with children is treated as a popup: the walk goes into it and its own id is
        // not recorded. A leaf with id 0 is skipped as well, so the map holds commands alone.
        if (!item.items.empty()) {
            CollectMenu(item.items, out);
        } else if (item.id != 0) {
            // A repeated id overwrites the text but raises the count, so a command placed twice in
            // the menus shows up as 2 instead of being hidden by the map.
            out[item.id].first = item.text;
            ++out[item.id].second;
        }
    }
}

} // namespace

// Compares the two tables by position, so the order of the rows counts as well as their contents.
// A row inserted in the middle of one table makes the rows after it fail too.
TEST(CommandTable, EveryRowMatchesTheDesignedTable)
{
    const std::vector<ViewCommand>& rows = ViewCommandRows();
    // A fatal check, because the loop below uses one index for both tables and would run past the
    // end of the shorter one.
    ASSERT_EQ(rows.size(), kExpected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ViewCommand& got = rows[i];
        const ExpectedRow& want = kExpected[i];
        EXPECT_EQ(got.id, want.id) << i;
        EXPECT_EQ(Text(got.menuText), Text(want.menu)) << want.id;
        EXPECT_EQ(Text(got.toolTip), Text(want.tip)) << want.id;
        EXPECT_EQ(got.toolBars, want.bars) << want.id;
        EXPECT_EQ(got.updated, want.updated) << want.id;
        // Compares addresses, not contents: the lookup must return the element inside the table
        // itself. This also catches a duplicate id, since a single lookup result cannot be the
        // address of two rows.
        EXPECT_EQ(FindViewCommand(want.id), &got) << want.id;
    }
    // An id just below the first row, 32772, must give null rather than a neighbouring row. The
    // next check does the same for a gap inside the table, between 57601 and 57607.
    EXPECT_EQ(FindViewCommand(32771), nullptr);
    EXPECT_EQ(FindViewCommand(57603), nullptr); // the framework's document save has no row
}

// Works by elimination: the whole tree is collected, each expected command is checked and struck
// out, and what remains at the end is what the table does not account for.
TEST(CommandTable, MenuTreeCarriesEveryMenuTextOnceAndNothingElse)
{
    std::map<unsigned, std::pair<std::string, int>> items;
    CollectMenu(MainMenu(), items);
    for (const ExpectedRow& row : kExpected) {
        auto it = items.find(row.id);
        // A row without a menu text must be absent from the tree. For example, 32774 has a tooltip
        // and a toolbar button but no menu item.
        if (!row.menu) {
            EXPECT_EQ(it, items.end()) << row.id << " has no menu item";
            continue;
        }
        // Fatal, because the next lines dereference the iterator.
        ASSERT_NE(it, items.end()) << row.id;
        EXPECT_EQ(it->second.first, row.menu) << row.id;
        EXPECT_EQ(it->second.second, 1) << row.id;
        // Striking out the matched item is what lets the size check after the loop find menu items
        // that have no row in the table.
        items.erase(it);
    }
    // Only the application's About is left.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.begin()->first, ID_APP_ABOUT);

    std::vector<std::string> popups;
    for (const auto& popup : MainMenu())
        popups.push_back(popup.text);
    // The vector comparison fixes the order of the popups along the menu bar too, and the
    // ampersands with it, as they mark the access keys.
    EXPECT_EQ(popups, (std::vector<std::string>{"&Файл", "&Вид", "&Разметка", "Вы&числения", "&Настройки",
                                                "&Помощь"}));
}

// Commands whose popup the design names stand in that popup.
TEST(CommandTable, CommandsStandInThePopupsTheDesignNames)
{
    // Top-level popup text to the ids found anywhere below it. CollectMenu flattens submenus, so a
    // command in a nested popup counts for the top-level one that contains it.
    std::map<std::string, std::set<unsigned>> where;
    for (const auto& popup : MainMenu()) {
        // A new map for each popup. With a shared one, ids gathered from earlier popups would be
        // credited to the later ones as well.
        std::map<unsigned, std::pair<std::string, int>> items;
        CollectMenu(popup.items, items);
        for (const auto& [id, item] : items)
            where[popup.text].insert(id);
    }
    const std::vector<std::pair<std::string, std::vector<unsigned>>> expected = {
        {"Вы&числения", {32795, 32800, 32918, 32926, 32809, 32810, 32811, 32824, 32906, 32920, 32858, 32859, 32904,
                         32909, 32910, 32894, 32913}},
        {"&Разметка", {32803, 32804, 32805, 32806, 32807, 32813, 32897, 32844, 32845}},
        {"&Файл", {32846}},
    };
    // Checks one direction: the listed ids must be in their popup, while further commands there
    // pass. A popup text that does not exist yields an empty set from operator[], so its ids are
    // reported as failures one by one.
    for (const auto& [popup, ids] : expected)
        for (unsigned id : ids)
            EXPECT_TRUE(where[popup].count(id)) << id << " in " << popup;
}

TEST(CommandTable, ToolbarsHoldTheirButtonsInOrderAndAgreeWithTheRows)
{
    // Button ids from left to right, with 0 standing for a separator. The lists are compared
    // whole, so moving a button or a separator fails the test even if the set of commands stays
    // the same.
    const std::map<int, std::vector<unsigned>> expected = {
        {128, {32795, 32813, 32809, 32800, 32810, 32811, 32824, 32913, 32858, 32859, 32907, 32904, 32909, 32910, 0,
               32803, 32844, 32845, 32804, 32805, 32806, 32807, 32881, 32897, 32946, 0, 32818, 32819, 32846, 32876,
               32894, 32942, 32943}},
        {140, {32927, 32928, 32929, 32786, 32791, 57607, 32802, 32801, 32814, 32815, 32841, 32856, 32869, 32870, 32871,
               32877, 32878, 32879, 32885, 32889, 32891, 32892, 32895, 32896, 32899, 32900, 32905, 32908, 32911, 32915,
               32921, 32944, 32916, 32917, 32922, 32923, 32925, 32932, 32933, 32934, 32935, 32936, 32937}},
        {142, {57601, 32816, 32898, 0, 32821, 32941, 32865, 32868, 32860, 32854, 57668, 0, 32774, 32775, 32776, 32777,
               32782, 32789, 32797, 32798, 32808, 32823, 0, 32783, 32893, 32906, 32920, 32918, 0, 32924, 32926, 32930,
               32940, 0, 32945}},
    };
    const std::map<int, unsigned> bit = {{128, kOn128}, {140, kOn140}, {142, kOn142}};
    for (const auto& [bar, buttons] : expected) {
        EXPECT_EQ(ToolBarButtons(bar), buttons) << bar;
        // The zeros are dropped from the set because they are separators and belong to no row.
        std::set<unsigned> onBar(buttons.begin(), buttons.end());
        onBar.erase(0);
        // Ties the masks to the button lists in both directions. Row 32795 has mask A, so it must
        // be found on bar 128 and must be missing from 140 and 142; a new button therefore needs
        // its bit in the row as well.
        for (const ExpectedRow& row : kExpected)
            EXPECT_EQ(onBar.count(row.id) == 1, (row.bars & bit.at(bar)) != 0) << bar << " " << row.id;
    }
    // An unknown toolbar number gives an empty list.
    EXPECT_EQ(ToolBarButtons(141), std::vector<unsigned>{});
}

TEST(CommandTable, AcceleratorsLeaveCtrlSUnbound)
{
    using Key = std::tuple<int, int, unsigned>;
    // A set, because the order of the accelerators does not matter here. An exact duplicate of an
    // entry would collapse into one, but the same key bound to two commands stays as two entries
    // and fails the comparison.
    std::set<Key> got;
    for (const auto& a : MainAccelerators())
        got.insert({a.key, static_cast<int>(a.modifiers.toInt()), a.id});
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    const std::set<Key> want = {
        {Qt::Key_O, ctrl, 57601},      {Qt::Key_N, ctrl, 57600},         {Qt::Key_P, ctrl, 57607},
        {Qt::Key_C, ctrl, 57634},      {Qt::Key_Insert, ctrl, 57634},    {Qt::Key_V, ctrl, 57637},
        {Qt::Key_Insert, shift, 57637}, {Qt::Key_X, ctrl, 57635},        {Qt::Key_Delete, shift, 57635},
        {Qt::Key_Z, ctrl, 57643},      {Qt::Key_Backspace, alt, 57643},  {Qt::Key_F6, 0, 57680},
        {Qt::Key_F6, shift, 57681},
    };
    // Equality of the whole sets is what keeps Ctrl+S free: it is not among the wanted entries, so
    // binding it, or any other extra key, fails here.
    EXPECT_EQ(got, want);
}

// Puts a router over the command maps of the view and the document, in that order, so that
// commands can be queried without a main window.
class CommandStateTest : public ViewFixture {
protected:
    CommandStateTest() : ViewFixture("states") {}
    void SetUp() override
    {
        // The base set-up comes first; the lines below use its folder and its view.
        ViewFixture::SetUp();
        folder.Write("a.fit", SmallFits());
        router.SetChain({&view->Commands(), &doc.Commands()});
    }

    platform::ui::CommandRouter router;
};

TEST_F(CommandStateTest, UnwiredRowsAreDisabledAndTheFileRulesFollowTheFrames)
{
    // The expected enabled state of one command at three stages. The stages build on one another
    // in the test body, so the checks cannot be reordered.
    struct Row {
        unsigned id;
        bool empty, oneFrame, twoFrames;
    };
    // Frames: none loaded; one loaded; two loaded (the second with a marked
    // object).
    const std::vector<Row> rows = {
        {57601, true, true, true},   {32898, true, true, true},   {32940, true, true, true},
        {57668, true, true, true},   {32927, true, true, true},   {32816, false, true, true},
        {32818, false, false, true}, {32819, false, false, true}, {32821, false, true, true},
        {32941, false, true, true},  {32854, false, true, true},  {32860, false, true, true},
        {32865, false, true, true},  {32867, false, true, true},  {32868, false, true, true},
        {32870, false, true, true},  {32893, false, false, true},  {32809, false, true, true},
        {32913, true, true, true},
        // Rows not built yet.
        {32811, false, false, false}, {32906, false, false, false},
        // The archive buttons: always there, they open nothing without an
        // archive.
        {32932, true, true, true}, {32937, true, true, true},
        // The companion program's button: always there.
        {32930, true, true, true},
        // Framework keys that no window answers.
        {57600, false, false, false}, {57634, false, false, false}, {57603, false, false, false},
    };
    // Queries the router anew for each row, so the answers reflect the frames loaded at the moment
    // of the call. Column 0 is empty, 1 is oneFrame and any other value is twoFrames.
    auto check = [&](int column, const char* what) {
        for (const Row& row : rows) {
            const bool want = column == 0 ? row.empty : column == 1 ? row.oneFrame : row.twoFrames;
            EXPECT_EQ(router.Query(row.id).enabled, want) << what << " " << row.id;
        }
    };
    check(0, "no image");
    ASSERT_EQ(view->OpenImageFile(folder.Folder() + "a.fit"), 0);
    check(1, "one image");
    // The second image needs a slot of its own, so that the first stays loaded beside it. Between
    // the second and third stage three rows change their answer: 32818, 32819 and 32893.
    doc.AddFrameSlot();
    ASSERT_EQ(view->OpenImageFile(folder.Folder() + "a.fit"), 0);
    doc.m_pCurrentFrame->AddMarkedObject(2, 1, 1);
    check(2, "two images");

    // Every wired command is a row of the table (the wiring refuses others),
    // and the scanner switch shows its state as a check mark.
    EXPECT_TRUE(router.Query(32927).checkChanged);
    // The check before this one asks whether a check state was reported at all. Without it, a
    // plain false here could not be told from a command that never sets a check mark.
    EXPECT_FALSE(router.Query(32927).checked);
}

// No command silently does nothing: a row without a handler of the view is
// on the not-built list, with what it waits for, and stays disabled; a wired
// row is not on it. Wiring a command means taking it off the list.
TEST_F(CommandStateTest, EveryRowIsWiredOrListedAsNotBuiltYet)
{
    const std::map<unsigned, std::string>& waiting = CommandsNotBuiltYet();
    // A router without the document, so a command the document answers cannot make a row that the
    // view lacks look enabled.
    platform::ui::CommandRouter viewOnly;
    viewOnly.SetChain({&view->Commands()});
    // With an image loaded, a row that is disabled below cannot owe that to an empty view.
    ASSERT_EQ(view->OpenImageFile(folder.Folder() + "a.fit"), 0);
    for (const ViewCommand& row : ViewCommandRows()) {
        const bool hasHandler = view->Commands().FindHandler(row.id) != nullptr;
        const auto it = waiting.find(row.id);
        if (hasHandler) {
            EXPECT_EQ(it, waiting.end()) << row.id << " is wired and still listed as not built yet";
            continue;
        }
        // Fatal, since the reason text is read through this iterator next.
        ASSERT_NE(it, waiting.end()) << row.id << " has no handler and is not listed as not built yet";
        EXPECT_FALSE(it->second.empty()) << row.id;
        // Both ways in are tested: the query must report the row as disabled, and executing it
        // regardless must return false.
        EXPECT_FALSE(viewOnly.Query(row.id).enabled) << row.id << " waits for " << it->second;
        EXPECT_FALSE(viewOnly.Execute(row.id)) << row.id;
    }
    // The reverse check: an id on the waiting list that is no longer, or never was, in the table
    // is reported with its reason.
    for (const auto& [id, why] : waiting)
        EXPECT_NE(FindViewCommand(id), nullptr) << id << " (" << why << ") is listed but has no row";
}

namespace {

// Starts the program in a folder of its own (the process's current folder
// too, where "vn.orv" is looked for).
struct RunningApp {
    UserDataHome user;
    TempFolder exe;
    // Read while the members are initialised, before the constructor body changes the current
    // folder, so it holds the folder to go back to.
    std::filesystem::path previous = std::filesystem::current_path();
    std::unique_ptr<CorvelaApp> app;
    explicit RunningApp(const std::string& tag, bool extendedBar) : exe(tag)
    {
        // Qt needs its application object before the first widget is created, so this precedes the
        // building of the program.
        dialogtest::App();
        ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
        CopyStartupFiles(exe);
        // The marker has to be in place before the program is created and started, because its
        // presence decides whether the third toolbar is built.
        if (extendedBar)
            exe.Write("vn.orv", "");
        // The current folder belongs to the whole process, so two RunningApp objects must not
        // overlap; the destructor puts the earlier folder back.
        std::filesystem::current_path(exe.path);
        app = std::make_unique<CorvelaApp>();
    }
    ~RunningApp()
    {
        // The program goes first, while its folder is still the current one. The folder is then
        // left before the exe member is destroyed after this body.
        app.reset();
        std::filesystem::current_path(previous);
    }
    // The cast is unchecked, so the main window must exist and be a CMainFrame. The tests call
    // this after InitInstance has succeeded.
    CMainFrame& Frame() const { return *static_cast<CMainFrame*>(app->MainWindow()); }
};

} // namespace

TEST(MainFrame, TwoToolbarsOrThreeWithTheMarkerAndTheirPictures)
{
    // Each pass builds and tears down a complete program, under a different folder tag, so nothing
    // of the first frame is left for the second.
    for (bool marker : {false, true}) {
        RunningApp running(marker ? "frame-dev" : "frame", marker);
        dialogtest::RecordingPrompter prompter;
        ASSERT_TRUE(running.app->InitInstance(running.exe.path.string()));
        CMainFrame& frame = running.Frame();
        EXPECT_EQ(frame.findChildren<QToolBar*>().size(), marker ? 3 : 2);
        EXPECT_EQ(frame.m_wndDevToolBar != nullptr, marker);

        // Toolbar 128 without the flat-from-group button.
        std::vector<unsigned> bar128 = ToolBarButtons(kToolBarMain);
        // Index 10, counted from zero, is button 32907 in the list for bar 128. The position is
        // fixed here, so a button added or removed before it means changing this number.
        bar128.erase(bar128.begin() + 10);
        EXPECT_EQ(frame.ToolBarCommands(kToolBarMain), bar128);
        EXPECT_EQ(frame.ToolBarCommands(kToolBarFile), ToolBarButtons(kToolBarFile));
        EXPECT_FALSE(frame.m_wndFileToolBar->isMovable());
        EXPECT_TRUE(frame.m_wndToolBar->isMovable());

        // Every button has a picture of its own; tooltips come from the rows.
        for (QToolBar* bar : frame.findChildren<QToolBar*>()) {
            // With the marker present this loop covers the third toolbar too, since the bars are
            // found as children of the frame.
            for (QAction* action : bar->actions()) {
                if (action->isSeparator())
                    continue;
                // The command id travels in the action's data, which links a button back to its
                // row.
                const unsigned id = action->data().toUInt();
                EXPECT_FALSE(action->icon().isNull()) << id;
                const ViewCommand* row = FindViewCommand(id);
                ASSERT_NE(row, nullptr) << id;
                if (row->toolTip) {
                    EXPECT_EQ(action->toolTip().toStdString(), row->toolTip) << id;
                }
            }
        }

        // The menu bar carries the popups; the status bar its two panes, the
        // first invisible, and the view writes into them.
        EXPECT_EQ(frame.menuBar()->actions().size(), static_cast<qsizetype>(MainMenu().size()));
        ASSERT_NE(frame.Pane(0), nullptr);
        ASSERT_NE(frame.Pane(1), nullptr);
        // isVisibleTo asks whether the pane would show if the frame did. Plain isVisible would
        // also be false for a visible pane in a frame that is not on screen.
        EXPECT_FALSE(frame.Pane(0)->isVisibleTo(&frame));
        EXPECT_EQ(frame.Pane(1)->width(), 500);
        // The object names do not follow the pane index: index 1 is "pane0", and index 0 is
        // "pane61446".
        EXPECT_EQ(frame.Pane(1)->objectName().toStdString(), "pane0");
        EXPECT_EQ(frame.Pane(0)->objectName().toStdString(), "pane61446");
        EXPECT_EQ(running.app->View()->m_pStatusBar, &frame);
        // Start-up must not have raised any message; the prompter has been recording since before
        // InitInstance.
        EXPECT_TRUE(prompter.messages.empty());
    }
}

TEST(MainFrame, RenderedWithAnImage)
{
    RunningApp running("frame-render", true);
    dialogtest::RecordingPrompter prompter;
    ASSERT_TRUE(running.app->InitInstance(running.exe.path.string()));
    // The pixel values form a ramp, 40 more per row and 20 more per column, so the rendered image
    // has visible structure instead of one flat grey.
    running.exe.Write("m.fit", FitsImage(64, 48, "2024-03-05T20:00:00", [](int r, int c) { return 40 * r + 20 * c; }));
    ASSERT_EQ(running.app->View()->OpenImageFile(running.exe.Folder() + "m.fit"), 0);
    CMainFrame& frame = running.Frame();
    frame.resize(1280, 720);
    // Lets the pending resize and layout events run before the picture is taken.
    QApplication::processEvents();
    // Brings the buttons up to date with the image just opened, so the picture shows their current
    // enabled states.
    frame.UpdateToolBarStates();
    QImage picture = frame.grab().toImage();
    // The grabbed image is measured in device pixels, so this equals the resized width when the
    // device pixel ratio is 1.
    EXPECT_EQ(picture.width(), 1280);
    // Set this variable to a folder to look at the pictures afterwards; otherwise they go into the
    // test's own program folder.
    const char* out = std::getenv("ORVELA_RENDER_DIR");
    const QString folder = QString::fromStdString(out ? std::string(out) : running.exe.Folder());
    picture.save(folder + "/main-frame.png");
    // The popups as they open (their update rules run first).
    int n = 0;
    for (QAction* popup : frame.menuBar()->actions()) {
        QMenu* menu = popup->menu();
        ASSERT_NE(menu, nullptr);
        frame.UpdateMenuStates(menu);
        // The menu is never popped up, so it is given its natural size here before being drawn.
        menu->adjustSize();
        EXPECT_FALSE(menu->actions().isEmpty());
        // The files are numbered in menu bar order, starting with menu-0.png; with the six popups
        // the last is menu-5.png.
        menu->grab().save(folder + QStringLiteral("/menu-%1.png").arg(n++));
    }
}
