// A new user's first session in the program as it starts, through its menus
// and dialogs: a fresh data folder holding only what tools/ephemeris-data.sh
// writes (DE405, tai-utc.dat) and an orbit file; the telescope and the
// Tycho-2 folder set in the settings sheet; the EY UMa thumbnail opened as
// python3-astroquery ships it (its own WCS cards included) and identified
// against the Tycho-2 folder; then the ephemeris tables of Mars and the Moon.
// The identified centre is compared with the web service's solution shipped
// with the thumbnail, the tables with skyfield.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/AppTestSupport.h"

#include "app/FileMaskDialog.h"
#include "app/MainFrame.h"
#include "app/OrvelaApp.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/SettingsSheet.h"
#include "app/ViewCommands.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ui/Timers.h"
#include "platform/ScriptedFileChooser.h"
#include "platform/ui/MessageBoxFace.h"
#include "tests/app/FacePrompter.h"

#include "RealFieldSupport.h"
#include "TestData.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace apptest;
namespace fs = std::filesystem;
using testing_support::Separation;
using testing_support::FacePrompter;
using testing_support::TestDataPath;

namespace {

// Hands every modal window that opens to the next step, as the user would
// act on it, keeping its title; one that no step expects goes to the step
// for any window when there is one, else fails the test and is closed.
class ModalSteps {
public:
    ModalSteps()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(20);
    }
    void Next(std::function<void(QWidget&)> step) { m_steps.push_back(std::move(step)); }
    void Otherwise(std::function<void(QWidget&)> step) { m_otherwise = std::move(step); }
    bool Done() const { return m_steps.empty(); }
    std::vector<std::string> titles;

private:
    void Tick()
    {
        QWidget* w = QApplication::activeModalWidget();
        // A window made at the address of a closed one is a new window: the
        // guarded pointer forgets the closed one even when no tick saw the
        // gap between them.
        if (!w || w == m_last.data()) {
            m_last = w;
            return;
        }
        m_last = w;
        titles.push_back(w->windowTitle().toStdString());
        if (!m_steps.empty()) {
            auto step = std::move(m_steps.front());
            m_steps.erase(m_steps.begin());
            step(*w);
            return;
        }
        if (m_otherwise) {
            m_otherwise(*w);
            return;
        }
        ADD_FAILURE() << "unexpected window \"" << w->windowTitle().toStdString() << "\"";
        if (auto* dialog = dynamic_cast<platform::ui::CDialog*>(w))
            dialog->EndDialog(platform::ui::IDCANCEL);
        else if (auto* box = qobject_cast<QDialog*>(w))
            box->reject();
    }
    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::vector<std::function<void(QWidget&)>> m_steps;
    std::function<void(QWidget&)> m_otherwise;
};

void Press(QWidget& dialog, int id)
{
    auto* button = dialogtest::Control<QAbstractButton>(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// "HH MM SS.sss +DD MM SS.sss" after label in text: RA [h], Dec [deg].
bool SkyPositionAfter(const std::string& text, const std::string& label, double& ra, double& dec)
{
    const std::size_t at = text.find(label);
    if (at == std::string::npos)
        return false;
    int h, m, d, dm;
    double s, ds;
    char sign;
    if (std::sscanf(text.c_str() + at + label.size(), "%d %d %lf %c%d %d %lf", &h, &m, &s, &sign, &d, &dm, &ds) !=
        7)
        return false;
    ra = h + m / 60.0 + s / 3600.0;
    dec = (d + dm / 60.0 + ds / 3600.0) * (sign == '-' ? -1 : 1);
    return true;
}

} // namespace

TEST(NewUserSession, IdentifiesTheThumbnailAndTabulatesMarsAndTheMoon)
{
    dialogtest::App();
    UserDataHome home;
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    const fs::path data = home.home.path / "orvela";
    fs::create_directories(data);
    // What tools/ephemeris-data.sh writes (the same bytes as the test data's
    // DE405 files and TAI-UTC table) and an orbit file, without which the ephemeris command
    // is not offered.
    for (const char* name : {"unxp1950.405", "unxp2000.405"})
        fs::copy_file(TestDataPath(std::string("de405/") + name), data / name);
    fs::copy_file(TestDataPath("tables/tai-utc.dat"), data / "tai-utc.dat");
    fs::copy_file(TestDataPath("orbits/mpcorb_lf.dat"), data / "MPCORB.DAT");
    TempFolder tycho("tycho2");
    for (const char* name : {"catalog.dat", "index.dat"})
        fs::copy_file(TestDataPath(std::string("idresults/tycho/") + name), tycho.path / name);
    TempFolder images("images");
    const fs::path image = images.path / "thumbnail-image.fit";
    fs::copy_file(TestDataPath("idresults/thumbnail.fits"), image);
    const std::string imageBytes = Slurp(image);
    // Файл → Открыть enters the image's folder: the next tests start where
    // this one did.
    struct KeepCurrentFolder {
        fs::path folder = fs::current_path();
        ~KeepCurrentFolder() { fs::current_path(folder); }
    } keepFolder;
    platform::SetDesktopOpener("/bin/true");

    FacePrompter prompter;
    ModalSteps steps;
    platform::ScriptedFileChooser chooser;
    CorvelaApp app;
    // The program folder: the executables with the shipped files beside them.
    const char* programFolder = std::getenv("ORVELA_RUNTIME_DIR");
    ASSERT_NE(programFolder, nullptr);
    ASSERT_TRUE(app.InitInstance(programFolder));
    ASSERT_EQ(platform::DataFolder(), data.string() + "/");
    auto& frame = *static_cast<CMainFrame*>(app.MainWindow());
    frame.resize(1280, 800);
    frame.show();
    QApplication::processEvents();
    // A click on a menu item: its update rule first, as when the menu opens.
    const auto click = [&frame](unsigned id) {
        frame.UpdateToolBarStates();
        for (QAction* popup : frame.menuBar()->actions())
            frame.UpdateMenuStates(popup->menu());
        QAction* action = frame.ActionOf(id);
        ASSERT_TRUE(action->isEnabled()) << id << ": " << action->statusTip().toStdString();
        action->trigger();
        QApplication::processEvents();
    };

    // Настройки → Свойства: a 206.3 mm telescope with 9 µm pixels (9″/px)
    // and the Tycho-2 folder chosen with "...".
    chooser.Answer(tycho.path.string());
    steps.Next([](QWidget& w) {
        auto& sheet = dynamic_cast<CIPropertySheet&>(w);
        sheet.TabBar()->setCurrentIndex(1);
        QApplication::processEvents();
        dialogtest::Type(*sheet.GetPage(1), 1016, "206.3");
        dialogtest::Type(*sheet.GetPage(1), 1017, "0.009");
        dialogtest::Type(*sheet.GetPage(1), 1018, "0.009");
        sheet.TabBar()->setCurrentIndex(5);
        QApplication::processEvents();
        Press(*sheet.GetPage(5), 1043);
        Press(sheet, platform::ui::IDOK);
    });
    click(ID_PROPERTIES);
    CorvelaView& view = *app.View();
    EXPECT_EQ(view.m_properties.m_strTycho2Folder, tycho.path.string());
    EXPECT_NEAR(view.m_properties.m_dScaleX, 9.0, 0.01);

    // Файл → Открыть, then Вычисления → Идентификация: Tycho2 from the hard disc.
    chooser.Answer(image.string());
    click(ID_FILE_OPEN);
    ASSERT_TRUE(app.Document()->m_pCurrentFrame->IsLoaded());
    steps.Next([](QWidget& w) {
        Press(w, 1012);
        Press(w, 1038);
        Press(w, platform::ui::IDOK);
    });
    click(ID_IDENTIFY);
    EXPECT_EQ(view.m_identifying.lastIdentified, 1);
    ASSERT_EQ(prompter.messages.size(), 1u);
    const std::string report = prompter.messages[0];
    double ra = 0, dec = 0;
    ASSERT_TRUE(SkyPositionAfter(report, "Центр               =", ra, dec)) << report;
    // The web service's solution (idresults/eyuma.txt); 2″ is a quarter pixel.
    EXPECT_LT(Separation(ra, dec, 135.616971637, 49.786331701), 2.0) << report;
    EXPECT_TRUE(fs::exists(data / "tabtyco2.fdb")) << "the index is built from the chosen folder";
    EXPECT_EQ(Slurp(image), imageBytes) << "the image file is not written";

    // Вычисления → Эфемериды: Mars and the Moon from the settings' observatory
    // (the shipped 0° 0°, sea level), every 12 hours.
    struct Row {
        const char* object;
        const char* line; // the row's date
        double ra, dec;   // skyfield, astrometric place from the site [h], [deg]
        double tolerance; // ["]: the engine takes UT1 = UTC for the site
    };
    const Row rows[] = {
        {"-4", "2020 10 06 00 00.00", 1.523944549, 5.83169599, 0.05},
        {"-4", "2020 10 06 12 00.00", 1.513657570, 5.79925307, 0.05},
        {"-10", "2020 10 06 00 00.00", 3.771167520, 17.82475369, 0.3},
        {"-10", "2020 10 06 12 00.00", 4.084764428, 19.10752121, 0.3},
    };
    std::string table;
    for (const std::string object : {"-4", "-10"}) {
        steps.Next([object](QWidget& w) {
            dialogtest::Type(w, 1004, object);
            dialogtest::Type(w, 1005, "2020 10 06 00 00");
            dialogtest::Type(w, 1006, "2020 10 06 12 00");
            dialogtest::Type(w, 1007, "720");
            Press(w, platform::ui::IDOK);
        });
        click(ID_EPHEMERIDES);
        table += Slurp(data / "ephemeris.txt");
    }
    // The orbit file is installed at the first ephemeris command, with a box.
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[1].rfind("New catalog of orbit is found.", 0), 0u) << prompter.messages[1];
    EXPECT_NE(table.find("-4       Mars "), std::string::npos) << table;
    EXPECT_NE(table.find("-10       Moon "), std::string::npos) << table;
    std::size_t from = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.object) + " " + row.line);
        from = table.find(row.line, from);
        ASSERT_NE(from, std::string::npos) << table;
        double gotRa = 0, gotDec = 0;
        ASSERT_TRUE(SkyPositionAfter(table.substr(from, 60), std::string(row.line) + "     ", gotRa, gotDec));
        EXPECT_LT(Separation(gotRa, gotDec, row.ra * 15, row.dec), row.tolerance)
            << table.substr(from, table.find('\n', from) - from);
        ++from;
    }
    EXPECT_TRUE(steps.Done());
    platform::SetDesktopOpener("");
    for (int i = 0; i < 100 && platform::ReapChildren() > 0; ++i)
        QApplication::processEvents();
}

namespace {

// What a FITS batch run as a user runs it showed: the texts of its boxes and
// the titles of the windows it opened; ended, whether it came to its end.
struct FitsBatchRun {
    std::vector<std::string> messages;
    std::vector<std::string> titles;
    bool ended = false;
};

// Starts the program (the test run's program folder, the data folder of the
// caller's home) and runs the FITS batch with every window confirmed as it
// comes, the mask dialog given mask, until the batch ends.
FitsBatchRun RunFitsBatchConfirmingEveryWindow(const std::string& mask)
{
    FitsBatchRun run;
    struct KeepCurrentFolder {
        fs::path folder = fs::current_path();
        ~KeepCurrentFolder() { fs::current_path(folder); }
    } keepFolder;
    FacePrompter prompter;
    CorvelaApp app;
    const char* programFolder = std::getenv("ORVELA_RUNTIME_DIR");
    if (!programFolder || !app.InitInstance(programFolder)) {
        ADD_FAILURE() << "the program did not start";
        return run;
    }
    auto& frame = *static_cast<CMainFrame*>(app.MainWindow());
    frame.show();
    QApplication::processEvents();
    CorvelaView& view = *app.View();
    ModalSteps steps;
    steps.Otherwise([mask](QWidget& w) {
        if (dynamic_cast<CFileMaskDialog*>(&w))
            dialogtest::Type(w, 1004, mask);
        if (auto* ok = dialogtest::Control<QAbstractButton>(w, platform::ui::IDOK))
            ok->click();
        else if (auto* box = qobject_cast<QDialog*>(&w))
            box->accept();
    });
    frame.ActionOf(ID_FITS_BATCH)->trigger();
    QElapsedTimer clock;
    clock.start();
    while (platform::ui::IsTimerActive(&view, ID_TIMER_JOB) && clock.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    run.ended = !platform::ui::IsTimerActive(&view, ID_TIMER_JOB);
    run.messages = prompter.messages;
    run.titles = steps.titles;
    for (int i = 0; i < 100 && platform::ReapChildren() > 0; ++i)
        QApplication::processEvents();
    return run;
}

} // namespace

// The FITS batch over frames of the test data with the settings the program
// ships (and the test data's Tycho-2 where they look for it), every dialog
// confirmed as it comes: the only boxes are those whose texts the
// program's description gives, each file's identification and solution
// telling its own outcome, and the batch's end.
TEST(NewUserSession, AFitsBatchOverTheTestDataShowsOnlyTheBoxesItsDescriptionNames)
{
    dialogtest::App();
    UserDataHome home;
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    TempFolder images("fitsbatch");
    const std::pair<const char*, const char*> frames[] = {
        {"series/ser001.fit", "ser001.fit"},   {"series/ser002.fit", "ser002.fit"},
        {"series/ser003.fit", "ser003.fit"},   {"measure/eyuma.fits", "eyuma.fit"},
        {"idresults/thumbnail.fits", "thumbnail.fit"}, {"idresults/m44.fits", "m44.fit"},
    };
    for (const auto& [from, to] : frames)
        fs::copy_file(TestDataPath(from), images.path / to);
    const fs::path tycho = home.home.path / "orvela" / "tyco2";
    fs::create_directories(tycho);
    for (const char* name : {"catalog.dat", "index.dat"})
        fs::copy_file(TestDataPath(std::string("idresults/tycho/") + name), tycho / name);
    // Every window confirmed as it comes, the mask dialog with the frames'.
    const FitsBatchRun run = RunFitsBatchConfirmingEveryWindow(images.Folder() + "*.fit");
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(std::count(run.titles.begin(), run.titles.end(), "Выборка из каталога"),
              static_cast<long>(std::size(frames)))
        << "each file's identification asked for its field";
    const std::regex described("(Звездное поле не отождествлено\\.|\\d+ звезд отождествлено\\.\r\n|"
                               "Not enough reference stars\r\nNumber of variable=\\d+\r\nNumber of "
                               "equations=\\d+$| avt=stop$)[\\s\\S]*");
    for (const std::string& message : run.messages)
        EXPECT_TRUE(std::regex_match(message, described)) << message;
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back(), " avt=stop");
}

// A FITS batch whose frames all meet one cause that leaves their
// identification undone tells it in one box when the batch ends, naming
// every frame it left unidentified: a Tycho-2 folder that is not where the
// settings look, one removed after an earlier batch left its extract of the
// same field, or the shipped scale, which is not the frames' own. Each
// file's solution still tells its own outcome.
TEST(NewUserSession, AFitsBatchTellsEachCauseOfAFieldNotIdentifiedOnceNamingTheFrames)
{
    // The thumbnail of the first session three times over; a series.
    const std::vector<std::pair<std::string, std::string>> thumbnails = {
        {"idresults/thumbnail.fits", "eyuma1.fit"},
        {"idresults/thumbnail.fits", "eyuma2.fit"},
        {"idresults/thumbnail.fits", "eyuma3.fit"},
    };
    std::vector<std::pair<std::string, std::string>> series;
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "ser00" + std::to_string(i) + ".fit";
        series.emplace_back("series/" + name, name);
    }
    enum class Catalogue { Absent, Present, RemovedAfterARun };
    const struct {
        const char* what;
        const std::vector<std::pair<std::string, std::string>>& frames;
        Catalogue catalogue;
        std::string cause;
    } rows[] = {
        {"no Tycho-2 folder", thumbnails, Catalogue::Absent, "Ошибка! Каталог Tycho-2: "},
        {"a Tycho-2 folder removed after a run", series, Catalogue::RemovedAfterARun, "Ошибка! Каталог Tycho-2: "},
        {"the shipped scale", thumbnails, Catalogue::Present, "Звездное поле не отождествлено.\r\nПринятый масштаб: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        dialogtest::App();
        UserDataHome home;
        ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
        TempFolder images("notidentified");
        std::vector<std::string> frames;
        for (const auto& [from, to] : row.frames) {
            fs::copy_file(TestDataPath(from), images.path / to);
            frames.push_back(to);
        }
        const fs::path tycho = home.home.path / "orvela" / "tyco2";
        if (row.catalogue != Catalogue::Absent) {
            fs::create_directories(tycho);
            for (const char* name : {"catalog.dat", "index.dat"})
                fs::copy_file(TestDataPath(std::string("idresults/tycho/") + name), tycho / name);
        }
        if (row.catalogue == Catalogue::RemovedAfterARun) {
            // The first frame's batch leaves its extract, and the settings
            // its field; then the catalogue goes.
            ASSERT_TRUE(RunFitsBatchConfirmingEveryWindow(images.Folder() + frames.front()).ended);
            fs::remove_all(tycho);
        }
        const FitsBatchRun run = RunFitsBatchConfirmingEveryWindow(images.Folder() + "*.fit");
        ASSERT_TRUE(run.ended);

        std::vector<std::string> told;
        int solutions = 0;
        for (const std::string& message : run.messages) {
            if (message.rfind(row.cause, 0) == 0)
                told.push_back(message);
            if (message.rfind("Not enough reference stars\r\n", 0) == 0)
                ++solutions;
        }
        EXPECT_EQ(told.size(), 1u) << "one box for the batch";
        for (std::size_t i = 0; i < frames.size() && !told.empty(); ++i) {
            const std::string named = "Снимок " + images.Folder() + frames[i] + " не отождествлён.";
            const std::size_t at = told.front().find(named);
            EXPECT_TRUE(at != std::string::npos && told.front().find(named, at + 1) == std::string::npos)
                << named << "\nonce in\n" << told.front();
        }
        EXPECT_EQ(solutions, static_cast<int>(frames.size())) << "each file's solution tells its own";
        ASSERT_FALSE(run.messages.empty());
        EXPECT_EQ(run.messages.back(), " avt=stop");
    }
}
