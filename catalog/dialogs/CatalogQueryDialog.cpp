/*
 * Builds and runs the catalogue query dialog and turns its texts and radio buttons into a checked
 * query. The request is stored first; OnInitDialog merges it with the remembered settings and
 * fills the controls, the handlers keep members and controls in step while the user edits, and
 * OnOK checks the texts and saves them. Two sets of values run side by side: the remembered
 * members, which LoadSettings overwrites, and the accepted ones, which OnOK alone sets and
 * GetRequest returns. UpdateData(true) moves the controls into the members and UpdateData(false)
 * the members into the controls, so the direction and order of these calls matter.
 */
#include "catalog/dialogs/CatalogQueryDialog.h"

#include "catalog/EphemerisService.h"
#include "catalog/dialogs/DialogText.h"
#include "platform/CRuntime.h"
#include "platform/Drives.h"
#include "platform/FileError.h"
#include "platform/Prompter.h"
#include "platform/ui/DataExchange.h"
#include "settings/EphemerisFiles.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

using namespace platform::ui;

namespace catalog {

namespace {

// Ties a radio button's control id to the catalogue code that is stored in the settings and
// returned in the request. The ids are not consecutive, so the code cannot be computed from them.
struct CatalogRadio {
    int id;
    int code;
    const char* caption;
};

// The constructor, BuildControls and OnInitDialog all loop over this table, so a row added here
// gets its handler, button and initial check mark. SelectSources and InternetOnly test code ranges
// of their own and must be kept in step, as must the control exchange.
constexpr CatalogRadio kCatalogRadios[] = {
    {CCatalogQueryDialog::kHipparcos, 1, "Hipparcos"}, {CCatalogQueryDialog::kTycho2, 2, "Tycho2"},
    {CCatalogQueryDialog::kUsno, 3, "USNO"},           {CCatalogQueryDialog::kUcac2, 4, "UCAC2"},
    {CCatalogQueryDialog::kUcac3, 5, "UCAC3"},         {CCatalogQueryDialog::kUcac4, 6, "UCAC4"},
    {CCatalogQueryDialog::kUcac5, 7, "UCAC5"},         {CCatalogQueryDialog::kGaiaDr1, 8, "Gaia DR1"},
    {CCatalogQueryDialog::kGaiaDr2, 9, "Gaia DR2"},
};

// Catalogues 7 to 9 exist only on the internet.
bool InternetOnly(int code) { return code >= 7 && code <= 9; }

} // namespace

CCatalogQueryDialog::CCatalogQueryDialog(QWidget* parent) : CDialog(parent)
{
    for (const CatalogRadio& radio : kCatalogRadios) {
        const int code = radio.code;
        // The code is captured by value, so the handler does not depend on the loop variable after
        // the constructor returns.
        OnCommand(radio.id, [this, code] { OnCatalog(code); });
    }
    OnCommand(kPlanetButton, [this] { OnPlanetPosition(); });
    OnChange(kCentre, [this] { OnCentreChanged(); });
}

CCatalogQueryDialog::~CCatalogQueryDialog() = default;

// Creates the widgets under the control ids that DoDataExchange and the handlers use. The texts
// set later come from OnInitDialog; only the labels and the first radio states are fixed here.
void CCatalogQueryDialog::BuildControls()
{
    SetWindowText("Выборка из каталога");
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* main = new QVBoxLayout(this);

    // Catalogue and source.
    auto* top = new QHBoxLayout;
    auto* catalogues = new QGroupBox(this);
    auto* catalogueGrid = new QGridLayout(catalogues);
    int slot = 0;
    for (const CatalogRadio& radio : kCatalogRadios) {
        QRadioButton* button = AddRadio(radio.id, radio.caption, radio.id == kHipparcos);
        if (radio.id == kHipparcos) {
            // Kept for the stored code 1, never offered.
            button->setVisible(false);
            button->setEnabled(false);
            continue;
        }
        // Fills the grid column by column, three rows to a column. Tycho2 is slot 0 at row 0,
        // column 0; Gaia DR2 is slot 7 at row 7 % 3 = 1, column 7 / 3 = 2. The hidden button does
        // not advance the slot, so it leaves no gap.
        catalogueGrid->addWidget(button, slot % 3, slot / 3);
        ++slot;
    }
    top->addWidget(catalogues, 1);
    auto* sources = new QGroupBox(this);
    auto* sourceBox = new QVBoxLayout(sources);
    sourceBox->addWidget(AddRadio(kSourceCd, "CD", true));
    sourceBox->addWidget(AddRadio(kSourceHardDisc, "Hard disc"));
    sourceBox->addWidget(AddRadio(kSourceInternet, "Internet"));
    top->addWidget(sources);
    main->addLayout(top);

    // Centre.
    auto* centre = AddGroup("Центр");
    auto* centreGrid = new QGridLayout(centre);
    QLabel* hint = AddLabel("hh mm ss.sss  -dd mm ss.ss");
    hint->setFont(fixed);
    AlignWithEditText(hint);
    centreGrid->addWidget(hint, 0, 1, 1, 2);
    centreGrid->addWidget(AddLabel("Ra, Dec. "), 1, 0);
    QLineEdit* line = AddEdit(kCentre);
    line->setFont(fixed);
    // Room for 30 digits of the fixed font, a little more than the 28 characters OnInitDialog lets
    // the user type, so a full line shows without scrolling.
    line->setMinimumWidth(line->fontMetrics().horizontalAdvance(QString(30, QChar('0'))));
    centreGrid->addWidget(line, 1, 1, 1, 2);
    centreGrid->addWidget(AddLabel("Повтор:"), 2, 0);
    QLineEdit* echo = AddEdit(kEcho, true);
    echo->setFont(fixed);
    ShowAsStaticText(echo);
    centreGrid->addWidget(echo, 2, 1, 1, 2);
    centreGrid->addWidget(AddLabel("Номер планеты"), 3, 0);
    centreGrid->addWidget(AddEdit(kObject), 3, 1);
    centreGrid->addWidget(AddButton(kPlanetButton, "Опред. координаты по номеру"), 3, 2);
    centreGrid->setColumnStretch(1, 1);
    main->addWidget(centre);

    // Extents, magnitudes and the CD drive.
    auto* bottom = new QHBoxLayout;
    auto smallEdit = [this](int id) {
        QLineEdit* edit = AddEdit(id);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000.000")) + 12);
        return edit;
    };
    auto* size = AddGroup("Размер");
    auto* sizeGrid = new QGridLayout(size);
    sizeGrid->addWidget(AddLabel("R. a."), 0, 0);
    sizeGrid->addWidget(smallEdit(kSizeRa), 0, 1);
    sizeGrid->addWidget(AddLabel("m"), 0, 2);
    sizeGrid->addWidget(AddLabel("Dec."), 1, 0);
    sizeGrid->addWidget(smallEdit(kSizeDec), 1, 1);
    sizeGrid->addWidget(AddLabel("'"), 1, 2);
    bottom->addWidget(size);
    auto* magnitude = AddGroup("Звездная величина");
    auto* magnitudeGrid = new QGridLayout(magnitude);
    magnitudeGrid->addWidget(AddLabel("min"), 0, 0);
    magnitudeGrid->addWidget(smallEdit(kMagMin), 0, 1);
    magnitudeGrid->addWidget(AddLabel("max"), 1, 0);
    magnitudeGrid->addWidget(smallEdit(kMagMax), 1, 1);
    bottom->addWidget(magnitude);
    auto* cd = AddGroup("CD");
    auto* cdBox = new QVBoxLayout(cd);
    QComboBox* drive = AddCombo(kDrive, true);
    // A typed text is taken only when it names a listed drive; it never
    // joins the list.
    drive->setInsertPolicy(QComboBox::NoInsert);
    drive->setMinimumContentsLength(12);
    cdBox->addWidget(drive);
    cdBox->addStretch(1);
    bottom->addWidget(cd, 1);
    main->addLayout(bottom);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDOK, "OK"));
    buttons->addWidget(AddButton(IDCANCEL, "Отмена"));
    main->addLayout(buttons);
    // The layout holds the window at its size hint, so the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
}

// Runs in both directions, for UpdateData(true) and UpdateData(false) alike. The catalogue radios
// are attached as controls only; their choice is tracked by OnCatalog in m_nSelectedCatalog and is
// not exchanged here.
void CCatalogQueryDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kPlanetButton, m_buttonPlanet);
    DDX_Control(pDX, kMagMax, m_editMagMax);
    DDX_Control(pDX, kMagMin, m_editMagMin);
    DDX_Control(pDX, kSizeDec, m_editSizeDec);
    DDX_Control(pDX, kSizeRa, m_editSizeRa);
    DDX_Control(pDX, kObject, m_editObject);
    DDX_Control(pDX, kEcho, m_editEcho);
    DDX_Control(pDX, kCentre, m_editCentre);
    DDX_Control(pDX, kDrive, m_comboDrive);
    ExchangeText(pDX, kCentre, m_strCentre);
    DDX_Control(pDX, kHipparcos, m_radioHipparcos);
    DDX_Control(pDX, kTycho2, m_radioTycho2);
    DDX_Control(pDX, kUsno, m_radioUsno);
    DDX_Control(pDX, kUcac2, m_radioUcac2);
    DDX_Control(pDX, kUcac3, m_radioUcac3);
    DDX_Control(pDX, kUcac4, m_radioUcac4);
    DDX_Control(pDX, kUcac5, m_radioUcac5);
    DDX_Control(pDX, kGaiaDr1, m_radioGaiaDr1);
    DDX_Control(pDX, kGaiaDr2, m_radioGaiaDr2);
    ExchangeText(pDX, kEcho, m_strEcho);
    ExchangeText(pDX, kObject, m_strObject);
    ExchangeText(pDX, kSizeRa, m_strSizeRa);
    ExchangeText(pDX, kSizeDec, m_strSizeDec);
    ExchangeText(pDX, kMagMin, m_strMagMin);
    ExchangeText(pDX, kMagMax, m_strMagMax);
    // Each source button has its own 0 or 1 member. Here m_nSource is just the state of the CD
    // button, not the code 1 to 3 that LoadSettings puts into it.
    DDX_Check(pDX, kSourceHardDisc, m_nHardDisc);
    DDX_Check(pDX, kSourceInternet, m_nInternet);
    DDX_Check(pDX, kSourceCd, m_nSource);
    DDX_Control(pDX, kSourceCd, m_radioCd);
    DDX_Control(pDX, kSourceHardDisc, m_radioHardDisc);
    DDX_Control(pDX, kSourceInternet, m_radioInternet);
}

int CCatalogQueryDialog::DoModalWithRequest(double fieldWidth, double fieldHeight, std::uint8_t hasImageCentre,
                                            int raHours, int raMinutes, double raSeconds, int decDegrees,
                                            int decMinutes, int decSeconds, std::uint8_t decNegative,
                                            const std::string& imagePath, int year, int month, int day,
                                            double hours, EphemerisService* ephemeris, CProperties* settings)
{
    // Everything is stored before DoModal because OnInitDialog reads it. The two pointers are
    // kept, not owned, and must stay valid until the dialog has ended.
    m_dFieldWidth = fieldWidth;
    m_dFieldHeight = fieldHeight;
    m_bHasImageCentre = hasImageCentre;
    m_nRaHours = raHours;
    m_nRaMinutes = raMinutes;
    m_dRaSeconds = raSeconds;
    m_nDecDegrees = decDegrees;
    m_nDecMinutes = decMinutes;
    m_dDecSeconds = decSeconds;
    m_bDecNegative = decNegative;
    m_strImagePath = imagePath;
    m_nYear = year;
    m_nMonth = month;
    m_nDay = day;
    m_dHours = hours;
    m_pEphemeris = ephemeris;
    m_pSettings = settings;
    return DoModal();
}

// Also called by GetRequest after the dialog has closed, so it may replace remembered members at
// that point. It leaves m_nSelectedCatalog, m_nHardDisc, m_nInternet and the accepted values
// alone.
void CCatalogQueryDialog::LoadSettings()
{
    CatalogQuerySettings s;
    LoadCatalogQuerySettings(s);
    if (!m_bHasImageCentre) {
        m_nRaHours = s.RaHours;
        m_nRaMinutes = s.RaMinutes;
        m_nDecDegrees = s.DecDegrees;
        m_nDecMinutes = s.DecMinutes;
        m_dRaSeconds = s.RaSeconds;
        m_dDecSeconds = s.DecSeconds;
        m_bDecNegative = s.DecNegative;
    }
    m_nCatalog = s.Catalog;
    m_dSizeRa = s.SizeRa;
    m_dSizeDec = s.SizeDec;
    m_dMagMin = s.MagMin;
    m_dMagMax = s.MagMax;
    m_nSource = s.Source;
}

void CCatalogQueryDialog::SaveSettings()
{
    CatalogQuerySettings s;
    s.RaHours = m_nRaHours;
    s.RaMinutes = m_nRaMinutes;
    s.DecDegrees = m_nDecDegrees;
    s.DecMinutes = m_nDecMinutes;
    s.Catalog = m_nCatalog;
    s.SizeRa = m_dSizeRa;
    s.SizeDec = m_dSizeDec;
    s.RaSeconds = m_dRaSeconds;
    s.DecSeconds = m_dDecSeconds;
    s.MagMin = m_dMagMin;
    s.MagMax = m_dMagMax;
    s.Source = m_nInternet ? 3 : (m_nHardDisc ? 2 : 1);
    // The sign comes from the accepted Dec, so OnOK has to compute that, sign included, before it
    // saves.
    s.DecNegative = m_dAcceptedDec < 0 ? 1 : 0;
    SaveCatalogQuerySettings(s);
}

void CCatalogQueryDialog::GetRequest(int& catalogCode, double& raCentre, double& decCentre, double& sizeRa,
                                     double& sizeDec, double& magMin, double& magMax, std::string& cdDrive,
                                     int& source)
{
    // This reload cannot disturb the answer: the values below come from members that LoadSettings
    // does not write. For the same reason the source is worked out from the button states again,
    // since m_nSource now holds the code from the settings.
    LoadSettings();
    catalogCode = m_nSelectedCatalog;
    raCentre = m_dAcceptedRa;
    decCentre = m_dAcceptedDec;
    sizeRa = m_dAcceptedSizeRa;
    sizeDec = m_dAcceptedSizeDec;
    magMin = m_dAcceptedMagMin;
    magMax = m_dAcceptedMagMax;
    cdDrive = m_strCdDrive;
    source = m_nInternet ? 3 : (m_nHardDisc ? 2 : 1);
}

bool CCatalogQueryDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_editCentre.LimitText(28);
    m_editSizeRa.LimitText(6);
    m_editSizeDec.LimitText(6);
    m_editMagMin.LimitText(6);
    m_editMagMax.LimitText(6);

    LoadSettings();

    // The remembered source as the three selection states; an unknown value
    // falls back to the CD.
    int source = m_nSource;
    if (source < 0 || source > 3)
        source = 1;
    // The local copy is needed because m_nSource changes its meaning here from a code to the CD
    // button's state. A remembered 2 gives the states 0, 1, 0 for CD, hard disc and internet.
    m_nSource = source == 1 ? 1 : 0;
    m_nHardDisc = source == 2 ? 1 : 0;
    m_nInternet = source == 3 ? 1 : 0;

    m_strCentre = FormatCentreLine(m_nRaHours, m_nRaMinutes, m_dRaSeconds, m_bDecNegative != 0, m_nDecDegrees,
                                   m_nDecMinutes, m_dDecSeconds);

    m_nSelectedCatalog = m_nCatalog;
    m_radioCd.EnableWindow(true);
    m_radioHardDisc.EnableWindow(true);
    for (const CatalogRadio& radio : kCatalogRadios)
        CheckDlgButton(radio.id, radio.code == m_nSelectedCatalog ? 1 : 0);
    // Comes after the three states are set, so that a remembered catalogue 7 to 9 overrides a
    // remembered CD or hard disc, and before UpdateData(false) writes the states to the buttons.
    SelectSources(m_nSelectedCatalog);

    // The extents of the image field replace the remembered sizes. The Dec is passed along, so
    // LoadSettings must have run first: without an image centre it supplies the remembered Dec.
    FieldExtents(m_dFieldWidth, m_dFieldHeight, m_nDecDegrees, m_nDecMinutes, m_dDecSeconds, m_dSizeRa,
                 m_dSizeDec);
    // A field that could not be sized (not a number) leaves the sizes for
    // the user to type.
    const bool sized = std::isfinite(m_dSizeRa) && std::isfinite(m_dSizeDec);
    // Six characters match the input limit set above: 12.5 becomes " 12.50".
    m_strSizeRa = sized ? platform::Format("%6.2f", m_dSizeRa) : std::string();
    m_strSizeDec = sized ? platform::Format("%6.2f", m_dSizeDec) : std::string();
    m_strMagMin = platform::Format("%6.2f", m_dMagMin);
    m_strMagMax = platform::Format("%6.2f", m_dMagMax);

    m_comboDrive.ResetContent();
    std::vector<std::string> drives = platform::OpticalDiscFolders();
    std::sort(drives.begin(), drives.end());
    for (const std::string& drive : drives)
        m_comboDrive.AddString(drive);
    m_nCdDrives = static_cast<int>(drives.size());
    // The first drive in sorted order is preselected; with no drive, -1 leaves nothing selected
    // and ChosenDrive returns an empty text.
    m_comboDrive.SetCurSel(m_nCdDrives > 0 ? 0 : -1);

    m_strObject = ObjectTextFromImagePath(m_strImagePath);

    // The button follows the presence of the ephemeris files, not of the service; OnPlanetPosition
    // checks for a null service itself.
    const bool ephemeris = settings::EphemerisFilesFound();
    m_buttonPlanet.EnableWindow(ephemeris);
    m_editObject.EnableWindow(ephemeris);
    m_editObject.SetReadOnly(!ephemeris);

    // The members must reach the controls first. OnCentreChanged begins by reading the controls
    // back, and would otherwise replace the prepared texts with whatever the controls held.
    UpdateData(false);
    OnCentreChanged();
    return true;
}

// Sets the members as well as the buttons, so that a later exchange in either direction keeps the
// choice. Going back from an internet catalogue to one of 1 to 6 only enables the CD and hard disc
// again; Internet stays selected until the user changes it. Any other code, such as 0, changes
// nothing.
void CCatalogQueryDialog::SelectSources(int code)
{
    if (InternetOnly(code)) {
        m_nSource = 0;
        m_nHardDisc = 0;
        m_nInternet = 1;
        m_radioCd.SetCheck(0);
        m_radioHardDisc.SetCheck(0);
        m_radioInternet.SetCheck(1);
        m_radioCd.EnableWindow(false);
        m_radioHardDisc.EnableWindow(false);
    } else if (code >= 1 && code <= 6) {
        m_radioCd.EnableWindow(true);
        m_radioHardDisc.EnableWindow(true);
    }
}

void CCatalogQueryDialog::OnCatalog(int code)
{
    // m_nCatalog, the remembered choice, follows only in OnOK.
    m_nSelectedCatalog = code;
    SelectSources(code);
}

// Reads the line, splits it into the centre members and shows the parsed values in the echo, so
// the user sees how the text was understood. The south sign is not stored here; OnOK derives it
// from the accepted Dec.
void CCatalogQueryDialog::OnCentreChanged()
{
    if (!UpdateData(true))
        return;
    const CentrePosition p = ParseCentreLine(m_strCentre);
    m_nRaHours = p.RaHours;
    m_nRaMinutes = p.RaMinutes;
    m_dRaSeconds = p.RaSeconds;
    m_nDecDegrees = p.DecDegrees;
    m_nDecMinutes = p.DecMinutes;
    m_dDecSeconds = p.DecSeconds;
    m_strEcho = FormatCentreLine(p);
    UpdateData(false);
}

void CCatalogQueryDialog::OnPlanetPosition()
{
    if (!m_pEphemeris)
        return;
    // Out of the way while the engine works (its first use loads every
    // catalogue). Only the window is hidden: hiding the dialog itself would
    // end its modal loop.
    const bool wasVisible = isVisible();
    if (wasVisible)
        QWidget::setVisible(false);
    try {
        // Fetches the object text as typed, since editing that field has no handler of its own.
        UpdateData(true);
        m_pEphemeris->SetSettings(m_pSettings);
        m_pEphemeris->LoadAll();
        double ra = 0, dec = 0, magnitude = 0;
        const int result =
            m_pEphemeris->ComputeEphemeris(m_strObject, m_nYear, m_nMonth, m_nDay, m_dHours, ra, dec, magnitude);
        // Results 2 and 3 are reported and leave the centre as it was; a result other than 0, 2 or
        // 3 passes without a message.
        if (result == 2) {
            platform::ShowMessage("No planet were found in catalog.");
        } else if (result == 3) {
            platform::ShowMessage("Invalid time");
        } else if (result == 0) {
            m_strCentre = CentreLineFromRadians(ra, dec);
            // Shows the new centre before OnCentreChanged reads the controls; in the other order
            // the old line would be read back over it.
            UpdateData(false);
            OnCentreChanged();
        }
    } catch (const platform::FileError& e) {
        // An engine file that cannot be read must not take the dialog down.
        WarnFileError(e);
    } catch (const std::exception& e) {
        platform::ShowMessage(e.what(), platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
    }
    // Placed after the handlers, so the window also comes back when the engine failed and the
    // error was reported.
    if (wasVisible) {
        QWidget::setVisible(true);
        update();
    }
}

std::string CCatalogQueryDialog::ChosenDrive() const
{
    if (m_nCdDrives <= 0)
        return {};
    // A typed text counts when it names a listed drive, with or without the
    // mount point's trailing '/'; anything else is no drive at all.
    std::string typed = m_comboDrive.GetWindowText();
    // Completes the mount point before comparing: "/media/cdrom" becomes "/media/cdrom/". The
    // comparison is exact, including upper and lower case.
    if (!typed.empty() && typed.back() != '/')
        typed += '/';
    for (int i = 0; i < m_comboDrive.GetCount(); ++i) {
        if (m_comboDrive.GetLBText(i) == typed)
            return typed;
    }
    return {};
}

// Nothing is accepted, saved or closed until the whole query has passed the check; a failed one
// leaves the dialog open for correction.
void CCatalogQueryDialog::OnOK()
{
    if (!UpdateData(true))
        return;
    const CentrePosition p = ParseCentreLine(m_strCentre);
    const CatalogQueryCheck check = CheckCatalogQuery(p, {m_strSizeRa, m_strSizeDec, m_strMagMin, m_strMagMax});
    // Messages are shown whether or not the query is valid, so one that passes can still carry a
    // notice.
    for (const std::string& message : check.Messages)
        ShowMessageDialog(this, message);
    if (!check.Valid)
        return;

    // Hours and minutes become minutes of time: 5 h 30 m 30 s gives 300 + 30 + 0.5 = 330.5.
    m_dAcceptedRa = p.RaHours * 60.0 + p.RaMinutes + p.RaSeconds / 60.0;
    m_nRaHours = p.RaHours;
    m_nRaMinutes = p.RaMinutes;
    m_nDecDegrees = p.DecDegrees;
    m_nDecMinutes = p.DecMinutes;
    m_dRaSeconds = p.RaSeconds;
    m_dDecSeconds = p.DecSeconds;
    m_nCatalog = m_nSelectedCatalog;
    // Each value is stored twice: the remembered copy goes to the settings, the accepted one
    // survives the reload in GetRequest.
    m_dSizeRa = m_dAcceptedSizeRa = check.SizeRa;
    m_dSizeDec = m_dAcceptedSizeDec = check.SizeDec;
    m_dMagMin = m_dAcceptedMagMin = check.MagMin;
    m_dMagMax = m_dAcceptedMagMax = check.MagMax;
    // The parts are absolute values, so the sign is applied to the finished sum: -12 30 30 gives
    // 720 + 30 + 0.5 = 750.5 and then -750.5 arcminutes. Negating the degrees alone would give
    // -689.5.
    m_dAcceptedDec = p.DecDegrees * 60.0 + p.DecMinutes + p.DecSeconds / 60.0;
    if (p.South)
        m_dAcceptedDec = -m_dAcceptedDec;
    m_bDecNegative = m_dAcceptedDec < 0 ? 1 : 0;
    m_strCdDrive = ChosenDrive();
    try {
        SaveSettings();
    } catch (const platform::FileError& e) {
        // The query stands; only its memory for the next time is lost, and
        // the user is told so.
        WarnFileError(e);
    }
    EndDialog(IDOK);
}

} // namespace catalog
