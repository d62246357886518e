// The downloader's window offscreen, its engine stepped tick by tick over a
// scripted exchange: the window title others wait for, the status line, and
// every way the window ends with its exit code.
#include "downloader/DownloaderTestSupport.h"
#include "platform_ui/DialogTestSupport.h"

#include "downloader/dialogs/RubifexDialog.h"
#include "platform/ProgramWindows.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WindowMessages.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace downloader;
using namespace downloader_test;
using Progress = AnswerExchange::Progress;

namespace {

constexpr int kStatusEdit = 1001;

std::string Line(int code)
{
    return RequestLine(code, 40, 600);
}

class RubifexDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        ::setenv("XDG_RUNTIME_DIR", m_runtime.Folder().c_str(), 1);
        platform::ui::SetManualTimers(true);
    }
    void TearDown() override
    {
        platform::ui::SetManualTimers(false);
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    // Runs the window over a scripted exchange; script runs in its loop.
    int Run(std::deque<std::deque<ScriptedPoll>> answers, const std::function<void(CRubifexDialog&)>& script)
    {
        CRubifexDialog dialog;
        CRubifexDlg engine(data.Folder(), DownloaderSettings{}, dialog,
                           std::make_unique<ScriptedExchange>(log, std::move(answers)));
        dialog.SetEngine(&engine);
        const int result = dialogtest::RunModal(dialog, [&] { script(dialog); });
        EXPECT_NE(result, -1) << "the window did not end";
        return engine.ExitCode();
    }

    static void Tick(CRubifexDialog& dialog, int count = 1)
    {
        for (int i = 0; i < count && dialog.isVisible(); ++i)
            platform::ui::FireTimer(&dialog, ID_TIMER_EXCHANGE);
    }

    TempFolder m_runtime;
    TempFolder data;
    std::shared_ptr<ExchangeLog> log = std::make_shared<ExchangeLog>();
    dialogtest::RecordingPrompter prompter;
};

std::deque<ScriptedPoll> Ucac4Answer()
{
    return {{"_r|RAJ2000|e_RAJ2000|DEJ2000|e_DEJ2000|f.mag|a.mag|pmRA|pmDE\n0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n",
             Progress::Running},
            {"", Progress::Complete}};
}

} // namespace

TEST_F(RubifexDialogTest, ServesTheListAndEndsByItself)
{
    data.Write("strsfi.txt", Line(6));
    const int code = Run({Ucac4Answer()}, [&](CRubifexDialog& dialog) {
        EXPECT_EQ(dialog.GetWindowText(), "Stars downloader");
        EXPECT_TRUE(platform::FindProgramWindow(kDownloaderTitle));
        Tick(dialog);
        EXPECT_EQ(dialogtest::Text(dialog, kStatusEdit), "Connection...");
        Tick(dialog, 10);
    });
    EXPECT_EQ(code, kExitServed);
    EXPECT_EQ(data.Read("vyb3.bin").size(), 160u);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_FALSE(platform::FindProgramWindow(kDownloaderTitle)); // gone with the window
}

TEST_F(RubifexDialogTest, EscapeEnterStopMessageAndCancelEndTheDownload)
{
    const std::vector<std::function<void(CRubifexDialog&)>> enders = {
        [](CRubifexDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](CRubifexDialog& d) {
            QTest::keyClick(dialogtest::Control<QWidget>(d, kStatusEdit), Qt::Key_Return);
        },
        [](CRubifexDialog& d) { dialogtest::Click(d, platform::ui::IDCANCEL); },
        [](CRubifexDialog& d) {
            platform::ui::PostMessage(&d, WM_STOP_DOWNLOAD);
            platform::ui::DrainPostedMessages();
        },
        [](CRubifexDialog& d) { d.close(); },
    };
    for (std::size_t i = 0; i < enders.size(); ++i) {
        data.Write("strsfi.txt", Line(6));
        // An answer that never ends.
        const int code = Run({{{"0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n", Progress::Running}}},
                             [&](CRubifexDialog& dialog) {
                                 Tick(dialog, 3);
                                 enders[i](dialog);
                             });
        EXPECT_EQ(code, kExitCancelled) << "ender " << i;
        EXPECT_FALSE(data.Exists("vyb3.bin")) << "ender " << i;
        EXPECT_FALSE(data.Exists("br.html")) << "ender " << i;
    }
}

TEST_F(RubifexDialogTest, FailuresAreShownThenTheWindowEnds)
{
    // No request list: the window ends as soon as the message is closed.
    int code = Run({}, [](CRubifexDialog&) {});
    EXPECT_EQ(code, kExitFailed);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("strsfi.txt"), std::string::npos);

    // An answer that is an error page.
    prompter.messages.clear();
    data.Write("strsfi.txt", Line(6));
    code = Run({{{"<html>Service unavailable</html>", Progress::Complete, 503}}},
               [](CRubifexDialog& dialog) { Tick(dialog, 5); });
    EXPECT_EQ(code, kExitFailed);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("503"), std::string::npos);
    EXPECT_EQ(data.Read("br.html"), "<html>Service unavailable</html>");
}

// SIGTERM while the About box is up over the window, opened from the context
// menu: the box, the menu and the window end, the download is cancelled and
// the extract a run before left stays as it was.
TEST_F(RubifexDialogTest, SigtermEndsTheWindowUnderItsAboutBox)
{
    data.Write("strsfi.txt", Line(6));
    const std::string earlier(160, '\x5a');
    data.Write("vyb3.bin", earlier);
    bool aboutUp = false;
    bool leftForTheHand = false;
    // Without the end the box would wait for an answer: the test's own
    // hand closes what is left after a while.
    QTimer leftOver;
    leftOver.setSingleShot(true);
    QObject::connect(&leftOver, &QTimer::timeout, [&leftForTheHand] {
        leftForTheHand = true;
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        while (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (qobject_cast<CRubifexDialog*>(box))
                break;
            box->reject();
        }
    });
    const int code = Run({{{"0.5|180.0|20|60.0|30|12.0|12.5|10|-5\n", Progress::Running}}},
                         [&](CRubifexDialog& dialog) {
                             Tick(dialog, 3);
                             QTimer::singleShot(0, [&] {
                                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                                 ASSERT_NE(menu, nullptr);
                                 ASSERT_FALSE(menu->actions().isEmpty());
                                 QTimer::singleShot(0, [&] {
                                     QWidget* box = QApplication::activeModalWidget();
                                     aboutUp = box && box != &dialog && box->isVisible();
                                     leftOver.start(5000);
                                     ::raise(SIGTERM);
                                 });
                                 menu->actions().front()->trigger();
                             });
                             QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, QPoint(5, 5),
                                                         dialog.mapToGlobal(QPoint(5, 5)));
                             QApplication::sendEvent(&dialog, &menuAsked);
                         });
    EXPECT_TRUE(aboutUp) << "the About box did not come up";
    EXPECT_FALSE(leftForTheHand) << "the box waited for the test's hand";
    EXPECT_EQ(code, kExitCancelled);
    EXPECT_TRUE(data.Read("vyb3.bin") == earlier);
    EXPECT_FALSE(data.Exists("br.html"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The program ends all its loops on the signal; the next tests of this
    // process run loops again only after the application's own has run.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
}
