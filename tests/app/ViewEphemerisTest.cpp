// The view's ephemeris commands: the O-C report opened through the desktop
// opener, its update rule, and the silent self-test.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/ViewTestFolder.h"

#include "TestFiles.h"

#include "app/DisabledReasons.h"
#include "app/EphemerisDialog.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"
#include "tests/app/FacePrompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testing_support::Slurp;

// Drives the ephemeris commands through the router against real files in a folder made for each
// test. A small shell script usually stands in for the desktop opener and logs what it was asked
// to open, while scripted or recording prompters answer the dialogs and messages. The opener is a
// separate process, so a test cannot read its log straight after the command: it polls the log,
// pumps the event loop or waits for child processes to end. A test sets the availability flag by
// hand, because the data files it adds appear only after the view is built.
class ViewEphemerisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("ephemeris-commands");
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([](const std::string&) {});
        router.SetChain({&view->Commands()});
    }
    void TearDown() override
    {
        platform::SetDesktopOpener("");
        // Waits up to 10 s (1000 rounds of 10 ms) for openers still running, since they may write
        // their log into the folder removed below.
        for (int i = 0; i < 1000 && platform::ReapChildren() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        view.reset();
        fs::remove_all(folder);
    }
    // Calls an update rule directly, without the router. A rule that never sets the enabled state
    // leaves the command usable, so that case counts as enabled.
    bool Enabled(void (CorvelaView::*rule)(platform::ui::CmdUI&))
    {
        platform::ui::CmdUI ui(0);
        ((*view).*rule)(ui);
        return ui.EnableChanged() ? ui.Enabled() : true;
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next line uses it. The scripts need this: Linux refuses to run a file still open for
    // writing. Binary mode keeps the \r\n of the reports as given.
    void Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    fs::path folder;
    // Must outlive the view built on it, so it stands before it.
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
    platform::ui::CommandRouter router;
};

TEST_F(ViewEphemerisTest, OcReportIsWrittenAndOpened)
{
    const std::string log = (folder / "opened.txt").string();
    // Each call adds a line with the number of arguments and the first of them. A logged "1|path"
    // therefore shows that the path came as one whole argument, not split or followed by others.
    Write("opener", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n");
    // Gives the script its execute permission; without it the opener could not be started.
    fs::permissions(folder / "opener", fs::perms::owner_all);
    platform::SetDesktopOpener((folder / "opener").string());

    // The rule needs both the flag and the report file. The steps below try the flag without the
    // file, both together, then the file without the flag, and set the flag again for the command
    // itself.
    view->m_properties.m_bEphemerisAvailable = 1;
    EXPECT_FALSE(Enabled(&CorvelaView::OnUpdateOcReport));  // no MpcReport.txt
    Write("MpcReport.txt", "COD 500\r\n");
    EXPECT_TRUE(Enabled(&CorvelaView::OnUpdateOcReport));
    view->m_properties.m_bEphemerisAvailable = 0;
    EXPECT_FALSE(Enabled(&CorvelaView::OnUpdateOcReport));
    view->m_properties.m_bEphemerisAvailable = 1;

    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok, "", 10);
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_OC_REPORT));
    // The opener runs on its own and may log after the command has returned, so this waits up to
    // 10 s for its line to appear.
    for (int i = 0; i < 1000 && Slurp(log).find('|') == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Slurp(log), "1|" + platform::DataFolder() + "O-C.txt\n");
    EXPECT_EQ(Slurp(folder / "O-C.txt").substr(0, 16), "--------------- ");
    // The flag must be clear once the command has returned; the test of the unwritten report
    // checks the same after a failure.
    EXPECT_EQ(view->m_ephemeris.m_bUseReportObservatory, 0);
}

// The commands greyed for want of files name what they lack and where it
// goes; the others, and those that lack nothing, tell nothing.
TEST_F(ViewEphemerisTest, GreyedCommandsNameTheFilesTheyLack)
{
    view->m_properties.m_bEphemerisAvailable = 0;
    for (unsigned id : {ID_EPHEMERIDES, ID_OC_REPORT, ID_EXPORT_MINOR_PLANETS}) {
        const std::string reason = DisabledCommandReason(id, view->m_properties);
        for (const std::string& part : {std::string("unxp1950.405"), std::string("unxp2000.405"),
                                        std::string("файл орбит"), platform::DataFolder()})
            EXPECT_NE(reason.find(part), std::string::npos) << id << ": " << part << " in " << reason;
    }
    // Only the O-C command also needs the report, so its reason names that file on top of the
    // shared ones.
    EXPECT_NE(DisabledCommandReason(ID_OC_REPORT, view->m_properties).find("MpcReport.txt"), std::string::npos);
    EXPECT_EQ(DisabledCommandReason(ID_PROPERTIES, view->m_properties), "");
    // Each lacking file with what makes it: the script only the DE405 files,
    // the orbit file comes from the Minor Planet Center.
    EXPECT_EQ(DisabledCommandReason(ID_EPHEMERIDES, view->m_properties),
              "Недоступно: нет unxp1950.405, unxp2000.405, файл орбит (MPCORB.DAT, astorb.dat или comet.dat). "
              "Файлы эфемерид кладут в папку данных " +
                  platform::DataFolder() +
                  ": unxp1950.405 и unxp2000.405 делает tools/ephemeris-data.sh, а файл орбит скачивают: "
                  "MPCORB.DAT Центра малых планет (minorplanetcenter.net/iau/MPCORB.html), распакованный (README).");

    // One byte is enough, as the reason depends on the files being there and not on what they
    // hold. The flag is still 0, so the reason changes from naming missing files to asking for a
    // restart.
    Write("unxp1950.405", "x");
    Write("unxp2000.405", "x");
    Write("MPCORB.DAT", "x");
    EXPECT_NE(DisabledCommandReason(ID_EPHEMERIDES, view->m_properties).find("перезапустите"), std::string::npos)
        << "files added since the start are taken at the next start";
    // With the flag set the ephemerides command lacks nothing, while the O-C command still waits
    // for its report until the file is written below.
    view->m_properties.m_bEphemerisAvailable = 1;
    EXPECT_EQ(DisabledCommandReason(ID_EPHEMERIDES, view->m_properties), "");
    EXPECT_NE(DisabledCommandReason(ID_OC_REPORT, view->m_properties).find("MpcReport.txt"), std::string::npos);
    Write("MpcReport.txt", "COD 500\r\n");
    EXPECT_EQ(DisabledCommandReason(ID_OC_REPORT, view->m_properties), "");
}

// An O-C.txt that cannot be written: its file error ends the command and the
// earlier table is not opened as if it were the new one.
TEST_F(ViewEphemerisTest, UnwrittenOcReportIsSaidAndNotOpened)
{
    const std::string log = (folder / "opened.txt").string();
    Write("opener", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n");
    fs::permissions(folder / "opener", fs::perms::owner_all);
    platform::SetDesktopOpener((folder / "opener").string());
    view->m_properties.m_bEphemerisAvailable = 1;
    Write("MpcReport.txt", "COD 500\r\n");
    // A folder under the table's own name cannot be opened as a file for writing, and the entry
    // inside it keeps a plain remove from clearing it away.
    fs::create_directories(folder / "O-C.txt" / "in the way");

    platform::ScriptedPrompter script;
    // The message must name the full path that could not be written.
    script.AnswerMessage(platform::MessageAnswer::Ok, (folder / "O-C.txt").string());
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_OC_REPORT));
    EXPECT_TRUE(script.Done()) << script.Report();
    // An opener the command started is a child of this process, and it logs
    // before it ends: once no child runs, the log holds all it would say.
    for (int i = 0; i < 3000 && platform::ReapChildren() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // No opener ran, so the log was never made; Slurp gives an empty string for it.
    EXPECT_EQ(Slurp(log), "");
    EXPECT_EQ(view->m_ephemeris.m_bUseReportObservatory, 0);
}

TEST_F(ViewEphemerisTest, SelfTestIsSilent)
{
    // No answers are queued, and the empty list of questions below shows that the self-test asked
    // nothing.
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_EPHEMERIS_SELF_TEST));
    EXPECT_TRUE(script.Asked().empty());
    EXPECT_TRUE(view->m_ephemeris.m_strObjectName.empty());  // no catalogue here: nothing found
}

// The dialog shows the proposals, keeps itself open on a failed check with
// its message, asks before a long table and closes with the checked span.
TEST_F(ViewEphemerisTest, DialogChecksBeforeClosing)
{
    dialogtest::RecordingPrompter prompter;
    CDlgEph dlg;
    // The proposal is drawn from the image's name and time: "Mars" in the file name gives "-4
    // Mars", hour 21.5 gives 21 30, and the end lies one day later, here on 29 February as 2024 is
    // a leap year.
    dlg.m_values.request = ephem::ProposeEphemeris("/data/Mars_001.fit", 2024, 2, 28, 21.5);
    // The steps run while the dialog is open. Each refused OK must leave it open, as the next step
    // types into the same fields; only the last click closes it.
    const int result = dialogtest::RunModal(dlg, [&] {
        EXPECT_EQ(dialogtest::Text(dlg, 1004), "-4 Mars");
        EXPECT_EQ(dialogtest::Text(dlg, 1005), "2024 02 28 21 30");
        EXPECT_EQ(dialogtest::Text(dlg, 1006), "2024 02 29 21 30");
        EXPECT_EQ(dialogtest::Text(dlg, 1007), "60");
        // The planet numbers the field takes stand beside it.
        bool listed = false;
        for (const QLabel* label : dlg.findChildren<QLabel*>())
            listed = listed || (label->text().contains("-4 Марс") && label->text().contains("-10 Луна"));
        EXPECT_TRUE(listed);
        dialogtest::SavePng(dlg, "app-ephemeris-dialog");
        // Far too short a step, refused with the interval message. It is replaced before the next
        // check, so each message has a single cause.
        dialogtest::Type(dlg, 1007, "0.00005");
        dialogtest::Click(dlg, platform::ui::IDOK);
        // A real calendar date, yet past the range that the check accepts, so it is refused as a
        // moment.
        dialogtest::Type(dlg, 1006, "2051 01 01 00 00");
        dialogtest::Type(dlg, 1007, "60");
        dialogtest::Click(dlg, platform::ui::IDOK);
        // Two days are 2880 minutes, and a step of 2 minutes makes 1440 records, enough for the
        // dialog to ask before going on.
        dialogtest::Type(dlg, 1005, "2024 03 01 00 00");
        dialogtest::Type(dlg, 1006, "2024 03 03 00 00");
        dialogtest::Type(dlg, 1007, "2");
        prompter.answer = platform::MessageAnswer::Cancel;
        dialogtest::Click(dlg, platform::ui::IDOK);  // the question, Cancel: stays
        prompter.answer = platform::MessageAnswer::Ok;
        dialogtest::Click(dlg, platform::ui::IDOK);
    });
    EXPECT_EQ(result, platform::ui::IDOK);
    // One message for the interval, one for the moment and the long-table question twice: first
    // answered Cancel, then Ok.
    ASSERT_EQ(prompter.messages.size(), 4u);
    EXPECT_EQ(prompter.messages[0].text, "Invalid interval.");
    EXPECT_EQ(prompter.messages[1].text, "Invalid moment.");
    EXPECT_EQ(prompter.messages[2].text, "Number of records=1440\r\nContinue?");
    EXPECT_EQ(prompter.messages[2].buttons, platform::MessageButtons::OkCancel);
    EXPECT_EQ(prompter.messages[2].icon, platform::MessageIcon::Information);
    EXPECT_EQ(dlg.m_values.span.records, 1440);
    EXPECT_EQ(dlg.m_values.request.step, "2");
}

// The command through the real dialog: a start or an end that the calendar
// lacks is an invalid moment, the dialog stays open for correction and no
// table is written.
TEST_F(ViewEphemerisTest, DialogRefusesADateTheCalendarLacks)
{
    // The first five rows have a bad start and the last two a bad end, the other date being valid.
    // Rolled over to real dates, the pairs would still run forwards: 31 February 2018 would become
    // 3 March, before the end on 4 March. So only a check of the calendar itself can refuse them,
    // not one of the order.
    struct Case {
        const char *start, *end;
    } cases[] = {
        {"2018 02 31 00 00", "2018 03 04 00 00"},
        {"2023 02 29 00 00", "2023 03 02 00 00"},
        {"2018 04 31 00 00", "2018 05 02 00 00"},
        {"2018 00 00 00 00", "2018 01 02 00 00"},
        {"2018 01 00 00 00", "2018 01 02 00 00"},
        {"2018 04 29 00 00", "2018 04 31 00 00"},
        {"2018 12 31 00 00", "2018 13 01 00 00"},
    };
    view->m_properties.m_bEphemerisAvailable = 1;
    // Makes the real dialog known to the prompter, so that the command shows it instead of taking
    // a scripted answer.
    RegisterEphemerisDialogs();
    testing_support::FacePrompter prompter;
    bool seen = false;
    // Execute does not return while the dialog is open, so the steps are queued first and run from
    // the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CDlgEph*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        seen = true;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.start) + " to " + c.end);
            // Counted before the click, so that each OK must bring exactly one new message and an
            // old one cannot pass for it.
            const std::size_t shown = prompter.messages.size();
            dialogtest::Type(*dlg, 1005, c.start);
            dialogtest::Type(*dlg, 1006, c.end);
            dialogtest::Click(*dlg, platform::ui::IDOK);
            if (!dlg->isVisible()) {
                ADD_FAILURE() << "the dialog closed";
                return;
            }
            ASSERT_EQ(prompter.messages.size(), shown + 1);
            EXPECT_EQ(prompter.messages.back(), "Invalid moment.");
        }
        // Ends the modal loop so that Execute can return; cancelling also means no table may be
        // written.
        dialogtest::Click(*dlg, platform::ui::IDCANCEL);
    });
    ASSERT_TRUE(router.Execute(ID_EPHEMERIDES));
    // A failed assertion inside the timer's function leaves only that function, so this shows that
    // the dialog was really found.
    EXPECT_TRUE(seen);
    EXPECT_FALSE(fs::exists(folder / "ephemeris.txt"));
}

// The command with the real DE405: the table of Mars over a day, opened;
// an object the engine does not know: its message, nothing opened.
TEST_F(ViewEphemerisTest, TableOfMarsIsWrittenAndOpened)
{
    for (const char* name : {"unxp1950.405", "unxp2000.405"})
        fs::create_symlink(fs::path(std::getenv("ORVELA_TESTDATA")) / "de405" / name, folder / name);
    const std::string log = (folder / "opened.txt").string();
    Write("opener", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n");
    fs::permissions(folder / "opener", fs::perms::owner_all);
    platform::SetDesktopOpener((folder / "opener").string());
    view->m_properties.m_bEphemerisAvailable = 1;

    // The scripted dialog reads this by reference when it is answered, so changing it below
    // changes the second run's request.
    std::string object = "-4";
    platform::ScriptedPrompter script;
    for (int k = 0; k < 2; ++k)
        script.AnswerDialog<ephem::EphemerisPrompt>(ephem::EphemerisPrompt::kDialogName,
                                                    [&](ephem::EphemerisPrompt& p) {
                                                        // Holds in both runs: the object asked for in the
                                                        // first is not proposed again in the second.
                                                        EXPECT_EQ(p.request.object, "00001");  // no image
                                                        p.request = {object, "2022 08 10 00 00", "2022 08 11 00 00",
                                                                     "60"};
                                                        return ephem::AcceptEphemerisRequest(p);
                                                    });
    script.AnswerMessage(platform::MessageAnswer::Ok, "", 5);
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_EPHEMERIDES));
    const std::string table = Slurp(folder / "ephemeris.txt");
    EXPECT_EQ(table.substr(0, 43), "-4       Mars                 Ephemeris\r\n\r\n");
    // Four lines besides the rows, then 25 rows: 24 hourly steps over the day and the end moment
    // itself, which the next check looks for.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4 + 25);
    EXPECT_NE(table.find("2022 08 11 00 00.00     "), std::string::npos);
    for (int i = 0; i < 1000 && Slurp(log).find('|') == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Slurp(log), "1|" + platform::DataFolder() + "ephemeris.txt\n");
    EXPECT_EQ(script.Asked().size(), 1u);  // the dialog alone

    object = "Ceres";
    // With the first run's log gone, a log found at the end could only come from the second run.
    fs::remove(log);
    ASSERT_TRUE(router.Execute(ID_EPHEMERIDES));
    // The first run's dialog, the second run's dialog and then the message about the unknown
    // object.
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[2].text, "No planet were found in catalog.");
    // A failed run keeps the earlier table.
    EXPECT_EQ(Slurp(folder / "ephemeris.txt"), table);
    // That nothing was opened cannot be polled for, so a stray opener gets 50 ms to write its log.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(log));
}

// A table that nothing on the desktop can show is still written: the user
// hears where, whether the opener ends with a failure or cannot be started.
TEST_F(ViewEphemerisTest, ATableNothingCanShowIsSaidWithWhereItWasWritten)
{
    for (const char* name : {"unxp1950.405", "unxp2000.405"})
        fs::create_symlink(fs::path(std::getenv("ORVELA_TESTDATA")) / "de405" / name, folder / name);
    // xdg-open ends with code 3 when it finds nothing to show a file with.
    Write("no-viewer", "#!/bin/sh\nexit 3\n");
    fs::permissions(folder / "no-viewer", fs::perms::owner_all);
    view->m_properties.m_bEphemerisAvailable = 1;
    const std::string table = platform::DataFolder() + "ephemeris.txt";
    const std::string written = "Таблица эфемерид записана в " + table + ", но показать её не удалось: ";
    const std::string advice = ".\r\nОткройте этот файл в текстовом редакторе.";
    struct Row {
        const char* what;
        std::string opener;
        std::string message;
    };
    // One opener starts and ends with code 3, the other cannot be started at all. The opening and
    // the advice are the same in both messages; only the cause between them differs.
    const std::vector<Row> rows = {
        {"no viewer", (folder / "no-viewer").string(),
         written + "программа открытия файлов завершилась с кодом 3 (нет программы для просмотра текста?)" + advice},
        {"no opener", (folder / "missing-opener").string(),
         written + "нет программы, открывающей файлы (xdg-open)" + advice},
    };
    for (const Row& row : rows) {
        // Clears the table of the previous row, so the one checked below must come from this run.
        fs::remove(folder / "ephemeris.txt");
        platform::SetDesktopOpener(row.opener);
        platform::ScriptedPrompter script;
        script.AnswerDialog<ephem::EphemerisPrompt>(ephem::EphemerisPrompt::kDialogName,
                                                    [](ephem::EphemerisPrompt& p) {
                                                        p.request = {"-4", "2022 08 10 00 00", "2022 08 11 00 00",
                                                                     "60"};
                                                        return ephem::AcceptEphemerisRequest(p);
                                                    });
        script.AnswerMessage(platform::MessageAnswer::Ok, "Таблица эфемерид записана");
        platform::ScopedPrompter use(script);
        ASSERT_TRUE(router.Execute(ID_EPHEMERIDES)) << row.what;
        // The opener's end is watched from the event loop.
        for (int i = 0; i < 1000 && script.Asked().size() < 2; ++i) {
            // The message about the opener's end comes only while events are handled; sleeping
            // alone would never bring it. The wait is at most 10 s.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(script.Asked().size(), 2u) << row.what << ": " << script.Report();
        EXPECT_EQ(script.Asked()[1].text, row.message) << row.what;
        EXPECT_EQ(script.Asked()[1].icon, platform::MessageIcon::Exclamation) << row.what;
        EXPECT_TRUE(script.Done()) << row.what << ": " << script.Report();
        EXPECT_EQ(Slurp(folder / "ephemeris.txt").substr(0, 43), "-4       Mars                 Ephemeris\r\n\r\n")
            << row.what;
        // Zero means that no child is left, so the view has already collected the opener that
        // ended.
        EXPECT_EQ(platform::ReapChildren(), 0u) << row.what << ": the opener was reaped";
    }
}

// Abort keeps the earlier table; a folder where the table cannot be written
// is said before anything is computed.
TEST_F(ViewEphemerisTest, FailedTableKeepsTheEarlierOne)
{
    for (const char* name : {"unxp1950.405", "unxp2000.405"})
        fs::create_symlink(fs::path(std::getenv("ORVELA_TESTDATA")) / "de405" / name, folder / name);
    Write("ephemeris.txt", "earlier table\r\n");
    platform::SetDesktopOpener("/bin/false");
    view->m_properties.m_bEphemerisAvailable = 1;
    platform::ScriptedPrompter script;
    // One answer for each run: the aborted one, then the one whose folder cannot be written.
    for (int k = 0; k < 2; ++k)
        script.AnswerDialog<ephem::EphemerisPrompt>(ephem::EphemerisPrompt::kDialogName,
                                                    [&](ephem::EphemerisPrompt& p) {
                                                        p.request = {"-4", "2022 08 10 00 00", "2022 08 11 00 00", "60"};
                                                        return ephem::AcceptEphemerisRequest(p);
                                                    });
    script.AnswerMessage(platform::MessageAnswer::Ok, "ephemeris.txt cannot be written in");
    platform::ScopedPrompter use(script);
    {
        // The block ends this face before the next one is made, so the second run has its own step
        // count, free of the steps done here.
        platform::ScriptedProgressFace face;
        face.AbortAtStep(3);
        ASSERT_TRUE(router.Execute(ID_EPHEMERIDES));
    }
    EXPECT_EQ(Slurp(folder / "ephemeris.txt"), "earlier table\r\n");

    const std::string data = platform::DataFolder();
    Write("a file", "");
    // A path below a plain file cannot hold files whatever the user's permissions are, so writing
    // fails even for root.
    platform::SetDataFolder((folder / "a file").string() + "/");
    platform::ScriptedProgressFace face;
    ASSERT_TRUE(router.Execute(ID_EPHEMERIDES));
    // The data folder is shared by the whole process, so it is put back before the checks and the
    // tests that follow.
    platform::SetDataFolder(data);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(face.Steps(), 0);  // nothing computed
    EXPECT_EQ(Slurp(folder / "ephemeris.txt"), "earlier table\r\n");
}

} // namespace
