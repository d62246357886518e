#include "app/ViewCommands.h"

#include <algorithm>

namespace {

constexpr unsigned N = kOnNoToolBar;
constexpr unsigned T128 = kOn128;
constexpr unsigned T140 = kOn140;
constexpr unsigned T142 = kOn142;

// Texts as the program shows them, spelling included.
const std::vector<ViewCommand> kRows = {
    {32772, "У&меньшение", "Уменьшение", N, "OnZoomOut", false},
    {32773, "&Увеличение", "Увеличение", N, "OnZoomIn", false},
    {32774, nullptr, "Увеличить", T142, "OnToolZoomIn", true},
    {32775, nullptr, "Уменьшить", T142, "OnToolZoomOut", true},
    {32776, "Тем&нее", "Темнее", T142, "OnDarken", true},
    {32777, "&Светлее", "Светлее", T142, "OnLighten", true},
    {32782, "Фон-&Диапозон ...", "Фон-Диапозон", T142, "OnDisplayLevels", true},
    {32783, "Свойс&тва...", "Свойства программы", T142, "OnProperties", true},
    {32786, nullptr, nullptr, T140, "OnOpenNewest", true},
    {32787, nullptr, nullptr, N, "OnToggleLoadLatest", true},
    {32789, "Не&гатив", "Негатив", T142, "OnNegative", true},
    {32791, nullptr, nullptr, T140, "OnLsqSampleTest", false},
    {32793, nullptr, nullptr, N, "OnLsqSelfTest", false},
    {32795, "&Измерения", "Измерения", T128, "OnToolMeasure", true},
    {32797, "Номе&ра", "Номера", T142, "OnShowNumbers", true},
    {32798, "Не&вязки", "Невязки на профилях", T142, "OnShowResiduals", true},
    {32800, "И&змерить отмеченное ", "Измерить отмеченное", T128, "MeasureMarked", true},
    {32801, nullptr, nullptr, T140, "OnFolderBatch", false},
    {32802, nullptr, nullptr, T140, "OnMeasureFolderWithProfiles", false},
    {32803, "&Звезды", "Отметить", T128, "OnToolMarkStar", true},
    {32804, "&Удалить", "Удалить", T128, "OnToolDelete", true},
    {32805, "&Апертура +", "Апертура +", T128, "OnApertureIncrease", true},
    {32806, "Апе&ртура -", "Апертура -", T128, "OnApertureDecrease", true},
    {32807, "&Взаимод. изображения", "Взаимод. изображения", T128, "OnToolInteracting", true},
    {32808, "Гра&фик ", "График", T142, "OnProfileGraph", true},
    {32809, "И&дентификация ...", "Идентификация", T128, "Identify", true},
    {32810, "&Вычислить координаты", "Вычислить координаты", T128, "OnCoordinates", true},
    {32811, "Вычислить координаты &Л.", "Вычислить координаты (локально)", T128, "OnCoordinatesLocal", true},
    {32813, "&Штрих", "Штрих", T128, "OnToolStroke", true},
    {32814, nullptr, nullptr, T140, "WriteExternalEphemerisRequest", false},
    {32815, nullptr, nullptr, T140, "MarkExternalEphemerisObjects", false},
    {32816, "Отк&рыть+...", "Открыть+", T142, "OnOpenPlus", true},
    {32818, "&Предыдущий", "Предыдущиe изображение", T128, "OnPreviousImage", true},
    {32819, "&Следующий", "Следующие  изображение", T128, "OnNextImage", true},
    {32821, "&Закрыть", "Закрыть", T142, "OnCloseImage", true},
    {32823, "&Информация", "Информация", T142, "OnInformation", true},
    {32824, "&Невязки на опорных зв. ...", "Невязки на опорных зв. ", T128, "OnResiduals", true},
    {32841, nullptr, nullptr, T140, "OnFitsBatch", false},
    {32844, "&Экспорт малых планет", "Экспорт малых планет", T128, "OnExportMinorPlanets", true},
    {32845, "&Найти объекты", "Найти объекты", T128, "OnFindObjects", true},
    {32846, "Ре&дукция", "Редукция  изображения на изображение", T128, "OnReduction", true},
    {32854, "О&чистить", "Очистить", T142, "OnClear", true},
    {32856, nullptr, nullptr, T140, "OnUcac2DiscTest", false},
    {32858, "&Темновой ток...", "Темновой ток", T128, "OnDarkCurrent", true},
    {32859, "&Плоское поле...", "Плоское поле", T128, "OnFlatField", true},
    {32860, "&Установить дату ...", "Установить дату", T142, "OnSetDate", true},
    {32865, "&Сохранить", "Сохранить", T142, "OnSave", true},
    {32867, "Cохранить &как ...", "Cохранить как", N, "OnSaveAs", true},
    {32868, nullptr, "Сохранить все", T142, "OnSaveAll", true},
    {32869, nullptr, nullptr, T140, "OnIdentifyByList", false},
    {32870, nullptr, nullptr, T140, "OnSavePartialFrame", true},
    {32871, nullptr, nullptr, T140, "OnIdentifyByThreeStars", false},
    {32876, nullptr, "Блинкование", T128, "OnBlinking", true},
    {32877, nullptr, nullptr, T140, "OnMarkMinorPlanets", false},
    {32878, nullptr, nullptr, T140, "PrepareTestImages", false},
    {32879, nullptr, nullptr, T140, "GenerateTestImages", false},
    {32880, "Перезаписать выходные &файлы", "Перезаписать выходные файлы", N, "OnResetOutputFiles", false},
    {32881, nullptr, "Отметить по координатам", T128, "OnMarkByCoordinates", true},
    {32885, nullptr, nullptr, T140, "OnRemoveHalo", false},
    {32889, nullptr, nullptr, T140, "OnDistortionTable", true},
    {32891, nullptr, nullptr, T140, "OnDispersionFit", true},
    {32892, nullptr, nullptr, T140, "OnDistortionProfile", true},
    {32893, "Частично сохранить", "Частично сохранить", T142, "OnPartialSave", true},
    {32894, "Сложить со сдвигом", "Сложить со сдвигом", T128, "OnAddWithShift", true},
    {32895, nullptr, nullptr, T140, "OnSumNumberedFrames", false},
    {32896, nullptr, nullptr, T140, "OnBin3AndMirror", false},
    {32897, "Отметить штрих", "Отметить штрих", T128, "OnToolMarkTrail", true},
    {32898, "Открыть по маске...", "Открыть по маске", T142, "OnOpenByMask", false},
    {32899, nullptr, nullptr, T140, "OnEphemerisSelfTest", false},
    {32900, nullptr, nullptr, T140, "OnObjectSearchSettings", false},
    {32904, "Выравнивание фона...", "Выравнивание фона", T128, "OnBackgroundLevelling", false},
    {32905, nullptr, nullptr, T140, "OnRunMacro", false},
    {32906, "Эфемериды", "Эфемериды", T142, "OnEphemerides", true},
    // Its button is removed from toolbar 128 when the bar is made.
    {32907, nullptr, nullptr, T128, "OnFlatFromGroup", false},
    {32908, nullptr, nullptr, T140, "OnSnapToCentroid", false},
    {32909, "Медианный фильтр", "Медианный фильтр", T128, "OnMedianFilter", false},
    {32910, "Сложение кадров", "Сложение кадров", T128, "OnFrameAddition", false},
    {32911, nullptr, nullptr, T140, "OnAlignImages", false},
    {32913, "Автомат. обработка ...", "Автоматическая обработка", T128, "OnAutomaticProcessing", false},
    {32915, nullptr, nullptr, T140, "OnSubtractBackgroundSurface", false},
    {32916, nullptr, nullptr, T140, "OnPlateScanBatch", false},
    {32917, nullptr, nullptr, T140, "OnToolLogClick", true},
    {32918, "Измерить по образцу", "Измерить по образцу", T142, "OnMeasureBySample", false},
    {32920, "O-C", "О-С", T142, "OnOcReport", true},
    {32921, nullptr, nullptr, T140, "OnBackgroundSurfaceInRectangle", false},
    {32922, nullptr, nullptr, T140, "OnMeteorSearch", false},
    {32923, nullptr, nullptr, T140, "OnMeteorReview", false},
    {32924, "Созвездия", "Созвездия", T142, "OnConstellations", true},
    {32925, nullptr, nullptr, T140, "OnLspmStars", false},
    {32926, "Фотометрия", "Фотометрия", T142, "OnPhotometry", true},
    {32927, nullptr, nullptr, T140, "OnToggleScannerMode", true},
    {32928, nullptr, nullptr, T140, "OnExponentScan", true},
    {32929, nullptr, nullptr, T140, "OnDoubleStarDialog", false},
    {32930, nullptr, nullptr, T142, "OnStartWy", false},
    {32932, nullptr, nullptr, T140, "OnArchiveBrowse", false},
    {32933, nullptr, nullptr, T140, "OnArchiveBrowse", false},
    {32934, nullptr, nullptr, T140, "OnArchiveBrowse", false},
    {32935, nullptr, nullptr, T140, "OnArchiveBrowse", false},
    {32936, nullptr, nullptr, T140, "OnArchiveBrowse", false},
    {32937, nullptr, nullptr, T140, "OnArchiveBrowse", false},
    {32940, "Папки...", nullptr, T142, "OnFolders", false},
    {32941, nullptr, "Закрыть Все", T142, "OnCloseAll", true},
    {32942, nullptr, "Удаление горячих пикселов", T128, "OnToolHotPixel", true},
    {32943, nullptr, "Измерить объект на глаз", T128, "OnToolMeasureByEye", true},
    {32944, nullptr, "Сложение с параллельным сдвигом", T140, "OnAddWithParallelShift", false},
    {32945, nullptr, nullptr, T142, "OnTrackMovingObject", false},
    {32946, nullptr, "Центровка апертуры", T128, "OnApertureCentring", true},
    {57601, "&Открыть...", "Открыть", T142, "OnFileOpen", false},
    {57607, nullptr, nullptr, T140, "OnFilePrint", false},
    {57608, nullptr, nullptr, N, "OnFilePrintDirect", false},
    {57609, nullptr, nullptr, N, "OnFilePrintPreview", false},
    {57668, "&Справка         F1", "Справка", T142, "OnHelpCommand", false},
};

const std::vector<unsigned> kToolBar128 = {
    32795, 32813, 32809, 32800, 32810, 32811, 32824, 32913, 32858, 32859, 32907, 32904, 32909, 32910, 0,
    32803, 32844, 32845, 32804, 32805, 32806, 32807, 32881, 32897, 32946, 0,
    32818, 32819, 32846, 32876, 32894, 32942, 32943};

const std::vector<unsigned> kToolBar140 = {
    32927, 32928, 32929, 32786, 32791, 57607, 32802, 32801, 32814, 32815, 32841, 32856, 32869, 32870, 32871,
    32877, 32878, 32879, 32885, 32889, 32891, 32892, 32895, 32896, 32899, 32900, 32905, 32908, 32911, 32915,
    32921, 32944, 32916, 32917, 32922, 32923, 32925, 32932, 32933, 32934, 32935, 32936, 32937};

const std::vector<unsigned> kToolBar142 = {
    57601, 32816, 32898, 0, 32821, 32941, 32865, 32868, 32860, 32854, 57668, 0,
    32774, 32775, 32776, 32777, 32782, 32789, 32797, 32798, 32808, 32823, 0,
    32783, 32893, 32906, 32920, 32918, 0, 32924, 32926, 32930, 32940, 0, 32945};

} // namespace

const std::vector<ViewCommand>& ViewCommandRows()
{
    return kRows;
}

const ViewCommand* FindViewCommand(unsigned id)
{
    auto it = std::lower_bound(kRows.begin(), kRows.end(), id,
                               [](const ViewCommand& row, unsigned key) { return row.id < key; });
    return it != kRows.end() && it->id == id ? &*it : nullptr;
}

std::map<unsigned, std::string> ViewCommandToolTips()
{
    std::map<unsigned, std::string> tips;
    for (const ViewCommand& row : kRows)
        if (row.toolTip)
            tips[row.id] = row.toolTip;
    return tips;
}

namespace {

platform::ui::MenuItem Item(unsigned id)
{
    const ViewCommand* row = FindViewCommand(id);
    return {row && row->menuText ? row->menuText : "", id, {}};
}

platform::ui::MenuItem Separator()
{
    return {};
}

platform::ui::MenuItem Popup(const char* text, std::vector<platform::ui::MenuItem> items)
{
    return {text, 0, std::move(items)};
}

} // namespace

std::vector<platform::ui::MenuItem> MainMenu()
{
    return {
        Popup("&Файл", {Item(57601), Item(32816), Item(32898), Separator(), Item(32821), Separator(),
                        Item(32865), Item(32867), Item(32893), Separator(), Item(32860), Separator(),
                        Item(32940), Item(32880)}),
        Popup("&Вид", {Item(32773), Item(32772), Separator(), Item(32777), Item(32776), Item(32789),
                       Item(32782), Separator(), Item(32818), Item(32819), Separator(), Item(32797),
                       Item(32798), Item(32924), Separator(), Item(32823), Item(32808)}),
        Popup("&Разметка", {Item(32803), Item(32897), Item(32813), Item(32804), Separator(), Item(32805),
                            Item(32806), Separator(), Item(32807), Separator(), Item(32854)}),
        Popup("Изм&ерение", {Item(32795), Item(32800), Item(32918), Separator(), Item(32926)}),
        Popup("Вы&числения", {Item(32809), Item(32810), Item(32811), Item(32824), Separator(), Item(32906),
                              Item(32845), Item(32844), Item(32920)}),
        Popup("Изо&бражения", {Item(32858), Item(32859), Item(32904), Item(32909), Separator(), Item(32894),
                               Item(32910), Item(32846), Separator(), Item(32913)}),
        Popup("&Настройки", {Item(32783)}),
        Popup("&Помощь", {Item(57668), Separator(), {"&О программе ...", ID_APP_ABOUT, {}}}),
    };
}

const std::vector<unsigned>& ToolBarButtons(int resourceId)
{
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

std::vector<platform::ui::Accelerator> MainAccelerators()
{
    using platform::ui::Accelerator;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // The editing and pane keys name framework commands that no window of
    // the program answers: they stay in the table and do nothing.
    return {
        Accelerator{Qt::Key_O, ctrl, 57601},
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
