// A remote identification as another program runs it: it writes inq.ini,
// sends or posts the request to the window "Orvela", waits in its own window
// for the completion and reads ans.ini. The image is the EY UMa thumbnail;
// the extraction is a double that writes real Tycho-2 stars (or fails).
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/ViewTestFolder.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "catalog/CatalogExtractor.h"
#include "frame/ImageFrame.h"
#include "platform/Processes.h"
#include "platform/ProgramWindows.h"
#include "platform/ProgressTracker.h"
#include "platform/ScriptedPrompter.h"
#include "platform/ui/WindowMessages.h"
#include "platform/ui/WindowPort.h"

#include "RealFieldSupport.h"
#include "TestFiles.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using testing_support::Slurp;
using testing_support::TestDataPath;

namespace {

constexpr const char* kAnswerWindow = "Requester answers";
constexpr double kFieldRa = 135.583333, kFieldDec = 49.821944; // the thumbnail's pointing [deg]

class RemoteIdentify : public ::testing::Test {
public:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("remote-identify");
        fs::create_directories(folder / "drive" / "CmnFls");
        if (const char* r = std::getenv("ORVELA_REGISTRY")) {
            hadRegistry = true;
            oldRegistry = r;
        }
        std::ofstream(folder / "registry.ini") << "[Drives]\nH=" << (folder / "drive").string() << "\n";
        ::setenv("ORVELA_REGISTRY", (folder / "registry.ini").c_str(), 1);
        fs::copy_file(TestDataPath("idresults/tycho/tabtyco2.fdb"), folder / "tabtyco2.fdb");
        fs::copy_file(TestDataPath("idresults/eyuma.fits"), folder / "eyuma.fits");

        extractCode = 1;
        extractRa = kFieldRa;
        abortAfterExtract = nullptr;
        requests.clear();
        scans.clear();
        view = std::make_unique<CorvelaView>(doc);
        view->SetMessageShower([](const std::string& text) { ADD_FAILURE() << "message: " << text; });
        view->m_showNotice = [](const std::string& text) { ADD_FAILURE() << "notice shown: " << text; };
        CProperties& p = view->m_properties;
        p.m_nFrameStars = 60;
        p.m_dScaleX = p.m_dScaleY = 9.0;
        p.m_bNewScale = 0;
        p.m_bWriteWcs = 0;
        p.m_nAperture = 5;
        p.m_bExternalCatalogModule = 0;
        p.m_dExtractCenterRa = -1;
        view->m_extractCatalog = [this](catalog::CCatalogExtractor& extractor, const catalog::ExtractionRequest& r) {
            requests.push_back(r);
            scans.push_back(extractor.m_bScanDrives);
            if (extractCode != 1)
                return extractCode;
            const int result = testing_support::ExtractAround(view->m_properties, extractRa, kFieldDec, 0.75);
            extractor.m_nStars = 100;
            if (abortAfterExtract)
                abortAfterExtract->AbortAtStep(abortAfterExtract->Steps() + 1);
            return result;
        };
    }
    void TearDown() override
    {
        view.reset();
        if (hadRegistry)
            ::setenv("ORVELA_REGISTRY", oldRegistry.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
        fs::remove_all(folder);
    }

    // The usual request for image, one line replaced where given.
    static std::string Request(const std::string& image, const std::string& drop = "", const std::string& add = "")
    {
        std::string text = "File=\"" + image + "\" // the frame\r\n" + "NameOfWindow=\"" + kAnswerWindow +
                           "\"\r\nCatalog=1\r\nRACenter=9.03889 // 09 02 20\r\nDCCenter=49.82\r\nRASize=6\r\n"
                           "DCSize=40\r\nMMin=-100\r\nMMax=12\r\nSourceOfCat=2\r\n";
        if (!drop.empty()) {
            const std::size_t at = text.find(drop);
            text.erase(at, text.find('\n', at) + 1 - at);
        }
        return text + add;
    }
    void WriteRequest(const std::string& text) { std::ofstream(folder / "inq.ini", std::ios::binary) << text; }
    std::string Image() const { return (folder / "eyuma.fits").string(); }
    fs::path DataAnswer() const { return folder / "ans.ini"; }
    fs::path IdentifiedAnswer() const { return folder / "drive" / "CmnFls" / "ans.ini"; }

    // The identification as Identify runs it in remote mode; nothing may be
    // shown.
    int IdentifyRemote()
    {
        platform::ScriptedPrompter nothing;
        platform::ScopedPrompter use(nothing);
        view->m_bRemoteRequest = 1;
        const int result = view->Identify();
        view->m_bRemoteRequest = 0;
        EXPECT_TRUE(nothing.Done()) << nothing.Report();
        return result;
    }

    // The request sent or posted to "Orvela" by another thread, as another
    // program would; returns the completions that reached the answer window.
    // Nothing may be shown but the message that contains shown, when given.
    int AskThroughRelay(bool posted, const std::string& shown = "")
    {
        platform::ProgramWindowEndpoint answers(kAnswerWindow);
        EXPECT_TRUE(answers.Valid());
        const auto relay = platform::FindProgramWindow("Orvela");
        EXPECT_TRUE(relay.has_value());
        if (!relay)
            return -1;
        platform::ScriptedPrompter nothing;
        if (!shown.empty())
            nothing.AnswerMessage(platform::MessageAnswer::Ok, shown);
        platform::ScopedPrompter use(nothing);
        const int handledBefore = platform::ui::detail::PostedHandledCount();
        auto done = std::async(std::launch::async, [&] {
            if (posted)
                return platform::PostProgramMessage(*relay, WM_REMOTE_IDENTIFY, 0, 0);
            return platform::SendProgramMessage(*relay, WM_REMOTE_IDENTIFY, 0, 0) == std::optional<std::int64_t>(0);
        });
        int completions = 0;
        QElapsedTimer timer;
        timer.start();
        // The request has been worked: the send returned, or the posted
        // request's handler ran.
        auto worked = [&] {
            return done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready &&
                   (!posted || platform::ui::detail::PostedHandledCount() > handledBefore);
        };
        // Until the completion came (or the request was worked without one),
        // and a while longer for any second one.
        qint64 settleFrom = -1;
        while (timer.elapsed() < 60000 && (settleFrom < 0 || timer.elapsed() - settleFrom < 300)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            platform::IncomingWindowMessage m;
            while (answers.Accept(m)) {
                EXPECT_EQ(m.Record().message, WM_REMOTE_IDENTIFY);
                EXPECT_FALSE(m.Record().sent);
                ++completions;
                settleFrom = timer.elapsed();
            }
            if (settleFrom < 0 && worked())
                settleFrom = timer.elapsed();
        }
        EXPECT_TRUE(done.get());
        EXPECT_TRUE(nothing.Done()) << nothing.Report();
        return completions;
    }

    fs::path folder;
    CorvelaDoc doc;
    std::unique_ptr<CorvelaView> view;
    bool hadRegistry = false;
    std::string oldRegistry;
    int extractCode = 1;
    double extractRa = kFieldRa;
    // Answers Abort at the first progress step after the extraction.
    platform::ScriptedProgressFace* abortAfterExtract = nullptr;
    std::vector<catalog::ExtractionRequest> requests;
    std::vector<bool> scans;
};

struct FailureRow {
    const char* what;
    std::function<void(RemoteIdentify&)> arrange;
    bool abortInDetection;      // Abort at the first progress step after the extraction
    bool abortInIdentification; // Abort at the last progress step of a whole identification
    int result;      // of Identify
    const char* answer; // the DataFolder's ans.ini, nullptr none
    int completions; // through the relay
};

} // namespace

// Every way a request can end without an identified field: the answer's
// bytes, Identify's result, and one completion whether the request was sent
// or posted (none for a request whose image is not there: nothing answers
// it).
TEST_F(RemoteIdentify, FailureRowsAnswerAndComplete)
{
    const FailureRow rows[] = {
        {"no inq.ini (the window of an earlier request)",
         [](RemoteIdentify& t) { t.view->m_strAnswerWindow = kAnswerWindow; }, false, false, 1, nullptr, 1},
        {"a required key missing",
         [](RemoteIdentify& t) { t.WriteRequest(Request(t.Image(), "SourceOfCat")); }, false, false, 1,
         "Error=    -4\r\nErrorText=\"Invalid data\"\r\n", 1},
        {"image file does not open",
         [](RemoteIdentify& t) { t.WriteRequest(Request((t.folder / "absent.fits").string())); }, false, false, 1, nullptr,
         0},
        {"image format not accepted",
         [](RemoteIdentify& t) {
             std::ofstream(t.folder / "junk.fits") << "no image";
             t.WriteRequest(Request((t.folder / "junk.fits").string()));
         },
         false, false, 1, "Error=    -2\r\nErrorText=\"Unknown format of image\"\r\n", 1},
        {"extraction failed",
         [](RemoteIdentify& t) {
             t.extractCode = -6;
             t.WriteRequest(Request(t.Image()));
         },
         false, false, -6, "Error=    -3\r\nErrorText=\"Catalog\"\r\n", 1},
        {"Abort in star detection", [](RemoteIdentify& t) { t.WriteRequest(Request(t.Image())); }, true, false, 0,
         "Error=    -21\r\nErrorText=\"Unknown error\"\r\n", 1},
        {"Abort in field identification", [](RemoteIdentify& t) { t.WriteRequest(Request(t.Image())); }, false, true,
         0, "Error=    -24\r\nErrorText=\"Unknown error\"\r\n", 1},
        {"field not identified",
         [](RemoteIdentify& t) {
             t.view->m_properties.m_dScaleX = t.view->m_properties.m_dScaleY = 3.0; // a scale far off
             t.WriteRequest(Request(t.Image()));
         },
         false, false, 1, "Error=    -1\r\nErrorText=\"\xc7\xe2\xe5\xe7\xe4\xed\xee\xe5 \xef\xee\xeb\xe5 \xed\xe5 "
               "\xee\xf2\xee\xe6\xe4\xe5\xf1\xf2\xe2\xeb\xe5\xed\xee.\"",
         1},
    };
    int n = 0;
    for (const FailureRow& row : rows) {
        for (const bool relay : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (relay ? (n % 2 ? ", posted" : ", sent") : ", direct"));
            TearDown();
            SetUp();
            row.arrange(*this);
            int lastStep = 0;
            if (row.abortInIdentification) {
                platform::ScriptedProgressFace probe;
                EXPECT_EQ(IdentifyRemote(), 1);
                lastStep = probe.Steps() - 1; // the last one ends the bar and is not asked
            }
            // Answers of an earlier request are never taken for this one's.
            std::ofstream(DataAnswer()) << "Error=    -3\r\n";
            std::ofstream(IdentifiedAnswer()) << "Error=    1\r\n";
            platform::ScriptedProgressFace face;
            face.AbortAtStep(lastStep);
            if (row.abortInDetection)
                abortAfterExtract = &face;
            if (relay)
                EXPECT_EQ(AskThroughRelay(n++ % 2 == 1), row.completions);
            else
                EXPECT_EQ(IdentifyRemote(), row.result);
            if (row.answer)
                EXPECT_EQ(Slurp(DataAnswer()), row.answer);
            else
                EXPECT_FALSE(fs::exists(DataAnswer()));
            EXPECT_FALSE(fs::exists(IdentifiedAnswer()));
            abortAfterExtract = nullptr;
        }
    }
}

// The remote request replaces the query: kind, centre in minutes, sizes,
// magnitudes and source as asked, drives scanned; the image shown as opened.
TEST_F(RemoteIdentify, IdentifiedFieldAnswersWithItsPlate)
{
    WriteRequest(Request(Image()));
    EXPECT_EQ(AskThroughRelay(false), 1);
    ASSERT_EQ(requests.size(), 1u);
    const catalog::ExtractionRequest& r = requests[0];
    EXPECT_EQ(r.Code, 2);
    EXPECT_NEAR(r.RaCenter, 9.03889 * 60, 1e-9);
    EXPECT_NEAR(r.DecCenter, 49.82 * 60, 1e-9);
    EXPECT_EQ(r.RaSize, 6);
    EXPECT_EQ(r.DecSize, 40);
    EXPECT_EQ(r.MagMin, -100);
    EXPECT_EQ(r.MagMax, 12);
    EXPECT_EQ(r.Source, 2);
    EXPECT_TRUE(scans[0]);
    EXPECT_EQ(view->m_strLastImagePath, Image());
    EXPECT_EQ(doc.m_pCurrentFrame->m_nCols, 256);
    EXPECT_EQ(view->m_identifying.lastIdentified, 1);

    EXPECT_FALSE(fs::exists(DataAnswer()));
    const std::string answer = Slurp(IdentifiedAnswer());
    const CImageFrame& frame = *doc.m_pCurrentFrame;
    const int stars = frame.m_nMarkedObjects;
    ASSERT_GT(stars, 0);
    // 25 header lines and two per catalogue star on the image, 80 bytes each.
    ASSERT_EQ(answer.size(), static_cast<std::size_t>(25 + 2 * stars) * 80) << answer;
    for (std::size_t at = 0; at < answer.size(); at += 80)
        EXPECT_EQ(answer.substr(at + 78, 2), "\r\n") << "line " << at / 80 + 1;
    EXPECT_EQ(answer.substr(0, 80), std::string("Error=    1") + std::string(67, ' ') + "\r\n");
    EXPECT_EQ(answer.substr(24 * 80, 10), "NStars=   ");
    EXPECT_EQ(std::atoi(answer.substr(24 * 80 + 10, 10).c_str()), stars);
    EXPECT_EQ(answer.substr(25 * 80, 11), "X000=     " + std::string(1, answer[25 * 80 + 10]));
}

// A catalogue index that names no local catalogue extracts nothing: the
// request is answered as a failed extraction.
TEST_F(RemoteIdentify, UnknownCatalogueIsAnsweredAsFailedExtraction)
{
    view->m_extractCatalog = nullptr;
    for (const char* catalog : {"Catalog=6", "Catalog=-1"}) {
        SCOPED_TRACE(catalog);
        fs::remove(DataAnswer());
        WriteRequest(Request(Image(), "Catalog=", std::string(catalog) + "\r\n"));
        EXPECT_EQ(IdentifyRemote(), -2); // no extract to identify against
        EXPECT_EQ(Slurp(DataAnswer()), "Error=    -3\r\nErrorText=\"Catalog\"\r\n");
        EXPECT_EQ(doc.m_pCurrentFrame->m_nMeasuredObjects, 0);
    }
}

// NameOfWindow is kept from request to request; a request without it
// completes to the window of the one before.
TEST_F(RemoteIdentify, AnswerWindowIsKeptUntilRenamed)
{
    view->m_strAnswerWindow = "Earlier requester";
    std::string untitled = Request(Image(), "NameOfWindow");
    WriteRequest(untitled.erase(untitled.find("SourceOfCat")));
    EXPECT_EQ(IdentifyRemote(), 1);
    EXPECT_EQ(view->m_strAnswerWindow, "Earlier requester");
    EXPECT_EQ(Slurp(DataAnswer()), "Error=    -4\r\nErrorText=\"Invalid data\"\r\n");
    fs::remove(DataAnswer());
    WriteRequest(Request(Image(), "SourceOfCat"));
    EXPECT_EQ(IdentifyRemote(), 1);
    EXPECT_EQ(view->m_strAnswerWindow, kAnswerWindow);
    EXPECT_EQ(Slurp(DataAnswer()), "Error=    -4\r\nErrorText=\"Invalid data\"\r\n");
}

// A separate requester program asks: it finds "Orvela", sends or posts, and
// counts the completions that reach its own window.
TEST_F(RemoteIdentify, SeparateRequesterProgram)
{
    struct {
        const char* what;
        const char* mode;
        std::function<void(RemoteIdentify&)> arrange;
        int waitMs;
        int completions;
        bool identified; // the answer is the identified field's, else -4
    } cases[] = {
        {"invalid request, sent", "send", [](RemoteIdentify& t) { t.WriteRequest(Request(t.Image(), "MMax")); },
         20000, 1, false},
        {"identified field, posted", "post", [](RemoteIdentify& t) { t.WriteRequest(Request(t.Image())); }, 20000, 1,
         true},
        {"request without a window title, none ever named: no completion", "post",
         [](RemoteIdentify& t) {
             std::string text = Request(t.Image(), "NameOfWindow");
             t.WriteRequest(text.erase(text.find("MMax")));
         },
         1500, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.arrange(*this);
        platform::ScriptedPrompter nothing;
        platform::ScopedPrompter use(nothing);
        const pid_t pid = platform::StartProgram(ORVELA_REMOTE_REQUESTER,
                                                 {c.mode, kAnswerWindow, std::to_string(c.waitMs)}, "");
        ASSERT_GT(pid, 0);
        int code = -1;
        QElapsedTimer timer;
        timer.start();
        while (!platform::FinishedProgramStatus(pid, code) && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(code, c.completions);
        if (c.identified) {
            EXPECT_FALSE(fs::exists(DataAnswer()));
            EXPECT_EQ(Slurp(IdentifiedAnswer()).substr(0, 11), "Error=    1");
        } else {
            EXPECT_EQ(Slurp(DataAnswer()), "Error=    -4\r\nErrorText=\"Invalid data\"\r\n");
        }
        EXPECT_TRUE(nothing.Done()) << nothing.Report();
    }
}

// An answer that cannot be removed or written is a failure: its file's error
// is shown and the requester is not told the request is done, since it
// would read an earlier request's answer, or none. A folder of the
// answer's name stays even for root; an answer folder that is gone takes no
// answer; another program may put something in the answer's place while
// the catalogue is read.
TEST_F(RemoteIdentify, AnswersThatStayOrAreNotWrittenAreNotCompleted)
{
    // Puts a folder where the DataFolder's answer goes while the catalogue is read.
    auto blockAnswerDuringExtraction = [](RemoteIdentify& t) {
        auto extract = t.view->m_extractCatalog;
        t.view->m_extractCatalog = [&t, extract](catalog::CCatalogExtractor& e, const catalog::ExtractionRequest& r) {
            fs::create_directories(t.DataAnswer() / "inside");
            return extract(e, r);
        };
    };
    struct Row {
        const char* what;
        std::function<void(RemoteIdentify&)> arrange;
        bool named_identified; // the identified field's answer is named, else the DataFolder's
        bool extracted;
    };
    const Row rows[] = {
        {"an earlier answer in the DataFolder stays",
         [](RemoteIdentify& t) { fs::create_directories(t.DataAnswer() / "inside"); }, false, false},
        {"an earlier identified field's answer stays",
         [](RemoteIdentify& t) { fs::create_directories(t.IdentifiedAnswer() / "inside"); }, true, false},
        {"the identified field's answer cannot be written",
         [](RemoteIdentify& t) { fs::remove_all(t.IdentifiedAnswer().parent_path()); }, true, true},
        {"the failed extraction's answer cannot be written",
         [&](RemoteIdentify& t) {
             t.extractCode = -6;
             blockAnswerDuringExtraction(t);
         },
         false, true},
        {"the answer of a field not identified cannot be written",
         [&](RemoteIdentify& t) {
             t.view->m_properties.m_dScaleX = t.view->m_properties.m_dScaleY = 3.0; // a scale far off
             blockAnswerDuringExtraction(t);
         },
         false, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        WriteRequest(Request(Image()));
        row.arrange(*this);
        const fs::path named = row.named_identified ? IdentifiedAnswer() : DataAnswer();
        EXPECT_EQ(AskThroughRelay(n++ % 2 == 1, named.string() + ": "), 0);
        EXPECT_EQ(requests.size(), row.extracted ? 1u : 0u);
        EXPECT_EQ(doc.m_pCurrentFrame->IsLoaded(), row.extracted) << "an image loaded for a request not worked";
    }
}
