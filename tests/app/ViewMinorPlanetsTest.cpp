// The minor-planet export: the local search with DE405 in the DataFolder,
// the kortu.exe path and its wait, the hold of the timer guard, and the
// checker dialog with mmagi.bin.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/ViewTestFolder.h"

#include "TestFiles.h"

#include "app/MinorPlanetCheckerDialog.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "ephem/MinorPlanetChecker.h"
#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

using testing_support::Slurp;

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("minor-planets");
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([](const std::string&) {});
        router.SetChain({&view->Commands()});
        CImageFrame& f = *doc.m_pCurrentFrame;
        f.m_nYear = 2022;
        f.m_nMonth = 9;
        f.m_nDay = 20;
        f.m_nHour = 6;
        f.m_dRaMin = 10.0;
        f.m_dRaMax = 10.1;
        f.m_dDecMin = 19.0;
        f.m_dDecMax = 19.5;
        view->m_properties.m_bEphemerisAvailable = 1;
        view->m_properties.m_strMpcCode = "500";
        Write("obscode.txt", "Code  Long.   cos      sin    Name\n500   0.0000 0.000000 0.000000Geocentric\n");
    }
    void TearDown() override
    {
        for (int i = 0; i < 500 && platform::ReapChildren() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        view.reset();
        fs::remove_all(folder);
    }
    void Write(const std::string& name, const std::string& bytes) { std::ofstream(folder / name, std::ios::binary) << bytes; }
    void Script(const std::string& name, const std::string& body)
    {
        Write(name, "#!/bin/sh\n" + body);
        fs::permissions(folder / name, fs::perms::owner_all);
    }
    void WithDe405()
    {
        for (const char* name : {"unxp1950.405", "unxp2000.405"})
            fs::create_symlink(fs::path(std::getenv("ORVELA_TESTDATA")) / "de405" / name, folder / name);
    }
    // Ticks of timer 1002 by hand until the wait ends (at most seconds).
    void TickUntilDone(double seconds)
    {
        for (int i = 0; i < seconds * 100 && view->m_bWaitKortu; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
        }
    }
    fs::path folder;
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
    platform::ui::CommandRouter router;
};

const char kAnswerLine[] = "0001  (00001) Ceres           10 02  0.0 +19 15  0   8.3                  0.5  93.3\r\n";

// With DE405 in the DataFolder: the checker's limit goes into the request,
// the engine answers (no catalogue here: no object), the marking says so,
// the guard is released. Cancel in the checker touches nothing.
TEST_F(ExportTest, LocalSearch)
{
    WithDe405();
    Write("otv.gtn", kAnswerLine);
    {
        platform::ScriptedPrompter script;
        script.AnswerDialog<ephem::MinorPlanetCheckerPrompt>(ephem::MinorPlanetCheckerPrompt::kDialogName,
                                                             [](ephem::MinorPlanetCheckerPrompt& p) {
                                                                 EXPECT_EQ(p.limitingMagnitude, 18.0);
                                                                 return false;
                                                             });
        platform::ScopedPrompter use(script);
        ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
        EXPECT_TRUE(script.Done()) << script.Report();
    }
    EXPECT_EQ(Slurp(folder / "otv.gtn"), kAnswerLine);
    EXPECT_FALSE(fs::exists(folder / "zap.gtn"));
    EXPECT_EQ(view->m_bTimerBusy, 0);

    platform::ScriptedPrompter script;
    script.AnswerDialog<ephem::MinorPlanetCheckerPrompt>(ephem::MinorPlanetCheckerPrompt::kDialogName,
                                                         [](ephem::MinorPlanetCheckerPrompt& p) {
                                                             p.limitingMagnitude = 15.5;
                                                             return true;
                                                         });
    script.AnswerMessage(platform::MessageAnswer::Ok, "No known minor planets were found.");
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(Slurp(folder / "zap.gtn").substr(48, 4), "15.5");
    EXPECT_EQ(Slurp(folder / "otv.gtn"), "");
    EXPECT_EQ(view->m_bTimerBusy, 0);
    EXPECT_EQ(view->m_bWaitKortu, 0);
}

// An answer that cannot be written is said as such, not as a field without
// minor planets, in the program's language: what was not done, the file by
// what it holds, why and what to do; nothing is marked.
TEST_F(ExportTest, UnwrittenAnswerIsSaid)
{
    WithDe405();
    fs::create_directories(folder / "otv.gtn" / "in the way");  // neither removed nor replaced
    platform::ScriptedPrompter script;
    script.AnswerDialog<ephem::MinorPlanetCheckerPrompt>(ephem::MinorPlanetCheckerPrompt::kDialogName,
                                                         [](ephem::MinorPlanetCheckerPrompt&) { return true; });
    script.AnswerMessage(platform::MessageAnswer::Ok);
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 2u);
    const std::string answer = (folder / "otv.gtn").string();
    EXPECT_EQ(script.Asked()[1].text,
              "Известные малые планеты на снимке не отмечены: не удаётся записать ответ поиска малых планет в поле "
              "снимка в файл " + answer + ": это папка, а не файл.\r\nПрежний файл остался без изменений.\r\n"
              "На месте файла " + answer + " стоит папка: переименуйте или перенесите её.");
    EXPECT_EQ(script.Asked()[1].icon, platform::MessageIcon::Stop);
    EXPECT_EQ(doc.m_pCurrentFrame->m_nMarkedObjects, 0);
    EXPECT_EQ(view->m_bTimerBusy, 0);
    // The automatic processing is told the search did not happen.
    platform::ScriptedPrompter quiet;
    quiet.AnswerMessage(platform::MessageAnswer::Ok, "Известные малые планеты на снимке не отмечены");
    platform::ScopedPrompter useQuiet(quiet);
    EXPECT_FALSE(view->SearchKnownMinorPlanets(*doc.m_pCurrentFrame, 18.0, true));
    EXPECT_TRUE(quiet.Done()) << quiet.Report();
}

// A frame without a date: the message, and no search of a stale request.
TEST_F(ExportTest, NoDateStopsAfterTheMessage)
{
    WithDe405();
    Write("zap.gtn", "stale request");
    Write("otv.gtn", kAnswerLine);
    doc.m_pCurrentFrame->m_nYear = 0;
    platform::ScriptedPrompter script;
    script.AnswerDialog<ephem::MinorPlanetCheckerPrompt>(ephem::MinorPlanetCheckerPrompt::kDialogName,
                                                         [](ephem::MinorPlanetCheckerPrompt&) { return true; });
    script.AnswerMessage(platform::MessageAnswer::Ok, "Error in Date!");
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(Slurp(folder / "otv.gtn"), kAnswerLine);
    EXPECT_EQ(doc.m_pCurrentFrame->m_nMarkedObjects, 0);
    EXPECT_EQ(view->m_bTimerBusy, 0);
}

// Without DE405 in the DataFolder (only in the ProgramFolder it would not
// count): limit 30, kortu.exe started in the DataFolder, the wait held
// until its window is gone, then the marks.
TEST_F(ExportTest, KortuWaitThenMarks)
{
    Write("otv.gtn", "old answer");
    Script("kortu.exe", "sleep 0.3\ncp zap.gtn zap.seen\nprintf '" + std::string(kAnswerLine, sizeof kAnswerLine - 3) +
                            "\\r\\n' > otv.gtn\n");
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
    EXPECT_EQ(view->m_bWaitKortu, 1);
    EXPECT_EQ(view->m_bTimerBusy, 1);
    EXPECT_FALSE(fs::exists(folder / "otv.gtn"));  // removed before the start
    platform::ui::CmdUI ui(0);
    view->OnUpdateExportMinorPlanets(ui);
    EXPECT_TRUE(ui.CheckChanged());
    TickUntilDone(10);
    EXPECT_EQ(view->m_bWaitKortu, 0);
    EXPECT_EQ(view->m_bTimerBusy, 0);
    EXPECT_EQ(Slurp(folder / "zap.seen").substr(48, 4), "30.0");
    EXPECT_EQ(doc.m_pCurrentFrame->m_nMarkedObjects, 1);
    EXPECT_TRUE(script.Asked().empty());
}

// A second press stops the wait, marks nothing and releases the hold; the
// hold of another holder is not the export's to release.
TEST_F(ExportTest, SecondPressAndOtherHolders)
{
    Script("kortu.exe", "sleep 1\n");
    platform::ScriptedPrompter script;
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
    ASSERT_EQ(view->m_bWaitKortu, 1);
    ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
    EXPECT_EQ(view->m_bWaitKortu, 0);
    EXPECT_EQ(view->m_bTimerBusy, 0);
    EXPECT_EQ(doc.m_pCurrentFrame->m_nMarkedObjects, 0);

    // Another holder's guard stays through the export's whole run.
    view->m_bTimerBusy = 1;
    ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
    ASSERT_EQ(view->m_bWaitKortu, 1);
    view->OnStopDownload();
    EXPECT_EQ(view->m_bWaitKortu, 0);
    EXPECT_EQ(view->m_bTimerBusy, 1);
    view->m_bTimerBusy = 0;
    // An image opened while waiting ends the wait too.
    ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
    ASSERT_EQ(view->m_bWaitKortu, 1);
    try {
        view->OpenImageFile((folder / "missing.fit").string());
    } catch (const std::exception&) {
        // No such image: the file error of the opening, after the wait ended.
    }
    EXPECT_EQ(view->m_bWaitKortu, 0);
    EXPECT_EQ(view->m_bTimerBusy, 0);
}

// A kortu.exe that cannot be started: said so, in the program's language
// with what to check, no wait.
TEST_F(ExportTest, MissingKortu)
{
    platform::ScriptedPrompter script;
    script.AnswerMessage(platform::MessageAnswer::Ok);
    platform::ScopedPrompter use(script);
    ASSERT_TRUE(router.Execute(ID_EXPORT_MINOR_PLANETS));
    EXPECT_TRUE(script.Done()) << script.Report();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].text, "Известные малые планеты на снимке не отмечены: не удаётся запустить программу " +
                                          platform::DataFolder() + "kortu.exe.\r\nПроверьте, что она есть в папке " +
                                          platform::DataFolder() + " и её можно выполнять (права на выполнение).");
    EXPECT_EQ(view->m_bWaitKortu, 0);
    EXPECT_EQ(view->m_bTimerBusy, 0);
}

// The checker: the preset replaced by mmagi.bin, the value stored byte for
// byte on OK, a text that is no number refused once with the file
// untouched, a short file keeping the preset.
TEST(MinorPlanetChecker, LimitAndMmagiBin)
{
    dialogtest::App();
    const fs::path folder = MakeViewFolder("checker");
    std::string bytes;
    platform::AppendLE<double>(bytes, 16.25);
    std::ofstream(folder / "mmagi.bin", std::ios::binary) << bytes;
    dialogtest::RecordingPrompter prompter;
    CMinorPlanetCheckerDialog dlg;
    dlg.m_dLimitingMagnitude = 18.0;
    const int result = dialogtest::RunModal(dlg, [&] {
        EXPECT_EQ(dialogtest::Text(dlg, 1004), "16.25");
        dialogtest::SavePng(dlg, "app-minor-planet-checker");
        dialogtest::Type(dlg, 1004, "bright");
        dialogtest::Click(dlg, platform::ui::IDOK);
        EXPECT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(Slurp(folder / "mmagi.bin"), bytes);
        dialogtest::Type(dlg, 1004, "19.5");
        dialogtest::Click(dlg, platform::ui::IDOK);
    });
    EXPECT_EQ(result, platform::ui::IDOK);
    std::string expected;
    platform::AppendLE<double>(expected, 19.5);
    EXPECT_EQ(Slurp(folder / "mmagi.bin"), expected);
    EXPECT_EQ(dlg.m_nInternet, 1);  // no ephemeris files here
    EXPECT_EQ(dlg.m_nHardDisc, 0);

    std::ofstream(folder / "mmagi.bin", std::ios::binary | std::ios::trunc) << "1234567";
    double limit = 18.0;
    ephem::LoadCheckerLimit(limit);
    EXPECT_EQ(limit, 18.0);
    fs::remove_all(folder);
}

} // namespace
