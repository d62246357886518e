// The program's end with its main window: closed while a batch runs, the
// batch stops at a safe point and the event loop ends.
#include "AppTestSupport.h"
#include "MeasureFixture.h"
#include "TestFiles.h"
#include "WindowManagerClose.h"

#include "app/MainFrame.h"
#include "app/OrvelaApp.h"
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "ops/JobMachine.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"
#include "platform/steps/StepRecord.h"
#include "platform/ui/Timers.h"
#include "platform/ui/WaitDialog.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace apptest;

// Answers the batches' mask dialog with mask, and every message with OK once
// a loop of the box's own has run, as a modal box runs one: a loop that
// starts drops the quit that Qt posts when the last window closes. during
// runs once, inside the message whose text holds duringAt, before it is
// answered.
class BoxLoopPrompter final : public platform::Prompter {
public:
    BoxLoopPrompter() : m_previous(platform::SetPrompter(this)) {}
    ~BoxLoopPrompter() override { platform::SetPrompter(m_previous); }
    BoxLoopPrompter(const BoxLoopPrompter&) = delete;
    BoxLoopPrompter& operator=(const BoxLoopPrompter&) = delete;

    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        messages.push_back(text);
        if (during && text.find(duringAt) != std::string::npos && ++duringSeen == duringAtSeen) {
            auto run = std::move(during);
            during = {};
            run();
        }
        QEventLoop box;
        QTimer::singleShot(0, &box, &QEventLoop::quit);
        box.exec();
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string& name, platform::PromptData& data) override
    {
        auto* prompt = dynamic_cast<ops::FileMaskPrompt*>(&data);
        if (!prompt) {
            ADD_FAILURE() << "unexpected dialog " << name;
            return false;
        }
        prompt->mask = mask;
        return true;
    }

    std::string mask;
    std::vector<std::string> messages;
    std::function<void()> during;
    std::string duringAt;
    int duringAtSeen = 1;
    int duringSeen = 0;

private:
    platform::Prompter* m_previous;
};

std::string TextOf(const std::string& path)
{
    return fs::exists(path) ? Slurp(path) : std::string();
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// The program as a user runs it, its main window shown, a batch over a small
// folder of frames: the window closed (as a window manager closes it) between
// two files, while a file's box is up, or while the wait window of a file's
// catalogue read is up (its close queued as the window manager's arrives,
// for the read's own event loop to deliver). The file in hand is finished whole,
// no other starts, no record is left in steps/, no " avt=stop" is shown with
// no window to show it over, the folder batch's lock is let go, and the event
// loop ends. The guard only keeps a
// program that does not end from holding the suite.
TEST(MainWindowClose, ClosingTheMainWindowStopsTheBatchAndEndsTheProgram)
{
    struct Row {
        const char* what;
        unsigned command;
        int closeAfterFiles; // closed between ticks once this many files are done; 0: inside the step
        const char* boxAt;   // the box inside which the window closes, if any
        int waitAtFile;      // the file whose identification's wait window it closes in, if any
        int filesDone;       // when the program has ended
    };
    const Row rows[] = {
        {"FITS batch, between two files", ID_FITS_BATCH, 1, "", 0, 1},
        {"FITS batch, inside the second file's box", ID_FITS_BATCH, 0, "Not enough reference stars", 0, 2},
        {"FITS batch, inside the second file's wait window", ID_FITS_BATCH, 0, "", 2, 2},
        {"folder batch, between two files", ID_FOLDER_BATCH, 1, "", 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dialogtest::App();
        ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
        UserDataHome home;
        TempFolder images("close");
        struct KeepCurrentFolder {
            fs::path folder = fs::current_path();
            ~KeepCurrentFolder() { fs::current_path(folder); }
        } keepFolder;
        fs::current_path(images.path);
        const std::vector<std::string> frames = {"m12a001.fit", "m12a002.fit", "m12a003.fit", "m12a004.fit"};
        const bool fits = row.command == ID_FITS_BATCH;
        const std::string night = "Q0001/q0001aa1/";
        fs::create_directories(images.path / night);
        for (std::size_t i = 0; i < frames.size(); ++i)
            images.Write((fits ? "" : night) + frames[i],
                         MoffatFits(32, 32, {{15.2 + static_cast<double>(i) * 0.1, 14.7, 6000}}));

        BoxLoopPrompter prompter;
        prompter.mask = fits ? images.Folder() + "*.fit" : "*.fit";
        // The ticks are the test's to give, between which the window closes.
        struct ManualTimers {
            ManualTimers() { platform::ui::SetManualTimers(true); }
            ~ManualTimers() { platform::ui::SetManualTimers(false); }
        } manual;
        // The program's wait window, on a clock the test moves.
        struct WaitWindows {
            platform::ManualProgressClock clock;
            platform::ProgressClock* previousClock = platform::SetProgressClock(&clock);
            platform::ProgressFaceFactory previousFace =
                platform::SetProgressFaceFactory(platform::ui::WaitDialogFaceFactory());
            ~WaitWindows()
            {
                platform::SetProgressFaceFactory(std::move(previousFace));
                platform::SetProgressClock(previousClock);
            }
        } waitWindows;
        {
            CorvelaApp app;
            ASSERT_TRUE(app.InitInstance(std::getenv("ORVELA_RUNTIME_DIR")));
            auto& frame = *static_cast<CMainFrame*>(app.MainWindow());
            CorvelaView& view = *app.View();
            // The identification stands for the catalogue read, long enough
            // for its wait window in the file the row closes in.
            int identified = 0;
            bool waitWindowUp = false;
            view.SetIdentification([&] {
                if (++identified != row.waitAtFile)
                    return;
                platform::ManualProgressClock& clock = waitWindows.clock;
                platform::CProgressTracker read;
                for (int step = 1; step <= 5; ++step) {
                    clock.AdvanceMs(300);
                    read.Step(0.03 * step);
                    if (step == 2 && read.IsShown()) {
                        waitWindowUp = true;
                        testing_support::QueueWindowManagerClose(frame.windowHandle());
                    }
                }
            });
            view.m_properties.m_bNoDesignationDialog = 1;
            // The mark the FITS batch puts on every file.
            fs::create_directories(images.path / "template");
            images.Write("template/mark.fit", MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
            ASSERT_EQ(view.OpenImageFile(images.Folder() + "template/mark.fit"), 0);
            if (fits)
                app.Document()->m_pCurrentFrame->AddMarkedObject(15, 15, 6);
            const std::string log = platform::ResultsFolder() + "orvela.log";
            const std::string list = platform::DataFolder() + ops::kFileList;
            // The files whose work stands: a FITS file's measurement in the
            // log, a folder batch's file in its done list.
            auto filesDone = [&] {
                return fits ? Count(TextOf(log), "Measurement of marked objects\r\n")
                            : Count(TextOf(list), ".fit\r\n");
            };
            auto close = [&frame] { frame.windowHandle()->close(); };
            if (*row.boxAt) {
                prompter.during = close;
                prompter.duringAt = row.boxAt;
                prompter.duringAtSeen = 2;
            }

            int ended = -1;
            QTimer::singleShot(0, [&] {
                frame.ActionOf(row.command)->trigger();
                // The ticks the job timer would give until it stops.
                for (int tick = 0; tick < 100 && platform::ui::IsTimerActive(&view, ID_TIMER_JOB); ++tick) {
                    platform::ui::FireTimer(&view, ID_TIMER_JOB);
                    if (row.closeAfterFiles > 0 && frame.isVisible() && filesDone() >= row.closeAfterFiles)
                        close();
                }
                // The batch has ended with the window up: the close was lost.
                if (frame.isVisible())
                    QCoreApplication::exit(3);
            });
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
            guard.start(120000);
            ended = QApplication::exec();
            guard.stop();

            EXPECT_EQ(ended, 0) << "the event loop did not end";
            EXPECT_EQ(waitWindowUp, row.waitAtFile > 0);
            EXPECT_FALSE(frame.isVisible());
            EXPECT_EQ(filesDone(), row.filesDone);
            for (const std::string& written : {log, list}) {
                const std::string text = TextOf(written);
                EXPECT_TRUE(text.empty() || text.back() == '\n') << written << " ends inside a line:\n" << text;
            }
            EXPECT_EQ(view.m_nJobState, ops::kJobStop);
            EXPECT_FALSE(platform::ui::IsTimerActive(&view, ID_TIMER_JOB));
            EXPECT_EQ(std::count(prompter.messages.begin(), prompter.messages.end(), " avt=stop"), 0);
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(platform::StepFolder()))
                left.push_back(entry.path().filename().string());
            EXPECT_TRUE(left.empty()) << left.front();
            // A folder batch run again may start at once.
            platform::ExclusiveUse batchLock;
            EXPECT_NE(batchLock.TryTake(platform::DataFolder() + ops::kFolderBatchLock),
                      platform::ExclusiveUse::Take::HeldElsewhere);
        }
    }
}
