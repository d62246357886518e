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
#include "frame/ImageFrame.h"
#include "ops/AutoProcessing.h"
#include "platform/CRuntime.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/ProgramWindowLink.h"
#include "platform/ui/Timers.h"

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

    int OpenImageFile(const std::string& path) override
    {
        log.push_back("open " + fs::path(path).filename().string());
        CImageFrame& frame = *GetDocument()->m_pCurrentFrame;
        frame.m_bLoaded = 1;
        return 0;
    }
    std::function<void()> onIdentify;
    int Identify() override
    {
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

} // namespace
