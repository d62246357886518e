// The identification, moving-object, coordinate and catalogue-folder pages.
#include "app/SettingsPages.h"

#include "settings/Properties.h"
#include "settings/SettingRanges.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/FileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

using namespace platform::ui;

// CMyPropertyPage4

CMyPropertyPage4::CMyPropertyPage4() : CSettingsPage("Отождествление")
{
    OnCommand(1039, [this] { OnDefault(); });
    // The exchange comes first so that m_bUseOrientation holds the new state of the box before the
    // Theta edits follow it.
    OnCommand(1008, [this] {
        UpdateData(true);
        SetOrientationEditsReadOnly();
    });
    // Ticking the box sets the frame star count to 100; clearing it does not bring the earlier
    // number back. The first exchange takes in the other edits, so that the second does not
    // overwrite them with older values.
    OnCommand(1013, [this] {
        UpdateData(true);
        if (m_bVeryManyStars)
            m_nFrameStars = 100;
        UpdateData(false);
    });
}

void CMyPropertyPage4::BuildControls()
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(AddLabel("Число звезд на кадре"), 0, 0);
    grid->addWidget(AddEdit(1004), 0, 1);
    // The catalogue-star count is exchanged but not shown.
    QLabel* catalogLabel = AddLabel("Число звезд из каталога");
    // The hidden edit has to exist because DoDataExchange still exchanges and range-checks the
    // number under id 1005.
    QLineEdit* catalogEdit = AddEdit(1005);
    for (QWidget* w : {static_cast<QWidget*>(catalogLabel), static_cast<QWidget*>(catalogEdit)}) {
        w->setEnabled(false);
        w->hide();
    }
    grid->addWidget(catalogLabel, 1, 0);
    grid->addWidget(catalogEdit, 1, 1);
    grid->addWidget(AddLabel("Максимальная невязка в коор."), 2, 0);
    grid->addWidget(AddEdit(1006), 2, 1);
    grid->addWidget(AddLabel("px"), 2, 2);
    grid->addWidget(AddLabel("Мин. число звезд для отожд."), 3, 0);
    grid->addWidget(AddEdit(1007), 3, 1);
    grid->addWidget(AddCheck(1003, "Включать WCS систему в fits файл"), 4, 0, 1, 3);
    // The check rewrites the user's own file: say so where it is set.
    QLabel* wcsNote = AddLabel(kWcsInFileNote);
    wcsNote->setWordWrap(true);
    grid->addWidget(wcsNote, 5, 0, 1, 3);
    grid->addWidget(AddCheck(1008, "Учитывать ориентировку при отождествлении"), 6, 0, 1, 3);
    grid->addWidget(AddLabel("Theta"), 7, 0);
    grid->addWidget(AddEdit(1015), 7, 1);
    grid->addWidget(AddLabel(" deg"), 7, 2);
    grid->addWidget(AddLabel("+/-"), 8, 0);
    grid->addWidget(AddEdit(1016), 8, 1);
    grid->addWidget(AddLabel(" deg"), 8, 2);
    grid->addWidget(AddCheck(1009, "Учитывать передержанные звезды"), 9, 0, 1, 3);
    grid->addWidget(AddCheck(1010, "Испол. внеш. модуль выборки из каталога"), 10, 0, 1, 3);
    grid->addWidget(AddCheck(1013, "Очень много звезд"), 11, 0, 1, 3);
    grid->addWidget(AddButton(1039, "По умолчанию"), 12, 2);
}

void CMyPropertyPage4::DoDataExchange(CDataExchange* pDX)
{
    // Binding the two Theta edits here is what lets SetOrientationEditsReadOnly work on them, so
    // that method must run after the first exchange.
    DDX_Control(pDX, 1016, m_editThetaTolerance);
    DDX_Control(pDX, 1015, m_editTheta);
    DDX_Text(pDX, 1004, m_nFrameStars);
    DDV_MinMaxInt(pDX, m_nFrameStars, settings::kFrameStarsRange.min, settings::kFrameStarsRange.max);
    DDX_Text(pDX, 1005, m_nCatalogStars);
    DDV_MinMaxInt(pDX, m_nCatalogStars, settings::kCatalogStarsRange.min, settings::kCatalogStarsRange.max);
    DDX_Text(pDX, 1006, m_dIdentMaxResidual);
    DDV_MinMaxDouble(pDX, m_dIdentMaxResidual, settings::kIdentMaxResidualRange.min,
                     settings::kIdentMaxResidualRange.max);
    DDX_Text(pDX, 1007, m_nIdentMinStars);
    DDV_MinMaxInt(pDX, m_nIdentMinStars, settings::kIdentMinStarsRange.min, settings::kIdentMinStarsRange.max);
    DDX_Check(pDX, 1003, m_bWriteWcs);
    DDX_Check(pDX, 1008, m_bUseOrientation);
    DDX_Check(pDX, 1009, m_bUseOverexposed);
    // Theta and its tolerance are exchanged and range-checked whether or not the orientation
    // switch is on.
    DDX_Text(pDX, 1015, m_dTheta);
    DDV_MinMaxDouble(pDX, m_dTheta, settings::kThetaRange.min, settings::kThetaRange.max);
    DDX_Text(pDX, 1016, m_dThetaTolerance);
    DDV_MinMaxDouble(pDX, m_dThetaTolerance, settings::kThetaToleranceRange.min,
                     settings::kThetaToleranceRange.max);
    DDX_Check(pDX, 1010, m_bExternalCatalogModule);
    DDX_Check(pDX, 1013, m_bVeryManyStars);
}

bool CMyPropertyPage4::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    SetOrientationEditsReadOnly();
    return true;
}

// Depends on the member and not on the box, so it has to run after each change of
// m_bUseOrientation, as it does when the page opens, on a click on 1008 and in OnDefault.
void CMyPropertyPage4::SetOrientationEditsReadOnly()
{
    m_editTheta.SetReadOnly(m_bUseOrientation == 0);
    m_editThetaTolerance.SetReadOnly(m_bUseOrientation == 0);
}

namespace {

// The members the identification page shares with the settings by name (the
// catalogue-star count and the orientation switch are converted on their own).
template <class Page, class Settings, class Visit>
void IdentificationFields(Page& page, Settings& p, Visit visit)
{
    visit(page.m_nFrameStars, p.m_nFrameStars);
    visit(page.m_dIdentMaxResidual, p.m_dIdentMaxResidual);
    visit(page.m_nIdentMinStars, p.m_nIdentMinStars);
    visit(page.m_bWriteWcs, p.m_bWriteWcs);
    visit(page.m_dTheta, p.m_dTheta);
    visit(page.m_dThetaTolerance, p.m_dThetaTolerance);
    visit(page.m_bUseOverexposed, p.m_bUseOverexposed);
    visit(page.m_bExternalCatalogModule, p.m_bExternalCatalogModule);
    visit(page.m_bVeryManyStars, p.m_bVeryManyStars);
}

} // namespace

void CMyPropertyPage4::CopyFrom(const CProperties& p)
{
    IdentificationFields(*this, p, kIntoPage);
    // The user cannot see or correct this count, so a stored value outside the range would fail
    // the check in DoDataExchange with no way to put it right. Clamping it on the way in prevents
    // that.
    m_nCatalogStars = std::clamp<std::int32_t>(p.m_nCatalogStars, settings::kCatalogStarsRange.min,
                                                 settings::kCatalogStarsRange.max);
    m_bUseOrientation = p.m_bUseOrientation ? 1 : 0;
}

void CMyPropertyPage4::CopyTo(CProperties& p) const
{
    IdentificationFields(*this, p, kIntoSettings);
    p.m_nCatalogStars = m_nCatalogStars;
    p.m_bUseOrientation = m_bUseOrientation != 0;
}

void CMyPropertyPage4::OnDefault()
{
    // The frame and catalogue counts, the residual, the fewest stars and
    // the WCS switch come from the file; the rest take fixed values.
    if (!TakeDefaults())
        return;
    // These assignments have to follow TakeDefaults, whose CopyFrom replaces the same members.
    // When the file cannot be used, the early return leaves the fixed values unapplied too.
    m_bUseOrientation = 0;
    m_bUseOverexposed = 1;
    m_dTheta = 0;
    m_dThetaTolerance = 1.0;
    m_bExternalCatalogModule = 1;
    m_bVeryManyStars = 0;
    UpdateData(false);
    // The orientation switch is now off: its edits follow it.
    SetOrientationEditsReadOnly();
}

// CMyPropertyPage5

CMyPropertyPage5::CMyPropertyPage5() : CSettingsPage("Поиск движущихся объектов")
{
    OnCommand(1039, [this] { OnDefault(); });
}

void CMyPropertyPage5::BuildControls()
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(AddLabel("Минимальное движение"), 0, 0);
    grid->addWidget(AddEdit(1004), 0, 1);
    grid->addWidget(AddLabel("px"), 0, 2);
    grid->addWidget(AddLabel("Максимальная невязка в коор."), 1, 0);
    grid->addWidget(AddEdit(1006), 1, 1);
    grid->addWidget(AddLabel("px"), 1, 2);
    grid->addWidget(AddLabel("Уровень сигнала"), 2, 0);
    grid->addWidget(AddEdit(1005), 2, 1);
    grid->addWidget(AddLabel("sigma"), 2, 2);
    grid->addWidget(AddLabel("Частота \"блинкования\""), 3, 0);
    grid->addWidget(AddEdit(1007), 3, 1);
    grid->addWidget(AddButton(1039, "По умолчанию"), 4, 2);
}

void CMyPropertyPage5::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, 1004, m_dMinMotion);
    DDV_MinMaxDouble(pDX, m_dMinMotion, settings::kMinMotionRange.min, settings::kMinMotionRange.max);
    DDX_Text(pDX, 1006, m_dMotionMaxResidual);
    DDX_Text(pDX, 1005, m_dSignalLevel);
    DDX_Text(pDX, 1007, m_nBlinkFrequency);
    DDV_MinMaxInt(pDX, m_nBlinkFrequency, settings::kBlinkFrequencyRange.min,
                  settings::kBlinkFrequencyRange.max);
}

namespace {

// The members the moving-object page shares with the settings by name.
template <class Page, class Settings, class Visit>
void MotionFields(Page& page, Settings& p, Visit visit)
{
    // The list reaches both classes through templates, so a member must have the same name in the
    // page and in the settings.
    visit(page.m_dMinMotion, p.m_dMinMotion);
    visit(page.m_dMotionMaxResidual, p.m_dMotionMaxResidual);
    visit(page.m_dSignalLevel, p.m_dSignalLevel);
    visit(page.m_nBlinkFrequency, p.m_nBlinkFrequency);
}

} // namespace

void CMyPropertyPage5::CopyFrom(const CProperties& p) { MotionFields(*this, p, kIntoPage); }

void CMyPropertyPage5::CopyTo(CProperties& p) const { MotionFields(*this, p, kIntoSettings); }

// All four numbers are kept as TakeDefaults leaves them, so nothing has to be saved or overridden
// around the call.
void CMyPropertyPage5::OnDefault()
{
    if (TakeDefaults())
        UpdateData(false);
}

// CMyPropertyPage6

CMyPropertyPage6::CMyPropertyPage6() : CSettingsPage("Вычисление экваториальных координат")
{
    OnCommand(1039, [this] { OnDefault(); });
    // The click is taken into m_bRefraction before the pressure and temperature edits are locked
    // or unlocked by it.
    OnCommand(1031, [this] {
        UpdateData(true);
        SetRefractionEditsReadOnly();
    });
}

void CMyPropertyPage6::BuildControls()
{
    auto* grid = new QGridLayout(this);
    // The five radios stand for one pair of settings: 1011, 1023, 1025 and 1037 are orders 1 to 4,
    // and 1012 is the eight constants. SetOrderRadios and GetOrder convert between the two forms.
    auto* plate = AddGroup("Постоянные пластинки");
    auto* plateBox = new QVBoxLayout(plate);
    plateBox->addWidget(AddRadio(1011, "Линейная модель", true));
    plateBox->addWidget(AddRadio(1012, "8 постоянных"));
    plateBox->addWidget(AddRadio(1023, "2-я степень"));
    plateBox->addWidget(AddRadio(1025, "3-я степень"));
    plateBox->addWidget(AddRadio(1037, "4-я степень"));
    grid->addWidget(plate, 0, 0, 1, 4);
    grid->addWidget(AddCheck(1031, "рефракция (только для больших полей)"), 1, 0, 1, 4);
    grid->addWidget(AddLabel("давление"), 2, 0);
    grid->addWidget(AddEdit(1027), 2, 1);
    grid->addWidget(AddLabel("mbar"), 2, 2);
    grid->addWidget(AddLabel("температура"), 3, 0);
    grid->addWidget(AddEdit(1028), 3, 1);
    grid->addWidget(AddLabel("град."), 3, 2);
    grid->addWidget(AddCheck(1003, "Оптический центр = середина изображения"), 4, 0, 1, 4);
    grid->addWidget(AddLabel("Максимальная невязка"), 5, 0);
    grid->addWidget(AddEdit(1004), 5, 1);
    grid->addWidget(AddCombo(1024), 5, 2, 1, 2);
    auto* local = AddGroup("Локальное решение");
    auto* localGrid = new QGridLayout(local);
    localGrid->addWidget(AddLabel("Минимальное число звезд"), 0, 0);
    localGrid->addWidget(AddEdit(1005), 0, 1);
    localGrid->addWidget(AddLabel("Максимальный сектор без звезд"), 1, 0);
    localGrid->addWidget(AddEdit(1006), 1, 1);
    localGrid->addWidget(AddLabel("deg"), 1, 2);
    grid->addWidget(local, 6, 0, 1, 4);
    grid->addWidget(AddButton(1039, "По умолчанию"), 7, 3);
}

void CMyPropertyPage6::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, 1024, m_comboResidualUnit);
    DDX_Control(pDX, 1028, m_editTemperature);
    DDX_Control(pDX, 1027, m_editPressure);
    DDX_Check(pDX, 1031, m_bRefraction);
    DDX_Check(pDX, 1011, m_bLinear);
    DDX_Check(pDX, 1012, m_bEightConstants);
    DDX_Check(pDX, 1023, m_bOrder2);
    DDX_Check(pDX, 1025, m_bOrder3);
    DDX_Check(pDX, 1037, m_bOrder4);
    DDX_Text(pDX, 1027, m_dPressure);
    DDX_Text(pDX, 1028, m_dTemperature);
    DDX_Check(pDX, 1003, m_bOpticalCentreAtImageCentre);
    DDX_Text(pDX, 1004, m_dCoordMaxResidual);
    DDV_MinMaxDouble(pDX, m_dCoordMaxResidual, settings::kCoordMaxResidualRange.min,
                     settings::kCoordMaxResidualRange.max);
    // The member goes through a local int that DDX_CBIndex can work on: it supplies the index when
    // the page is shown and receives the choice when the page is read.
    int unit = m_nResidualUnit;
    DDX_CBIndex(pDX, 1024, unit);
    m_nResidualUnit = unit;
    DDX_Text(pDX, 1005, m_nLocalMinStars);
    DDV_MinMaxUInt(pDX, m_nLocalMinStars, settings::kLocalMinStarsRange.min,
                   settings::kLocalMinStarsRange.max);
    DDX_Text(pDX, 1006, m_dLocalMaxEmptySector);
    DDV_MinMaxDouble(pDX, m_dLocalMaxEmptySector, settings::kLocalMaxEmptySectorRange.min,
                     settings::kLocalMaxEmptySectorRange.max);
}

bool CMyPropertyPage6::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    SetRefractionEditsReadOnly();
    // The position in the list is the stored value: 0 for pixels, 1 for arc seconds, 2 for sigma.
    // Another order would give existing settings a different unit.
    m_comboResidualUnit.AddString("pixsels");
    m_comboResidualUnit.AddString("arc seconds");
    m_comboResidualUnit.AddString("sigma");
    // The first exchange, made by the base call, met an empty list and could select nothing, so
    // the index is shown again now that the strings are there.
    UpdateData(false);
    return true;
}

void CMyPropertyPage6::SetRefractionEditsReadOnly()
{
    // Follows the member, so it can run before UpdateData(false) has refreshed the box, as it does
    // in OnDefault.
    m_editPressure.SetReadOnly(m_bRefraction == 0);
    m_editTemperature.SetReadOnly(m_bRefraction == 0);
}

// Turns the order and the eight-constants flag into radios. A nonzero flag wins over the order:
// order 3 with flag 1 clears the four order radios and leaves 1012 set. An order outside 1 to 4
// with flag 0 leaves all five clear.
void CMyPropertyPage6::SetOrderRadios(std::int32_t order, std::int32_t eightConstants)
{
    m_bLinear = order == 1 ? 1 : 0;
    m_bOrder2 = order == 2 ? 1 : 0;
    m_bOrder3 = order == 3 ? 1 : 0;
    m_bOrder4 = order == 4 ? 1 : 0;
    if (eightConstants)
        m_bLinear = m_bOrder2 = m_bOrder3 = m_bOrder4 = 0;
    m_bEightConstants = eightConstants;
}

// Reverses SetOrderRadios, except that the eight constants are stored with order 1: order 3 with
// flag 1 comes back as order 1 with flag 1. With no radio set, order keeps the value passed in,
// which in CopyTo is the one already in the settings. The tests run upward, so the highest order
// set wins.
void CMyPropertyPage6::GetOrder(std::int32_t& order, std::int32_t& eightConstants) const
{
    eightConstants = m_bEightConstants;
    if (m_bLinear || eightConstants)
        order = 1;
    if (m_bOrder2)
        order = 2;
    if (m_bOrder3)
        order = 3;
    if (m_bOrder4)
        order = 4;
}

namespace {

// The members the coordinate page shares with the settings by name (the
// order radios are converted on their own).
template <class Page, class Settings, class Visit>
void SolutionFields(Page& page, Settings& p, Visit visit)
{
    visit(page.m_bRefraction, p.m_bRefraction);
    visit(page.m_dPressure, p.m_dPressure);
    visit(page.m_dTemperature, p.m_dTemperature);
    visit(page.m_bOpticalCentreAtImageCentre, p.m_bOpticalCentreAtImageCentre);
    visit(page.m_dCoordMaxResidual, p.m_dCoordMaxResidual);
    visit(page.m_nResidualUnit, p.m_nResidualUnit);
    visit(page.m_nLocalMinStars, p.m_nLocalMinStars);
    visit(page.m_dLocalMaxEmptySector, p.m_dLocalMaxEmptySector);
}

} // namespace

void CMyPropertyPage6::CopyFrom(const CProperties& p)
{
    SolutionFields(*this, p, kIntoPage);
    SetOrderRadios(p.m_nSolutionOrder, p.m_bEightConstants);
}

void CMyPropertyPage6::CopyTo(CProperties& p) const
{
    SolutionFields(*this, p, kIntoSettings);
    GetOrder(p.m_nSolutionOrder, p.m_bEightConstants);
}

void CMyPropertyPage6::OnDefault()
{
    // Everything but the optical-centre switch comes from the file.
    const int opticalCentre = m_bOpticalCentreAtImageCentre;
    if (!TakeDefaults())
        return;
    // Put back after TakeDefaults, which has replaced it, and before the exchange shows it. The
    // read-only state is redone as well, because the defaults can bring another refraction switch.
    m_bOpticalCentreAtImageCentre = opticalCentre;
    SetRefractionEditsReadOnly();
    UpdateData(false);
}

// CMyPropertyPage7

namespace {

// The rows of the page: edit, browse button.
constexpr std::array<std::pair<int, int>, 9> kFolderRows = {{
    {1004, 1039}, {1005, 1040}, {1006, 1041}, {1007, 1042}, {1008, 1043},
    {1015, 1046}, {1016, 1045}, {1017, 1047}, {1018, 1048},
}};
// Runs parallel to kFolderRows and FolderFields: an index must mean the same catalogue in all
// three. Index 3, for example, is the label "Usno", the edit 1007 with button 1042, and
// m_strUsnoFolder.
constexpr std::array<const char*, 9> kFolderLabels = {
    "Ucac2 1CD", "Ucac2 2CD", "Ucac2 3CD", "Usno", "Tycho2", "Ucac3 1DVD", "Ucac3 2DVD", "UCAC4 1DVD", "UCAC4 2DVD"};

} // namespace

// The fields in row order, which is also the order of cat.prp.
template <class P>
auto FolderFields(P& p)
{
    // Returns pointers to the members, so writing through them changes the object itself, which
    // must outlive the array. P is the page or the settings, whose members share these names. A
    // const object gives pointers to const strings, which lets CopyFrom and CopyTo use the same
    // list.
    return std::array{&p.m_strUcac2Folder1, &p.m_strUcac2Folder2, &p.m_strUcac2Folder3,
                      &p.m_strUsnoFolder,   &p.m_strTycho2Folder, &p.m_strUcac3Folder1,
                      &p.m_strUcac3Folder2, &p.m_strUcac4Folder1, &p.m_strUcac4Folder2};
}

CMyPropertyPage7::CMyPropertyPage7() : CSettingsPage("Папки каталогов")
{
    // Each handler captures one pointer and not the array, which ends with the constructor; the
    // pointer leads to a member of this page and is valid as long as the page is. The button ids
    // come from the table because they do not run in step with the edits: 1015 goes with 1046, but
    // 1016 with 1045.
    const auto rows = FolderFields(*this);
    for (std::size_t i = 0; i < kFolderRows.size(); ++i) {
        std::string* folder = rows[i];
        OnCommand(kFolderRows[i].second, [this, folder] { Browse(*folder); });
    }
    OnCommand(1044, [this] { OnResetFolders(); });
}

void CMyPropertyPage7::BuildControls()
{
    auto* grid = new QGridLayout(this);
    // Table index and grid row are the same number, so the reset button below lands in row 9,
    // under the last folder.
    for (std::size_t i = 0; i < kFolderRows.size(); ++i) {
        const int row = static_cast<int>(i);
        grid->addWidget(AddLabel(kFolderLabels[i]), row, 0);
        QLineEdit* edit = AddEdit(kFolderRows[i].first, true);
        edit->setMinimumWidth(260);
        grid->addWidget(edit, row, 1);
        grid->addWidget(AddButton(kFolderRows[i].second, ". . ."), row, 2);
    }
    grid->addWidget(AddButton(1044, "По умолчанию"), static_cast<int>(kFolderRows.size()), 1);
}

void CMyPropertyPage7::DoDataExchange(CDataExchange* pDX)
{
    const auto rows = FolderFields(*this);
    for (std::size_t i = 0; i < kFolderRows.size(); ++i)
        DDX_Text(pDX, kFolderRows[i].first, *rows[i]);
}

// The reference is to one of the page's nine folder members, as bound in the constructor. When the
// chooser returns nothing, the old path stays; the exchange afterwards shows the members in either
// case.
void CMyPropertyPage7::Browse(std::string& folder)
{
    // The kit's chooser gives the folder without trailing separators, the
    // file-system root keeping its own.
    if (auto chosen = BrowseForFolder(this, "Choose Folder"))
        folder = *chosen;
    UpdateData(false);
}

void CMyPropertyPage7::OnResetFolders()
{
    // These defaults come from CProperties itself and not through TakeDefaults, so neither the
    // defaults file nor m_pSettings is needed. They must be in the order of FolderFields, as the
    // loop pairs them by index. The settings themselves change later, when CopyTo runs.
    const auto defaults = CProperties::DefaultCatalogFolders();
    const auto rows = FolderFields(*this);
    for (std::size_t i = 0; i < rows.size(); ++i)
        *rows[i] = defaults[i];
    UpdateData(false);
}

void CMyPropertyPage7::CopyFrom(const CProperties& p)
{
    // Both lists are built by the same function, so equal indices are the same field in the page
    // and in the settings.
    const auto rows = FolderFields(*this);
    const auto stored = FolderFields(p);
    for (std::size_t i = 0; i < rows.size(); ++i)
        *rows[i] = *stored[i];
}

void CMyPropertyPage7::CopyTo(CProperties& p) const
{
    // Here the page is const and the settings are not, so the compiler rejects a copy in the wrong
    // direction.
    const auto rows = FolderFields(*this);
    const auto stored = FolderFields(p);
    for (std::size_t i = 0; i < rows.size(); ++i)
        *stored[i] = *rows[i];
}
