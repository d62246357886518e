/*
 * Prepares a photometry run over a series of image files and hands it to the view, which does the
 * measuring and reads the arrays filled here. Input passes from the controls to the members
 * through UpdateData(true), becomes star kinds, a star snapshot, a file list and two library
 * indexes, and is then announced by a posted code. Since the view reads these members directly,
 * they must be complete before the code is posted. A one-second timer weighs the file count, the
 * current frame and the running flag to keep the start button up to date.
 */
#include "measure/dialogs/PhotometryDialog.h"

#include "catalog/CatalogQuery.h"
#include "frame/ImageFrame.h"
#include "platform/File.h"
#include "platform/FileChooser.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ProgramWindows.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/ProgramWindowLink.h"
#include "platform/ui/Timers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <type_traits>
#include <utility>

using namespace platform::ui;

// Handlers are bound by control id, since BuildControls has not yet made the controls at this
// point. Start and Cancel are absent from the list because they arrive through the overrides OnOK
// and OnCancel.
CFotom::CFotom(QObject* view, std::function<CImageFrame*()> currentFrame)
    : CDialog(nullptr), m_pView(view), m_currentFrame(std::move(currentFrame))
{
    OnChange(kPathMask, [this] { OnPathMaskChanged(); });
    OnCommand(kSubfolders, [this] { OnSubfoldersClicked(); });
    OnCommand(kBrowseDark, [this] { OnBrowseDark(); });
    OnCommand(kBrowseFlat, [this] { OnBrowseFlat(); });
    OnCommand(kStarsFromCatalog, [this] { OnStarsFromCatalog(); });
    OnCommand(kStop, [this] { OnStop(); });
    OnCommand(kMeasureOpenFrame, [this] { OnMeasureOpenFrame(); });
    SetTimerHandler(this, [this](unsigned id) { OnTimer(id); });
    auto& messages = MessagesOf(this);
    messages.On(kWmCopyData, [this](WParam, LParam) -> LResult {
        OnCopyData();
        return 0;
    });
    messages.On(kWmIgnored, [](WParam, LParam) -> LResult { return 0; });
}

CFotom::~CFotom()
{
    // The timer handler captures this, so the timer must not outlive the dialog.
    KillTimer(this, kTimerId);
}

bool CFotom::Create(int, int)
{
    m_nTag = 0;
    if (!CDialog::Create(nullptr))
        return false;
    // Placed once shown: only then is the width with the window frame known.
    if (isVisible())
        PlaceBesideMainWindow();
    return true;
}

void CFotom::BuildControls()
{
    SetWindowText(kCaption);
    auto* main = new QVBoxLayout(this);

    auto* files = new QGridLayout;
    files->addWidget(AddLabel("Путь+маска файлов,"), 0, 0);
    files->addWidget(AddLabel("обрабатываеммых изображений"), 1, 0);
    QLineEdit* pathMask = AddEdit(kPathMask);
    pathMask->setMinimumWidth(pathMask->fontMetrics().horizontalAdvance(QString(36, QChar('0'))));
    files->addWidget(pathMask, 2, 0, 1, 2);
    files->addWidget(AddCheck(kSubfolders, "Вложенные папки"), 3, 0);
    files->addWidget(AddEdit(kFileCount, true), 3, 1);
    QListWidget* names = AddList(kFileNames);
    // Hidden and disabled, yet still needed: DoDataExchange binds m_listFileNames to it and
    // RefreshFileList writes the counted names into it.
    names->setVisible(false);
    names->setEnabled(false);
    files->addWidget(names, 4, 0, 1, 2);
    main->addLayout(files);

    auto* libraries = new QGridLayout;
    libraries->addWidget(AddLabel("Темновой кадр (библиотека)"), 0, 0, 1, 2);
    libraries->addWidget(AddEdit(kDarkLibrary), 1, 0);
    libraries->addWidget(AddButton(kBrowseDark, "Указать файл"), 1, 1);
    libraries->addWidget(AddLabel("Плоское поле (библиотека)"), 2, 0, 1, 2);
    libraries->addWidget(AddEdit(kFlatLibrary), 3, 0);
    libraries->addWidget(AddButton(kBrowseFlat, "Указать файл"), 3, 1);
    libraries->setColumnStretch(0, 1);
    main->addLayout(libraries);

    QGroupBox* stars = AddGroup(std::string());
    auto* starGrid = new QVBoxLayout(stars);
    starGrid->addWidget(AddLabel("Введите номера или диапазоны звезд,"));
    starGrid->addWidget(AddLabel("разделенных запятыми. Например 1,3,5-12"));
    starGrid->addWidget(AddLabel("Номера определяемых звезд"));
    starGrid->addWidget(AddEdit(kTargetStars));
    starGrid->addWidget(AddLabel("Номера звезд сравнения"));
    starGrid->addWidget(AddEdit(kComparisonStars));
    starGrid->addWidget(AddLabel("Номера контрольных (тестируемых"));
    starGrid->addWidget(AddLabel("на переменность) звезд"));
    starGrid->addWidget(AddEdit(kCheckStars));
    starGrid->addWidget(AddButton(kStarsFromCatalog, "Получить звезды из каталога"));
    main->addWidget(stars);

    main->addWidget(AddCheck(kFieldRotates, "Поле вращается"));
    main->addWidget(AddCheck(kApertureCentring, "Центровка апертуры"));
    main->addWidget(AddButton(kMeasureOpenFrame, "Измерить открытый кадр"));

    auto* buttons = new QHBoxLayout;
    QPushButton* start = AddButton(kStart, "Старт");
    // Disabled to agree with m_bStartEnabled, which OnInitDialog sets to 0; UpdateStartButton
    // compares against that flag and not against the button.
    start->setEnabled(false);
    QPushButton* stop = AddButton(kStop, "Стоп");
    stop->setEnabled(false);
    buttons->addWidget(start);
    buttons->addWidget(stop);
    buttons->addWidget(AddButton(kCancel, "Cancel"));
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);
}

void CFotom::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kStart, m_buttonStart);
    DDX_Control(pDX, kStop, m_buttonStop);
    DDX_Control(pDX, kFileNames, m_listFileNames);
    DDX_Control(pDX, kPathMask, m_editPathMask);
    DDX_Text(pDX, kPathMask, m_strPathMask);
    DDX_Check(pDX, kSubfolders, m_bSubfolders);
    DDX_Text(pDX, kFileCount, m_strFileCount);
    DDX_Text(pDX, kDarkLibrary, m_strDarkLibrary);
    DDX_Text(pDX, kFlatLibrary, m_strFlatLibrary);
    DDX_Text(pDX, kTargetStars, m_strTargetStars);
    DDX_Text(pDX, kComparisonStars, m_strComparisonStars);
    DDX_Text(pDX, kCheckStars, m_strCheckStars);
    DDX_Check(pDX, kFieldRotates, m_bFieldRotates);
    DDX_Check(pDX, kApertureCentring, m_bApertureCentring);
}

bool CFotom::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetTimer(this, kTimerId, kTimerPeriodMs);
    m_bRunning = 0;
    m_bStartEnabled = 0;
    m_nFiles = 0;
    m_strLastFiles = {};
    m_ppFiles.clear();
    m_darkIndex.Clear();
    m_flatIndex.Clear();
    m_nStars = 0;
    m_nIndexBlock = 100;
    m_bApertureCentring = 1;

    if (CImageFrame* frame = CurrentFrame(); frame && frame->IsLoaded()) {
        m_strPathMask = measure::SeriesPathMask(frame->m_strPath);
        // The mask has to reach its control first: RefreshFileList begins with UpdateData(true),
        // which would otherwise replace it with the control's empty text.
        UpdateData(false);
        RefreshFileList();
        // Done after RefreshFileList for the same reason: its UpdateData(true) would overwrite the
        // default lists with the still empty star fields. The UpdateData(false) further down shows
        // them.
        SetDefaultLists(frame->m_nMarkedObjects);
    }

    m_strDataFolder = platform::DataFolder();
    try {
        const measure::LibraryFields fields = measure::LoadPhotometryIni(m_strDataFolder);
        m_strDarkLibrary = fields.dark;
        m_strFlatLibrary = fields.flat;
    } catch (const platform::FileError& error) {
        // Failing to read the stored library paths is reported but does not keep the dialog from
        // opening.
        platform::ShowFileError(error);
    }

    UpdateData(false);
    UpdateStartButton();
    return true;
}

void CFotom::SetDefaultLists(int marks)
{
    // Works on a copy, so the members change only when defaults were set. Nothing is shown here;
    // the caller follows with UpdateData(false).
    measure::StarLists lists{m_strTargetStars, m_strComparisonStars, m_strCheckStars};
    if (!measure::SetDefaultStarLists(marks, lists))
        return;
    m_strTargetStars = lists.target;
    m_strComparisonStars = lists.comparison;
    m_strCheckStars = lists.check;
}

QWidget* CFotom::FindMainWindow()
{
    const auto found = platform::FindProgramWindowContaining("- orvela");
    if (!found)
        return nullptr;
    // The cast gives null for a null object and for one that is not a widget, so a window found by
    // title can still end as null here.
    return qobject_cast<QWidget*>(LocalProgramWindow(*found));
}

void CFotom::PlaceBesideMainWindow()
{
    QWidget* main = FindMainWindow();
    if (!main)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The width is that of the whole screen, while the height leaves out space reserved by the
    // desktop, such as a taskbar. frameGeometry includes the dialog's own window frame, which
    // plain width() would miss.
    const measure::DialogPlacement place = measure::PlaceBesideMainWindow(
        screen->geometry().width(), screen->availableGeometry().height(), frameGeometry().width());
    // When the main window need not be resized it is not moved either; the dialog is placed in
    // both cases.
    if (place.resizeMain) {
        main->move(0, 0);
        main->resize(place.mainWidth, place.mainHeight);
    }
    move(place.dialogX, place.dialogY);
}

void CFotom::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Other programs find the dialog by its caption while it is shown.
    if (!m_link)
        m_link = new ProgramWindowLink(this, kCaption);
}

void CFotom::hideEvent(QHideEvent* event)
{
    // Setting the pointer to null lets the next showEvent register the caption again, and lets
    // Link() report that there is no registration.
    delete m_link;
    m_link = nullptr;
    CDialog::hideEvent(event);
}

// Posting returns without waiting for the view. This matters most for kPhotometryClosed, where the
// view deletes this object: a direct call would destroy the dialog while its own OnCancel was
// still running.
void CFotom::Post(PhotometryCode code)
{
    PostMessage(m_pView, WM_PHOTOMETRY_CMD, code, 0);
}

void CFotom::OnCancel()
{
    Post(kPhotometryClosed);
    CDialog::OnCancel();
}

void CFotom::OnTimer(unsigned id)
{
    if (id == kTimerId)
        UpdateStartButton();
}

void CFotom::OnCopyData()
{
    // Data comes only with a sent message; a posted one carries none here.
    if (!InSendMessage())
        return;
    // The text runs to its first NUL byte, and never past what arrived.
    const std::string& payload = ProgramWindowLink::CurrentPayload();
    const std::size_t end = payload.find('\0');
    // Without a NUL byte, find gives npos and substr takes the whole payload; with "abc", NUL,
    // "xy" only "abc" is shown.
    platform::ShowMessage(payload.substr(0, end));
}

// The id and the field must belong to the same edit, because the member and the control are set
// separately here, without UpdateData. A cancelled choice changes neither.
void CFotom::BrowseLibrary(int id, std::string& field)
{
    platform::FileChoiceRequest request;
    request.kind = platform::FileChoiceKind::Open;
    request.fileName = "*.*";
    request.filter = "All Files (*.*)|*.*||";
    std::vector<std::string> paths;
    if (!platform::ChooseFiles(request, paths) || paths.empty())
        return;
    // Only this field changes: what was typed into the others stays.
    field = paths.front();
    SetDlgItemText(id, field);
}

void CFotom::RefreshFileList()
{
    UpdateData(true);
    if (m_strPathMask.size() < 3)
        return;
    measure::FileCount count;
    std::string folder, mask;
    if (measure::SplitPathMask(m_strPathMask, folder, mask))
        measure::CountFiles(folder, mask, m_bSubfolders != 0, count);
    // The timer picks this value up through UpdateStartButton, so the start button follows a new
    // mask within about a second and not at once.
    m_nFiles = count.files;
    m_strFirstFiles = count.first;
    m_strLastFiles = count.last;
    m_strFileCount = measure::FileCountText(m_nFiles);
    m_listFileNames.DeleteAllItems();
    int row = 0;
    for (const std::string& line : measure::FileCountLines(count))
        m_listFileNames.InsertItem(row++, line);
    UpdateData(false);
}

void CFotom::BuildFileList(const std::string& folder, const std::string& mask)
{
    measure::BuildFileList(folder, mask, m_bSubfolders != 0, m_ppFiles);
    // Counts the whole list and not just the files added by this call: 3 paths already present and
    // 4 new ones give 7.
    m_nFiles = static_cast<int>(m_ppFiles.size());
}

int CFotom::IndexDarkLibrary(platform::CProgressTracker* tracker, double start, double share)
{
    return measure::IndexLibrary(m_strDarkLibrary, m_darkIndex, tracker, start, share);
}

int CFotom::IndexFlatLibrary(platform::CProgressTracker* tracker, double start, double share)
{
    return measure::IndexLibrary(m_strFlatLibrary, m_flatIndex, tracker, start, share);
}

void CFotom::UpdateStartButton()
{
    // Reduced to 0 or 1 so that it compares directly with m_bStartEnabled. Code that switches the
    // button itself must set that flag too, or a later tick sees no difference and leaves the
    // button as it is.
    const int allowed = measure::StartAllowed(m_nFiles, CurrentFrame(), m_bRunning != 0) ? 1 : 0;
    if (allowed == m_bStartEnabled)
        return;
    m_buttonStart.EnableWindow(allowed != 0);
    m_bStartEnabled = allowed;
}

void CFotom::TakeStarsForRun()
{
    // The lists come from the members, so the caller must have run UpdateData(true) beforehand.
    const measure::StarLists lists{m_strTargetStars, m_strComparisonStars, m_strCheckStars};
    m_pKinds = measure::BuildStarKinds(lists, m_nMaxStarNumber);

    CImageFrame* frame = CurrentFrame();
    // Without a frame an empty snapshot replaces the columns, so no stars of an earlier run stay
    // behind. Counts and columns are replaced together because the view reads them as one set.
    measure::StarSnapshot stars = frame ? measure::TakeStarSnapshot(*frame) : measure::StarSnapshot{};
    m_nStars = stars.stars;
    m_nLinks = stars.links;
    m_pStartX = std::move(stars.startX);
    m_pStartY = std::move(stars.startY);
    m_pRadius = std::move(stars.radius);
    m_pX = std::move(stars.x);
    m_pY = std::move(stars.y);
    m_pLinkPrimary = std::move(stars.linkPrimary);
    m_pLinkCompanion = std::move(stars.linkCompanion);
    m_pCatalog1 = std::move(stars.catalog[0]);
    m_pCatalog2 = std::move(stars.catalog[1]);
    m_pCatalog3 = std::move(stars.catalog[2]);
    m_pCatalog4 = std::move(stars.catalog[3]);
}

// Gathers everything the run needs and then posts the start code. The base OnOK is not called, so
// the window stays open during the run.
void CFotom::OnOK()
{
    CImageFrame* frame = CurrentFrame();
    // Tested again here because the button may lag behind the real state by up to one timer
    // period.
    if (m_nFiles < 1 || !frame || frame->m_nMarkedObjects < 2)
        return;
    m_buttonStart.EnableWindow(false);
    // Kept in step with the button, so that the timer enables it again as
    // soon as the run is over, however short the run.
    m_bStartEnabled = 0;
    // Set before the question and the indexing, during which the timer may tick; with the flag
    // clear, a tick could enable the start button in the middle of the preparation.
    m_bRunning = 1;

    const std::string results = platform::ResultsFolder() + "fotom.txt";
    // Opening for reading serves as the test that the file exists. The probe is closed before the
    // question, since Windows normally refuses to delete a file that is still open.
    if (platform::File probe; probe.TryOpen(results, platform::File::Mode::Read)) {
        probe.Close();
        if (platform::ShowMessage("Удалить файл с предыдущими измерениями?", platform::MessageButtons::YesNo,
                                  platform::MessageIcon::Question) == platform::MessageAnswer::Yes)
            platform::RemoveFile(results);
    }

    m_buttonStop.EnableWindow(true);
    UpdateData(true);
    m_nCurrentFile = 0;

    // The fields keep the CR LF until they are next taken from the dialog;
    // one shown meanwhile must not collect a second one.
    m_strDarkLibrary = measure::WithoutLineEnds(m_strDarkLibrary) + "\r\n";
    m_strFlatLibrary = measure::WithoutLineEnds(m_strFlatLibrary) + "\r\n";
    try {
        measure::SavePhotometryIni(m_strDataFolder, m_strDarkLibrary, m_strFlatLibrary);
    } catch (const platform::FileError& error) {
        // A failed save costs only the remembered paths; the run goes on with those in the
        // members.
        platform::ShowFileError(error);
    }

    // Has to follow UpdateData(true) above, which brings the star lists into the members.
    TakeStarsForRun();

    std::string folder, mask;
    m_nFiles = 0;
    // BuildFileList appends, so without this the files of the previous run would be measured
    // again. The reserve is only a first size; the vector grows beyond it as needed.
    m_ppFiles.clear();
    m_ppFiles.reserve(static_cast<std::size_t>(m_nIndexBlock));
    if (measure::SplitPathMask(m_strPathMask, folder, mask))
        BuildFileList(folder, mask);

    m_darkIndex.Reserve(static_cast<std::size_t>(m_nIndexBlock));
    m_flatIndex.Reserve(static_cast<std::size_t>(m_nIndexBlock));
    {
        platform::CProgressTracker tracker;
        // Both libraries share one progress range: dark covers 0 to 0.5, flat 0.5 to 1. A stop in
        // the first skips the second, as || evaluates no further.
        if (IndexDarkLibrary(&tracker, 0.0, 0.5) == platform::kStoppedByUser ||
            IndexFlatLibrary(&tracker, 0.5, 0.5) == platform::kStoppedByUser) {
            // Stopped by the user: no run starts.
            m_bRunning = 0;
            m_buttonStop.EnableWindow(false);
            return;
        }
    }

    // The view's handler of this code runs the photometry over m_ppFiles.
    Post(kPhotometryStart);
}

void CFotom::OnMeasureOpenFrame()
{
    // The lists as they stand in the dialog now, not as last taken.
    UpdateData(true);
    TakeStarsForRun();
    // Posted last, so that kinds and snapshot are ready when the view reads them. No files are
    // listed, no library is indexed and the running flag stays as it is.
    Post(kPhotometryMeasureOpenFrame);
}

void CFotom::OnStop()
{
    Post(kPhotometryStop);
    m_buttonStop.EnableWindow(false);
    // The start button is not enabled here; with the flag clear, the next timer tick does that if
    // files and frame allow it.
    m_bRunning = 0;
}

void CFotom::ReloadStarLists()
{
    // With fewer than two marked objects the lists stay as they are, but the tag is still
    // refreshed below.
    if (CImageFrame* frame = CurrentFrame(); frame && frame->IsLoaded() && frame->m_nMarkedObjects >= 2) {
        SetDefaultLists(frame->m_nMarkedObjects);
        UpdateData(false);
    }
    catalog::CatalogQuerySettings query;
    if (catalog::LoadCatalogQuerySettings(query)) {
        m_nTag = query.Catalog;
        return;
    }
    // Say why the file could not be read; a short one keeps the tag quietly.
    try {
        // Nothing is read from this object: it is opened only so that its constructor throws the
        // FileError whose reason is then shown.
        platform::File file(catalog::CatalogQuerySettingsPath(), platform::File::Mode::Read);
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
    }
}

void CFotom::FreeStarArrays()
{
    // Swapping with an empty temporary gives the memory back, which clear() would not, as it keeps
    // the capacity. The reference has to be removed because decltype(column) is a reference type,
    // of which no empty temporary can be made.
    const auto release = [](auto& column) { std::remove_reference_t<decltype(column)>().swap(column); };
    release(m_ppFiles);
    m_darkIndex = measure::LibraryIndex{};
    m_flatIndex = measure::LibraryIndex{};
    release(m_pKinds);
    for (auto* column : {&m_pStartX, &m_pStartY, &m_pRadius, &m_pX, &m_pY, &m_pLinkPrimary, &m_pLinkCompanion})
        release(*column);
    // A separate loop, because a braced list needs elements of one type and these point to columns
    // of double, not int.
    for (auto* column : {&m_pCatalog1, &m_pCatalog2, &m_pCatalog3, &m_pCatalog4})
        release(*column);
    // No count may promise rows that are gone.
    m_nStars = 0;
    m_nLinks = 0;
    m_nMaxStarNumber = 0;
}
