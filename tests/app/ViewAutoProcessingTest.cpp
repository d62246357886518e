// Command 32913 and its dialog: the files of folder and mask, the lead object
// offered from the previous run's MPC report, the known-object switch
// disabled without ephemeris files, the magnitude range, "Invalid
// directory.", and a run over a folder by the view's timer 1004 with the
// opening, identification and measurement recorded.
#include "tests/app/ViewTestFolder.h"
#include "platform_ui/DialogTestSupport.h"

#include "app/DlgAvtPo2.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "catalog/CatalogModuleAnswer.h"
#include "catalog/OutsideCatalogPrograms.h"
#include "frame/ImageFrame.h"
#include "ops/AutoProcessing.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/ProgramWindows.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/ProgramWindowLink.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowMessages.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using dialogtest::Control;
using dialogtest::ListItems;
using dialogtest::Text;
using dialogtest::Type;
using platform::ui::IDOK;

std::string MpcLine(const std::string& name, double day, int ram)
{
    std::string line = platform::Format("%-12.12s  C2024 01 %08.5f 10 %02d 00.000+20 00 00.00", name.c_str(), day,
                                        ram);
    line.resize(80, ' ');
    return line + "\r\n";
}

class RecordingView : public CorvelaView {
public:
    using CorvelaView::CorvelaView;
    std::vector<std::string> log;
    std::vector<std::string> measured; // the image in the frame at each measurement
    std::string answerWindow;          // where a remote request wants its answer
    bool measureThrows = false;        // as a full disk would

    int OpenImageFile(const std::string& path) override
    {
        log.push_back("open " + fs::path(path).filename().string());
        CImageFrame& frame = *GetDocument()->m_pCurrentFrame;
        frame.m_bLoaded = 1;
        frame.m_strPath = fs::path(path).filename().string();
        return 0;
    }
    std::function<void()> onIdentify;
    int Identify() override
    {
        if (m_bRemoteRequest) {
            // The request loads its own image into the frame.
            log.push_back("identify remote");
            GetDocument()->m_pCurrentFrame->m_strPath = "request.fit";
            m_strAnswerWindow = answerWindow;
            return 1;
        }
        log.push_back(std::string("identify") + (m_identifying.quiet ? " quiet" : "") +
                      (m_bWaitCatalog ? " (wait over)" : ""));
        m_bWaitCatalog = 0;
        m_identifying.lastIdentified = 1;
        if (onIdentify)
            onIdentify();
        return 1;
    }
    int MeasureMarked() override
    {
        log.push_back("measure");
        measured.push_back(GetDocument()->m_pCurrentFrame->m_strPath);
        if (measureThrows)
            throw platform::FileError("/results/orvela.log", "No space left on device");
        return 1;
    }
};

class AutoProcessingCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        platform::ui::SetManualTimers(true);
        previousFolder = fs::current_path();
        root = MakeViewFolder("autoprocessing");
        images = root / "frames";
        fs::create_directories(images);
        view = std::make_unique<RecordingView>(doc);
        view->SetMessageShower([this](const std::string& text) { shown.push_back(text); });
        router.SetChain({&view->Commands()});
    }
    void TearDown() override
    {
        view.reset();
        platform::ui::SetManualTimers(false);
        // The command makes the image folder the current one.
        fs::current_path(previousFolder);
        fs::remove_all(root);
    }
    void Touch(const std::string& name) { std::ofstream(images / name) << "x"; }
    // Runs the command; the dialog gets folder and mask typed and OK.
    void RunCommand(const std::string& mask)
    {
        QTimer::singleShot(0, [this, mask] {
            auto* dialog = qobject_cast<CDlgAvtPo2*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            Type(*dialog, 1004, images.string());
            Type(*dialog, 1005, mask);
            dialogtest::Click(*dialog, IDOK);
        });
        router.Execute(ID_AUTOMATIC_PROCESSING);
    }
    bool TimerRuns() const { return platform::ui::IsTimerActive(view.get(), ID_TIMER_AUTOPROCESS); }
    // One tick of the run, then what was posted meanwhile.
    void Tick()
    {
        platform::ui::FireTimer(view.get(), ID_TIMER_AUTOPROCESS);
        platform::ui::DrainPostedMessages();
    }
    // A remote requester's window, named in the requests the view gets.
    std::unique_ptr<platform::ProgramWindowEndpoint> Requester()
    {
        view->answerWindow = "Automatic run requester";
        return std::make_unique<platform::ProgramWindowEndpoint>(view->answerWindow);
    }
    // The completions that reached the requester's window so far.
    static int Answers(platform::ProgramWindowEndpoint& answers)
    {
        int n = 0;
        platform::IncomingWindowMessage m;
        while (answers.Accept(m))
            n += m.Record().message == WM_REMOTE_IDENTIFY;
        return n;
    }

    void Report(const std::string& bytes) { std::ofstream(root / "MpcReport.txt", std::ios::binary) << bytes; }

    fs::path root, previousFolder;
    dialogtest::RecordingPrompter prompter;
    fs::path images;
    CorvelaDoc doc;
    std::unique_ptr<RecordingView> view;
    platform::ui::CommandRouter router;
    std::vector<std::string> shown;
};

TEST_F(AutoProcessingCommand, DialogOffersTheLeadObjectAndChecksTheMagnitude)
{
    for (const char* name : {"a.fit", "b.fit", "c.txt"})
        Touch(name);
    Report(MpcLine("     K24A01B", 10.5, 0) + MpcLine("12345       ", 11.0, 0) +
                                               MpcLine("     K24A01B", 12.5, 6));
    CDlgAvtPo2 dlg;
    dlg.m_strFolder = images.string();
    const int result = dialogtest::RunModal(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Автоматическое измерение экват. координат");
        EXPECT_EQ(ListItems(dlg, 1045), (std::vector<std::string>{"c.txt", "b.fit", "a.fit"}));
        EXPECT_EQ(Text(dlg, 1006), "3 files");
        Type(dlg, 1005, "*.fit");
        EXPECT_EQ(Text(dlg, 1006), "2 files");
        EXPECT_TRUE(Control<QWidget>(dlg, 1003)->isEnabled());
        EXPECT_EQ(Text(dlg, 1007), "     K24A01B");
        EXPECT_EQ(Text(dlg, 1015), "18");
        // No ephemeris files in the test's folders.
        EXPECT_FALSE(Control<QWidget>(dlg, 1008)->isEnabled());
        EXPECT_TRUE(Control<QLineEdit>(dlg, 1015)->isReadOnly());
        dialogtest::SavePng(dlg, "app-automatic-processing-dialog");
        // The range check itself, on an editable field.
        Control<QLineEdit>(dlg, 1015)->setReadOnly(false);
        Control<QWidget>(dlg, 1015)->setEnabled(true);
        Type(dlg, 1015, "40.5");
        dialogtest::Click(dlg, IDOK);
        EXPECT_TRUE(dlg.isVisible()) << "out of range keeps the dialog open";
        Type(dlg, 1015, "-2");
        dialogtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, platform::ui::MessageRealRange(-2.0, 40.0));
    EXPECT_EQ(dlg.m_bMarkLeadObject, 1);
    EXPECT_EQ(dlg.m_dLimitMagnitude, -2.0);
    EXPECT_EQ(dlg.m_strMask, "*.fit");
    EXPECT_GT(dlg.m_leadTrack[1], dlg.m_leadTrack[0]);
    EXPECT_DOUBLE_EQ(dlg.m_leadTrack[3], 10.1);
}

TEST_F(AutoProcessingCommand, RunsTheFolderOnTimer1004UntilItsEnd)
{
    EXPECT_TRUE(router.Query(ID_AUTOMATIC_PROCESSING).enabled);
    for (const char* name : {"a.fit", "b.fit"})
        Touch(name);
    fs::create_directory(images / "sub.fit");
    Report(MpcLine("     K24A01B", 10.5, 0));
    view->m_bTimerBusy = 1; // left set by an interrupted step
    RunCommand("*.fit");
    EXPECT_TRUE(TimerRuns());
    EXPECT_EQ(view->m_bTimerBusy, 0);
    EXPECT_FALSE(fs::exists(root / "MpcReport.txt")) << "earlier output set aside";
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find(root.string() + "/earlier/"), std::string::npos)
        << prompter.messages[0].text;
    ASSERT_TRUE(fs::exists(root / "earlier"));
    for (const auto& run : fs::directory_iterator(root / "earlier"))
        EXPECT_TRUE(fs::exists(run.path() / "MpcReport.txt")) << run.path();
    int ticks = 0;
    while (TimerRuns() && ticks < 50) {
        platform::ui::FireTimer(view.get(), ID_TIMER_AUTOPROCESS);
        ++ticks;
    }
    EXPECT_FALSE(TimerRuns());
    EXPECT_EQ(view->log, (std::vector<std::string>{"open a.fit", "identify quiet", "measure", "open b.fit",
                                                   "identify quiet", "measure"}));
    EXPECT_EQ(view->m_autoProcessing.m_nStep, 0);
    EXPECT_EQ(view->m_identifying.quiet, 0);
    EXPECT_EQ(view->m_identifying.askCatalog, 1);
    EXPECT_TRUE(shown.empty());

    RunCommand("*.cmp");
    EXPECT_EQ(shown, std::vector<std::string>{"Invalid directory."});
    EXPECT_FALSE(TimerRuns());
}

// A folder in which "*.*" finds only its dots and sub-folders is refused
// before the earlier results are touched.
TEST_F(AutoProcessingCommand, AFolderWithoutFramesIsRefusedAndTheResultsStay)
{
    fs::create_directory(images / "sub");
    Report(MpcLine("     K24A01B", 10.5, 0));
    std::ofstream(root / "orvela.log") << "13 KB of earlier work";
    RunCommand("*.*");
    EXPECT_FALSE(TimerRuns());
    EXPECT_TRUE(view->log.empty());
    EXPECT_EQ(shown, std::vector<std::string>{ops::NothingToProcessMessage(images.string(), "*.*")});
    EXPECT_TRUE(fs::exists(root / "MpcReport.txt"));
    EXPECT_TRUE(fs::exists(root / "orvela.log"));
    EXPECT_FALSE(fs::exists(root / "earlier"));
    EXPECT_TRUE(prompter.messages.empty());
}

// The first file's identification starts the downloader: its step 2 is held
// until the downloader's window is gone and the wait's own identification
// has run, and only then measured (with that extract).
TEST_F(AutoProcessingCommand, FirstFileWaitsForItsOwnCatalogue)
{
    Touch("a.fit");
    Touch("b.fit");
    auto downloader = std::make_unique<QObject>();
    new platform::ui::ProgramWindowLink(downloader.get(), "Stars downloader"); // ends with its window
    view->onIdentify = [this] {
        view->onIdentify = {};
        view->m_bWaitCatalog = 1;
        view->m_nWaitCatalogMode = 0;
        view->m_identifying.lastIdentified = 0;
        platform::ui::SetTimer(view.get(), ID_TIMER_EXTERNAL_WAIT, 1000);
    };
    RunCommand("*.fit");
    for (int i = 0; i < 5; ++i) {
        platform::ui::FireTimer(view.get(), ID_TIMER_AUTOPROCESS);
        platform::ui::FireTimer(view.get(), ID_TIMER_EXTERNAL_WAIT);
    }
    EXPECT_EQ(view->log, (std::vector<std::string>{"open a.fit", "identify quiet"}));
    EXPECT_EQ(view->m_autoProcessing.m_nStep, 2);
    downloader.reset();
    platform::ui::FireTimer(view.get(), ID_TIMER_AUTOPROCESS);
    EXPECT_EQ(view->log.size(), 2u) << "nothing before the poll's identification";
    platform::ui::FireTimer(view.get(), ID_TIMER_EXTERNAL_WAIT);
    EXPECT_EQ(view->m_nFinishedCatalogWaits, 1u);
    for (int i = 0; i < 20 && TimerRuns(); ++i)
        platform::ui::FireTimer(view.get(), ID_TIMER_AUTOPROCESS);
    EXPECT_EQ(view->log, (std::vector<std::string>{"open a.fit", "identify quiet", "identify quiet (wait over)",
                                                   "measure", "open b.fit", "identify quiet", "measure"}));
    EXPECT_FALSE(TimerRuns());
}

// The catalogue module's answer to the run's frame is identified while the
// run keeps the busy flag through the wait: the poll's identification is
// the run's own.
TEST_F(AutoProcessingCommand, TheModulesAnswerIsIdentifiedUnderTheRunsHold)
{
    Touch("a.fit");
    const std::string data = platform::DataFolder();
    bool started = false;
    view->onIdentify = [this, data, &started] {
        if (std::exchange(started, true))
            return;
        std::ofstream(data + catalog::kCatalogModuleRequestName) << "request";
        view->m_catalogAnswerWatch.Start(-1, data + catalog::kCatalogModuleRequestName,
                                         data + catalog::kCatalogAnswerName);
        view->m_bWaitCatalog = 1;
        view->m_nWaitCatalogMode = 1;
        view->m_identifying.lastIdentified = 0;
        platform::ui::SetTimer(view.get(), ID_TIMER_EXTERNAL_WAIT, 1000);
    };
    RunCommand("a.fit");
    Tick();
    Tick();
    ASSERT_EQ(view->m_nWaitCatalogMode, 1);
    std::ofstream(data + catalog::kCatalogAnswerName, std::ios::binary)
        << "08 59 30.000000 +49 47 30.00000" << std::string(21, ' ') << "  8.000\r\n";
    for (int i = 0; i < 3; ++i) // the first look, the unchanged answer taken
        platform::ui::FireTimer(view.get(), ID_TIMER_EXTERNAL_WAIT);
    EXPECT_EQ(view->m_nFinishedCatalogWaits, 1u);
    for (int i = 0; i < 20 && TimerRuns(); ++i)
        Tick();
    EXPECT_EQ(view->log,
              (std::vector<std::string>{"open a.fit", "identify quiet", "identify quiet (wait over)", "measure"}));
    EXPECT_FALSE(TimerRuns());
    EXPECT_EQ(view->m_bTimerBusy, 0);
}

// A remote request that comes between the ticks of a frame's run would load
// its image into the frame the run measures: it is kept until that run ends
// (the frame solved), runs before the next frame is opened, and is answered
// once.
TEST_F(AutoProcessingCommand, ARemoteRequestBetweenTheTicksWaitsForTheRunOfTheFrame)
{
    Touch("a.fit");
    Touch("b.fit");
    auto requester = Requester();
    ASSERT_TRUE(requester->Valid());
    platform::ProgramWindowEndpoint& answers = *requester;
    RunCommand("*.fit");
    Tick();
    ASSERT_EQ(view->log, std::vector<std::string>{"open a.fit"});
    view->OnRemoteIdentify();
    int answered = 0;
    for (int i = 0; i < 20 && TimerRuns(); ++i) {
        Tick();
        answered += Answers(answers);
    }
    EXPECT_EQ(view->log, (std::vector<std::string>{"open a.fit", "identify quiet", "measure", "identify remote",
                                                   "open b.fit", "identify quiet", "measure"}));
    EXPECT_EQ(view->measured, (std::vector<std::string>{"a.fit", "b.fit"}));
    EXPECT_EQ(answered + Answers(answers), 1);
    EXPECT_FALSE(TimerRuns());
    EXPECT_EQ(view->m_bTimerBusy, 0);
}

// A step that throws (a full disk while measuring) ends the run: the error is
// shown, the busy flag is freed and the remote request kept meanwhile is run
// and answered; the user's next identification is the user's own.
TEST_F(AutoProcessingCommand, AStepThatThrowsEndsTheRunAndFreesTheKeptRequest)
{
    Touch("a.fit");
    Touch("b.fit");
    auto requester = Requester();
    ASSERT_TRUE(requester->Valid());
    platform::ProgramWindowEndpoint& answers = *requester;
    view->measureThrows = true;
    RunCommand("*.fit");
    prompter.messages.clear();
    Tick();
    Tick();
    view->OnRemoteIdentify();
    EXPECT_EQ(Answers(answers), 0);
    Tick();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "/results/orvela.log: No space left on device");
    EXPECT_FALSE(TimerRuns());
    EXPECT_EQ(view->m_autoProcessing.m_nStep, 0);
    EXPECT_EQ(view->m_identifying.quiet, 0);
    EXPECT_EQ(view->log, (std::vector<std::string>{"open a.fit", "identify quiet", "measure", "identify remote"}));
    EXPECT_EQ(Answers(answers), 1);
    EXPECT_EQ(view->m_bTimerBusy, 0);
    view->OnIdentify();
    EXPECT_EQ(view->log.back(), "identify");
}

} // namespace
