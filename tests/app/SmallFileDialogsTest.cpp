/*
 * Drives the small file dialogs as a user would, typing into controls found by numeric id and
 * clicking buttons, then checks the dialog members, the texts shown and the messages raised. A
 * script reaches a dialog in two ways: RunModal works on a dialog object the test holds, while
 * RunFace opens one by its registered name and exchanges values through a prompt structure, which
 * needs RegisterSmallDialogFaces first. Messages gather in the fixture's prompter, so loops over
 * several cases clear it before each one. Control ids have a meaning only within one dialog; 1004,
 * for instance, is a folder, a mask, a year or a left edge.
 */
#include "TestFiles.h"
#include "platform_ui/DialogTestSupport.h"

#include "app/FileMaskDialog.h"
#include "app/FoldersDialog.h"
#include "app/ImageTimeDialog.h"
#include "app/OpenByMaskDialog.h"
#include "app/PartLoadDialog.h"
#include "app/SmallDialogFaces.h"
#include "platform/Folders.h"
#include "frame/ImageTimePrompt.h"
#include "frame/io/PartLoadPrompt.h"
#include "platform/Processes.h"
#include "platform/ScriptedFileChooser.h"
#include "platform/ui/MessageBoxFace.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace platform::ui;
using dialogtest::Control;
using dialogtest::ListItems;
using dialogtest::Text;
using dialogtest::Type;
namespace fs = std::filesystem;

namespace {

// A folder under the system's temporary path that lives as long as the object. Two live objects
// with the same tag would share one path, and the second would wipe the files of the first.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& tag)
    {
        // The process id keeps test programs running side by side apart; the tag does so within
        // one program.
        path = fs::temp_directory_path() / ("orvela-dlg-" + tag + "-" + std::to_string(::getpid()));
        // Process ids are reused, so a run that was killed may have left a folder of this name
        // with files that would spoil the listings.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    // The trailing slash matters: the folders dialog tests compare this text exactly with what the
    // fields show.
    std::string Folder() const { return path.string() + "/"; }
    // The stream is a temporary, so the file is written and closed before Touch returns.
    void Touch(const std::string& name) const { std::ofstream(path / name) << "x"; }
};

using testing_support::Slurp;

class SmallFileDialogs : public ::testing::Test {
protected:
    void SetUp() override { dialogtest::App(); }
    // Built anew for each test along with the fixture, so the message list starts empty.
    dialogtest::RecordingPrompter prompter;
};

TEST_F(SmallFileDialogs, FoldersDialogShowsTheThreeFoldersAndOpensEach)
{
    TempFolder program("program"), data("data"), results("results");
    platform::SetProgramFolder(program.Folder());
    platform::SetDataFolder(data.Folder());
    platform::SetResultsFolder(results.Folder());

    const fs::path log = program.path / "opened.txt";
    const fs::path opener = program.path / "opener";
    // Each run appends one line: its working folder, the number of its arguments and the first
    // argument. A line "F/|1|F/" therefore shows that the opener was started inside folder F with
    // that folder as its single argument. Appending keeps the three runs from overwriting one
    // another.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$(pwd)/\" \"$#\" \"$1\" >> '" << log.string()
                          << "'\n";
    // A file made by ofstream has no execute permission, and the opener could not be started
    // without it.
    fs::permissions(opener, fs::perms::owner_all);
    platform::SetDesktopOpener(opener.string());

    CFoldersDialog dlg;
    dlg.Create();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Папки");
    EXPECT_EQ(Text(dlg, 1004), program.Folder());
    EXPECT_EQ(Text(dlg, 1005), data.Folder());
    EXPECT_EQ(Text(dlg, 1006), results.Folder());
    EXPECT_TRUE(Control<QLineEdit>(dlg, 1004)->isReadOnly());
    dialogtest::SavePng(dlg, "app-folders-dialog");

    dialogtest::Click(dlg, 1039);
    dialogtest::Click(dlg, 1041);
    dialogtest::Click(dlg, 1040);
    const std::string expected = program.Folder() + "|1|" + program.Folder() + "\n" + data.Folder() + "|1|" +
                                 data.Folder() + "\n" + results.Folder() + "|1|" + results.Folder() + "\n";
    std::string got;
    // The three openers run on their own; their lines may come in any order.
    for (int i = 0; i < 500; ++i) {
        got = Slurp(log);
        // Newlines are counted, not folder names, because each line is finished by its newline; a
        // half-written last line keeps the loop waiting. The wait ends after 500 × 10 ms, about 5
        // seconds, and the checks below then report what was found.
        if (std::count(got.begin(), got.end(), '\n') == 3)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Each line is looked up separately, so the order in which the openers finish has no effect.
    for (const std::string& folder : {program.Folder(), data.Folder(), results.Folder()})
        EXPECT_NE(got.find(folder + "|1|" + folder + "\n"), std::string::npos) << got;
    platform::SetDesktopOpener("");
    // Gives the openers up to about 5 seconds to be reaped before the test goes on; their script
    // lies in a folder that is deleted when the test ends.
    for (int i = 0; i < 500 && platform::ReapChildren() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    dlg.DestroyWindow();

    // Default folders: the executable's folder three times.
    platform::SetProgramFolder(program.Folder());
    platform::SetDataFolder(program.Folder());
    platform::SetResultsFolder(program.Folder());
    CFoldersDialog same;
    same.Create();
    EXPECT_EQ(Text(same, 1004), program.Folder());
    EXPECT_EQ(Text(same, 1005), program.Folder());
    EXPECT_EQ(Text(same, 1006), program.Folder());
    same.DestroyWindow();
}

TEST_F(SmallFileDialogs, OpenByMaskListsTheMatchingFilesAsFolderAndMaskAreTyped)
{
    TempFolder folder("mask"), other("mask-other");
    for (const char* name : {"a.fit", "B.fit", "c.txt"})
        folder.Touch(name);
    // A folder whose name fits the mask, to show that the listing goes by file type and not by
    // name alone.
    fs::create_directories(folder.path / "d.fit");
    other.Touch("z.fts");

    COpenByMaskDialog dlg;
    dlg.m_strFolder = folder.path.string();
    // This value must not survive opening: the mask field is expected to start with *.* whatever
    // the member held.
    dlg.m_strMask = "ignored";
    platform::ScriptedFileChooser chooser;
    // The answers are used in the order given: the first click on the folder button gets the other
    // folder, the second a cancelled choice.
    chooser.Answer(other.path.string());
    chooser.Cancel();

    const int result = dialogtest::RunModal(dlg, [&] {
        EXPECT_EQ(Text(dlg, 1005), "*.*");
        // Insertion at the top shows the finder's order reversed; folders are left out.
        EXPECT_EQ(ListItems(dlg, 1045), (std::vector<std::string>{"c.txt", "B.fit", "a.fit"}));
        EXPECT_EQ(Text(dlg, 1006), "3 files");
        dialogtest::SavePng(dlg, "app-open-by-mask-dialog");

        // Matching ignores case, since *.FIT finds both a.fit and B.fit.
        Type(dlg, 1005, "*.FIT");
        EXPECT_EQ(Text(dlg, 1005), "*.FIT") << "showing the values while typing keeps the typed text";
        EXPECT_EQ(ListItems(dlg, 1045), (std::vector<std::string>{"B.fit", "a.fit"}));
        EXPECT_EQ(Text(dlg, 1006), "2 files");

        // A folder that does not exist gives an empty list and a count of 0. It raises no message
        // either, as the check of the prompter at the end shows.
        Type(dlg, 1004, folder.path.string() + "-missing");
        EXPECT_TRUE(ListItems(dlg, 1045).empty());
        EXPECT_EQ(Text(dlg, 1006), "0 files");

        // The mask goes back to *.* because z.fts in the other folder would not match *.FIT.
        Type(dlg, 1005, "*.*");
        dialogtest::Click(dlg, 1039);  // chooses the other folder
        EXPECT_EQ(Text(dlg, 1004), other.path.string());
        EXPECT_EQ(ListItems(dlg, 1045), std::vector<std::string>{"z.fts"});
        EXPECT_EQ(Text(dlg, 1006), "1 files");
        dialogtest::Click(dlg, 1039);  // cancelled: nothing changes
        EXPECT_EQ(Text(dlg, 1004), other.path.string());
        dialogtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_strFolder, other.path.string());
    EXPECT_EQ(dlg.m_strMask, "*.*");
    // An assertion that stops the test, because the lines after it index into the requests.
    ASSERT_EQ(chooser.Requests().size(), 2u);
    EXPECT_EQ(chooser.Requests()[0].kind, platform::FileChoiceKind::Folder);
    EXPECT_EQ(chooser.Requests()[0].title, "Choose Folder");
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(SmallFileDialogs, FileMaskDialogGivesTheTypedMask)
{
    CFileMaskDialog dlg;
    EXPECT_EQ(dlg.m_strMask, "");
    const int result = dialogtest::RunModal(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "");
        dialogtest::SavePng(dlg, "app-file-mask-dialog");
        Type(dlg, 1004, "m31_????.fit");
        // Return pressed in the edit field acts as OK, and Escape further down acts as Cancel;
        // neither test clicks a button.
        QTest::keyClick(Control<QWidget>(dlg, 1004), Qt::Key_Return);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_strMask, "m31_????.fit");

    CFileMaskDialog cancelled;
    EXPECT_EQ(dialogtest::RunModal(cancelled, [&] {
                  Type(cancelled, 1004, "*.fts");
                  QTest::keyClick(Control<QWidget>(cancelled, 1004), Qt::Key_Escape);
              }),
              IDCANCEL);
    // The typed *.fts is dropped: the member is filled from the field only when the dialog is
    // accepted.
    EXPECT_EQ(cancelled.m_strMask, "");
}

TEST_F(SmallFileDialogs, ImageTimeDialogRefusesEachValueOutsideItsRange)
{
    // Each row puts one bad value into one field. Text that is no number at all, such as 12,5 with
    // a comma or an empty field, gets a message without a range; a number past its limit gets the
    // range.
    struct Case {
        int id;
        const char* typed;
        const char* message;
    } refused[] = {
        {1004, "2201", "Please enter an integer between 0 and 2200."},
        {1004, "-1", "Please enter an integer between 0 and 2200."},
        {1005, "13", "Please enter an integer between 1 and 12."},
        {1005, "0", "Please enter an integer between 1 and 12."},
        {1006, "32", "Please enter an integer between 1 and 31."},
        {1007, "24", "Please enter an integer between 0 and 23."},
        {1008, "60", "Please enter an integer between 0 and 59."},
        {1009, "60.001", "Please enter a number between 0 and 60."},
        {1015, "864000.5", "Please enter a number between 0 and 864000."},
        {1015, "-1", "Please enter a number between 0 and 864000."},
        {1009, "12,5", "Please enter a number."},
        {1006, "", "Please enter an integer."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::to_string(c.id) + " \"" + c.typed + "\"");
        prompter.messages.clear();
        CImageTimeDialog dlg;
        // A new dialog starts with zeros, and zero is outside the range of the month and the day.
        // With a valid date in place, the field under test is the only one that can be refused.
        dlg.m_nYear = 2024;
        dlg.m_nMonth = 1;
        dlg.m_nDay = 5;
        const int result = dialogtest::RunModal(dlg, [&] {
            Type(dlg, c.id, c.typed);
            dialogtest::Click(dlg, IDOK);
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.focusWidget(), Control<QWidget>(dlg, c.id));
            // A refused OK leaves the modal loop running, so the script has to cancel for RunModal
            // to return.
            dialogtest::Click(dlg, IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
        ASSERT_EQ(prompter.messages.size(), 1u) << "the message is shown once";
        EXPECT_EQ(prompter.messages[0].text, c.message);
    }

    // The upper ends of the ranges are accepted.
    CImageTimeDialog dlg;
    const int result = dialogtest::RunModal(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Дата и время получения изображения");
        for (int id : {1004, 1005, 1006, 1007, 1008, 1009, 1015})
            EXPECT_EQ(Text(dlg, id), "0");
        // All seven limits are typed together, so they must also agree with each other: day 31 is
        // valid because the month is 12. Seconds go up to 60 inclusive, while minutes stop at 59.
        for (auto [id, text] : std::vector<std::pair<int, const char*>>{
                 {1004, "2200"}, {1005, "12"}, {1006, "31"}, {1007, "23"}, {1008, "59"}, {1009, "60"}, {1015, "864000"}})
            Type(dlg, id, text);
        dialogtest::SavePng(dlg, "app-image-time-dialog");
        dialogtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_nYear, 2200);
    EXPECT_EQ(dlg.m_nMonth, 12);
    EXPECT_EQ(dlg.m_nDay, 31);
    EXPECT_EQ(dlg.m_nHour, 23);
    EXPECT_EQ(dlg.m_nMinute, 59);
    EXPECT_DOUBLE_EQ(dlg.m_dSecond, 60.0);
    EXPECT_DOUBLE_EQ(dlg.m_dExposure, 864000.0);
}

TEST_F(SmallFileDialogs, PartLoadDialogAcceptsOnlyARectangleInsideTheImage)
{
    // The rows are tried against an image of 4096 × 4096. A part may touch the edge, as 1000 +
    // 3096 = 4096 does, but 1000 + 3097 = 4097 is one column too many. In the row starting at
    // 4294967000, adding 1000 would wrap to 704 in 32 bits and look as if it fitted.
    struct Rect {
        std::uint32_t left, top, width, height;
        bool fits;
    } rects[] = {
        {1000, 0, 3096, 4096, true},
        {1000, 0, 3097, 4096, false},
        {0, 4095, 4096, 1, true},
        {0, 4095, 4096, 2, false},
        {0, 0, 0, 10, false},            // empty: no part of the image
        {0, 0, 10, 0, false},
        {UINT32_MAX, 0, 2, 10, false},   // the 32-bit sum would wrap to 1
        {0, 4294967000u, 10, 1000, false},
        {4096, 0, 1, 1, false},
    };
    for (const Rect& r : rects)
        EXPECT_EQ(CPartLoadDialog::RectangleFits(r.left, r.top, r.width, r.height, 4096, 4096), r.fits)
            << r.left << ' ' << r.top << ' ' << r.width << ' ' << r.height;

    CPartLoadDialog dlg;
    // Width and height carry the size of the whole image into the dialog, and after OK they hold
    // the size of the chosen part.
    dlg.m_nWidth = 4096;
    dlg.m_nHeight = 4096;
    int result = dialogtest::RunModal(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Загрузка части изображения");
        dialogtest::SavePng(dlg, "app-part-load-dialog");
        Type(dlg, 1004, "1000");
        Type(dlg, 1005, "7");
        Type(dlg, 1006, "3097");
        dialogtest::Click(dlg, IDOK);
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, "Error!");
        EXPECT_EQ(prompter.messages[0].icon, platform::MessageIcon::Stop);
        EXPECT_EQ(prompter.messages[0].caption, "orvela");
        // After the refusal the fields show the whole image again, including the top edge of 7,
        // which was not at fault.
        EXPECT_EQ(Text(dlg, 1004), "0");
        EXPECT_EQ(Text(dlg, 1005), "0");
        EXPECT_EQ(Text(dlg, 1006), "4096");
        EXPECT_EQ(Text(dlg, 1007), "4096");

        // 4294967295 + 2 wraps to 1 in 32 bits, so a plain sum would pass the comparison with
        // 4096.
        Type(dlg, 1004, "4294967295");
        Type(dlg, 1006, "2");
        dialogtest::Click(dlg, IDOK);
        EXPECT_TRUE(dlg.isVisible()) << "a wrapping sum is refused";
        EXPECT_EQ(prompter.messages.size(), 2u);

        // A negative number is turned down while the field is read, hence a different text from
        // the Error! of a rectangle that does not fit.
        Type(dlg, 1004, "-1");
        dialogtest::Click(dlg, IDOK);
        EXPECT_EQ(prompter.messages.back().text, "Please enter a positive integer.");

        // Only left and width are typed again. The top of 0 and height of 4096 expected below come
        // from the reset after the first refusal.
        Type(dlg, 1004, "1000");
        Type(dlg, 1006, "3096");
        dialogtest::Click(dlg, 1003);
        dialogtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_nLeft, 1000u);
    EXPECT_EQ(dlg.m_nTop, 0u);
    EXPECT_EQ(dlg.m_nWidth, 3096u);
    EXPECT_EQ(dlg.m_nHeight, 4096u);
    EXPECT_EQ(dlg.m_bDoNotShowAgain, 1);

    CPartLoadDialog cancelled;
    result = dialogtest::RunModal(cancelled, [&] { dialogtest::Click(cancelled, 1039); });
    EXPECT_EQ(result, IDCANCEL) << "button 1039 \"Cancel\" cancels";
}

// Runs the face registered under name on data through the prompter's Qt
// face, with script acting on the dialog once it is up.
template <class Dialog>
bool RunFace(const std::string& name, platform::PromptData& data, std::function<void(Dialog&)> script)
{
    // RunDialog blocks until the dialog closes, so the script is queued beforehand; the timer
    // fires once the dialog's own event loop is running. By then the dialog is the active modal
    // widget.
    QTimer::singleShot(0, [script] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        script(*dialog);
        // Ends a dialog the script left open, for instance after a refused OK, because RunDialog
        // would otherwise not return. Such a run counts as cancelled.
        if (dialog->isVisible())
            dialog->EndDialog(IDCANCEL);
    });
    return platform::ui::QtPrompter::Instance().RunDialog(name, data);
}

TEST_F(SmallFileDialogs, EnginesReachTheTwoDialogsThroughThePrompter)
{
    RegisterSmallDialogFaces();
    EXPECT_TRUE(platform::ui::IsDialogRegistered("CImageTimeDialog"));
    EXPECT_TRUE(platform::ui::IsDialogRegistered("CPartLoadDialog"));

    frame::ImageTimePrompt time;
    time.year = 2023;
    time.month = 12;
    time.day = 31;
    time.hour = 23;
    time.minute = 59;
    time.second = 59.5;
    time.exposure = 0.25;
    EXPECT_TRUE(RunFace<CImageTimeDialog>("CImageTimeDialog", time, [](CImageTimeDialog& d) {
        EXPECT_EQ(Text(d, 1004), "2023");
        EXPECT_EQ(Text(d, 1009), "59.5");
        EXPECT_EQ(Text(d, 1015), "0.25");
        // Only the hour and the exposure are changed; the year and the seconds must come back
        // exactly as they went in.
        Type(d, 1007, "1");
        Type(d, 1015, "120");
        dialogtest::Click(d, IDOK);
    }));
    EXPECT_EQ(time.year, 2023);
    EXPECT_EQ(time.hour, 1);
    EXPECT_DOUBLE_EQ(time.second, 59.5);
    EXPECT_DOUBLE_EQ(time.exposure, 120.0);

    // Runs on the same prompt, so the hour is 1 from the accepted run and the 5 typed here must
    // not reach it.
    EXPECT_FALSE(RunFace<CImageTimeDialog>("CImageTimeDialog", time, [](CImageTimeDialog& d) {
        Type(d, 1007, "5");
        dialogtest::Click(d, IDCANCEL);
    }));
    EXPECT_EQ(time.hour, 1) << "Cancel leaves the values";

    frame::PartLoadPrompt part;
    // The prompt brings in the image size and takes back the part's size. 500 + 1500 = 2000 just
    // reaches the right edge.
    part.width = 2000;
    part.height = 1000;
    EXPECT_TRUE(RunFace<CPartLoadDialog>("CPartLoadDialog", part, [](CPartLoadDialog& d) {
        EXPECT_EQ(Text(d, 1006), "2000");
        Type(d, 1004, "500");
        Type(d, 1006, "1500");
        Type(d, 1007, "999");
        dialogtest::Click(d, 1003);
        dialogtest::Click(d, IDOK);
    }));
    EXPECT_EQ(part.left, 500u);
    EXPECT_EQ(part.width, 1500u);
    EXPECT_EQ(part.height, 999u);
    EXPECT_EQ(part.doNotShowAgain, 1);

    // A plain PromptData is not what the part-load dialog works on, and the call returns false. No
    // script is queued here, so a dialog that did open would wait without end.
    platform::PromptData wrongKind;
    EXPECT_FALSE(platform::ui::QtPrompter::Instance().RunDialog("CPartLoadDialog", wrongKind));
}

// A day the month lacks is refused on the day's field with the month's own
// range, the dialog stays open and the values it was given stay as they were;
// the last days of the months are taken (short years as their completions).
TEST_F(SmallFileDialogs, ImageTimeDialogRefusesADayTheMonthLacks)
{
    RegisterSmallDialogFaces();
    // The February rows follow the Gregorian leap rule: 1900 is divisible by 100 but not by 400
    // and has 28 days, while 2000 is divisible by 400 and has 29.
    struct Case {
        const char *year, *month, *day;
        const char* message;  // empty: taken
    } cases[] = {
        {"2018", "02", "31", "Please enter an integer between 1 and 28."},
        {"2023", "2", "29", "Please enter an integer between 1 and 28."},
        {"1900", "2", "29", "Please enter an integer between 1 and 28."},
        {"2018", "4", "31", "Please enter an integer between 1 and 30."},
        {"2018", "11", "31", "Please enter an integer between 1 and 30."},
        {"2024", "2", "29", ""},
        {"24", "2", "29", ""},
        {"2000", "2", "29", ""},
        {"2018", "4", "30", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.year) + "-" + c.month + "-" + c.day);
        prompter.messages.clear();
        frame::ImageTimePrompt time;
        // The starting date differs from each row's, so a value copied back by mistake after a
        // refusal would be noticed.
        time.year = 2018;
        time.month = 1;
        time.day = 5;
        time.hour = 3;
        const bool taken = RunFace<CImageTimeDialog>("CImageTimeDialog", time, [&](CImageTimeDialog& d) {
            Type(d, 1004, c.year);
            Type(d, 1005, c.month);
            Type(d, 1006, c.day);
            dialogtest::Click(d, IDOK);
            // An empty message has the terminating zero as its first character, which makes the
            // row one that must be accepted.
            if (*c.message) {
                EXPECT_TRUE(d.isVisible());
                // Focus goes to the day, even though the month or the year was typed in the same
                // go.
                EXPECT_EQ(d.focusWidget(), Control<QWidget>(d, 1006));
            }
        });
        if (*c.message) {
            // The refused dialog was still open when the script ended, so RunFace closed it with
            // Cancel.
            EXPECT_FALSE(taken);
            ASSERT_EQ(prompter.messages.size(), 1u);
            EXPECT_EQ(prompter.messages[0].text, c.message);
            EXPECT_EQ(time.year, 2018);
            EXPECT_EQ(time.month, 1);
            EXPECT_EQ(time.day, 5);
        } else {
            EXPECT_TRUE(taken);
            EXPECT_TRUE(prompter.messages.empty());
            // The year is handed back as typed: 24 stays 24, and its completion does not reach the
            // prompt.
            EXPECT_EQ(time.year, std::atoi(c.year));
            EXPECT_EQ(time.month, std::atoi(c.month));
            EXPECT_EQ(time.day, std::atoi(c.day));
        }
        // The hour is not typed in any row, so it must keep its 3 whether the date is taken or
        // refused.
        EXPECT_EQ(time.hour, 3);
    }
}

} // namespace
