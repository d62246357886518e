#include "platform_ui/DialogTestSupport.h"
#include "app/AppTestSupport.h"

#include "app/OrvelaApp.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "platform/SystemErrors.h"
#include "platform/ui/MainWindow.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace apptest;

namespace {

// Points the registry at an INI file of its own for the test's life.
struct RegistryFile {
    TempFolder folder{"registry"};
    explicit RegistryFile(const std::string& text)
    {
        folder.Write("registry.ini", text);
        ::setenv("ORVELA_REGISTRY", (folder.Folder() + "registry.ini").c_str(), 1);
    }
    ~RegistryFile() { ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1); }
};

} // namespace

TEST(StartupFolders, RegistryValuesAndProbesDecideTheThreeFolders)
{
    dialogtest::App();
    UserDataHome user;
    const std::string userData = user.Data(), userResults = user.Data() + "results/";
    TempFolder exe("exe"), data("data"), results("results");
    data.Write("orvela.prp", "x");
    TempFolder bare("bare"); // no orvela.prp
    const std::string exeDir = exe.path.string();
    const std::string exeF = exe.Folder();
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string key = "[Software\\Orv\\Orvela]\n";
    struct Row {
        const char* what;
        std::string ini;      // empty: no registry file
        std::string program, dataF, resultsF;
    };
    const std::vector<Row> rows = {
        {"no registry: the user's own folders", "", exeF, userData, userResults},
        {"all accepted", key + "path=" + exeDir + "\napppath=" + data.path.string() + "\ndocpath=" +
                             results.path.string() + "\n",
         exeF, data.Folder(), results.Folder()},
        {"path differs only in case", key + "path=" + upper(exeDir) + "\napppath=" + data.path.string() + "\n",
         exeF, data.Folder(), userResults},
        {"path with a trailing separator", key + "path=" + exeDir + "/\napppath=" + data.path.string() + "\n",
         exeF, userData, userResults},
        {"apppath without orvela.prp", key + "path=" + exeDir + "\napppath=" + bare.path.string() +
                                           "\ndocpath=" + results.path.string() + "\n",
         exeF, userData, userResults},
        {"docpath that cannot take a file", key + "path=" + exeDir + "\napppath=" + data.path.string() +
                                                "\ndocpath=" + results.path.string() + "/missing\n",
         exeF, data.Folder(), userResults},
        {"apppath ending in a separator", key + "path=" + exeDir + "\napppath=" + data.path.string() + "/\n",
         exeF, data.Folder() + "/", userResults},
    };
    for (const Row& row : rows) {
        std::unique_ptr<RegistryFile> registry;
        if (!row.ini.empty())
            registry = std::make_unique<RegistryFile>(row.ini);
        else
            ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
        const StartupFolders got = DecideFolders(exeDir);
        EXPECT_EQ(got.program, row.program) << row.what;
        EXPECT_EQ(got.data, row.dataF) << row.what;
        EXPECT_EQ(got.results, row.resultsF) << row.what;
    }
    // The probe of the results folder leaves nothing behind, and deciding
    // creates nothing.
    EXPECT_TRUE(fs::is_empty(results.path));
    EXPECT_TRUE(fs::is_empty(user.home.path));

    // Without a home the folders stay the program's own.
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    ::setenv("XDG_DATA_HOME", "relative/not/used", 1);
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    ::setenv("HOME", "", 1);
    if (platform::UserDataFolder().empty()) { // no password entry to fall back on
        const StartupFolders got = DecideFolders(exeDir);
        EXPECT_EQ(got.data, exeF);
        EXPECT_EQ(got.results, exeF);
    }
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(platform::UserDataFolder(), "/home/someone/.local/share/orvela/") << "XDG_DATA_HOME must be absolute";
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(StartupFolders, TheUserFoldersAreMadeAndSeededWithoutReplacingAnything)
{
    UserDataHome user;
    TempFolder exe("exe-seed");
    const fs::path shipped = fs::path(std::getenv("ORVELA_SOURCE_DIR")) / "res" / "data";
    // The list of shipped files is the folder res/data.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shipped))
        names.push_back(entry.path().filename().string());
    std::vector<std::string> listed(std::begin(kShippedDataFiles), std::end(kShippedDataFiles));
    std::sort(names.begin(), names.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names);
    for (const std::string& name : names)
        fs::copy_file(shipped / name, exe.path / name);

    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    // The user's saved settings are there already; the rest is missing.
    fs::create_directories(user.Data());
    std::ofstream(user.Data() + "orvela.prp", std::ios::binary) << "the user's own settings";
    StartupFolders folders = DecideFolders(exe.path.string());
    PrepareUserFolders(folders);
    EXPECT_EQ(folders.data, user.Data());
    EXPECT_EQ(folders.results, user.Data() + "results/");
    EXPECT_TRUE(fs::is_directory(folders.results));
    // The folder of the nights' results, which the ring stage appends to.
    EXPECT_TRUE(fs::is_directory(user.Data() + "data/"));
    EXPECT_EQ(folders.nightResultsNotMade.folder, "");
    EXPECT_EQ(Slurp(user.Data() + "orvela.prp"), "the user's own settings");
    for (const std::string& name : names) {
        if (name != "orvela.prp") {
            EXPECT_EQ(Slurp(user.Data() + name), Slurp(exe.path / name)) << name;
        }
    }

    // A user folder that cannot be made: the program's folder serves.
    ::setenv("XDG_DATA_HOME", (exe.Folder() + "orvela.dpr").c_str(), 1); // a file, not a folder
    StartupFolders blocked = DecideFolders(exe.path.string());
    PrepareUserFolders(blocked);
    EXPECT_EQ(blocked.data, exe.Folder());
    EXPECT_EQ(blocked.results, exe.Folder());
}

TEST(StartupFolders, TheResultsProbeNeverTouchesAUsersFile)
{
    TempFolder exe("exe2"), data("data2"), results("results2");
    data.Write("orvela.prp", "x");
    results.Write("tst.txt", "the user's own notes");
    RegistryFile registry("[Software\\Orv\\Orvela]\npath=" + exe.path.string() + "\napppath=" +
                          data.path.string() + "\ndocpath=" + results.path.string() + "\n");
    const StartupFolders got = DecideFolders(exe.Folder());
    EXPECT_EQ(got.results, results.Folder());
    EXPECT_EQ(Slurp(results.path / "tst.txt"), "the user's own notes");
    EXPECT_EQ(std::distance(fs::directory_iterator(results.path), fs::directory_iterator()), 1);
}

TEST(Startup, AMissingStartupFileEndsStartUpWithTheFrameworksMessage)
{
    dialogtest::App();
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    for (const char* missing : {"orvela.prp", "head.bm", "const62.dt"}) {
        UserDataHome user;
        TempFolder exe("fail");
        CopyStartupFiles(exe, {missing});
        dialogtest::RecordingPrompter prompter;
        CorvelaApp app;
        EXPECT_FALSE(app.InitInstance(exe.path.string())) << missing;
        ASSERT_EQ(prompter.messages.size(), 1u) << missing;
        // The framework's words, then what was not done, the file that
        // could not be read and why, and what to check.
        const std::string& text = prompter.messages[0].text;
        EXPECT_EQ(text.rfind("Failed to create empty document.\r\nПрограмма не запущена: не удаётся прочитать ", 0), 0u)
            << text;
        const std::string tail = user.Data() + missing + ": " + platform::SystemErrorText(ENOENT) +
                                 ".\r\nПроверьте, что файл " + user.Data() + missing + " есть.";
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
        EXPECT_EQ(app.MainWindow(), nullptr);
    }
}

// A first start on a full disc: the message names the start-up file that
// could not be copied into the user's folder, and why.
TEST(Startup, AFullDiscAtTheFirstStartNamesTheFileNotCopied)
{
    dialogtest::App();
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    UserDataHome user;
    TempFolder exe("full");
    CopyStartupFiles(exe);
    dialogtest::RecordingPrompter prompter;
    CorvelaApp app;
    {
        // head.bm (1078 bytes) no longer fits; the settings (276) still do.
        testing_support::ScopedFileSizeLimit full(1000);
        EXPECT_FALSE(app.InitInstance(exe.path.string()));
    }
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text,
              "Failed to create empty document.\r\nПрограмма не запущена: файл " + user.Data() +
                  "head.bm не скопирован из папки программы " + exe.Folder() + ": не удаётся записать " + user.Data() +
                  "head.bm: " + platform::SystemErrorText(EFBIG) + ".\r\nФайл не создан.\r\nФайл больше, чем "
                  "позволяет его диск или ограничение размера файлов: освободите или перенесите папку " + user.Data() +
                  ".");
}

// A user data folder that is another user's: nothing can be copied into
// it, so the program cannot start. One message says so, with the file not
// copied, why, and what to allow; no notice promises results in the
// program folder of a program that does not run.
TEST(Startup, ADataFolderOfAnotherUserEndsTheStartWithWhatToDo)
{
    dialogtest::App();
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    UserDataHome user;
    TempFolder exe("foreign");
    CopyStartupFiles(exe);
    fs::create_directories(user.Data());
    const std::optional<std::string> report = testing_support::ReportOfChild(
        [&] {
            // The folders stay root's: open to read, closed to writing.
            return ::geteuid() == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 &&
                   ::setuid(65534) == 0;
        },
        [&] {
            dialogtest::RecordingPrompter prompter;
            CorvelaApp app;
            std::string seen = app.InitInstance(exe.path.string()) ? "started" : "not started";
            for (const auto& message : prompter.messages)
                seen += "\n-----\n" + message.text;
            return seen;
        });
    if (!report)
        GTEST_SKIP() << "needs root to become another user";
    const std::string file = user.Data() + "const62.dt";
    EXPECT_EQ(*report, "not started\n-----\nFailed to create empty document.\r\nПрограмма не запущена: файл " + file +
                           " не скопирован из папки программы " + exe.Folder() + ": не удаётся записать " + file +
                           ": доступ запрещён.\r\nФайл не создан.\r\nРазрешите себе запись в файл " + file +
                           " и в папку " + user.Data() + " (права доступа).");
}

// Start-up files that are links (a settings folder linked to a drive not yet
// mounted) stay links: what the start writes lands where each link points, a
// relative link read from the user's folder. Where the folder it points into
// is not there, the start says why as for any file it could not copy, and the
// link stays for when the drive is back; a later save of the settings says
// why too.
TEST(Startup, LinkedStartupFilesStayLinks)
{
    dialogtest::App();
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    struct Row {
        const char* name;
        // Links in the user's data folder (name, what it holds), the first
        // the start-up file; "@" stands for the folder above the data folder.
        std::vector<std::pair<std::string, std::string>> links;
        // Empty: the file lands in "@drive/"; else why it could not be
        // written ("~" stands for the data folder).
        std::string refusal;
        bool starts;
    };
    const std::string noFolder = platform::SystemErrorText(ENOENT);
    const std::vector<Row> rows = {
        {"orvela.prp", {{"orvela.prp", "@drive/orvela.prp"}}, "", true},
        {"head.bm", {{"head.bm", "../drive/head.bm"}}, "", true},
        {"mes.txt", {{"mes.txt", "mes.link"}, {"mes.link", "@drive/mes.txt"}}, "", true},
        {"cat.prp", {{"cat.prp", "../drive/cat.prp"}}, "", true},
        {"orvela.prp",
         {{"orvela.prp", "../gone/orvela.prp"}},
         "ссылка ведёт на ~../gone/orvela.prp, папка ~../gone: " + noFolder,
         false},
        {"head.bm",
         {{"head.bm", "head.link"}, {"head.link", "@gone/head.bm"}},
         "ссылка ведёт на @gone/head.bm, папка @gone: " + noFolder,
         false},
        {"mes.txt", {{"mes.txt", "@gone/mes.txt"}}, "ссылка ведёт на @gone/mes.txt, папка @gone: " + noFolder, true},
        {"cat.prp", {{"cat.prp", "@gone/cat.prp"}}, "ссылка ведёт на @gone/cat.prp, папка @gone: " + noFolder, true},
    };
    const fs::path shipped = fs::path(std::getenv("ORVELA_SOURCE_DIR")) / "res" / "data";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.refusal.empty() ? " to a drive" : " to a folder not there"));
        UserDataHome user;
        TempFolder exe("linked");
        CopyStartupFiles(exe);
        fs::copy_file(shipped / "mes.txt", exe.path / "mes.txt");
        const std::string above = user.home.Folder();
        auto expand = [&](std::string text) {
            for (std::size_t at = text.find_first_of("@~"); at != std::string::npos; at = text.find_first_of("@~"))
                text.replace(at, 1, text[at] == '@' ? above : user.Data());
            return text;
        };
        fs::create_directories(user.Data());
        fs::create_directories(above + "drive");
        for (const auto& [name, target] : row.links)
            fs::create_symlink(expand(target), user.Data() + name);

        dialogtest::RecordingPrompter prompter;
        CorvelaApp app;
        EXPECT_EQ(app.InitInstance(exe.path.string()), row.starts);
        const std::string file = user.Data() + row.name;
        if (row.refusal.empty()) {
            EXPECT_TRUE(prompter.messages.empty());
            const std::string landed = Slurp(above + "drive/" + row.name);
            if (std::string(row.name) == "cat.prp")
                EXPECT_EQ(landed.rfind(user.Data() + "ucac2/1cd\r\n", 0), 0u) << landed;
            else
                EXPECT_TRUE(landed == Slurp(exe.path / row.name)) << "not the shipped file";
        } else if (!row.starts) {
            EXPECT_EQ(prompter.messages.size(), 1u);
            if (!prompter.messages.empty()) {
                const std::string& text = prompter.messages[0].text;
                EXPECT_EQ(text.rfind("Failed to create empty document.\r\nПрограмма не запущена: файл " + file +
                                         " не скопирован из папки программы " + exe.Folder() +
                                         ": не удаётся записать ",
                                     0),
                          0u)
                    << text;
                EXPECT_NE(text.find(file + ": " + expand(row.refusal) + ".\r\n"), std::string::npos) << text;
            }
        } else {
            EXPECT_TRUE(prompter.messages.empty());
            if (std::string(row.name) == "cat.prp") {
                try {
                    app.View()->m_properties.Save();
                    ADD_FAILURE() << "the save said nothing";
                } catch (const platform::FileError& error) {
                    EXPECT_EQ(error.Path(), file);
                    EXPECT_EQ(error.Cause(), expand(row.refusal));
                }
            }
        }
        for (const auto& [name, target] : row.links) {
            const bool isLink = fs::is_symlink(fs::symlink_status(user.Data() + name));
            EXPECT_TRUE(isLink) << name;
            if (isLink) {
                EXPECT_EQ(fs::read_symlink(user.Data() + name).string(), expand(target)) << name;
            }
        }
        EXPECT_FALSE(fs::exists(above + "gone"));
    }
}

// A user folder that cannot be made falls back to the program folder, where
// a rebuild would take the results: the start says where they go and why.
TEST(Startup, AFolderFallingBackToTheProgramFolderIsSaid)
{
    dialogtest::App();
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    struct Row {
        const char* what;
        bool dataBlocked; // else only the results folder is
    };
    for (const Row& row : {Row{"results folder blocked", false}, Row{"data folder blocked", true}}) {
        UserDataHome user;
        TempFolder exe("fallback");
        CopyStartupFiles(exe);
        std::string expected;
        if (row.dataBlocked) {
            // The user's data folder would lie below a file.
            ::setenv("XDG_DATA_HOME", (exe.Folder() + "orvela.prp").c_str(), 1);
            expected = "Папку данных " + exe.Folder() + "orvela.prp/orvela/ не удалось создать: " +
                       platform::SystemErrorText(ENOTDIR) + ".\r\nНастройки и файлы данных хранятся в папке программы " +
                       exe.Folder() + ".\r\nПапку результатов " + exe.Folder() +
                       "orvela.prp/orvela/results/ не удалось создать: " + platform::SystemErrorText(ENOTDIR) + ".\r\n";
        } else {
            // The data folder is there, but "results" cannot become a folder.
            fs::create_directories(user.Data());
            std::ofstream(user.Data() + "results", std::ios::binary) << "in the way";
            expected = "Папку результатов " + user.Data() + "results/ не удалось создать: " +
                       platform::SystemErrorText(EEXIST) + ".\r\n";
        }
        expected += "Результаты (orvela.log, MpcReport.txt и другие) пишутся в папку программы " + exe.Folder() +
                    ", и пересборка или обновление программы их сотрёт.\r\n"
                    "Устраните причину и перезапустите программу.";
        dialogtest::RecordingPrompter prompter;
        CorvelaApp app;
        ASSERT_TRUE(app.InitInstance(exe.path.string())) << row.what;
        EXPECT_EQ(platform::ResultsFolder(), exe.Folder()) << row.what;
        EXPECT_EQ(platform::DataFolder(), row.dataBlocked ? exe.Folder() : user.Data()) << row.what;
        ASSERT_EQ(prompter.messages.size(), 1u) << row.what;
        EXPECT_EQ(prompter.messages[0].text, expected) << row.what;
        EXPECT_EQ(prompter.messages[0].icon, platform::MessageIcon::Exclamation) << row.what;
    }
}

TEST(Startup, StartsWithItsMainWindowAndOpensAFitsFile)
{
    dialogtest::App();
    ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
    UserDataHome user;
    TempFolder exe("start");
    CopyStartupFiles(exe);
    exe.Write("m1.fit", SmallFits());
    dialogtest::RecordingPrompter prompter;
    CorvelaApp app;
    ASSERT_TRUE(app.InitInstance(exe.path.string()));
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(platform::ProgramFolder(), exe.Folder());
    EXPECT_EQ(platform::DataFolder(), user.Data());
    EXPECT_EQ(platform::ResultsFolder(), user.Data() + "results/");
    EXPECT_EQ(Slurp(user.Data() + "orvela.prp"), Slurp(exe.path / "orvela.prp")) << "seeded at start";
    // Qt's own texts speak Russian, as the menus do.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes").toStdString(), "&Да");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open").toStdString(), "Открыть");
    ASSERT_NE(app.View(), nullptr);
    EXPECT_EQ(app.MainWindow()->windowTitle().toStdString(), "orvela");
    EXPECT_EQ(app.View()->OpenImageFile(exe.Folder() + "m1.fit"), 0);
    EXPECT_TRUE(app.Document()->m_pCurrentFrame->IsLoaded());
    EXPECT_EQ(app.MainWindow()->windowTitle().toStdString(), exe.Folder() + "m1.fit - orvela");
    EXPECT_EQ(app.View()->TotalSize(), QSize(4, 3));
    exe.Write("m2.fit", SmallFits());
    EXPECT_EQ(app.View()->OpenImageFile(exe.Folder() + "m2.fit"), 0);
    EXPECT_EQ(app.Document()->m_pCurrentFrame->m_strPreviousPath, exe.Folder() + "m1.fit");
    // The palette: the shipped head.bm runs from black to white.
    const QVector<QRgb> palette = DisplayPalette(app.View()->DisplayHeader());
    EXPECT_EQ(palette[0], qRgb(0, 0, 0));
    EXPECT_EQ(palette[128], qRgb(128, 128, 128));
    EXPECT_EQ(palette[255], qRgb(255, 255, 255));
    // Ctrl+N: a fresh title for the document; the frame stays loaded.
    QKeyEvent ctrlN(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, "\x0e");
    QApplication::sendEvent(app.View(), &ctrlN);
    EXPECT_EQ(app.MainWindow()->windowTitle().toStdString(), "orvela");
    EXPECT_TRUE(app.Document()->m_pCurrentFrame->IsLoaded());
}

TEST(DisplayHeader, OnlyTheColourTableComesFromHeadBm)
{
    std::vector<std::uint8_t> file(14 + 40 + 1024, 0xEE); // a lying header
    for (int i = 0; i < 256; ++i) {
        file[54 + 4 * i] = static_cast<std::uint8_t>(255 - i); // blue
        file[54 + 4 * i + 1] = 0;
        file[54 + 4 * i + 2] = static_cast<std::uint8_t>(i); // red
    }
    auto header = BuildDisplayHeader(file);
    EXPECT_EQ(header[14], 40);
    EXPECT_EQ(header[28], 8); // bits per pixel
    EXPECT_EQ(header[18], 0); // width set by the paint
    auto palette = DisplayPalette(header);
    EXPECT_EQ(palette[10], qRgb(10, 0, 245));
    // Too short for the whole table: the grey ramp.
    for (std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(14 + 40 + 1023)}) {
        palette = DisplayPalette(BuildDisplayHeader(std::vector<std::uint8_t>(size, 0x55)));
        EXPECT_EQ(palette[0], qRgb(0, 0, 0)) << size;
        EXPECT_EQ(palette[200], qRgb(200, 200, 200)) << size;
    }
}

namespace {

void SetTime(CImageFrame& frame, int day, int hour, int minute, const std::string& path)
{
    frame.m_nDay = day;
    frame.m_nMonth = 3;
    frame.m_nYear = 2024;
    frame.m_nHour = hour;
    frame.m_nMinute = minute;
    frame.m_dSecond = 0;
    frame.m_strPath = path;
}

} // namespace

TEST(FrameGrid, SlotsGrowByRowsAndFreeSlotsAreReused)
{
    CorvelaDoc doc;
    EXPECT_EQ(doc.SlotCount(), 2);
    EXPECT_EQ(doc.m_nCurrent, 0);
    EXPECT_EQ(doc.Slot(1), nullptr);
    EXPECT_EQ(doc.AddFrameSlot(), 1);
    EXPECT_EQ(doc.AddFrameSlot(), 2);
    EXPECT_EQ(doc.SlotCount(), 4);
    EXPECT_EQ(doc.m_pCurrentFrame, doc.Slot(2));
    doc.SelectPreviousFrame(); // slot 1
    doc.CloseCurrentFrame();   // closes 1, 2 becomes current
    EXPECT_EQ(doc.m_nCurrent, 2);
    EXPECT_EQ(doc.AddFrameSlot(), 1);
    EXPECT_EQ(doc.SlotCount(), 4);
}

TEST(FrameGrid, NavigationWrapsAroundAndSkipsEmptySlots)
{
    CorvelaDoc doc;
    EXPECT_EQ(doc.GetNextFrame(), nullptr);
    EXPECT_EQ(doc.SelectNextFrame(), doc.Slot(0));
    doc.AddFrameSlot();
    doc.AddFrameSlot();
    doc.AddFrameSlot(); // slots 0..3
    doc.SelectPreviousFrame(); // 2
    doc.CloseCurrentFrame(); // 3 current, 2 empty
    ASSERT_EQ(doc.m_nCurrent, 3);
    EXPECT_EQ(doc.GetNextFrame(), doc.Slot(0));
    EXPECT_EQ(doc.SelectNextFrame(), doc.Slot(0));
    EXPECT_EQ(doc.SelectPreviousFrame(), doc.Slot(3));
    EXPECT_EQ(doc.SelectPreviousFrame(), doc.Slot(1));
    EXPECT_EQ(doc.SelectPreviousFrame(), doc.Slot(0));
    EXPECT_EQ(doc.GetPreviousFrame(), doc.Slot(3));
}

TEST(FrameGrid, ClosingTheOnlyFrameLeavesAnEmptyFrameInSlotZero)
{
    CorvelaDoc doc;
    std::string title = "x";
    doc.SetTitleListener([&title](const std::string& t) { title = t; });
    doc.AddFrameSlot(); // slot 1
    doc.SelectPreviousFrame();
    doc.CloseCurrentFrame(); // only slot 1 left
    EXPECT_EQ(doc.m_nCurrent, 1);
    doc.m_pCurrentFrame->m_strPath = "a.fit";
    doc.CloseCurrentFrame();
    EXPECT_EQ(doc.m_nCurrent, 0);
    ASSERT_NE(doc.Slot(0), nullptr);
    EXPECT_EQ(doc.Slot(1), nullptr);
    EXPECT_EQ(doc.m_pCurrentFrame, doc.Slot(0));
    EXPECT_FALSE(doc.m_pCurrentFrame->IsLoaded());
    EXPECT_EQ(title, "");
}

TEST(FrameGrid, SortByTimeAndTheMeanTimeChoice)
{
    CorvelaDoc doc;
    SetTime(*doc.Slot(0), 5, 23, 0, "c");
    doc.AddFrameSlot();
    SetTime(*doc.Slot(1), 5, 20, 0, "a");
    doc.AddFrameSlot();
    SetTime(*doc.Slot(2), 5, 21, 0, "b");
    doc.AddFrameSlot();
    doc.SelectPreviousFrame();
    doc.SelectNextFrame(); // slot 3 current
    doc.CloseCurrentFrame(); // slot 3 empty
    doc.SelectMeanTimeFrame(); // mean 21:20
    EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, "b");
    EXPECT_EQ(doc.GetTitle(), "b");

    doc.SortFramesByTime(0, 3);
    EXPECT_EQ(doc.Slot(0), nullptr);
    EXPECT_EQ(doc.Slot(1)->m_strPath, "a");
    EXPECT_EQ(doc.Slot(2)->m_strPath, "b");
    EXPECT_EQ(doc.Slot(3)->m_strPath, "c");
    EXPECT_EQ(doc.m_nCurrent, 3);
    EXPECT_EQ(doc.GetTitle(), "c");

    // Nearest the mean in slot 0 wins; equal distances take the lowest slot.
    CorvelaDoc two;
    SetTime(*two.Slot(0), 5, 20, 0, "first");
    two.AddFrameSlot();
    SetTime(*two.Slot(1), 5, 22, 0, "second");
    two.SelectMeanTimeFrame();
    EXPECT_EQ(two.m_nCurrent, 0);
}

TEST(AscFile, PositionsAreIndexedFrameFastestAndLyingCountsAreRefused)
{
    TempFolder dir("asc");
    // F = 2 frames, A = 1, B = 1 objects, S = 1 sample: 4 lines.
    std::string good = "2 1 1 1\r\n5 3 24 20 0 0\r\n";
    for (int n = 0; n < 4; ++n)
        good += "0 0 " + std::to_string(10 + n) + " " + std::to_string(20 + n) + "\r\n";
    dir.Write("good.asc", good);
    AscSeries series;
    ASSERT_EQ(ReadAscSeries(dir.Folder() + "good.asc", series), 0);
    EXPECT_EQ(series.frames, 2);
    EXPECT_EQ(series.year, 24);
    ASSERT_EQ(series.x.size(), 4u);
    // Object 1, sample 0, frame 1: entry 1 + 2 * (0 + 1 * 1) = 3.
    EXPECT_EQ(series.x[3], 13);
    EXPECT_EQ(series.y[3], 23);

    const std::vector<std::pair<const char*, std::string>> bad = {
        {"no frames", "0 1 1 1\r\n5 3 24 20 0 0\r\n0 0 1 1\r\n"},
        {"negative group", "2 -3 1 1\r\n5 3 24 20 0 0\r\n0 0 1 1\r\n"},
        {"counts beyond the file", "100000 100000 100000 1000\r\n5 3 24 20 0 0\r\n0 0 1 1\r\n"},
        {"counts whose product overflows", "2147483647 2147483647 2147483647 2147483647\r\n5 3 24 20 0 0\r\n0 0 1 1\r\n"},
        {"truncated", good.substr(0, good.size() - 12)},
        {"empty", ""},
    };
    for (const auto& [what, text] : bad) {
        dir.Write("bad.asc", text);
        AscSeries s;
        EXPECT_EQ(ReadAscSeries(dir.Folder() + "bad.asc", s), -1) << what;
    }

    // Each frame of the series becomes a synthetic image: frame 0 in the
    // current slot, frame 1 in a new one titled after it, and current.
    CorvelaDoc doc;
    EXPECT_EQ(doc.LoadAscFile(dir.Folder() + "good.asc", nullptr), 0);
    ASSERT_NE(doc.Slot(1), nullptr);
    EXPECT_EQ(doc.m_nCurrent, 1);
    for (int slot : {0, 1}) {
        const CImageFrame& frame = *doc.Slot(slot);
        EXPECT_TRUE(frame.IsLoaded()) << slot;
        EXPECT_EQ(frame.m_nYear, 2024) << slot;
        EXPECT_EQ(frame.m_nMeasuredObjects, 2) << slot;
    }
    EXPECT_EQ(doc.Slot(1)->m_strPath, dir.Folder() + "good.asc; изображение N1");
}

// The dark and the flat reach every occupied slot in slot order; a frame
// without pixels refuses with its message and stays as it was.
TEST(DocumentFrames, DarkAndFlatOnEveryFrame)
{
    auto filled = [](CImageFrame& f, double value) {
        ASSERT_TRUE(f.AllocatePixels(-32, 4, 5));
        f.m_dMinValue = 0; // SetPixel keeps values within the range
        f.m_dMaxValue = 1000;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c)
                f.SetPixel(r, c, value);
        f.m_bLoaded = 1;
    };
    CorvelaDoc doc;
    filled(*doc.Slot(0), 110);
    doc.AddFrameSlot();
    filled(*doc.Slot(1), 130);
    doc.AddFrameSlot(); // slot 2: an empty frame
    CImageFrame dark;
    filled(dark, 10);
    dialogtest::RecordingPrompter prompter;
    doc.SubtractDarkFromAll(dark);
    EXPECT_EQ(doc.Slot(0)->GetPixel(2, 3), 100);
    EXPECT_EQ(doc.Slot(1)->GetPixel(2, 3), 120);
    EXPECT_EQ(prompter.messages.size(), 1u) << "the empty frame refused";
    EXPECT_EQ(doc.Slot(2)->m_nRows, 0);

    CImageFrame flat;
    filled(flat, 50);
    flat.m_dSampleMean = 50;
    doc.DivideAllByFlat(flat);
    EXPECT_NEAR(doc.Slot(0)->GetPixel(1, 1), 100 * flat.m_dSampleMean / 50, 1e-3);
    EXPECT_NEAR(doc.Slot(1)->GetPixel(1, 1), 120 * flat.m_dSampleMean / 50, 1e-3);
    EXPECT_EQ(prompter.messages.size(), 2u);
}

class ViewTest : public ViewFixture {
protected:
    ViewTest() : ViewFixture("view") {}
};

TEST_F(ViewTest, OpenImageFileRoutesByNameAndReportsOnlyOutsideJobs)
{
    folder.Write("m1.fit", SmallFits());
    folder.Write("series.asc", "0 0 0 0\r\n");
    folder.Write("series.ASC", "0 0 0 0\r\n");
    folder.Write(".asc", "0 0 0 0\r\n");

    EXPECT_EQ(view->OpenImageFile(folder.Folder() + "m1.fit"), 0);
    EXPECT_EQ(view->m_strLastOpenedPath, folder.Folder() + "m1.fit");
    EXPECT_EQ(doc.GetTitle(), folder.Folder() + "m1.fit");
    EXPECT_EQ(doc.m_nLoadedFrames, 1);
    EXPECT_TRUE(shown.empty());

    // ".asc" goes to the position reader (it refuses these counts); in
    // capitals the image readers get it and find no reader.
    EXPECT_EQ(view->OpenImageFile(folder.Folder() + "series.asc"), -1);
    EXPECT_EQ(view->OpenImageFile(folder.Folder() + "series.ASC"), -1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "Unknown format - " + folder.Folder() + "series.ASC");
    EXPECT_EQ(view->m_strLastOpenedPath, folder.Folder() + "m1.fit");
    EXPECT_EQ(doc.GetTitle(), folder.Folder() + "m1.fit");

    // During a job the failure is silent.
    view->m_nJobState = 1;
    EXPECT_NE(view->OpenImageFile(folder.Folder() + "series.ASC"), 0);
    EXPECT_EQ(shown.size(), 2u);
    view->m_nJobState = 0;
}

TEST_F(ViewTest, AFileThatFailsToOpenLeavesTheFrameItsMarksAndTheTitle)
{
    folder.Write("m1.fit", SmallFits());
    ASSERT_EQ(view->OpenImageFile(folder.Folder() + "m1.fit"), 0);
    doc.m_pCurrentFrame->AddMarkedObject(2, 1, 3);
    // A PNG file named .jpg: the JPEG reader refuses it.
    folder.Write("photo.jpg", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
    EXPECT_NE(view->OpenImageFile(folder.Folder() + "photo.jpg"), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Unknown format - " + folder.Folder() + "photo.jpg");
    const CImageFrame& frame = *doc.m_pCurrentFrame;
    EXPECT_TRUE(frame.IsLoaded());
    EXPECT_EQ(frame.m_strPath, folder.Folder() + "m1.fit");
    EXPECT_EQ(frame.m_nMarkedObjects, 1);
    EXPECT_EQ(doc.GetTitle(), folder.Folder() + "m1.fit");
    EXPECT_EQ(doc.m_nLoadedFrames, 1);
}

TEST_F(ViewTest, APositionFileOpensAsOneSyntheticFramePerFrameOfTheSeries)
{
    // Three frames of two objects (A = 1, B = 1) with one sample each.
    std::string text = "3 1 1 1\r\n7 3 2025 21 30 0\r\n";
    for (int n = 0; n < 6; ++n)
        text += "0 0 " + std::to_string(100 + 3 * n) + " " + std::to_string(50 + n) + "\r\n";
    folder.Write("pair.asc", text);
    EXPECT_EQ(view->OpenImageFile(folder.Folder() + "pair.asc"), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(doc.m_nLoadedFrames, 3);
    EXPECT_EQ(doc.m_pCurrentFrame->m_strPath, folder.Folder() + "pair.asc; изображение N2");
    EXPECT_EQ(doc.m_pCurrentFrame->m_nMeasuredObjects, 2);
    EXPECT_GT(doc.m_pCurrentFrame->m_nCols, 0);
}

TEST(FitZoom, LargeJpegsShrinkUntilOneSideFits)
{
    struct Row {
        int cols, rows;
        double zoom;
    };
    for (const Row& row : {Row{6000, 4000, 0.25}, Row{10000, 1000, 1.0}, Row{1000, 1000, 1.0}}) {
        double zx = 1.0, zy = 1.0;
        FitZoomToScreen(row.cols, row.rows, 1920, 1080, zx, zy);
        EXPECT_NEAR(zx, row.zoom, 1e-12) << row.cols << "x" << row.rows;
        EXPECT_EQ(zx, zy);
    }
}

TEST_F(ViewTest, TheOutputFileQuestionAndResetOutputFiles)
{
    struct Row {
        std::vector<std::string> files;
        bool asks;
        platform::MessageAnswer answer;
        std::vector<std::string> left;
    };
    const std::vector<Row> rows = {
        {{}, false, platform::MessageAnswer::No, {}},
        {{"mpfmpc.bin"}, false, platform::MessageAnswer::No, {"mpfmpc.bin"}},
        {{"fotom.txt"}, true, platform::MessageAnswer::No, {"fotom.txt"}},
        {{"fotom.txt", "orvela.log", "mpfmpc.bin"}, true, platform::MessageAnswer::Yes, {}},
    };
    for (const Row& row : rows) {
        for (const auto& name : row.files)
            folder.Write(name, "data");
        platform::ScriptedPrompter script;
        if (row.asks)
            script.AnswerMessage(row.answer, "Выходные файлы уже существуют.\r\nПерезаписать?");
        if (row.answer == platform::MessageAnswer::Yes)
            script.AnswerMessage(platform::MessageAnswer::Ok, "Прежние выходные файлы перенесены в " +
                                                                  folder.Folder() + "earlier/");
        {
            platform::ScopedPrompter use(script);
            view->OnCreate();
        }
        EXPECT_TRUE(script.Done()) << script.Report();
        if (row.asks) {
            ASSERT_GE(script.Asked().size(), 1u);
            EXPECT_EQ(script.Asked()[0].buttons, platform::MessageButtons::YesNoDefaultNo)
                << "Enter must not erase the results";
        }
        for (const auto& name : row.files) {
            const bool kept = std::find(row.left.begin(), row.left.end(), name) != row.left.end();
            EXPECT_EQ(fs::exists(folder.path / name), kept) << name;
            fs::remove(folder.path / name);
        }
        // What was replaced is set aside whole, never deleted.
        std::vector<std::string> setAside;
        if (fs::exists(folder.path / "earlier"))
            for (const auto& run : fs::directory_iterator(folder.path / "earlier"))
                for (const auto& file : fs::directory_iterator(run.path())) {
                    setAside.push_back(file.path().filename().string());
                    std::ifstream in(file.path());
                    std::string text;
                    in >> text;
                    EXPECT_EQ(text, "data") << file.path();
                }
        std::sort(setAside.begin(), setAside.end());
        std::vector<std::string> expected;
        for (const auto& name : row.files)
            if (std::find(row.left.begin(), row.left.end(), name) == row.left.end())
                expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(setAside, expected);
        fs::remove_all(folder.path / "earlier");
    }
}

// Command 32880 where the results cannot be moved: nothing is lost and the
// files that stay are named.
TEST_F(ViewTest, ResetOutputFilesNamesTheFilesThatStay)
{
    folder.Write("orvela.log", "log");
    folder.Write("fotom.txt", "photometry");
    folder.Write("earlier", "a file where the folder must go");
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "остались на месте");
    {
        platform::ScopedPrompter use(script);
        view->ResetOutputFiles();
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_NE(script.Asked()[0].text.find(folder.Folder() + "orvela.log"), std::string::npos);
    EXPECT_NE(script.Asked()[0].text.find(folder.Folder() + "fotom.txt"), std::string::npos);
    EXPECT_EQ(script.Asked()[0].icon, platform::MessageIcon::Exclamation);
    EXPECT_TRUE(fs::exists(folder.path / "orvela.log"));
    EXPECT_TRUE(fs::exists(folder.path / "fotom.txt"));
}

TEST_F(ViewTest, TimersAndPrivateMessagesSteppedByHand)
{
    platform::ui::SetManualTimers(true);
    // The Properties command restarts the load-latest timer; 0 seconds runs
    // at the layer's shortest period, never as a spinning 0 ms timer.
    view->m_bLoadLatest = 1;
    view->m_nReloadSeconds = 0;
    view->m_strWatchFolder = "";
    platform::ScriptedPrompter script;
    script.AnswerDialog("CIPropertySheet", [](platform::PromptData&) { return true; });
    {
        platform::ScopedPrompter use(script);
        view->OnProperties();
    }
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(platform::ui::TimerPeriod(view.get(), ID_TIMER_LOAD_LATEST), platform::ui::kMinimumTimerPeriodMs);

    // An empty watch folder is no folder: nothing of the root is searched.
    EXPECT_TRUE(platform::ui::FireTimer(view.get(), ID_TIMER_LOAD_LATEST));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Invalid directory.");

    // The newest ".cmp" of the newest subfolder is opened once. The entries
    // "." and ".." count as folders too, so the watch folder lies in a parent
    // of the test's own whose time nothing else moves (the shared temporary
    // folder changes whenever another test makes a folder there).
    TempFolder parent("watch");
    const fs::path watch = parent.path / "watched";
    fs::create_directories(watch / "old");
    fs::create_directories(watch / "new");
    parent.Write("watched/new/a.cmp", "not an image");
    parent.Write("watched/new/b.cmp", "not an image");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(watch / "new/a.cmp", now - std::chrono::hours(2));
    fs::last_write_time(watch / "new/b.cmp", now - std::chrono::hours(1));
    fs::last_write_time(watch / "old", now - std::chrono::hours(5));
    fs::last_write_time(watch, now - std::chrono::hours(4));
    fs::last_write_time(parent.path, now - std::chrono::hours(6));
    fs::last_write_time(watch / "new", now);
    view->m_strWatchFolder = watch.string();
    platform::ui::FireTimer(view.get(), ID_TIMER_LOAD_LATEST);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "Unknown format - " + watch.string() + "/new/b.cmp");
    platform::ui::FireTimer(view.get(), ID_TIMER_LOAD_LATEST);
    EXPECT_EQ(shown.size(), 2u);
    // With the mode off the tick does nothing.
    view->m_bLoadLatest = 0;
    view->m_strWatchFolder = "";
    platform::ui::FireTimer(view.get(), ID_TIMER_LOAD_LATEST);
    EXPECT_EQ(shown.size(), 2u);

    // The blink period message counts only while blinking.
    const int stored = view->m_properties.m_nBlinkFrequency;
    platform::ui::SendMessage(view.get(), WM_SET_BLINK_PERIOD, 37);
    EXPECT_EQ(view->m_properties.m_nBlinkFrequency, stored);
    EXPECT_FALSE(platform::ui::IsTimerActive(view.get(), ID_TIMER_BLINK));
    view->m_bBlinking = 1;
    platform::ui::SendMessage(view.get(), WM_SET_BLINK_PERIOD, 37);
    EXPECT_EQ(view->m_properties.m_nBlinkFrequency, 37);
    EXPECT_EQ(platform::ui::TimerPeriod(view.get(), ID_TIMER_BLINK), 370);

    view->m_bProfileGraph = 1;
    platform::ui::PostMessage(view.get(), WM_PROFILE_GRAPH_CLOSED);
    EXPECT_EQ(platform::ui::DrainPostedMessages(), 1);
    EXPECT_EQ(view->m_bProfileGraph, 0);

    // Destruction kills the timers that run.
    view.reset();
    platform::ui::SetManualTimers(false);
}

TEST_F(ViewTest, SaveAllFramesSkipsSlotsWithoutAnImage)
{
    folder.Write("m1.fit", SmallFits());
    ASSERT_EQ(view->OpenImageFile(folder.Folder() + "m1.fit"), 0);
    doc.AddFrameSlot(); // an empty frame with an empty path
    EXPECT_EQ(doc.SaveAllFrames(), 0);
    EXPECT_NE(Slurp(folder.path / "m1.fit").find("File was saved by Orvela at "), std::string::npos);
}

TEST_F(ViewTest, StartupStateIgnoresTheStoredLoadLatestAndRefraction)
{
    EXPECT_EQ(view->m_bLoadLatest, 0);
    EXPECT_EQ(view->m_nReloadSeconds, 0);
    EXPECT_EQ(view->m_properties.m_bRefraction, 0);
    EXPECT_EQ(view->m_bScannerMode, 0);
    EXPECT_EQ(view->m_strLastFolder, folder.path.string());
    folder.Write("flscaner.fl", "");
    CorvelaDoc other;
    CorvelaView scanner(other);
    EXPECT_EQ(scanner.m_bScannerMode, 1);
}
