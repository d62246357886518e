/*
 * Starts the program: it decides where program, data and results live, prepares those folders, and
 * then builds the document, main window and view. DecideFolders picks the paths,
 * PrepareUserFolders creates and fills them and records each fallback in the same structure, and
 * InitInstance publishes the outcome before anything reads a file. The recorded failures are used
 * twice, to explain a view that could not be built and to word the notice about folders. The
 * document is made before the view that refers to it and must outlive it.
 */
#include "app/OrvelaApp.h"

#include "app/DisabledReasons.h"
#include "app/EphemerisDialog.h"
#include "app/MainFrame.h"
#include "app/MinorPlanetCheckerDialog.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/SettingsSheet.h"
#include "app/SmallDialogFaces.h"
#include "app/TimesTenDialog.h"
#include "catalog/dialogs/CatalogDialogs.h"
#include "measure/dialogs/MeasureDialogs.h"
#include "ops/NightSeries.h"
#include "platform/AtomicFile.h"
#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "platform/SystemErrors.h"
#include "platform/TextLines.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/ProgramWindowLink.h"
#include "skychart/ConstellationChart.h"
#include "skychart/dialogs/DlgSozv.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QScreen>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace {

// An empty folder becomes "/", and a path that already ends in a slash is returned unchanged.
std::string WithTrailingSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Whether folder accepts a new file: a name of the program's own, created
// exclusively so that no file of the user's is opened, truncated or deleted.
bool FolderIsWritable(const std::string& folder)
{
    // The folder must already end in '/', as the name is simply appended. The process number keeps
    // two running instances from colliding on one probe.
    const std::string probe = folder + ".orvela-probe-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // With O_EXCL an existing file of that name also counts as a failure, so it is left untouched.
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

} // namespace

// Starts from the defaults and lets the registry override them step by step; each failed step
// returns what has been settled so far. For "/opt/orvela" the program folder is "/opt/orvela/",
// and the form compared with the registry is "/opt/orvela".
StartupFolders DecideFolders(const std::string& exeFolder)
{
    const std::string withSlash = WithTrailingSlash(exeFolder);
    std::string without = withSlash;
    // The root folder "/" keeps its slash, since removing it would leave an empty path.
    if (without.size() > 1)
        without.pop_back();
    const std::string user = platform::UserDataFolder();
    StartupFolders folders{withSlash, user.empty() ? withSlash : user,
                           user.empty() ? withSlash : user + "results/", {}, {}, {}, {}};

    std::string value;
    // A value of 1000 bytes or more is treated like a missing one, here and for the two keys
    // below.
    if (!platform::ReadRegistryValue(platform::kProgramRegistryKey, "path", value) || value.size() >= 1000)
        return folders;
    // Registry folders count only for the copy of the program they were written for: "/OPT/Orvela"
    // matches "/opt/orvela", another folder ends the search with the defaults.
    if (Upper(value) != Upper(without))
        return folders;
    if (!platform::ReadRegistryValue(platform::kProgramRegistryKey, "apppath", value) || value.size() >= 1000)
        return folders;
    const std::string data = value + '/';
    {
        platform::File prp;
        if (!prp.TryOpen(data + "orvela.prp", platform::File::Mode::Read))
            return folders;
    }
    // Stored before docpath is read, so a missing docpath still leaves the registry's data folder
    // in force, paired with the default results folder.
    folders.data = data;
    if (!platform::ReadRegistryValue(platform::kProgramRegistryKey, "docpath", value) || value.size() >= 1000)
        return folders;
    const std::string results = value + '/';
    // A folder that takes no new file is passed over and the default results folder stays.
    if (FolderIsWritable(results))
        folders.results = results;
    return folders;
}

namespace {

bool StartsWith(const std::string& text, const std::string& start)
{
    // An empty start matches nothing. Without a user folder PrepareUserFolders therefore creates
    // no folder and copies no file.
    return !start.empty() && text.compare(0, start.size(), start) == 0;
}

// Makes folder with its parents; empty when it is a folder then, else the
// cause in the user's words.
std::string MakeFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::error_code checked;
    // The state of the path decides, not the error of the creation: a folder that already existed
    // is a success. If creation reported no error and the path is still no folder, ENOTDIR
    // supplies the cause.
    if (std::filesystem::is_directory(folder, checked))
        return std::string();
    return platform::SystemErrorText(error ? error.value() : ENOTDIR);
}

} // namespace

// The static pointer is set only after a successful load, so later calls return at once, while a
// failed attempt can be repeated. The application object must exist already, as the translator
// becomes its child.
bool InstallQtRussianTexts()
{
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

// Works on the structure in place: a folder that cannot be made is first recorded with its cause
// and then replaced by the program folder. Data and results are handled separately, so one can
// fall back while the other stays with the user.
void PrepareUserFolders(StartupFolders& folders)
{
    const std::string user = platform::UserDataFolder();
    // Only a data folder under the user folder is created and filled; one that the registry placed
    // elsewhere is left as found.
    if (StartsWith(folders.data, user)) {
        const std::string cause = MakeFolder(folders.data);
        if (cause.empty()) {
            const std::string nights = folders.data + ops::kNightResultsFolder;
            if (const std::string notMade = MakeFolder(nights); !notMade.empty())
                folders.nightResultsNotMade = {nights, notMade};
            for (const char* name : kShippedDataFiles) {
                const std::string target = folders.data + name;
                std::error_code error;
                // When the check itself fails the file is skipped too, so a target whose state is
                // unknown is not overwritten.
                if (std::filesystem::exists(target, error) || error)
                    continue;
                std::string bytes;
                // A shipped file that cannot be read is passed over without an entry; notCopied
                // records failures to write.
                if (!platform::ReadWholeFile(folders.program + name, bytes))
                    continue;
                try {
                    // A half-written target would pass the existence check at the next start and
                    // stay incomplete, hence the atomic replacement.
                    platform::ReplaceFileAtomically(target, bytes);
                } catch (const platform::FileError& error) {
                    // Said only if the view then lacks the file.
                    folders.notCopied.insert_or_assign(target, error);
                }
            }
        } else {
            // The order matters: the wanted folder is noted before folders.data is overwritten
            // with the one used instead.
            folders.dataNotMade = {folders.data, cause};
            folders.data = folders.program;
        }
    }
    if (StartsWith(folders.results, user)) {
        const std::string cause = MakeFolder(folders.results);
        if (!cause.empty()) {
            folders.resultsNotMade = {folders.results, cause};
            folders.results = folders.program;
        }
    }
}

// Each part appears only when its record names a folder. The record gives the folder that was
// wanted, while folders.data and folders.results already hold the ones in use, so
// PrepareUserFolders must have run before.
std::string FolderFallbackNotice(const StartupFolders& folders)
{
    const StartupFolders::NotMade& data = folders.dataNotMade;
    const StartupFolders::NotMade& results = folders.resultsNotMade;
    const StartupFolders::NotMade& nights = folders.nightResultsNotMade;
    if (data.folder.empty() && results.folder.empty() && nights.folder.empty())
        return std::string();
    std::string notice;
    if (!data.folder.empty())
        notice += "Папку данных " + data.folder + " не удалось создать: " + data.cause +
                  ".\r\nНастройки и файлы данных хранятся в папке программы " + folders.data + ".\r\n";
    if (!results.folder.empty())
        notice += "Папку результатов " + results.folder + " не удалось создать: " + results.cause +
                  ".\r\nРезультаты (orvela.log, MpcReport.txt и другие) пишутся в папку программы " +
                  folders.results + ", и пересборка или обновление программы их сотрёт.\r\n";
    if (!nights.folder.empty())
        notice += "Папку " + nights.folder + " не удалось создать: " + nights.cause +
                  ".\r\nПока её нет, результаты серий (pxkQ*.res) записать некуда, и пакетная обработка "
                  "остановится на первой серии.\r\n";
    return notice + "Устраните причину и перезапустите программу.";
}

CorvelaApp::CorvelaApp()
{
    m_commands.On(ID_APP_ABOUT, [this] { OnAppAbout(); });
    m_commands.On(ID_FILE_NEW, [this] { OnFileNew(); });
}

CorvelaApp::~CorvelaApp()
{
    // The global pointer to the view is cleared first, because the window owns the view and
    // destroys it. The window goes while the document, to which the view was given a reference,
    // still exists.
    platform::ui::SetMainView(nullptr);
    m_mainWindow.reset();
}

bool CorvelaApp::InitInstance(const std::string& exeFolder, const std::string& commandLineFile)
{
    StartupFolders folders = DecideFolders(exeFolder);
    // Must run before the folders are published below, since it may replace two of them.
    PrepareUserFolders(folders);
    platform::SetProgramFolder(folders.program);
    platform::SetDataFolder(folders.data);
    platform::SetResultsFolder(folders.results);
    // What an instance killed midway left in the results goes before
    // anything here reads them.
    platform::RecoverCutSteps();

    // Without the translation installed Qt's texts stay in English.
    InstallQtRussianTexts();
    RegisterSmallDialogFaces();
    RegisterEphemerisDialogs();
    RegisterMinorPlanetCheckerDialog();
    RegisterSettingsSheetFace();
    RegisterTimesTenDialog();
    catalog::RegisterCatalogDialogs();
    measure::RegisterMeasureDialogs();
    skychart::InstallFrameHooks();
    skychart::RegisterSkyChartDialogs();

    m_document = std::make_unique<CorvelaDoc>();
    auto frame = std::make_unique<CMainFrame>(m_router);
    if (frame->OnCreate() != 0)
        return false;
    // The concrete type is kept here because m_mainWindow holds only the base class, and the
    // frame's own methods are needed further down.
    CMainFrame* mainFrame = frame.get();
    m_mainWindow = std::move(frame);
    std::string lacking;
    try {
        m_view = new CorvelaView(*m_document, m_mainWindow.get());
    } catch (const platform::FileError& error) {
        m_view = nullptr;
        // The file that could not be read, or, when it was never copied into
        // the user's folder, why not; and what to do.
        const auto copy = folders.notCopied.find(error.Path());
        // The path in the error is looked up among the targets that could not be copied. A hit
        // means the file is lacking because its copy failed, so that earlier failure is reported
        // instead of the failed read.
        lacking = copy != folders.notCopied.end()
                      ? platform::WriteFailureText(copy->second, "Программа не запущена: файл " + error.Path() +
                                                                     " не скопирован из папки программы " +
                                                                     folders.program)
                      : platform::WriteFailureText(error, "Программа не запущена");
    }
    if (!m_view) {
        // The half-built window and the document are released before the message, so the user sees
        // no window that leads nowhere.
        m_mainWindow.reset();
        m_document.reset();
        platform::ShowMessage("Failed to create empty document.\r\n" + lacking, platform::MessageButtons::Ok,
                              platform::MessageIcon::Stop);
        return false;
    }
    // Results that land in the program folder would go with its next
    // rebuild: the user hears where they are and why, once the program is
    // sure to run with them.
    const std::string fallback = FolderFallbackNotice(folders);
    if (!fallback.empty())
        platform::ShowMessage(fallback, platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
    // Set only now, since the chain points into the view, the document and the frame, which must
    // all exist. Commands are listed from the view outwards to the application.
    m_router.SetChain({&m_view->Commands(), &m_document->Commands(), &mainFrame->Commands(), &m_commands});
    mainFrame->SetDisabledReasons(
        [view = m_view](unsigned id) { return DisabledCommandReason(id, view->m_properties); });
    m_mainWindow->setCentralWidget(m_view);
    mainFrame->SetActiveView(m_view);
    platform::ui::SetMainView(m_view);
    // Installed before any title is set on the document, so the command-line title below reaches
    // the window through it. The listener has not been called yet, which is why the next line sets
    // the window's first title directly.
    m_document->SetTitleListener([this](const std::string& title) { m_mainWindow->SetDocumentTitle(title); });
    m_mainWindow->SetDocumentTitle("");
    // Other programs find the main window by its title, which follows the
    // document.
    new platform::ui::ProgramWindowLink(m_mainWindow.get(), std::string(), true);
    m_view->OnCreate();
    m_view->SetScrollSizes(QSize(100, 100));
    if (!commandLineFile.empty())
        m_document->SetTitle(commandLineFile);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->availableSize();
        // Three quarters of the available area: 1920 by 1040 gives 1440 by 780. Multiplying before
        // dividing loses less than a pixel to rounding. Without a primary screen the window keeps
        // its size.
        m_mainWindow->resize(size.width() * 3 / 4, size.height() * 3 / 4);
    }
    m_mainWindow->show();
    m_view->setFocus();
    return true;
}

// The empty title also reaches the window, through the listener set at start-up. Before a document
// exists the command does nothing.
void CorvelaApp::OnFileNew()
{
    // The document has no file of its own: a new document is only a fresh
    // title; the loaded frames stay as they are.
    if (m_document)
        m_document->SetTitle("");
}

void CorvelaApp::OnAppAbout()
{
    platform::ShowMessage("orvela\r\nРабочее место для измерения ПЗС-изображений.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Information);
}
