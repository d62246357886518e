// The view's job machine: the tick dispatch and its busy flag, the folder
// batch over a temporary tree of "Q????" folders (walk, lists, error.log,
// night profiles, resumption after an interruption at any tick), the FITS
// batch (its steps, its end, the file held for an outside catalogue
// program) and the external-wait timer's polls. The view's opening,
// measuring and identification are recording doubles; ticks are stepped by
// hand.
#include "tests/app/ViewTestFolder.h"
#include "platform_ui/DialogTestSupport.h"

#include "MeasureFixture.h"
#include "TestFiles.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "app/ViewCommands.h"
#include "frame/ImageFrame.h"
#include "measure/MeasurementRecord.h"
#include "ops/JobMachine.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/EscapedErrors.h"
#include "platform/ui/ProgramWindowLink.h"
#include "platform/ui/Timers.h"
#include "reduction/ResultsFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testing_support::Slurp;

// Answers the mask dialog with a given mask and every message box with OK,
// recording both; during can run once inside a message box, as ticks do in
// a modal box's message loop.
class JobPrompter : public platform::Prompter {
public:
    std::string mask = "*.fit";
    std::vector<std::string> messages;
    std::vector<std::string> offeredMasks;
    std::function<void(const std::string&)> during;

    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        messages.push_back(text);
        if (during) {
            auto run = std::move(during);
            during = {};
            run(text);
        }
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string& name, platform::PromptData& data) override
    {
        auto* prompt = dynamic_cast<ops::FileMaskPrompt*>(&data);
        if (name != ops::FileMaskPrompt::kDialogName || !prompt) {
            ADD_FAILURE() << "unexpected dialog " << name;
            return false;
        }
        offeredMasks.push_back(prompt->mask);
        prompt->mask = mask;
        return true;
    }
    int Count(const std::string& text) const { return static_cast<int>(std::count(messages.begin(), messages.end(), text)); }
};

// A view whose opening, measuring, identification, marking, solution and
// series processing record what they were asked, relative to root.
class RecordingView : public CorvelaView {
public:
    RecordingView(CorvelaDoc& doc, std::string root) : CorvelaView(doc), m_root(std::move(root)) {}

    std::vector<std::string> log;
    // Marks that each opened file brings with it (a partial frame's).
    int marksInFile = 2;
    std::function<void()> onMeasure;
    // What MeasureMarked returns (onMeasure may change it).
    int measureResult = 1;
    std::function<void()> onIdentify;
    // Runs at the marking of the outside ephemeris program's answer.
    std::function<void()> onMark;
    // What the solution returns; true without it.
    std::function<bool()> onSolve;

    std::string Rel(const std::string& path) const
    {
        return path.rfind(m_root, 0) == 0 ? path.substr(m_root.size()) : path;
    }
    CImageFrame& Frame() { return *GetDocument()->m_pCurrentFrame; }

    int OpenImageFile(const std::string& path) override
    {
        log.push_back("open " + Rel(path));
        const std::string name = fs::path(path).filename().string();
        if (name.rfind("bad", 0) == 0)
            return 3;
        if (name.rfind("gone", 0) == 0)
            throw platform::FileError(path, "No such file or directory");
        Frame().ClearLists();
        Frame().m_nMarkedObjects = marksInFile;
        return 0;
    }
    int MeasureMarked() override
    {
        log.push_back("measure marks=" + std::to_string(Frame().m_nMarkedObjects) +
                      " links=" + std::to_string(Frame().m_nCompanionLinks) +
                      " stored=" + std::to_string(m_nStoredMarkCount));
        if (onMeasure)
            onMeasure();
        return measureResult;
    }
    int Identify() override
    {
        log.push_back(std::string("identify") + (m_bWaitCatalog ? " (wait over)" : "") +
                      " marks=" + std::to_string(Frame().m_nMarkedObjects));
        m_bWaitCatalog = 0;
        if (onIdentify)
            onIdentify();
        return 1;
    }
    void MarkExternalEphemerisObjects() override
    {
        log.push_back("mark");
        if (onMark)
            onMark();
    }
    // The view's own marking, which reads the program's answer.
    void MarkAsTheViewDoes() { CorvelaView::MarkExternalEphemerisObjects(); }
    bool SolveCoordinates() override
    {
        log.push_back("coordinates");
        return onSolve ? onSolve() : true;
    }
    bool ProcessMfkSeries(const std::string& folder) override
    {
        log.push_back("series " + Rel(folder));
        return true;
    }

private:
    std::string m_root;
};

class JobMachine : public ::testing::Test {
public:
    void SetUp() override
    {
        dialogtest::App();
        platform::ui::SetManualTimers(true);
        folder = MakeViewFolder("jobs");
        root = folder.string() + "/";
        previousFolder = fs::current_path();
        fs::current_path(folder);
        view = std::make_unique<RecordingView>(doc, root);
        view->SetMessageShower([this](const std::string& text) { dialogMessages.push_back(text); });
        router.SetChain({&view->Commands()});
        previousPrompter = platform::SetPrompter(&prompter);
        // The outside ephemeris program is installed: drive D mapped, its
        // folder there.
        if (const char* registry = std::getenv("ORVELA_REGISTRY"))
            previousRegistry = registry;
        ::setenv("ORVELA_REGISTRY", (folder / "registry.ini").c_str(), 1);
        File("registry.ini", "[Drives]\nD=" + root + "d\n");
        fs::create_directories(folder / "d" / "ephem");
    }
    void TearDown() override
    {
        if (previousRegistry)
            ::setenv("ORVELA_REGISTRY", previousRegistry->c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
        platform::SetPrompter(previousPrompter);
        view.reset();
        fs::current_path(previousFolder);
        fs::remove_all(folder);
        platform::ui::SetManualTimers(false);
    }
    void File(const std::string& name, const std::string& bytes = "x")
    {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    // Two top folders; nights 0001 and 0004 measured file by file, night
    // 0003 processed as one series by its profile.
    void MakeTree()
    {
        for (const char* name : {"Q0001/q0001aa1/bad_d001.fit", "Q0001/q0001aa1/m12a001.fit",
                                 "Q0001/q0001aa1/m12b005.fit", "Q0001/q0001aa1/m12b5.fit",
                                 "Q0001/q0001aa1/m12e005.fit", "Q0001/q0001aa1/notes.txt",
                                 "Q0001/q0001aa1/ro_c001.fit", "Q0001/q0003cc3/s12a001.fit",
                                 "Q0001/q0004bb2/x12a001.fit", "Q0001/q0004bb2/x12B002.fit",
                                 "Q0002/q0002aa1/y12D001.fit", "Q0002/short/z12a001.fit", "Q03/q0005aa1/w12a001.fit"})
            File(name);
        fs::permissions(folder / "Q0001/q0001aa1/ro_c001.fit", fs::perms::owner_read);
        File("prf/0003.prf", "2\r\n1 2\r\n1001 0 0\r\n");
        File("prf/0004.prf", "2\r\n1 2\r\n1002 0 0\r\n");
    }
    bool JobTimerRuns() const { return platform::ui::IsTimerActive(view.get(), ID_TIMER_JOB); }
    // Ticks timer 1001 until it stops (at most limit ticks); the number of
    // ticks.
    int RunJob(int limit = 500)
    {
        int ticks = 0;
        while (JobTimerRuns() && ticks < limit) {
            view->OnTimer(ID_TIMER_JOB);
            ++ticks;
        }
        return ticks;
    }
    std::string List(const char* name) const
    {
        const fs::path path = folder / name;
        return fs::exists(path) ? Slurp(path) : "(none)";
    }

    fs::path folder, previousFolder;
    std::string root;
    CorvelaDoc doc;
    std::unique_ptr<RecordingView> view;
    platform::ui::CommandRouter router;
    JobPrompter prompter;
    platform::Prompter* previousPrompter = nullptr;
    std::optional<std::string> previousRegistry;
    std::vector<std::string> dialogMessages;
};

const std::vector<std::string> kWholeTree = {
    "open Q0001/q0001aa1/bad_d001.fit",
    "open Q0001/q0001aa1/m12a001.fit",
    "measure marks=0 links=0 stored=2",
    "open Q0001/q0001aa1/m12b005.fit",
    "measure marks=0 links=0 stored=2",
    "open Q0001/q0001aa1/ro_c001.fit",
    "measure marks=0 links=0 stored=2",
    "series Q0001/q0003cc3/",
    "open Q0001/q0004bb2/x12a001.fit",
    "measure marks=0 links=0 stored=2",
    "open Q0001/q0004bb2/x12B002.fit",
    "measure marks=0 links=0 stored=2",
    "open Q0002/q0002aa1/y12D001.fit",
    "measure marks=0 links=0 stored=2",
};

// The whole tree in series mode: only A-D files of the mask, read-only ones
// too (the file layer gives every file the archive attribute); a file that
// does not open goes to error.log; the series night goes to its processing;
// one " avt=stop" at the end; the lists as the last top folder left them.
TEST_F(JobMachine, FolderBatchWalksTheTree)
{
    MakeTree();
    prompter.mask = "*.fit";
    ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
    EXPECT_EQ(view->m_nJobState, ops::kJobFolderStart);
    EXPECT_EQ(platform::ui::TimerPeriod(view.get(), ID_TIMER_JOB), 10) << "5 ms, run at the layer's shortest";
    RunJob();
    EXPECT_FALSE(JobTimerRuns());
    EXPECT_EQ(view->m_nJobState, ops::kJobStop);
    EXPECT_EQ(prompter.offeredMasks, std::vector<std::string>{"*.cmp"});
    EXPECT_EQ(view->log, kWholeTree);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{" avt=stop"});
    EXPECT_TRUE(dialogMessages.empty());
    EXPECT_EQ(List("error.log"), "Error at loding file '" + root + "Q0001/q0001aa1/bad_d001.fit'\r\nError N3\r\n");
    EXPECT_EQ(List("uge1.txt"), root + "Q0001\r\n");
    EXPECT_EQ(List("uge2.txt"), "");
    EXPECT_EQ(List("uge3.txt"), root + "Q0002/q0002aa1/y12D001.fit\r\n");
}

// Template mode: the saved counts go back into every opened file, whatever
// its letter; the folder batch's own start keeps the link count only.
TEST_F(JobMachine, FolderBatchTemplateModeRestoresTheSavedCounts)
{
    MakeTree();
    for (int i = 0; i < 3; ++i)
        view->Frame().AddMarkedObject(10 + i, 10, 4);
    view->Frame().AddCompanionLink(0, 1);
    ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
    EXPECT_EQ(view->m_jobMachine.m_nSavedLinkCount, 1);
    EXPECT_EQ(view->m_jobMachine.m_nSavedMarkCount, 0) << "the folder batch runs in series mode";
    view->m_jobMachine.m_nSavedMarkCount = 3;
    prompter.mask = "x*.fit";
    RunJob();
    EXPECT_EQ(view->log, (std::vector<std::string>{"series Q0001/q0003cc3/", "open Q0001/q0004bb2/x12a001.fit",
                                                   "measure marks=3 links=1 stored=0",
                                                   "open Q0001/q0004bb2/x12B002.fit",
                                                   "measure marks=3 links=1 stored=0"}));
    EXPECT_EQ(view->m_jobMachine.m_nSavedLinkCount, 0);
    EXPECT_EQ(view->m_jobMachine.m_nSavedMarkCount, 0);
    EXPECT_EQ(List("uge3.txt"), "") << "template mode keeps no file list";
}

// An interruption after any tick, then the batch started again: every file
// is measured exactly once over both runs (the lists skip what was done, the
// folders being walked are walked again for their unlisted files).
TEST_F(JobMachine, ResumedFolderBatchMeasuresEveryFileOnce)
{
    MakeTree();
    int total = 0;
    {
        ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
        total = RunJob();
    }
    ASSERT_GT(total, 10);
    for (int stop = 1; stop < total; ++stop) {
        for (const char* list : {"uge1.txt", "uge2.txt", "uge3.txt"})
            fs::remove(folder / list);
        view->log.clear();
        prompter.messages.clear();
        ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
        for (int i = 0; i < stop; ++i)
            view->OnTimer(ID_TIMER_JOB);
        if (!JobTimerRuns())
            continue;
        ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH)) << "restarted after " << stop << " ticks";
        RunJob();
        std::map<std::string, int> measured;
        for (std::size_t i = 0; i + 1 < view->log.size(); ++i)
            if (view->log[i + 1].rfind("measure", 0) == 0)
                ++measured[view->log[i]];
        std::map<std::string, int> expected;
        for (std::size_t i = 0; i + 1 < kWholeTree.size(); ++i)
            if (kWholeTree[i + 1].rfind("measure", 0) == 0)
                expected[kWholeTree[i]] = 1;
        EXPECT_EQ(measured, expected) << "interrupted after " << stop << " ticks";
        EXPECT_EQ(prompter.Count(" avt=stop"), 1) << "interrupted after " << stop << " ticks";
    }
}

// Lists left by an interruption in the second subfolder of Q0001: its
// listed file is opened but not measured, the listed subfolders are passed
// over; Q0001 is then listed and the lists of the next top folder start
// empty.
TEST_F(JobMachine, ListedEntriesArePassedOver)
{
    MakeTree();
    File("uge2.txt", root + "Q0001/q0001aa1\r\n" + root + "Q0001/q0003cc3\r\n");
    File("uge3.txt", root + "Q0001/q0004bb2/x12a001.fit\r\n");
    ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
    RunJob();
    EXPECT_EQ(view->log, (std::vector<std::string>{"open Q0001/q0004bb2/x12a001.fit", "open Q0001/q0004bb2/x12B002.fit",
                                                   "measure marks=0 links=0 stored=2",
                                                   "open Q0002/q0002aa1/y12D001.fit",
                                                   "measure marks=0 links=0 stored=2"}));
    // A whole top folder listed is not entered; a listing is a plain
    // substring test with the line end.
    view->log.clear();
    File("uge1.txt", "junk" + root + "Q0001\r\n");
    File("uge2.txt", root + "Q0002/q0002aa1");
    File("uge3.txt", "");
    ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
    RunJob();
    EXPECT_EQ(view->log, (std::vector<std::string>{"open Q0002/q0002aa1/y12D001.fit",
                                                   "measure marks=0 links=0 stored=2"}));
}

// The ends of the batches as a table: what each start leaves, whether the
// timer runs, and how often " avt=stop" and "No files." show.
TEST_F(JobMachine, BatchEnds)
{
    struct Case {
        const char* name;
        std::function<void(JobMachine&)> arrange;
        unsigned command;
        int avtStops;
        std::vector<std::string> dialogs;
        int state;
    };
    const std::vector<Case> cases = {
        {"folder batch without Q???? folders", [](JobMachine&) {}, ID_FOLDER_BATCH, 0, {"No files."}, 0},
        {"folder batch over a tree", [](JobMachine& t) { t.MakeTree(); }, ID_FOLDER_BATCH, 1, {}, 0},
        {"FITS batch without files", [](JobMachine& t) { t.prompter.mask = "none/*.fit"; }, ID_FITS_BATCH, 0,
         {"No files."}, 7},
        {"FITS batch", [](JobMachine& t) { t.MakeTree(); t.prompter.mask = "Q0001/q0004bb2/*.fit"; }, ID_FITS_BATCH,
         1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "Q0001");
        fs::remove_all(folder / "Q0002");
        fs::remove_all(folder / "Q03");
        prompter.messages.clear();
        dialogMessages.clear();
        view->m_nJobState = 7;
        c.arrange(*this);
        ASSERT_TRUE(router.Execute(c.command));
        RunJob();
        EXPECT_FALSE(JobTimerRuns());
        EXPECT_EQ(prompter.Count(" avt=stop"), c.avtStops);
        EXPECT_EQ(dialogMessages, c.dialogs);
        EXPECT_EQ(view->m_nJobState, c.state);
    }
}

// A measurement that does not finish, or a progress list that cannot be
// written (a folder stands at its path), stops the folder batch at once:
// the unfinished file is not left on the file list, a folder is not left
// listed as done while its files' list is gone, and the user is told. Once
// the cause is gone, a second run measures what the first left, so that
// every file is measured exactly once over both.
TEST_F(JobMachine, FolderBatchStopsWhereItsWorkWouldBeLost)
{
    const std::string a1 = "Q0009/q0009aa1/m12a001.fit", a2 = "Q0009/q0009aa1/m12a002.fit",
                      b3 = "Q0009/q0009bb1/m12a003.fit", c4 = "Q0010/q0010aa1/m12a004.fit";
    for (const std::string& name : {a1, a2, b3, c4})
        File(name);
    // The files measured to the end, and what each measurement does.
    std::vector<std::string> done;
    std::function<int(const std::string&)> measure;
    view->onMeasure = [&] {
        const std::string opened = view->log.at(view->log.size() - 2).substr(5);
        view->measureResult = measure ? measure(opened) : 1;
        if (view->measureResult == 1)
            done.push_back(opened);
    };
    auto runGuarded = [this] {
        for (int ticks = 0; JobTimerRuns() && ticks < 500; ++ticks)
            platform::ui::RunGuarded([this] { view->OnTimer(ID_TIMER_JOB); });
    };
    auto failAt = [&](const std::string& file, std::function<int()> fail) {
        measure = [file, fail](const std::string& opened) { return opened == file ? fail() : 1; };
    };
    auto folderAt = [this](const char* name) { fs::create_directories(folder / name); };
    struct Case {
        const char* name;
        std::function<void()> arrange, repair;
        std::vector<std::string> firstRun; // measured to the end in the first run
        const char* told;                  // in the one message before " avt=stop", "" none
    };
    const std::vector<Case> cases = {
        {"measurement stopped by Abort", [&] { failAt(a2, [] { return 0; }); }, [&] { measure = {}; }, {a1}, ""},
        {"measurement that cannot write its results",
         [&] { failAt(a2, []() -> int { throw platform::FileError("pxkrd.res", "No space left on device"); }); },
         [&] { measure = {}; }, {a1}, "pxkrd.res: No space left on device"},
        {"file list", [&] { folderAt("uge3.txt"); }, [&] { fs::remove_all(folder / "uge3.txt"); }, {}, "uge3.txt"},
        // A list that cannot be read stops the batch before anything is
        // measured, as one that cannot be written does.
        {"subfolder list", [&] { folderAt("uge2.txt"); }, [&] { fs::remove_all(folder / "uge2.txt"); }, {},
         "uge2.txt"},
        // The file list turns into a folder after the subfolder's last file:
        // the subfolder's entry goes again, its files stay listed.
        {"file list that cannot be emptied",
         [&] {
             failAt(a2, [&] {
                 fs::rename(folder / "uge3.txt", folder / "uge3.keep");
                 folderAt("uge3.txt");
                 return 1;
             });
         },
         [&] {
             measure = {};
             fs::remove_all(folder / "uge3.txt");
             fs::rename(folder / "uge3.keep", folder / "uge3.txt");
         },
         {a1, a2}, "uge3.txt"},
        {"top folder list", [&] { folderAt("uge1.txt"); }, [&] { fs::remove_all(folder / "uge1.txt"); }, {},
         "uge1.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* list : {"uge1.txt", "uge2.txt", "uge3.txt"})
            fs::remove_all(folder / list);
        view->log.clear();
        prompter.messages.clear();
        done.clear();
        c.arrange();
        ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
        runGuarded();
        EXPECT_FALSE(JobTimerRuns());
        EXPECT_EQ(done, c.firstRun);
        EXPECT_EQ(prompter.messages.size(), *c.told ? 2u : 1u);
        if (!prompter.messages.empty()) {
            EXPECT_NE(prompter.messages.front().find(c.told), std::string::npos) << prompter.messages.front();
            EXPECT_EQ(prompter.messages.back(), " avt=stop");
        }
        EXPECT_EQ(view->m_jobMachine.m_nSavedLinkCount, 0);

        c.repair();
        prompter.messages.clear();
        ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
        runGuarded();
        std::sort(done.begin(), done.end());
        EXPECT_EQ(done, (std::vector<std::string>{a1, a2, b3, c4})) << "over both runs";
        EXPECT_EQ(prompter.messages, std::vector<std::string>{" avt=stop"});
    }
}

// A measurement that does not finish after some of its records went to the
// logs (Abort, or a disc that fills on the second log of a record) stops
// either batch, and its records go out of the logs again. The folder batch
// run again, the cause gone, leaves every record of every file in the logs
// once; the FITS batch leaves the records of the files it finished, no
// coordinates for the unfinished one, and its file measured again has its
// records once.
TEST_F(JobMachine, RecordsOfAnUnfinishedMeasurementAreTakenBack)
{
    const std::string a1 = "Q0009/q0009aa1/m12a001.fit", a2 = "Q0009/q0009aa1/m12a002.fit",
                      b3 = "Q0009/q0009bb1/m12a003.fit", c4 = "Q0010/q0010aa1/m12a004.fit";
    for (const std::string& name : {a1, a2, b3, c4, std::string("fits/a.fit"), std::string("fits/b.fit"),
                                    std::string("fits/c.fit")})
        File(name);
    const std::string cumulative = root + "data/pxkrd.res", group = root + "data/pxkobs.res";
    // The group log is the longer one: the disc fills on it.
    std::string earlier;
    for (int n = 0; n < 250; ++n)
        earlier += "earlier record\r\n";
    auto record = [](const std::string& file, int k) { return file + " " + std::to_string(k) + "\r\n"; };
    std::string failing;
    bool fullDisc = false;
    // The measurement of the opened file writes as the view's does: a
    // heading in orvela.log, then two records, each to both profile logs.
    view->onMeasure = [&] {
        const auto opened = std::find_if(view->log.rbegin(), view->log.rend(),
                                         [](const std::string& line) { return line.rfind("open ", 0) == 0; });
        const std::string file = opened->substr(5);
        reduction::ResultsAppender(reduction::kSolutionLogFile).Append("heading " + file + "\r\n");
        measure::AppendToLogs({{cumulative, record(file, 1), true}, {group, record(file, 1), false}});
        view->measureResult = 1;
        if (file == failing && !fullDisc) {
            view->measureResult = 0;
            return;
        }
        std::unique_ptr<testing_support::ScopedFileSizeLimit> full;
        if (file == failing)
            full = std::make_unique<testing_support::ScopedFileSizeLimit>(fs::file_size(group) + 2);
        measure::AppendToLogs({{cumulative, record(file, 2), true}, {group, record(file, 2), false}});
    };
    auto runGuarded = [this] {
        for (int ticks = 0; JobTimerRuns() && ticks < 500; ++ticks)
            platform::ui::RunGuarded([this] { view->OnTimer(ID_TIMER_JOB); });
    };
    // How often each file's heading and records stand in the logs.
    auto counts = [&](const std::vector<std::string>& files) {
        std::map<std::string, std::vector<int>> found;
        const std::string results = List("orvela.log"), cumulativeText = Slurp(cumulative),
                          groupText = Slurp(group);
        auto times = [](const std::string& text, const std::string& line) {
            int n = 0;
            for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
                n += at == 0 || text[at - 1] == '\n';
            return n;
        };
        for (const std::string& file : files)
            found[file] = {times(results, "heading " + file + "\r\n"), times(cumulativeText, record(file, 1)),
                           times(cumulativeText, record(file, 2)), times(groupText, record(file, 1)),
                           times(groupText, record(file, 2))};
        return found;
    };
    auto each = [](const std::vector<std::string>& files, int n) {
        std::map<std::string, std::vector<int>> expected;
        for (const std::string& file : files)
            expected[file] = std::vector<int>(5, n);
        return expected;
    };
    for (const bool fits : {false, true}) {
        for (const bool disc : {false, true}) {
            SCOPED_TRACE(std::string(fits ? "FITS batch" : "folder batch") + (disc ? ", full disc" : ", Abort"));
            for (const char* name : {"uge1.txt", "uge2.txt", "uge3.txt", "orvela.log", "data"})
                fs::remove_all(folder / name);
            File("data/pxkobs.res", earlier);
            view->log.clear();
            prompter.messages.clear();
            failing = fits ? "fits/b.fit" : a2;
            fullDisc = disc;
            prompter.mask = fits ? "fits/*.fit" : "*.fit";
            ASSERT_TRUE(router.Execute(fits ? ID_FITS_BATCH : ID_FOLDER_BATCH));
            runGuarded();
            EXPECT_FALSE(JobTimerRuns());
            EXPECT_EQ(prompter.Count(" avt=stop"), 1);
            EXPECT_EQ(prompter.messages.size(), disc ? 2u : 1u);
            const std::vector<std::string> finished = fits ? std::vector<std::string>{"fits/a.fit"}
                                                           : std::vector<std::string>{a1};
            const std::vector<std::string> left = fits ? std::vector<std::string>{"fits/b.fit", "fits/c.fit"}
                                                       : std::vector<std::string>{a2, b3, c4};
            EXPECT_EQ(counts(finished), each(finished, 1));
            EXPECT_EQ(counts(left), each(left, 0)) << "nothing of the unfinished file stays";
            EXPECT_EQ(Slurp(group).substr(0, earlier.size()), earlier);
            if (fits) {
                EXPECT_EQ(view->log.back().rfind("measure", 0), 0u) << "no coordinates after it";
                EXPECT_EQ(std::count(view->log.begin(), view->log.end(), "coordinates"), 1);
            }

            failing.clear();
            prompter.mask = fits ? "fits/b.fit" : "*.fit";
            ASSERT_TRUE(router.Execute(fits ? ID_FITS_BATCH : ID_FOLDER_BATCH));
            runGuarded();
            const std::vector<std::string> all =
                fits ? std::vector<std::string>{"fits/a.fit", "fits/b.fit"} : std::vector<std::string>{a1, a2, b3, c4};
            EXPECT_EQ(counts(all), each(all, 1)) << "over both runs";
        }
    }
}

// A FITS file whose solution cannot write all its results (a full disc on
// MpcReport.txt): what its measurement and solution appended is taken back,
// the user told, and the batch stops there; the next run solves it once.
TEST_F(JobMachine, AFitsFileWhoseSolutionIsNotWrittenIsTakenBack)
{
    for (const char* name : {"fits/a.fit", "fits/b.fit", "fits/c.fit"})
        File(name);
    std::string earlier;
    for (int n = 0; n < 100; ++n)
        earlier += "earlier report line\r\n";
    File("MpcReport.txt", earlier);
    std::string failing = "b.fit";
    auto opened = [this] {
        const auto open = std::find_if(view->log.rbegin(), view->log.rend(),
                                       [](const std::string& line) { return line.rfind("open ", 0) == 0; });
        return fs::path(open->substr(5)).filename().string();
    };
    view->onMeasure = [&] { reduction::ResultsAppender(reduction::kSolutionLogFile).Append("heading " + opened() + "\r\n"); };
    view->onSolve = [&] {
        const std::string file = opened();
        reduction::ResultsAppender log(reduction::kSolutionLogFile);
        log.Append("solution " + file + "\r\n");
        std::optional<testing_support::ScopedFileSizeLimit> full;
        if (file == failing)
            full.emplace(fs::file_size(folder / "MpcReport.txt") + 10);
        reduction::ResultsAppender report(reduction::kMpcReportFile);
        report.Append("     " + file + " " + std::string(60, 'r') + "\r\n");
        return !log.Failed() && !report.Failed();
    };
    prompter.mask = "fits/*.fit";
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    for (int ticks = 0; JobTimerRuns() && ticks < 50; ++ticks)
        platform::ui::RunGuarded([this] { view->OnTimer(ID_TIMER_JOB); });
    EXPECT_FALSE(JobTimerRuns());
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_NE(prompter.messages[0].find("MpcReport.txt: "), std::string::npos) << prompter.messages[0];
    EXPECT_EQ(prompter.messages[1], " avt=stop");
    EXPECT_EQ(std::count(view->log.begin(), view->log.end(), "open fits/c.fit"), 0) << "the batch stopped";
    EXPECT_EQ(List("orvela.log"), "heading a.fit\r\nsolution a.fit\r\n");
    EXPECT_EQ(List("MpcReport.txt"), earlier + "     a.fit " + std::string(60, 'r') + "\r\n");

    failing.clear();
    prompter.mask = "fits/b.fit";
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    RunJob();
    EXPECT_EQ(List("orvela.log"), "heading a.fit\r\nsolution a.fit\r\nheading b.fit\r\nsolution b.fit\r\n");
}

// Each FITS file: opened, the saved counts restored, identified, marked,
// measured and solved; a file that does not open is passed over silently;
// the last file and " avt=stop" come in one tick.
TEST_F(JobMachine, FitsBatchRunsEveryStepOnEachFile)
{
    File("fits/a.fit");
    File("fits/bad.fit");
    File("fits/c.fit");
    for (int i = 0; i < 3; ++i)
        view->Frame().AddMarkedObject(10 + i, 10, 4);
    view->Frame().AddCompanionLink(0, 1);
    prompter.mask = "fits/*.fit";
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    EXPECT_EQ(prompter.offeredMasks, std::vector<std::string>{"*.fit"});
    EXPECT_EQ(view->m_nJobState, ops::kJobFitsFile);
    view->OnTimer(ID_TIMER_JOB);
    view->OnTimer(ID_TIMER_JOB);
    EXPECT_TRUE(prompter.messages.empty());
    view->OnTimer(ID_TIMER_JOB);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{" avt=stop"}) << "in the tick of the last file";
    EXPECT_FALSE(JobTimerRuns());
    const std::vector<std::string> file = {"identify marks=3", "mark", "measure marks=3 links=1 stored=0",
                                           "coordinates"};
    std::vector<std::string> expected = {"open fits/a.fit"};
    expected.insert(expected.end(), file.begin(), file.end());
    expected.push_back("open fits/bad.fit");
    expected.push_back("open fits/c.fit");
    expected.insert(expected.end(), file.begin(), file.end());
    EXPECT_EQ(view->log, expected);
    EXPECT_FALSE(fs::exists(folder / "error.log"));
    EXPECT_EQ(view->m_jobMachine.m_nSavedMarkCount, 0);

    // Started on a frame without marks: the counts stay as they are (0 now)
    // and go into every file as they are.
    view->log.clear();
    view->Frame().m_nMarkedObjects = 0;
    view->marksInFile = 4;
    prompter.mask = "fits/a.fit";
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    RunJob();
    EXPECT_EQ(view->log, (std::vector<std::string>{"open fits/a.fit", "identify marks=0", "mark",
                                                   "measure marks=0 links=0 stored=0", "coordinates"}));
}

// The outside ephemeris program is asked for its answer only where its
// folder is set (drive D mapped and D:\ephem\ there): otherwise the batch
// runs without it and without a word. Where it is set and its answer cannot
// be read, the user is told once in the batch, in the program's words,
// which setting names the folder; the files are measured and solved all the
// same, and the next batch tells it again.
TEST_F(JobMachine, TheOutsideEphemerisProgramIsAskedWhereItIsSetAndToldOncePerBatch)
{
    for (const char* name : {"fits/a.fit", "fits/b.fit", "fits/c.fit"})
        File(name);
    prompter.mask = "fits/*.fit";
    const std::vector<std::string> file = {"identify marks=0", "measure marks=0 links=0 stored=0", "coordinates"};
    auto unmarked = [&] {
        std::vector<std::string> log;
        for (const char* name : {"a", "b", "c"}) {
            log.push_back("open fits/" + std::string(name) + ".fit");
            log.insert(log.end(), file.begin(), file.end());
        }
        return log;
    };
    const struct {
        const char* what;
        std::string registry;
    } notSet[] = {
        {"no drive map", "[Drives]\n"},
        {"drive D mapped without the program's folder", "[Drives]\nD=" + root + "elsewhere\n"},
    };
    for (const auto& c : notSet) {
        SCOPED_TRACE(c.what);
        File("registry.ini", c.registry);
        view->log.clear();
        prompter.messages.clear();
        view->onMark = [this] { view->MarkAsTheViewDoes(); };
        ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
        RunJob();
        EXPECT_EQ(view->log, unmarked());
        EXPECT_EQ(prompter.messages, std::vector<std::string>{" avt=stop"});
    }

    File("registry.ini", "[Drives]\nD=" + root + "d\n");
    for (int batch = 0; batch < 2; ++batch) {
        view->log.clear();
        prompter.messages.clear();
        ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
        RunJob();
        EXPECT_EQ(std::count(view->log.begin(), view->log.end(), "coordinates"), 3) << "every file solved";
        ASSERT_EQ(prompter.messages.size(), 2u) << "once in the batch";
        const std::string& told = prompter.messages[0];
        EXPECT_EQ(told.rfind("Объекты внешней программы эфемерид не будут отмечены на снимках этого пакета: не "
                             "удаётся прочитать её ответ " + root + "d/ephem/tmp/fr1: нет такого файла или папки.",
                             0),
                  0u)
            << told;
        EXPECT_NE(told.find("строка D= раздела [Drives] файла " + root + "registry.ini"), std::string::npos) << told;
        EXPECT_EQ(prompter.messages[1], " avt=stop");
    }

    // The answer there: marked on every file, without a word.
    File("d/ephem/tmp/fr1", "no objects\r\n");
    view->log.clear();
    prompter.messages.clear();
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    RunJob();
    EXPECT_EQ(std::count(view->log.begin(), view->log.end(), "mark"), 3);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{" avt=stop"});
}

// A file that cannot be opened at all (the open raises a file error) is a
// failed open for the batches: its error.log lines in the folder batch,
// passed over in the FITS batch, no message box in either.
TEST_F(JobMachine, FileThatCannotBeOpenedIsAFailedOpen)
{
    File("Q0009/q0009aa1/gone_a001.fit");
    File("Q0009/q0009aa1/m12a001.fit");
    prompter.mask = "*.fit";
    ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
    RunJob();
    EXPECT_EQ(List("error.log"), "Error at loding file '" + root + "Q0009/q0009aa1/gone_a001.fit'\r\nError N-2\r\n");
    EXPECT_EQ(view->log, (std::vector<std::string>{"open Q0009/q0009aa1/gone_a001.fit",
                                                   "open Q0009/q0009aa1/m12a001.fit",
                                                   "measure marks=0 links=0 stored=2"}));
    view->log.clear();
    prompter.mask = "Q0009/q0009aa1/*.fit";
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    RunJob();
    EXPECT_EQ(view->log, (std::vector<std::string>{"open Q0009/q0009aa1/gone_a001.fit",
                                                   "open Q0009/q0009aa1/m12a001.fit", "identify marks=0", "mark",
                                                   "measure marks=0 links=0 stored=2", "coordinates"}));
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{" avt=stop", " avt=stop"}));
}

// A count beyond the rows the frame keeps is not restored past them.
TEST_F(JobMachine, RestoredCountsStayWithinTheStoredRows)
{
    File("fits/a.fit");
    view->m_jobMachine.m_nSavedMarkCount = 1000000;
    view->m_jobMachine.m_nSavedLinkCount = 1000000;
    prompter.mask = "fits/a.fit";
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    RunJob();
    const std::string marks = std::to_string(view->Frame().m_MarkedObjects.Capacity());
    const std::string links = std::to_string(view->Frame().m_CompanionLinks.Capacity());
    EXPECT_EQ(view->log.at(1), "identify marks=" + marks);
    EXPECT_EQ(view->log.at(3), "measure marks=" + marks + " links=" + links + " stored=0");
}

// A FITS file whose identification starts the downloader is held until the
// downloader's window is gone and the wait's own identification has run;
// then its other steps run and the batch goes on.
TEST_F(JobMachine, FitsFileWaitsForTheDownloader)
{
    File("fits/a.fit");
    File("fits/b.fit");
    prompter.mask = "fits/*.fit";
    auto downloader = std::make_unique<QObject>();
    new platform::ui::ProgramWindowLink(downloader.get(), "Stars downloader"); // ends with its window
    view->onIdentify = [this] {
        view->onIdentify = {};
        view->m_bWaitCatalog = 1;
        view->m_nWaitCatalogMode = 0;
        platform::ui::SetTimer(view.get(), ID_TIMER_EXTERNAL_WAIT, 1000);
    };
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    for (int i = 0; i < 5; ++i) {
        view->OnTimer(ID_TIMER_JOB);
        view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
    }
    EXPECT_EQ(view->log, (std::vector<std::string>{"open fits/a.fit", "identify marks=0"}));
    EXPECT_TRUE(view->m_jobMachine.HoldsFitsFile());
    downloader.reset();
    view->OnTimer(ID_TIMER_JOB);
    EXPECT_EQ(view->log.size(), 2u) << "nothing before the poll's identification";
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
    EXPECT_EQ(view->m_nFinishedCatalogWaits, 1u);
    EXPECT_FALSE(platform::ui::IsTimerActive(view.get(), ID_TIMER_EXTERNAL_WAIT));
    RunJob();
    EXPECT_EQ(view->log,
              (std::vector<std::string>{"open fits/a.fit", "identify marks=0", "identify (wait over) marks=0", "mark",
                                        "measure marks=0 links=0 stored=0", "coordinates", "open fits/b.fit",
                                        "identify marks=0", "mark", "measure marks=0 links=0 stored=0",
                                        "coordinates"}));
    EXPECT_EQ(prompter.Count(" avt=stop"), 1);
}

// A step inside a modal box holds the busy flag: a kortu wait that ends
// meanwhile releases only its own hold, so no job branch runs before the box
// closes; a downloader that ends meanwhile has its identification deferred
// until then.
TEST_F(JobMachine, StepInsideAModalBoxKeepsTheJobBranchesOut)
{
    File("fits/a.fit");
    File("fits/b.fit");
    prompter.mask = "fits/*.fit";
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    std::vector<std::string> inside;
    view->onMeasure = [this, &inside] {
        view->onMeasure = {};
        // Both outside programs run, their waits set.
        view->m_bWaitKortu = 1;
        view->m_bWaitCatalog = 1;
        view->m_nWaitCatalogMode = 0;
        platform::ui::SetTimer(view.get(), ID_TIMER_EXTERNAL_WAIT, 1000);
        platform::ShowMessage("measuring");
        inside = view->log;
    };
    prompter.during = [this](const std::string&) {
        view->OnTimer(ID_TIMER_EXTERNAL_WAIT); // kortu gone, downloader gone
        view->OnTimer(ID_TIMER_JOB);
        view->OnTimer(ID_TIMER_JOB);
    };
    view->OnTimer(ID_TIMER_JOB);
    EXPECT_EQ(view->m_bWaitKortu, 0) << "the kortu wait ended inside the box";
    EXPECT_EQ(inside, (std::vector<std::string>{"open fits/a.fit", "identify marks=0", "mark",
                                                "measure marks=0 links=0 stored=0"}));
    EXPECT_EQ(view->m_bWaitCatalog, 1) << "the downloader's identification waits for the step";
    EXPECT_EQ(view->m_bTimerBusy, 0) << "the step's own hold ended with it";
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
    EXPECT_EQ(view->m_bWaitCatalog, 0);
    EXPECT_EQ(view->log.back(), "identify (wait over) marks=0");
    EXPECT_FALSE(platform::ui::IsTimerActive(view.get(), ID_TIMER_EXTERNAL_WAIT));
}

// Timer 1002 runs while any wait is set: the kortu wait ending first leaves
// it for the catalogue wait.
TEST_F(JobMachine, ExternalWaitTimerRunsWhileAnyWaitIsSet)
{
    QObject downloader;
    platform::ui::ProgramWindowLink link(&downloader, "Stars downloader");
    view->m_bWaitKortu = 1;
    view->m_bWaitCatalog = 1;
    view->m_nWaitCatalogMode = 0;
    platform::ui::SetTimer(view.get(), ID_TIMER_EXTERNAL_WAIT, 1000);
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
    EXPECT_EQ(view->m_bWaitKortu, 0);
    EXPECT_EQ(view->m_bWaitCatalog, 1);
    EXPECT_TRUE(platform::ui::IsTimerActive(view.get(), ID_TIMER_EXTERNAL_WAIT));
}

// An identification that throws inside the downloader's poll (the
// application shows it and goes on) leaves the tick free: the batch started
// afterwards runs its steps.
TEST_F(JobMachine, PollIdentificationThatThrowsFreesTheTick)
{
    view->onIdentify = [] { throw platform::FileError("vyb3.bin", "Input/output error"); };
    view->m_bWaitCatalog = 1;
    view->m_nWaitCatalogMode = 0;
    platform::ui::SetTimer(view.get(), ID_TIMER_EXTERNAL_WAIT, 1000);
    EXPECT_THROW(view->OnTimer(ID_TIMER_EXTERNAL_WAIT), platform::FileError);
    EXPECT_EQ(view->m_bTimerBusy, 0);
    view->onIdentify = {};

    File("fits/a.fit");
    prompter.mask = "fits/*.fit";
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    RunJob();
    EXPECT_EQ(view->log.back(), "coordinates") << "the batch measured and solved its file";
}

// Dispatch in one tick on the values of that moment: a subfolder walk that
// ends in a state-1 tick goes on to the next subfolder in the same tick
// (1 -> 13 -> 14), and a busy flag held by another keeps every job branch
// out.
TEST_F(JobMachine, OneTickRunsLaterBranchesOnTheNewState)
{
    MakeTree();
    prompter.mask = "x*.fit";
    ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
    view->m_bTimerBusy = 1;
    view->OnTimer(ID_TIMER_JOB);
    EXPECT_EQ(view->m_nJobState, ops::kJobFolderStart) << "held by another";
    view->m_bTimerBusy = 0;
    view->OnTimer(ID_TIMER_JOB); // 10: the mask, the top walk
    EXPECT_EQ(view->m_nJobState, ops::kJobTopFolder);
    view->OnTimer(ID_TIMER_JOB); // 11: Q0001 -> 12
    view->OnTimer(ID_TIMER_JOB); // 12 -> 13 (13 comes before 12: next tick)
    EXPECT_EQ(view->m_nJobState, ops::kJobSubFolder);
    view->OnTimer(ID_TIMER_JOB); // 13: q0001aa1 -> 14
    EXPECT_EQ(view->m_nJobState, ops::kJobSubFolderStart);
    view->OnTimer(ID_TIMER_JOB); // 14: no x*.fit there -> 13: q0003cc3, its series
    EXPECT_EQ(view->log, std::vector<std::string>{"series Q0001/q0003cc3/"});
    EXPECT_EQ(view->m_nJobState, ops::kJobSubFolder);
    view->OnTimer(ID_TIMER_JOB); // 13: q0004bb2 -> 14
    view->OnTimer(ID_TIMER_JOB); // 14 -> 1
    view->OnTimer(ID_TIMER_JOB); // 1: x12a001
    view->OnTimer(ID_TIMER_JOB); // 1: x12B002, the last -> 13 -> 11 (no more subfolders)
    EXPECT_EQ(view->m_nJobState, ops::kJobTopFolderStart) << "1 -> 13 -> 11 -> 12 in one tick";
    EXPECT_EQ(view->log.size(), 5u);
    EXPECT_EQ(view->m_jobMachine.m_strTopFolder, root + "Q0002");
}

// A batch that replaces a running macro closes the macro's file; a FITS
// batch that finds nothing leaves the macro running.
TEST_F(JobMachine, BatchReplacingAMacroClosesItsFile)
{
    File("def.isc", "x\r\n");
    view->m_macroFile.Open((folder / "def.isc").string(), platform::File::Mode::Read);
    view->m_nJobState = ops::kJobMacro;
    prompter.mask = "none/*.fit";
    ASSERT_TRUE(router.Execute(ID_FITS_BATCH));
    EXPECT_TRUE(view->m_macroFile.IsOpen());
    EXPECT_EQ(view->m_nJobState, ops::kJobMacro);
    ASSERT_TRUE(router.Execute(ID_FOLDER_BATCH));
    EXPECT_FALSE(view->m_macroFile.IsOpen());
    EXPECT_EQ(view->m_nJobState, ops::kJobFolderStart);
}

// The FITS batch on the view itself, with its real measurement.
class FitsBatchOnTheView : public apptest::MeasureFixture {
protected:
    FitsBatchOnTheView() : MeasureFixture("fitsbatch") {}
};

// A file of the FITS batch whose records cannot be written, on a full disc
// (which its image's size file meets first) or with orvela.log that may not
// be written: one message names the file not processed, what could not be
// written (the journal of steps/ by what it holds) and why, with the image's
// size file of the same full disc in it rather than a box of its own, what
// to free or allow, and that the batch stopped and what a rerun does; then
// " avt=stop" and nothing else.
TEST_F(FitsBatchOnTheView, AFileWhoseRecordsCannotBeWrittenIsToldOnceWithWhatWasNotDone)
{
    // The mark of the current frame, which the batch puts on every file.
    OpenFrame("mark.fit", apptest::MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
    Frame().AddMarkedObject(15, 15, 6);
    folder.Write("a.fit", apptest::MoffatFits(32, 32, {{15.2, 14.7, 6000}}));
    folder.Write("b.fit", apptest::MoffatFits(32, 32, {{14.2, 15.7, 6000}}));
    const std::string image = folder.Folder() + "a.fit";
    const std::string full = folder.Folder() + "full/";
    fs::create_directories(full);
    const std::string stopped = "Пакетная обработка остановлена на этом снимке; снимки до него обработаны. Повторный "
                                "запуск с той же маской обработает их снова, поэтому для остальных задайте маску без "
                                "них или уберите их из папки.";
    const struct {
        const char* what;
        bool fullDisc;
        std::string told;
    } rows[] = {
        {"a full disc", true,
         "Снимок " + image + " не обработан: не удаётся записать журнал хода обработки (по нему программа после "
         "сбоя убирает недописанное) в папку " + full + "steps/: нет места на диске.\r\nПо той же причине:\r\n  Не "
         "удаётся записать размер последнего открытого снимка в файл " + full + "phw.bin. Файл не создан.\r\n"
         "Освободите место на диске, где лежит папка " + full + "steps/.\r\n" + stopped},
        {"orvela.log may not be written", false,
         "Снимок " + image + " не обработан: не удаётся записать " + folder.Folder() + "orvela.log: доступ "
         "запрещён.\r\nРазрешите себе запись в файл " + folder.Folder() + "orvela.log и в папку " +
         folder.Folder() + " (права доступа).\r\n" + stopped},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        folder.Write("orvela.log", "earlier work\r\n");
        const std::optional<std::string> report = testing_support::ReportOfChild(
            [&] {
                return row.fullDisc ? testing_support::MountFullDisc(full, [] {})
                                    : testing_support::BecomeUserWhoMayNotWrite(folder.path, folder.path / "orvela.log");
            },
            [&] {
                ::setenv("ORVELA_REGISTRY", "/nonexistent/orvela-registry.ini", 1);
                if (row.fullDisc) {
                    platform::SetDataFolder(full);
                    platform::SetResultsFolder(full);
                }
                platform::ui::SetManualTimers(true);
                view->SetIdentification([] {});
                platform::ScriptedPrompter script;
                script.AnswerDialog<ops::FileMaskPrompt>(ops::FileMaskPrompt::kDialogName, [&](ops::FileMaskPrompt& p) {
                    p.mask = folder.Folder() + "*.fit";
                    return true;
                });
                script.AnswerMessage(platform::MessageAnswer::Ok, {}, 10);
                platform::ScopedPrompter use(script);
                view->OnFitsBatch();
                for (int tick = 0; tick < 20 && platform::ui::IsTimerActive(view.get(), ID_TIMER_JOB); ++tick)
                    view->OnTimer(ID_TIMER_JOB);
                std::string report;
                for (const auto& asked : script.Asked())
                    if (!asked.isDialog)
                        report += asked.text + "\n-----\n";
                return report;
            });
        if (!report) {
            EXPECT_TRUE(row.fullDisc && ::geteuid() != 0) << "only a disc of its own needs root";
            continue;
        }
        EXPECT_EQ(*report, row.told + "\n-----\n avt=stop\n-----\n");
    }
}

} // namespace
