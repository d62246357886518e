// The photometry dialog driven offscreen by control id: opening, the count,
// the Start rule on the dialog's own timer stepped by hand, Start with its
// files, libraries and "CFotom.ini", the open-frame measurement, Stop,
// Cancel, the text another program sends and the place beside the main
// window.
#include "measure/dialogs/PhotometryDialog.h"

#include "ScopedFolders.h"
#include "TestData.h"
#include "catalog/CatalogQuery.h"
#include "frame/ImageFrame.h"
#include "platform/FileChooser.h"
#include "platform/ProgramWindows.h"
#include "platform/ProgressTracker.h"
#include "platform/ui/ProgramWindowLink.h"
#include "platform/ui/Timers.h"
#include "platform_ui/DialogTestSupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using dialogtest::Click;
using dialogtest::Control;
using dialogtest::Text;

namespace fs = std::filesystem;

namespace {

// Replaces the text of edit id as a paste by the user does: one change.
// (Typed key by key, every prefix of a path would be counted, and with
// subfolders on a prefix such as "/t" walks the whole file system.)
void Paste(const QWidget& dialog, int id, const std::string& text)
{
    auto* edit = Control<QLineEdit>(dialog, id);
    // A fatal assertion leaves only this function, so the calling test goes on after a missing
    // edit.
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    // With the whole text selected, del() empties the edit and insert() replaces the selection, so
    // either way the old text goes.
    if (text.empty())
        edit->del();
    else
        edit->insert(QString::fromStdString(text));
}

// Chooses the given path in every open dialog.
class OneFileChooser final : public platform::FileChooser {
public:
    // Puts itself in place of the current chooser for as long as the object lives and restores the
    // earlier one at the end, so it belongs in a local scope around the click that browses.
    explicit OneFileChooser(std::string path) : m_path(std::move(path)), m_previous(platform::SetFileChooser(this)) {}
    ~OneFileChooser() override { platform::SetFileChooser(m_previous); }
    bool Choose(const platform::FileChoiceRequest& request, std::vector<std::string>& paths) override
    {
        // Requests are kept so that a test can check the file name and filter the dialog asked
        // with.
        requests.push_back(request);
        paths = {m_path};
        return true;
    }
    std::vector<platform::FileChoiceRequest> requests;

private:
    std::string m_path;
    platform::FileChooser* m_previous;
};

// Sets up a small series of files on disk, a loaded frame that belongs to it, and a plain QObject
// standing as the view that receives the dialog's commands. The dialog gets the frame through a
// function, so a test may change marks or the loaded flag after opening and the dialog sees it
// when it next asks.
class PhotometryDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogtest::App();
        // Must be set before a dialog starts its timer: from here on a tick happens only when a
        // test calls Tick(), so the state between two ticks can be checked without a race against
        // the clock.
        platform::ui::SetManualTimers(true);
        series = folders.Root().string() + "/series/";
        fs::create_directories(series);
        // The first three names fit the mask derived from the frame's name; other.fit does not and
        // shows whether the mask is really applied.
        for (const char* name : {"m31_0001.fit", "m31_0002.fit", "m31_0017.fit", "other.fit"})
            std::ofstream(series + name).put('x');
        frame.m_bLoaded = 1;
        frame.m_strPath = series + "m31_0001.fit";
        // Each command arrives as one message with its code in the first parameter and 0 in the
        // second; the codes are collected in order of arrival.
        platform::ui::MessagesOf(&view).On(WM_PHOTOMETRY_CMD,
                                           [this](platform::ui::WParam code, platform::ui::LParam lParam) {
                                               codes.push_back(static_cast<int>(code));
                                               EXPECT_EQ(lParam, 0);
                                               return platform::ui::LResult{0};
                                           });
    }
    void TearDown() override
    {
        // The dialog goes first, while the frame and view it refers to still exist. Messages it
        // has posted are then delivered while view and codes are alive, and only after that are
        // the timers switched back.
        dialog.reset();
        platform::ui::DrainPostedMessages();
        platform::ui::SetManualTimers(false);
    }

    void Mark(int n)
    {
        // Marks are appended and each call starts again at (10.5, 20.5), so a second call repeats
        // positions but still raises the number of marks.
        for (int i = 0; i < n; ++i)
            frame.AddMarkedObject(10.5 + i, 20.5 + i, 4.5);
    }
    CFotom& Open()
    {
        dialog = std::make_unique<CFotom>(&view, [this] { return &frame; });
        dialog->Create(0, 0);
        return *dialog;
    }
    // The codes posted to the view so far.
    std::vector<int> Posted()
    {
        // Commands are posted, not sent, so nothing reaches codes until the queue is drained. The
        // list is never cleared: a test expects all codes since its start, not just the latest.
        platform::ui::DrainPostedMessages();
        return codes;
    }
    bool StartEnabled() const { return Control<QPushButton>(*dialog, CFotom::kStart)->isEnabled(); }
    bool StopEnabled() const { return Control<QPushButton>(*dialog, CFotom::kStop)->isEnabled(); }
    // Fails when the dialog's timer is not running, so a tick that does nothing can't pass
    // unnoticed.
    void Tick() { ASSERT_TRUE(platform::ui::FireTimer(dialog.get(), CFotom::kTimerId)); }
    std::string Ini() const { return folders.Read("data/CFotom.ini"); }

    testing_support::ScopedFolders folders;
    dialogtest::RecordingPrompter prompter;
    std::string series;
    CImageFrame frame;
    QObject view;
    std::vector<int> codes;
    std::unique_ptr<CFotom> dialog;
};

} // namespace

TEST_F(PhotometryDialogTest, OpeningTakesTheSeriesMaskCountsAndOffersDefaultLists)
{
    Mark(3);
    CFotom& dlg = Open();
    EXPECT_EQ(dlg.GetWindowText(), "Фотометрия");
    EXPECT_EQ(Text(dlg, CFotom::kPathMask), series + "m??_????.fit");
    EXPECT_EQ(Text(dlg, CFotom::kFileCount), "3 файлов");
    EXPECT_EQ(dlg.m_strFirstFiles, (std::array<std::string, 3>{"m31_0001.fit", "m31_0002.fit", "m31_0017.fit"}));
    EXPECT_EQ(Text(dlg, CFotom::kTargetStars), "1");
    EXPECT_EQ(Text(dlg, CFotom::kComparisonStars), "2,3");
    EXPECT_EQ(Text(dlg, CFotom::kCheckStars), "");
    EXPECT_TRUE(Control<QCheckBox>(dlg, CFotom::kApertureCentring)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(dlg, CFotom::kSubfolders)->isChecked());
    auto* names = Control<QListWidget>(dlg, CFotom::kFileNames);
    ASSERT_NE(names, nullptr);
    // The list of names is filled although it starts hidden and disabled.
    EXPECT_FALSE(names->isVisible());
    EXPECT_FALSE(names->isEnabled());
    EXPECT_EQ(names->count(), 3);
    // A missing CFotom.ini is made as two empty lines.
    EXPECT_EQ(Ini(), "\r\n\r\n");
    EXPECT_EQ(dlg.m_strDataFolder, platform::DataFolder());
    EXPECT_TRUE(platform::ui::IsTimerActive(&dlg, CFotom::kTimerId));
    EXPECT_EQ(platform::ui::TimerPeriod(&dlg, CFotom::kTimerId), 1000);
    // Opening ends with the Start rule: files, a loaded frame, marks.
    EXPECT_TRUE(StartEnabled());
    EXPECT_FALSE(StopEnabled());
    EXPECT_TRUE(Posted().empty());
}

// The first line of the ini is the dark library and the second the flat library, shown without
// their line ends. A single mark can't give both a target and a comparison star, so the lists stay
// empty and Start is disabled.
TEST_F(PhotometryDialogTest, LibraryFieldsComeFromTheIniAndAFrameWithoutMarksKeepsEmptyLists)
{
    folders.Write("data/CFotom.ini", "/lib/dark/*.fit\r\n/lib/flat/v.fit\r\n");
    Mark(1);
    CFotom& dlg = Open();
    EXPECT_EQ(Text(dlg, CFotom::kDarkLibrary), "/lib/dark/*.fit");
    EXPECT_EQ(Text(dlg, CFotom::kFlatLibrary), "/lib/flat/v.fit");
    EXPECT_EQ(Text(dlg, CFotom::kTargetStars), "");
    EXPECT_EQ(Text(dlg, CFotom::kComparisonStars), "");
    EXPECT_FALSE(StartEnabled());
}

TEST_F(PhotometryDialogTest, TypedPathMaskRecountsAndSubfoldersJoinTheCount)
{
    Mark(2);
    CFotom& dlg = Open();
    EXPECT_EQ(Text(dlg, CFotom::kTargetStars), "1");
    EXPECT_EQ(Text(dlg, CFotom::kComparisonStars), "2");
    fs::create_directories(series + "night2");
    std::ofstream(series + "night2/m31_0100.fit").put('x');

    // The wider mask also takes in other.fit, which makes four; the file in night2 counts only
    // once subfolders are switched on.
    Paste(dlg, CFotom::kPathMask, series + "*.fit");
    EXPECT_EQ(Text(dlg, CFotom::kFileCount), "4 файлов");
    Click(dlg, CFotom::kSubfolders);
    EXPECT_EQ(Text(dlg, CFotom::kFileCount), "5 файлов");
    // Three of the five files are already among the first names, so only two remain for the last
    // ones, and the unused slot at the front stays empty. The list box then holds 3 names, the
    // "..." line and 2 names, 6 rows in all.
    EXPECT_EQ(dlg.m_strLastFiles, (std::array<std::string, 3>{"", "other.fit", "m31_0100.fit"}));
    auto* names = Control<QListWidget>(dlg, CFotom::kFileNames);
    ASSERT_EQ(names->count(), 6);
    EXPECT_EQ(names->item(3)->text().toStdString(), "...");

    // A text without a folder lists nothing; under three characters the count stays.
    Paste(dlg, CFotom::kPathMask, "m31*.fit");
    EXPECT_EQ(Text(dlg, CFotom::kFileCount), "0 файлов");
    EXPECT_EQ(dlg.m_nFiles, 0);
    // Brings the count back to 5, with subfolders still on, so that the two-character text after
    // it has a count to leave alone.
    Paste(dlg, CFotom::kPathMask, series + "*.fit");
    Paste(dlg, CFotom::kPathMask, "/a");
    EXPECT_EQ(Text(dlg, CFotom::kFileCount), "5 файлов");
}

// Start needs files that fit the mask, a loaded frame and at least two marks. The test takes each
// condition away and gives it back, with a tick after each change because the rule is applied only
// there.
TEST_F(PhotometryDialogTest, StartButtonFollowsTheRuleOnEachTick)
{
    Mark(1);
    CFotom& dlg = Open();
    EXPECT_FALSE(StartEnabled());
    Mark(1);
    EXPECT_FALSE(StartEnabled()); // nothing changes between ticks
    Tick();
    EXPECT_TRUE(StartEnabled());
    EXPECT_EQ(dlg.m_bStartEnabled, 1);

    Paste(dlg, CFotom::kPathMask, series + "none*.fit");
    Tick();
    EXPECT_FALSE(StartEnabled());
    Paste(dlg, CFotom::kPathMask, series + "m31*.fit");
    Tick();
    EXPECT_TRUE(StartEnabled());
    frame.m_bLoaded = 0;
    Tick();
    EXPECT_FALSE(StartEnabled());
    frame.m_bLoaded = 1;
    Tick();
    EXPECT_TRUE(StartEnabled());

    // A run ended before the next tick: Start comes back at that tick.
    Click(dlg, CFotom::kStart);
    EXPECT_FALSE(StartEnabled());
    EXPECT_TRUE(StopEnabled());
    // Stop is disabled at once, but Start waits for the next tick.
    dlg.OnStop();
    EXPECT_FALSE(StopEnabled());
    EXPECT_FALSE(StartEnabled());
    Tick();
    EXPECT_TRUE(StartEnabled());
    EXPECT_EQ(Posted(), (std::vector<int>{kPhotometryStart, kPhotometryStop}));
    // The button's own state is left alone while the rule's answer holds.
    Control<QPushButton>(dlg, CFotom::kStart)->setEnabled(false);
    // The rule's answer is compared with the one remembered from the last tick and the button is
    // touched only when it changes. Here it is still yes, so the button disabled by hand stays
    // disabled.
    Tick();
    EXPECT_FALSE(StartEnabled());
}

// Follows a complete Start: the question about old results, the ini, the star arrays, the file
// list, both library indexes and at last the message to the view. Then it stops, starts again and
// frees the arrays.
TEST_F(PhotometryDialogTest, StartWritesTheIniTakesTheStarsListsTheFilesAndIndexesTheLibraries)
{
    Mark(12);
    frame.AddCompanionLink(0, 1);
    folders.Write("results/fotom.txt", "old\r\n");
    prompter.answer = platform::MessageAnswer::Yes;
    // More files than the count shows: the run takes them all.
    for (int i = 0; i < 6000; ++i) {
        // The longest name, such as v_5999.fit, is 10 characters plus the terminator and fits
        // easily.
        char name[32];
        std::snprintf(name, sizeof name, "v_%04d.fit", i);
        std::ofstream(series + name).put('x');
    }
    frame.m_strPath = series + "v_0000.fit";
    CFotom& dlg = Open();
    // The count shown stops at 5000, while Start lists the files again without that limit and
    // finds 6000.
    EXPECT_EQ(Text(dlg, CFotom::kFileCount), ">5000 файлов");
    EXPECT_EQ(Text(dlg, CFotom::kCheckStars), "4-12");

    const std::string darks = testing_support::TestDataPath("photometry/darks") + "/";
    Paste(dlg, CFotom::kDarkLibrary, darks + "*.fit");
    OneFileChooser chooser(darks + "dark_02.fit");
    Click(dlg, CFotom::kBrowseFlat);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].fileName, "*.*");
    EXPECT_EQ(chooser.requests[0].filter, "All Files (*.*)|*.*||");
    EXPECT_EQ(Text(dlg, CFotom::kFlatLibrary), darks + "dark_02.fit");
    // The browse left the typed dark field alone.
    EXPECT_EQ(Text(dlg, CFotom::kDarkLibrary), darks + "*.fit");
    // Star 12 is now in the target list and also in the check list 4-12. The target list wins, as
    // the last entry of m_pKinds shows.
    Paste(dlg, CFotom::kTargetStars, "1,12");

    Click(dlg, CFotom::kStart);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Удалить файл с предыдущими измерениями?");
    EXPECT_EQ(prompter.messages[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(prompter.messages[0].icon, platform::MessageIcon::Question);
    EXPECT_FALSE(folders.Exists("results/fotom.txt"));

    EXPECT_EQ(Ini(), darks + "*.fit\r\n" + darks + "dark_02.fit\r\n");
    // The member keeps the line end that the ini needs, though the edit shows the path without it.
    EXPECT_EQ(dlg.m_strDarkLibrary, darks + "*.fit\r\n");
    EXPECT_EQ(dlg.m_nMaxStarNumber, 12);
    // Indexed by star number, so entry 0 is unused and 12 stars need 13 entries. 1 stands for a
    // target, 2 for a comparison and 3 for a check star.
    EXPECT_EQ(dlg.m_pKinds, (std::vector<std::uint8_t>{0, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 1}));
    EXPECT_EQ(dlg.m_nStars, 12);
    // These arrays count from 0, unlike m_pKinds. Star 12 was marked at 10.5 + 11 = 21.5 and is
    // stored as 21, and the radius 4.5 as 4: the fraction is dropped.
    EXPECT_EQ(dlg.m_pStartX[11], 21);
    EXPECT_EQ(dlg.m_pRadius[0], 4);
    EXPECT_EQ(dlg.m_pCatalog1[0], 99.99999);
    EXPECT_EQ(dlg.m_nLinks, 1);
    EXPECT_EQ(dlg.m_pX.size(), 12u);
    EXPECT_EQ(dlg.m_nFiles, 6000);
    ASSERT_EQ(dlg.m_ppFiles.size(), 6000u);
    EXPECT_EQ(dlg.m_ppFiles.back(), series + "v_5999.fit");
    EXPECT_EQ(dlg.m_nCurrentFile, 0);
    EXPECT_EQ(dlg.m_darkIndex.Count(), 4);
    EXPECT_EQ(dlg.m_darkIndex.startMjd[3], -1.0);
    // A path without wildcards indexes just that one file.
    ASSERT_EQ(dlg.m_flatIndex.Count(), 1);
    EXPECT_EQ(dlg.m_flatIndex.exposure[0], 12050);
    EXPECT_TRUE(dlg.m_bRunning);
    EXPECT_FALSE(StartEnabled());
    EXPECT_TRUE(StopEnabled());
    EXPECT_EQ(Posted(), (std::vector<int>{kPhotometryStart}));

    // A second Start while running would need the button: a fresh count.
    dlg.OnStop();
    EXPECT_FALSE(dlg.m_bRunning);
    // The library fields shown again and taken again never collect a
    // second line end.
    dlg.ReloadStarLists();
    prompter.answer = platform::MessageAnswer::No;
    // Without this tick Start would still be disabled after the stop and the click would have no
    // effect.
    Tick();
    Click(dlg, CFotom::kStart);
    EXPECT_EQ(Ini(), darks + "*.fit\r\n" + darks + "dark_02.fit\r\n");

    // Drops the file list, the kinds and the library indexes together and sets the star count to
    // 0.
    dlg.FreeStarArrays();
    EXPECT_TRUE(dlg.m_ppFiles.empty());
    EXPECT_TRUE(dlg.m_pKinds.empty());
    EXPECT_EQ(dlg.m_darkIndex.Count(), 0);
    EXPECT_EQ(dlg.m_nStars, 0);
}

// Start checks for files itself and doesn't rely on the button being disabled. Answering No to the
// question keeps the old results but doesn't prevent the run.
TEST_F(PhotometryDialogTest, StartDoesNothingWithoutFilesOrMarksAndNoKeepsTheResults)
{
    Mark(2);
    CFotom& dlg = Open();
    Paste(dlg, CFotom::kPathMask, series + "none*.fit");
    // Enables the button by hand so that the click is sure to reach the handler, although no file
    // fits the mask.
    dlg.m_buttonStart.EnableWindow(true);
    Click(dlg, CFotom::kStart);
    EXPECT_FALSE(dlg.m_bRunning);
    EXPECT_EQ(Ini(), "\r\n\r\n");

    Paste(dlg, CFotom::kPathMask, series + "*.fit");
    folders.Write("results/fotom.txt", "old\r\n");
    prompter.answer = platform::MessageAnswer::No;
    Tick();
    Click(dlg, CFotom::kStart);
    EXPECT_TRUE(dlg.m_bRunning);
    EXPECT_EQ(folders.Read("results/fotom.txt"), "old\r\n");
    EXPECT_EQ(Ini(), "\r\n\r\n");
    // The mask *.fit takes other.fit too, so all four files are in the run. The empty library
    // fields give an empty index, not an error.
    EXPECT_EQ(dlg.m_nFiles, 4);
    EXPECT_EQ(dlg.m_darkIndex.Count(), 0);
}

// Indexing takes one progress step per library file. An abort there leaves no run behind: the
// running flag is off, Stop is disabled and the view gets no message.
TEST_F(PhotometryDialogTest, AbortWhileTheLibrariesAreIndexedStartsNoRun)
{
    Mark(2);
    CFotom& dlg = Open();
    const std::string darks = testing_support::TestDataPath("photometry/darks") + "/";
    Paste(dlg, CFotom::kDarkLibrary, darks + "*.fit");
    platform::ScriptedProgressFace face;
    face.AbortAtStep(2);
    Click(dlg, CFotom::kStart);
    EXPECT_EQ(face.Steps(), 2);
    EXPECT_FALSE(dlg.m_bRunning);
    EXPECT_FALSE(StopEnabled());
    EXPECT_TRUE(Posted().empty());
    // Start was disabled by the click and, as after a stop, comes back at the next tick.
    Tick();
    EXPECT_TRUE(StartEnabled());

    // Without Abort every file is stepped and the run starts.
    face.AbortAtStep(0);
    Click(dlg, CFotom::kStart);
    // The face adds up its steps over both clicks: 2 before the abort and 4 for the complete pass
    // over the four darks.
    EXPECT_EQ(face.Steps(), 2 + 4);
    EXPECT_EQ(dlg.m_darkIndex.Count(), 4);
    EXPECT_EQ(Posted(), (std::vector<int>{kPhotometryStart}));
}

// Measuring the open frame takes the star lists as Start does, but it lists no files, writes no
// ini and is not a run, so both buttons keep their state.
TEST_F(PhotometryDialogTest, MeasureOpenFrameTakesTheTypedListsAndTouchesNoFile)
{
    Mark(5);
    CFotom& dlg = Open();
    // Star 7 doesn't exist among five marks. The kinds still reach up to the highest number typed,
    // 8 entries with index 0, while m_nStars stays at the 5 marks.
    Paste(dlg, CFotom::kTargetStars, "7");
    Paste(dlg, CFotom::kComparisonStars, "");
    Paste(dlg, CFotom::kCheckStars, "4-5");
    Click(dlg, CFotom::kMeasureOpenFrame);
    EXPECT_EQ(dlg.m_pKinds, (std::vector<std::uint8_t>{0, 0, 0, 0, 3, 3, 0, 1}));
    EXPECT_EQ(dlg.m_nStars, 5);
    EXPECT_EQ(Posted(), (std::vector<int>{kPhotometryMeasureOpenFrame}));
    EXPECT_FALSE(dlg.m_bRunning);
    EXPECT_TRUE(dlg.m_ppFiles.empty());
    EXPECT_EQ(Ini(), "\r\n\r\n");
    EXPECT_TRUE(StartEnabled());
    EXPECT_FALSE(StopEnabled());
}

// The button only asks the view to identify stars. Once that is done, ReloadStarLists builds the
// default lists anew from the marks, now 2 + 3 = 5, and takes the catalogue number from the stored
// query.
TEST_F(PhotometryDialogTest, CatalogueButtonAsksTheViewAndReloadTakesTheQueryCatalogue)
{
    Mark(2);
    CFotom& dlg = Open();
    Click(dlg, CFotom::kStarsFromCatalog);
    EXPECT_EQ(Posted(), (std::vector<int>{kPhotometryStarsFromCatalog}));

    // No dlg1.prp: the lists are reset, the tag stays and the error is shown.
    Mark(3); // the identification marked more stars
    dlg.ReloadStarLists();
    EXPECT_EQ(Text(dlg, CFotom::kComparisonStars), "2,3");
    EXPECT_EQ(Text(dlg, CFotom::kCheckStars), "4-5");
    EXPECT_EQ(dlg.m_nTag, 0);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_NE(prompter.messages[0].text.find("dlg1.prp"), std::string::npos);

    // Saving the query creates the file that was absent before, so this reload sets the tag and
    // adds no second message.
    catalog::CatalogQuerySettings query = catalog::DefaultCatalogQuerySettings();
    query.Catalog = 9;
    catalog::SaveCatalogQuerySettings(query);
    dlg.ReloadStarLists();
    EXPECT_EQ(dlg.m_nTag, 9);
    EXPECT_EQ(prompter.messages.size(), 1u);
}

// Both ways of closing must tell the view exactly once. The list grows over the test, so two
// entries at the end mean one for each closing.
TEST_F(PhotometryDialogTest, CancelAndTheCloseBoxPostClosedOnce)
{
    CFotom& dlg = Open();
    Click(dlg, CFotom::kCancel);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(Posted(), (std::vector<int>{kPhotometryClosed}));
    // The same object is opened again: Cancel hid the dialog but did not destroy it.
    dlg.Create(0, 0);
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(Posted(), (std::vector<int>{kPhotometryClosed, kPhotometryClosed}));
}

// Sent text is shown up to its first zero byte, or whole when it has none. The window is found by
// its caption, as another program would find it.
TEST_F(PhotometryDialogTest, TextSentByAnotherProgramIsShownWhole)
{
    CFotom& dlg = Open();
    ASSERT_NE(dlg.Link(), nullptr);
    const auto window = platform::FindProgramWindow("Фотометрия");
    ASSERT_TRUE(window.has_value());
    const std::string text = "Identification finished: 1234 stars, ok!";
    ASSERT_EQ(text.size(), 40u);
    const auto send = [&](const std::string& payload) {
        // The sender waits for an answer that only this thread's event loop can give, so it runs
        // on another thread while the loop below handles events. Sending from this thread would
        // wait for itself.
        auto reply = std::async(std::launch::async, [&] {
            return platform::SendProgramMessage(*window, CFotom::kWmCopyData, 0, 0, payload);
        });
        QElapsedTimer timer;
        timer.start();
        // Handles events until the answer is there, for at most 5 seconds.
        while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return reply.get();
    };
    EXPECT_EQ(send(text + std::string(1, '\0')), 0);
    EXPECT_EQ(send("first" + std::string(1, '\0') + "hidden"), 0);
    EXPECT_EQ(send("no terminator"), 0);
    // A posted copy brings no data: nothing is shown.
    std::thread([&] { EXPECT_TRUE(platform::PostProgramMessage(*window, CFotom::kWmCopyData, 0, 0, "posted")); }).join();
    QElapsedTimer settle;
    settle.start();
    // There is no event to wait for when nothing should happen, so events are handled for a fixed
    // 150 ms before the messages are counted. A fourth message would mean the posted text had been
    // shown.
    while (settle.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    platform::ui::DrainPostedMessages();
    ASSERT_EQ(prompter.messages.size(), 3u);
    EXPECT_EQ(prompter.messages[0].text, text);
    EXPECT_EQ(prompter.messages[0].buttons, platform::MessageButtons::Ok);
    EXPECT_EQ(prompter.messages[1].text, "first");
    EXPECT_EQ(prompter.messages[2].text, "no terminator");

    // The caption is registered only while the dialog is shown.
    Click(dlg, CFotom::kCancel);
    // Hiding the dialog drops its link, so other programs no longer find a window that isn't on
    // screen.
    EXPECT_EQ(dlg.Link(), nullptr);
    EXPECT_FALSE(platform::FindProgramWindow("Фотометрия").has_value());
}

TEST_F(PhotometryDialogTest, DialogSitsAtTheRightScreenEdge)
{
    // The main window has to be shown and findable before Open(), because the dialog looks for it
    // when placing itself.
    QWidget main;
    main.setWindowTitle("m31_0001.fit - orvela");
    new platform::ui::ProgramWindowLink(&main, std::string(), true);
    main.setGeometry(50, 60, 300, 200);
    main.show();
    ASSERT_EQ(CFotom::FindMainWindow(), &main);

    CFotom& dlg = Open();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int width = screen->geometry().width();
    EXPECT_EQ(dlg.frameGeometry().x(), width - dlg.frameGeometry().width());
    EXPECT_EQ(dlg.frameGeometry().y(), 0);
    // Works out the placement from the actual screen and dialog sizes, since both differ between
    // machines and decide whether the main window is resized at all.
    const measure::DialogPlacement expected =
        measure::PlaceBesideMainWindow(width, screen->availableGeometry().height(), dlg.frameGeometry().width());
    if (expected.resizeMain) {
        EXPECT_EQ(main.pos(), QPoint(0, 0));
        EXPECT_EQ(main.width(), expected.mainWidth);
    } else {
        // No resize is called for, so the main window keeps the 300 pixels it was given above.
        EXPECT_EQ(main.width(), 300);
    }
    dialogtest::SavePng(dlg, "photometry-dialog");
}
