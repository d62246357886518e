// The identification command's roads: the request stage (remembered query,
// dialog, reuse of the extract, outside programs), the end of a wait, the
// star-count notice, the later files of automatic processing, the measured
// stars and the identification, with the prompter scripted, the query
// dialog answered and the extraction replaced by a double that writes
// vyb3.bin.
#include "platform_ui/DialogTestSupport.h"
#include "tests/app/ViewTestFolder.h"

#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "astro/Dates.h"
#include "catalog/CatalogPrompts.h"
#include "catalog/CatalogQuery.h"
#include "catalog/CatalogStarRecord.h"
#include "frame/ImageFrame.h"
#include "catalog/CatalogExtractor.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/SystemErrors.h"
#include "platform/ProgressTracker.h"
#include "tests/catalog/FakeDrives.h"
#include "platform/ScriptedPrompter.h"
#include "platform/CRuntime.h"
#include "platform/TextLines.h"
#include "platform/ui/ProgramWindowLink.h"
#include "platform/ui/Timers.h"
#include "platform/ui/CommandTable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using catalog::CatalogQueryPrompt;
using catalog::ExtractionRequest;

namespace {

// The tests answer the dialog under the name the production prompt declares, so a renamed dialog
// needs no change here.
constexpr const char* kQueryDialog = CatalogQueryPrompt::kDialogName;

// Writes count records about (540 min, 2990'), the EY UMa field.
void WriteExtract(int count)
{
    platform::File file(catalog::CatalogExtractPath(), platform::File::Mode::Create);
    for (int i = 0; i < count; ++i) {
        catalog::CatalogStarRecord r;
        r.RaMinutes = 540 + ((i * 37) % 50 - 25) * 0.02;
        r.DecArcmin = 2990 + ((i * 53) % 50 - 25) * 0.1;
        // Magnitudes climb from 8.0 to 11.9 and start again every 40 records, which keeps them all
        // inside the limit of 12 in FieldRequest.
        r.Mag1 = 8 + (i % 40) * 0.1;
        catalog::WriteCatalogStarRecord(file, r);
    }
}

bool ExtractExists()
{
    return fs::exists(catalog::CatalogExtractPath());
}

// The request the dialog is confirmed with, saved as the dialog saves it.
void SaveAsRemembered(const ExtractionRequest& r)
{
    catalog::CatalogQuerySettings s;
    // The declination is split as a magnitude because the sign is kept apart in DecNegative. A
    // centre between 0 and -1 degree would otherwise lose its sign in the whole degrees.
    const double ra = r.RaCenter, dec = std::fabs(r.DecCenter);
    s.RaHours = static_cast<int>(ra / 60);
    s.RaMinutes = static_cast<int>(ra - s.RaHours * 60);
    s.RaSeconds = (ra - s.RaHours * 60 - s.RaMinutes) * 60;
    s.DecDegrees = static_cast<int>(dec / 60);
    s.DecMinutes = static_cast<int>(dec - s.DecDegrees * 60);
    s.DecSeconds = (dec - s.DecDegrees * 60 - s.DecMinutes) * 60;
    s.DecNegative = r.DecCenter < 0;
    s.Catalog = r.Code;
    s.SizeRa = r.RaSize;
    s.SizeDec = r.DecSize;
    s.MagMin = r.MagMin;
    s.MagMax = r.MagMax;
    s.Source = r.Source;
    catalog::SaveCatalogQuerySettings(s);
}


// The remembered field: Tycho-2 from the hard disc about EY UMa.
ExtractionRequest FieldRequest()
{
    ExtractionRequest r;
    r.Code = catalog::CatalogTycho2;
    // Centres are in minutes of RA and arcminutes of declination, here 542.3333 and 2989.3167.
    // They equal the pointing that FillFrame writes into the header, so the remembered field and
    // the frame agree unless a case moves one of them.
    r.RaCenter = 9 * 60 + 2 + 20.0 / 60;
    r.DecCenter = 49 * 60 + 49 + 19.0 / 60;
    r.RaSize = 6;
    r.DecSize = 40;
    r.MagMin = -100;
    r.MagMax = 12;
    r.Source = catalog::SourceHardDisc;
    return r;
}

// Holds a document, a view on it and a scripted extraction in a folder of its own. The table tests
// call TearDown and SetUp by hand before each row, which leaves one live set for the framework's
// own last TearDown. SetUp does not empty the recording vectors, so the loops clear the ones they
// count.
class IdentifyFlow : public ::testing::Test {
public:
    void SetUp() override
    {
        dialogtest::App();
        folder = MakeViewFolder("identify");
        doc = std::make_unique<CorvelaDoc>();
        // The view takes the document by reference, so the document is built first here and
        // released last in TearDown.
        view = std::make_unique<CorvelaView>(*doc);
        view->SetMessageShower([](const std::string&) {});
        view->m_showNotice = [this](const std::string& text) { notices.push_back(text); };
        // The double records the request and the drive-scan flag, then acts on extractCode. Only
        // code 1 writes an extract and sets the star count; any other code is returned with
        // nothing written, as from an extraction that failed early.
        view->m_extractCatalog = [this](catalog::CCatalogExtractor& extractor, const ExtractionRequest& request) {
            requests.push_back(request);
            scans.push_back(extractor.m_bScanDrives);
            if (extractCode == 1) {
                WriteExtract(extractRecords);
                extractor.m_nStars = extractRecords;
            }
            return extractCode;
        };
        // Set again here, and not only in the member initialisers, because the table tests run
        // SetUp many times on one fixture and a row may have changed both values.
        extractCode = 1;
        extractRecords = 40;
        CProperties& p = view->m_properties;
        p.m_bUseOverexposed = 0;
        // With 2.0 per pixel on both axes the frame of 160 x 120 pixels is offered as a field of
        // 640 x 480, twice its own extent.
        p.m_dScaleX = p.m_dScaleY = 2.0;
        p.m_bNewScale = 0;
        p.m_nFrameStars = 30;
        p.m_nCatalogStars = 60;
        p.m_bExternalCatalogModule = 0;
        p.m_bVeryManyStars = 0;
        p.m_bWriteWcs = 0;
        p.m_dTimeCorrection = 0;
        // A centre of -1 lies outside the values the tests expect, so a stored centre can be told
        // from one that was not set.
        p.m_dExtractCenterRa = -1;
        p.m_dExtractCenterDec = -1;
        view->m_identifying.quiet = 1;
        // Needs folder and doc, since it fills the document's current frame and puts the image
        // path inside the test folder.
        FillFrame();
        // The command chain refers to the view's command table, so it is set again for every new
        // view.
        router.SetChain({&view->Commands()});
    }
    void TearDown() override
    {
        view.reset();
        doc.reset();
        fs::remove_all(folder);
    }

public:
    // A 160 x 120 frame with twelve stars, dated, pointed at EY UMa.
    void FillFrame()
    {
        CImageFrame& f = *doc->m_pCurrentFrame;
        ASSERT_TRUE(f.AllocatePixels(-32, 120, 160));
        f.m_bLoaded = 1;
        f.m_dMinValue = 0;
        f.m_dMaxValue = 65535;
        // The flat background of 100 has to be in place before the stars, because they are added
        // to the pixel values already there.
        for (int row = 0; row < 120; ++row)
            for (int col = 0; col < 160; ++col)
                f.SetPixel(row, col, 100);
        // Places the stars by fixed steps, with centres in columns 10 to 149 and rows 8 to 111.
        // The patches of 3 pixels to each side therefore stay inside the 160 x 120 frame without a
        // bounds check. Peaks fall by 120 per star, from 2000 for star 0 to 680 for star 11, so
        // the order of brightness is the order of k.
        for (int k = 0; k < 12; ++k) {
            const double cx = 10 + (k * 47) % 140, cy = 8 + (k * 31) % 104, peak = 2000 - 120 * k;
            for (int row = static_cast<int>(cy) - 3; row <= static_cast<int>(cy) + 3; ++row)
                for (int col = static_cast<int>(cx) - 3; col <= static_cast<int>(cx) + 3; ++col) {
                    // The true centre is shifted by 0.3 column and 0.2 row from the whole pixel,
                    // so star 0 peaks at (10.3, 8.2). MeasuredStarsAndAbort relies on this when it
                    // expects the whole pixels 10 and 8.
                    const double r2 = (col - cx - 0.3) * (col - cx - 0.3) + (row - cy - 0.2) * (row - cy - 0.2);
                    f.SetPixel(row, col, f.GetPixel(row, col) + peak * std::exp(-r2 / 2));
                }
        }
        f.m_nYear = 2020;
        f.m_nMonth = 2;
        f.m_nDay = 14;
        f.m_nHour = 21;
        f.m_nMinute = 30;
        f.m_dSecond = 0;
        // An exposure of 6000 moves the time the tests expect by 30 s: a start at 21:30:00 is
        // offered as 21.5 + 30/3600 hours, the middle of a one-minute exposure. SetUp keeps the
        // time correction at 0 so that nothing else enters this sum.
        f.m_nExposure = 6000;
        f.m_strPath = (folder / "ey-uma.fits").string();
        f.m_strRa = "09 02 20";
        f.m_nRaHours = 9;
        f.m_nRaMinutes = 2;
        f.m_dRaSeconds = 20;
        f.m_nDecDegrees = 49;
        f.m_nDecMinutes = 49;
        f.m_dDecSeconds = 19;
        f.m_bDecNegative = 0;
    }

    // Answers the query dialog with request (saved as the dialog saves it)
    // and keeps what the command offered.
    void Confirm(platform::ScriptedPrompter& script, const ExtractionRequest& request)
    {
        // The request is captured by value because the handler runs later, when the command opens
        // the dialog. Until then the settings still hold what was remembered before, and the offer
        // is copied before the request is replaced. Returning true confirms the dialog; false
        // cancels it.
        script.AnswerDialog<CatalogQueryPrompt>(kQueryDialog, [this, request](CatalogQueryPrompt& p) {
            offered.push_back(p);
            SaveAsRemembered(request);
            p.request = request;
            return true;
        });
    }

    // Runs the command with the script; fails on anything unscripted.
    int Run(platform::ScriptedPrompter& script)
    {
        // The script is installed only while this function runs. Tests that tick the timer
        // afterwards have to install it again with a ScopedPrompter of their own.
        platform::ScopedPrompter use(script);
        const int result = view->Identify();
        // Done fails the test when an expected question was not asked, so every scripted answer is
        // also a demand that the command ask for it.
        EXPECT_TRUE(script.Done()) << script.Report();
        return result;
    }

    CImageFrame& Frame() { return *doc->m_pCurrentFrame; }

    fs::path folder;
    std::unique_ptr<CorvelaDoc> doc;
    std::unique_ptr<CorvelaView> view;
    platform::ui::CommandRouter router;
    int extractCode = 1;
    int extractRecords = 40;
    std::vector<ExtractionRequest> requests;
    std::vector<bool> scans;
    std::vector<std::string> notices;
    std::vector<CatalogQueryPrompt> offered;
};

// One road through the request stage and what it must leave behind.
struct RequestCase {
    const char* what;
    // Runs after the fresh SetUp and before the script is built; null means that the state SetUp
    // leaves is enough.
    std::function<void(IdentifyFlow&)> arrange;
    std::function<void(IdentifyFlow&, platform::ScriptedPrompter&)> script;
    // The value Identify returns. A 1 does not prove an identification: the roads that hand over
    // to an outside program also return 1, so identified is checked separately.
    int result;
    int extractions;            // calls of the extraction
    std::vector<std::string> notices;
    bool identified;            // the field identification ran (its catalogue columns are in the frame)
};

} // namespace

TEST_F(IdentifyFlow, RequestStageRoads)
{
    const ExtractionRequest field = FieldRequest();
    // The lambdas hold field by reference, which is sound because the table and field live in the
    // same test body. The rows also fix the range without a notice: 20 and 2001 stars are told,
    // while 30, 31 and 40 pass in silence.
    const std::vector<RequestCase> cases = {
        {"first request: dialog, extraction, identification", nullptr,
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) { t.Confirm(s, field); }, 1, 1, {}, true},
        {"query cancelled", [](IdentifyFlow&) { WriteExtract(40); },
         [](IdentifyFlow&, platform::ScriptedPrompter& s) { s.CancelDialog(kQueryDialog); }, -1, 0, {}, false},
        {"extraction fails with its code", nullptr,
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) {
             // The double writes no file for -6, so the command has to hand the code back and
             // leave the frame's catalogue columns empty.
             t.extractCode = -6;
             t.Confirm(s, field);
         },
         -6, 1, {}, false},
        {"unchanged request reuses the extract, too few stars noticed",
         [&](IdentifyFlow& t) {
             SaveAsRemembered(field);
             WriteExtract(20);
             // Reuse needs more than an equal request and an existing file: the properties must
             // also record where the extract came from. The rows below take away one of these
             // conditions at a time.
             catalog::StoreExtractSource(field, &t.view->m_properties);
         },
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) { t.Confirm(s, field); }, 1, 0, {"20 stars found."},
         true},
        {"unchanged request after the catalogue folder changed extracts afresh",
         [&](IdentifyFlow& t) {
             SaveAsRemembered(field);
             WriteExtract(31);
             catalog::StoreExtractSource(field, &t.view->m_properties);
             // The folder changes after the source was stored, so the record still describes the
             // former folder and no longer fits the present settings.
             t.view->m_properties.m_strTycho2Folder += "/another";
         },
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) { t.Confirm(s, field); }, 1, 1, {}, true},
        {"unchanged request over an extract of unknown origin extracts afresh",
         [&](IdentifyFlow&) {
             SaveAsRemembered(field);
             WriteExtract(31);
         },
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) { t.Confirm(s, field); }, 1, 1, {}, true},
        {"MMax changed by 0.05 still reuses",
         [&](IdentifyFlow& t) {
             SaveAsRemembered(field);
             WriteExtract(31);
             catalog::StoreExtractSource(field, &t.view->m_properties);
         },
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) {
             ExtractionRequest r = field;
             // The limit goes from 12 to 12.05, and the expected count of 0 extractions shows that
             // such a small difference still counts as the same request.
             r.MagMax += 0.05;
             t.Confirm(s, r);
         },
         1, 0, {}, true},
        {"MMax changed by 0.2 extracts afresh",
         [&](IdentifyFlow&) {
             SaveAsRemembered(field);
             // The old list has 20 stars, which would bring a notice if it were reused. The
             // expected silence shows that the 40 fresh ones were used.
             WriteExtract(20);
         },
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) {
             ExtractionRequest r = field;
             r.MagMax += 0.2;
             t.Confirm(s, r);
         },
         1, 1, {}, true},
        {"unchanged request without an extract extracts", [&](IdentifyFlow&) { SaveAsRemembered(field); },
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) { t.Confirm(s, field); }, 1, 1, {}, true},
        {"too many stars noticed", nullptr,
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) {
             t.extractRecords = 2001;
             t.Confirm(s, field);
         },
         1, 1, {"2001 stars found."}, true},
        {"30 stars pass without a notice", nullptr,
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) {
             t.extractRecords = 30;
             t.Confirm(s, field);
         },
         1, 1, {}, true},
        {"internet source goes to the downloader", [](IdentifyFlow&) { WriteExtract(40); },
         [&](IdentifyFlow& t, platform::ScriptedPrompter& s) {
             // The existing extract of 40 stars must not be identified against here, although it
             // is there, because the request goes to another program that fails to start.
             ExtractionRequest r = field;
             r.Source = catalog::SourceInternet;
             r.Code = catalog::CatalogGaiaDr2;
             t.Confirm(s, r);
             s.AnswerMessage(platform::MessageAnswer::Ok,
                             "Загрузка звёзд поля через Интернет не запущена: не удаётся запустить программу");
         },
         1, 0, {}, false},
        {"outside catalogue module: no dialog",
         [](IdentifyFlow& t) {
             t.view->m_properties.m_bExternalCatalogModule = 1;
             // The file only has to exist. Since no dialog is scripted, opening one would fail the
             // row.
             std::ofstream(t.folder / "catalog.exe") << "MZ";
         },
         [](IdentifyFlow&, platform::ScriptedPrompter&) {}, 1, 0, {}, false},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        requests.clear();
        notices.clear();
        offered.clear();
        if (c.arrange)
            c.arrange(*this);
        platform::ScriptedPrompter script;
        c.script(*this, script);
        EXPECT_EQ(Run(script), c.result);
        EXPECT_EQ(static_cast<int>(requests.size()), c.extractions);
        EXPECT_EQ(notices, c.notices);
        // The catalogue columns are filled by the identification alone in these rows, so their
        // being empty stands for its not having run.
        EXPECT_EQ(Frame().m_CatalogStars.Ra.empty(), !c.identified);
        if (!requests.empty()) {
            EXPECT_FALSE(scans[0]) << "an interactive extraction does not scan the drives";
            // The request counts in minutes and arcminutes, the properties in hours and degrees:
            // 542.3333 becomes 9.03889 h and 2989.3167 becomes 49.82194 degrees. The check also
            // covers the row whose extraction fails, so the centre is stored whatever the code.
            EXPECT_NEAR(view->m_properties.m_dExtractCenterRa, requests[0].RaCenter / 60, 1e-12);
            EXPECT_NEAR(view->m_properties.m_dExtractCenterDec, requests[0].DecCenter / 60, 1e-12);
        }
    }
}

// Without reuse the old extract is gone before anything else happens.
TEST_F(IdentifyFlow, ChangedRequestDeletesTheOldExtract)
{
    SaveAsRemembered(FieldRequest());
    WriteExtract(20);
    // With a failing code the double writes nothing, so a file found at the end could only be the
    // old extract.
    extractCode = -5;
    ExtractionRequest r = FieldRequest();
    r.Code = catalog::CatalogUcac2;
    platform::ScriptedPrompter script;
    Confirm(script, r);
    EXPECT_EQ(Run(script), -5);
    EXPECT_FALSE(ExtractExists());
}

// What the dialog is offered: the frame's field from the x scale, and the
// header's pointing only when it has left the remembered field.
TEST_F(IdentifyFlow, DialogOffer)
{
    // The expected offer for each state of header, settings and scales. A row that gives no
    // decSeconds gets the default of 19, the seconds in the header.
    struct {
        const char* what;
        std::function<void(IdentifyFlow&)> arrange;
        std::uint8_t takesPointing;
        std::uint8_t south;
        double width, height;
        int decSeconds = 19;
    } cases[] = {
        {"no remembered field: the pointing", nullptr, 1, 0, 640, 480},
        {"remembered field about the pointing: the remembered request",
         [](IdentifyFlow&) { SaveAsRemembered(FieldRequest()); }, 0, 0, 640, 480},
        {"remembered field elsewhere: the pointing, south",
         [](IdentifyFlow& t) {
             SaveAsRemembered(FieldRequest());
             // The header carries the sign twice, in the degrees and in the flag, while the offer
             // is expected to hold 49 degrees and the sign apart in decNegative.
             t.Frame().m_nDecDegrees = -49;
             t.Frame().m_bDecNegative = 1;
         },
         1, 1, 640, 480},
        {"no RA card: the remembered request", [](IdentifyFlow& t) { t.Frame().m_strRa.clear(); }, 0, 0, 640, 480},
        {"very many stars", [](IdentifyFlow& t) { t.view->m_properties.m_bVeryManyStars = 1; }, 1, 0, 352, 264},
        {"x scale unset: both scales from the optics",
         [](IdentifyFlow& t) {
             CProperties& p = t.view->m_properties;
             // A scale this close to zero counts as unset. The optics then give 206265 * 0.01 /
             // 1000 = 2.06265 per pixel, and the expected height shows that this value also
             // replaces the 1.2 set for y. The field becomes 660.048 x 495.036.
             p.m_dScaleX = 0.000005;
             p.m_dScaleY = 1.2;
             p.m_dFocalLength = 1000;
             p.m_dPixelSizeX = 0.01;
             p.m_dPixelSizeY = 0.02;
         },
         1, 0, 2 * 160 * 2.06265, 2 * 120 * 2.06265},
        {"header seconds beyond any angle", [](IdentifyFlow& t) { t.Frame().m_dDecSeconds = 1e300; }, 1, 0, 640, 480,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        offered.clear();
        if (c.arrange)
            c.arrange(*this);
        platform::ScriptedPrompter answer;
        // Returning false cancels the dialog after its offer was copied, so the command stops with
        // -1 and each row tests the offer alone.
        answer.AnswerDialog<CatalogQueryPrompt>(kQueryDialog, [this](CatalogQueryPrompt& p) {
            offered.push_back(p);
            return false;
        });
        EXPECT_EQ(Run(answer), -1);
        ASSERT_EQ(offered.size(), 1u);
        const CatalogQueryPrompt& p = offered[0];
        EXPECT_EQ(p.hasImageCentre, c.takesPointing);
        EXPECT_EQ(p.decNegative, c.south);
        EXPECT_NEAR(p.fieldWidth, c.width, 1e-9);
        EXPECT_NEAR(p.fieldHeight, c.height, 1e-9);
        EXPECT_EQ(p.raHours, 9);
        EXPECT_EQ(p.raMinutes, 2);
        EXPECT_EQ(p.decDegrees, 49);
        EXPECT_EQ(p.decSeconds, c.decSeconds);
        EXPECT_EQ(p.year, 2020);
        EXPECT_NEAR(p.hours, 21.5 + 30.0 / 3600, 1e-12);
        EXPECT_EQ(p.imagePath, Frame().m_strPath);
    }
}

// No scale, no optics and no plate: one message names the settings page and
// the dialog gets a field that is not a number (its sizes stay empty),
// never "-nan" from a division by a focal length of 0.
TEST_F(IdentifyFlow, AFieldThatCannotBeSizedIsToldOnce)
{
    CProperties& p = view->m_properties;
    p.m_dScaleX = p.m_dScaleY = 0;
    p.m_dFocalLength = 0;
    p.m_dPixelSizeX = p.m_dPixelSizeY = 0;
    platform::ScriptedPrompter answer;
    // The message is scripted ahead of the dialog: the user is told about the missing scale and
    // then still gets the dialog. The text given here is only a part of the message.
    answer.AnswerMessage(platform::MessageAnswer::Ok, "Настройки → Свойства");
    answer.AnswerDialog<CatalogQueryPrompt>(kQueryDialog, [this](CatalogQueryPrompt& prompt) {
        offered.push_back(prompt);
        return false;
    });
    EXPECT_EQ(Run(answer), -1);
    EXPECT_TRUE(answer.Done()) << answer.Report();
    ASSERT_EQ(offered.size(), 1u);
    // A NaN equals nothing, not even itself, so only isnan can check it.
    EXPECT_TRUE(std::isnan(offered[0].fieldWidth));
    EXPECT_TRUE(std::isnan(offered[0].fieldHeight));
    EXPECT_EQ(p.m_dScaleX, 0) << "nothing made up in the settings";
}

// Roads that skip the request stage: no dialog is shown.
TEST_F(IdentifyFlow, SkippedRequestStage)
{
    // The moment of mid-exposure, as the header gives it. The row with the lead object builds its
    // track around this value.
    const double mjd = astro::ModifiedJulianDate(14, 2, 2020, 21.5 + 30.0 / 3600);
    struct {
        const char* what;
        std::function<void(IdentifyFlow&)> arrange;
        int result;
        int extractions;
        std::vector<std::string> notices;
        bool identified;
        std::function<void(IdentifyFlow&)> check;
    } cases[] = {
        {"no extract asked for and none there", [](IdentifyFlow& t) { t.view->m_identifying.askCatalog = 0; }, -2, 0, {}, false,
         [](IdentifyFlow& t) { EXPECT_EQ(t.Frame().m_nMeasuredObjects, 0) << "nothing detected for nothing"; }},
        {"no extract asked for: the one there, no notice",
         [](IdentifyFlow& t) {
             t.view->m_identifying.askCatalog = 0;
             // Ten stars are few enough for a notice, as the row with the delivered extract shows.
             // The empty list here proves that the notice belongs only to a run that asked for the
             // catalogue.
             WriteExtract(10);
         },
         1, 0, {}, true, nullptr},
        {"wait over, extract missing",
         [](IdentifyFlow& t) {
             t.view->m_bWaitCatalog = 1;
             // The mode is set to a value other than 0 so that the check can see it reset along
             // with the flag, even though the command fails with -2.
             t.view->m_nWaitCatalogMode = 2;
         },
         -2, 0, {}, false,
         [](IdentifyFlow& t) {
             EXPECT_EQ(t.view->m_bWaitCatalog, 0);
             EXPECT_EQ(t.view->m_nWaitCatalogMode, 0);
         }},
        {"wait over, extract delivered",
         [](IdentifyFlow& t) {
             t.view->m_bWaitCatalog = 1;
             t.view->m_nWaitCatalogMode = 1;
             WriteExtract(10);
         },
         1, 0, {"10 stars found."}, true, [](IdentifyFlow& t) { EXPECT_EQ(t.view->m_bWaitCatalog, 0); }},
        {"waiting, no extract asked for: the wait stays",
         [](IdentifyFlow& t) {
             t.view->m_bWaitCatalog = 1;
             t.view->m_nWaitCatalogMode = 1;
             t.view->m_identifying.askCatalog = 0;
             WriteExtract(40);
         },
         1, 0, {}, true,
         [](IdentifyFlow& t) {
             EXPECT_EQ(t.view->m_bWaitCatalog, 1);
             EXPECT_EQ(t.view->m_nWaitCatalogMode, 1);
         }},
        {"later automatic file: the header's pointing",
         [](IdentifyFlow& t) {
             SaveAsRemembered(FieldRequest());
             // Step 2 with at least one processed file marks a later file of an automatic run, for
             // which the extraction goes ahead without a dialog. With no processed file the dialog
             // appears, as FirstAutomaticFileExtractsAfresh shows.
             t.view->m_autoProcessing.m_nStep = 2;
             t.view->m_autoProcessing.m_nProcessed = 1;
             // Moves the header to 9 h 10 min 20 s, south, away from the remembered field, so that
             // the row can tell the two centres apart. The sizes, limit, catalogue and source must
             // still come from the remembered query.
             t.Frame().m_nRaMinutes = 10;
             t.Frame().m_nDecDegrees = -49;
             // A list of 20 would bring a notice in an interactive run; an automatic one has to
             // stay silent.
             t.extractRecords = 20;
         },
         1, 1, {}, true,
         [](IdentifyFlow& t) {
             const ExtractionRequest& r = t.requests.at(0);
             EXPECT_TRUE(t.scans.at(0)) << "automatic extractions scan the drives";
             EXPECT_NEAR(r.RaCenter, 9 * 60 + 10 + 20.0 / 60, 1e-12);
             EXPECT_NEAR(r.DecCenter, -(49 * 60 + 49 + 19.0 / 60), 1e-12);
             EXPECT_EQ(r.RaSize, FieldRequest().RaSize);
             EXPECT_EQ(r.DecSize, FieldRequest().DecSize);
             EXPECT_EQ(r.MagMax, FieldRequest().MagMax);
             EXPECT_EQ(r.Code, catalog::CatalogTycho2);
             EXPECT_EQ(r.Source, catalog::SourceHardDisc);
             EXPECT_NEAR(t.view->m_properties.m_dExtractCenterDec, r.DecCenter / 60, 1e-12);
         }},
        {"later automatic file without a pointing: the remembered centre",
         [](IdentifyFlow& t) {
             SaveAsRemembered(FieldRequest());
             t.view->m_autoProcessing.m_nStep = 2;
             t.view->m_autoProcessing.m_nProcessed = 3;
             t.Frame().m_strRa.clear();
         },
         1, 1, {}, true,
         [](IdentifyFlow& t) {
             // The remembered centre has been through hours, minutes and seconds, hence a
             // tolerance instead of equality.
             EXPECT_NEAR(t.requests.at(0).RaCenter, FieldRequest().RaCenter, 1e-9);
             EXPECT_NEAR(t.requests.at(0).DecCenter, FieldRequest().DecCenter, 1e-9);
         }},
        {"later automatic file: the lead object's track",
         [mjd](IdentifyFlow& t) {
             SaveAsRemembered(FieldRequest());
             CAutoProcessingJob& job = t.view->m_autoProcessing;
             job.m_nStep = 2;
             job.m_nProcessed = 1;
             job.m_bMarkLeadObject = 1;
             // The track covers 2 days and the exposure lies 0.5 day after its start, a quarter of
             // the way. Interpolation gives 9.0 + 0.25 * 0.2 = 9.05 h and 49 + 0.25 * 2 = 49.5
             // degrees, which must win over both the header and the remembered centre.
             job.m_dLeadMjd1 = mjd - 0.5;
             job.m_dLeadMjd2 = mjd + 1.5;
             job.m_dLeadRa1 = 9.0;
             job.m_dLeadRa2 = 9.2;
             job.m_dLeadDec1 = 49.0;
             job.m_dLeadDec2 = 51.0;
         },
         1, 1, {}, true,
         [](IdentifyFlow& t) {
             EXPECT_NEAR(t.requests.at(0).RaCenter, 9.05 * 60, 1e-6);
             EXPECT_NEAR(t.requests.at(0).DecCenter, 49.5 * 60, 1e-5);
             EXPECT_NEAR(t.view->m_properties.m_dExtractCenterRa, 9.05, 1e-7);
         }},
        {"later automatic file: the extraction's code",
         [](IdentifyFlow& t) {
             t.view->m_autoProcessing.m_nStep = 2;
             t.view->m_autoProcessing.m_nProcessed = 1;
             t.extractCode = 21;
         },
         21, 1, {}, false, nullptr},
        {"no image", [](IdentifyFlow& t) { t.Frame().m_bLoaded = 0; }, 1, 0, {}, false,
         [](IdentifyFlow& t) { EXPECT_EQ(t.Frame().m_nMeasuredObjects, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        requests.clear();
        scans.clear();
        notices.clear();
        c.arrange(*this);
        // The script stays empty, so any dialog or message fails the row. That is what proves the
        // request stage was skipped.
        platform::ScriptedPrompter script;
        EXPECT_EQ(Run(script), c.result);
        EXPECT_EQ(static_cast<int>(requests.size()), c.extractions);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(Frame().m_CatalogStars.Ra.empty(), !c.identified);
        if (c.check)
            c.check(*this);
    }
}

// The first file of an automatic run asks for its field but never reuses
// the extract and shows no notice.
TEST_F(IdentifyFlow, FirstAutomaticFileExtractsAfresh)
{
    SaveAsRemembered(FieldRequest());
    WriteExtract(40);
    view->m_autoProcessing.m_nStep = 2;
    // Twelve stars would be told in an interactive run, so the silence checked below is that of
    // automatic processing.
    extractRecords = 12;
    platform::ScriptedPrompter script;
    Confirm(script, FieldRequest());
    EXPECT_EQ(Run(script), 1);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(notices.empty());
}

// A catalogue that no local reader serves: the internet-only ones write no
// extract, and the command reports that instead of identifying against
// nothing; a disc catalogue whose files are missing is reported by its
// reader.
TEST_F(IdentifyFlow, CataloguesWithoutLocalReader)
{
    // No fixed file system: the readers' folder discovery finds nothing at once.
    FakeDrives noDrives({});
    struct {
        int code;
        const char* message;
        int result;
    } cases[] = {
        {catalog::CatalogGaiaDr1, nullptr, -2},
        {catalog::CatalogUsnoA, "Error! Not found file with catalog USNO.", -6},
        {catalog::CatalogUcac2, "Error! Not found file with catalog UCAC2.", -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        // Removes the double that SetUp has just installed, so the view falls back on the real
        // extraction.
        view->m_extractCatalog = nullptr;
        ExtractionRequest r = FieldRequest();
        r.Code = c.code;
        platform::ScriptedPrompter script;
        Confirm(script, r);
        if (c.message)
            script.AnswerMessage(platform::MessageAnswer::Ok, c.message);
        EXPECT_EQ(Run(script), c.result);
        EXPECT_EQ(Frame().m_nMeasuredObjects, 0);
        // The centre of the request is stored even though no stars were delivered.
        EXPECT_NEAR(view->m_properties.m_dExtractCenterRa, r.RaCenter / 60, 1e-12);
    }
}

// An extraction whose list cannot be written (the disc full under
// vyb3.bin, as its writer raises it) is told as the identification of the
// frame that was not done, the list by what it holds, and what to free; no
// advice on the catalogue's folder, which is not at fault.
TEST_F(IdentifyFlow, AListThatCannotBeWrittenIsToldAsTheIdentificationNotDone)
{
    // Runs the extractor's real error handling with readers that fail. All six readers throw, so
    // the outcome does not depend on which of them the catalogue code selects.
    struct FullDiscExtractor : catalog::CCatalogExtractor {
        using CCatalogExtractor::CCatalogExtractor;
        int Run(const ExtractionRequest& request)
        {
            const Reader full = [](const ExtractionRequest&) -> int {
                throw platform::FileError(catalog::CatalogExtractPath(), ENOSPC);
            };
            return ExtractWith(request, Readers{full, full, full, full, full, full});
        }
    };
    // The extractor handed in by the view is left aside for a local one on the same properties.
    // The exception has to be turned into a message and a code inside ExtractWith for the command
    // to return normally.
    view->m_extractCatalog = [this](catalog::CCatalogExtractor&, const ExtractionRequest& request) {
        FullDiscExtractor extractor(&view->m_properties);
        return extractor.Run(request);
    };
    platform::ScriptedPrompter script;
    Confirm(script, FieldRequest());
    // A fragment is enough to match the message. The full wording is compared afterwards through
    // Asked, where entry 0 is the dialog and entry 1 the message.
    script.AnswerMessage(platform::MessageAnswer::Ok, "vyb3.bin");
    EXPECT_EQ(Run(script), catalog::kExtractMissingFile);
    ASSERT_EQ(script.Asked().size(), 2u);
    const std::string data = platform::DataFolder();
    EXPECT_EQ(script.Asked()[1].text, "Снимок " + Frame().m_strPath + " не отождествлён: не удаётся записать список "
                                      "звёзд каталога для отождествления в файл " + data + "vyb3.bin: нет места на "
                                      "диске.\r\nОсвободите место на диске, где лежит папка " + data + ".");
    EXPECT_EQ(Frame().m_nMeasuredObjects, 0);
}

// The brightest detections become the image stars: whole pixels, profile
// values 1, catalogue index -1, flux 0; Abort keeps what was appended.
TEST_F(IdentifyFlow, MeasuredStarsAndAbort)
{
    view->m_identifying.askCatalog = 0;
    // The rows follow one run through detection, measuring and identification. The abort steps
    // fall one in each stage: 1 in detection, 401 at the first measured star and 501 in the
    // identification, so the object counts are 0, 1 and 12.
    struct {
        const char* what;
        int abortAt;          // progress step answered with Abort, 0 none
        int frameStars;
        int before;           // measured objects already on the frame
        std::uint8_t synthetic;
        int result;
        int after;            // measured objects afterwards
    } cases[] = {
        {"every detection up to the frame stars", 0, 30, 0, 0, 1, 12},
        {"frame stars reached after five", 0, 5, 0, 0, 1, 5},
        {"a frame already full gets one more", 0, 5, 5, 0, 1, 6},
        {"synthetic frame keeps its own", 0, 30, 3, 1, 1, 3},
        {"Abort in detection", 1, 30, 0, 0, 0, 0},
        {"Abort after the first measured star", 401, 30, 0, 0, 0, 1},
        {"Abort in the identification", 501, 30, 0, 0, 0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // SetUp has just built a new view, so the choice not to ask for a catalogue must be made
        // again for each row.
        view->m_identifying.askCatalog = 0;
        // The 7 is a marker. An identification that starts sets the field to 0, so a 7 left at the
        // end means that the run stopped earlier.
        view->m_identifying.lastIdentified = 7;
        WriteExtract(40);
        view->m_properties.m_nFrameStars = c.frameStars;
        Frame().m_bSynthetic = c.synthetic;
        for (int k = 0; k < c.before; ++k)
            Frame().AddMeasuredObject(20 + 10 * k, 60, 2, 2, 2, 2, 2, 2, -1, 5, 5);
        platform::ScriptedProgressFace face;
        face.AbortAtStep(c.abortAt);
        platform::ScriptedPrompter script;
        EXPECT_EQ(Run(script), c.result);
        EXPECT_EQ(Frame().m_nMeasuredObjects, c.after);
        const auto& m = Frame().m_MeasuredObjects;
        if (c.after > c.before && !c.synthetic) {
            // New objects are appended behind those already on the frame, so the first new one
            // sits at index before. Detections come brightest first, which makes it star 0.
            const std::size_t k = static_cast<std::size_t>(c.before);
            // The brightest star sits at (10.3, 8.2).
            EXPECT_EQ(m.x[k], 10);
            EXPECT_EQ(m.y[k], 8);
            EXPECT_EQ(m.catalogIndex[k], -1);
            EXPECT_EQ(m.flux[k], 0);
            EXPECT_EQ(m.fit1[k], 1);
            EXPECT_EQ(m.fit6[k], 1);
        }
        // Of the aborted rows only the one stopped at step 501 had reached the identification and
        // cleared the marker.
        if (c.result == 0)
            EXPECT_EQ(view->m_identifying.lastIdentified, c.abortAt == 501 ? 0 : 7) << "set only by an identification";
        else
            EXPECT_EQ(view->m_identifying.lastIdentified, 0);
    }
}

TEST_F(IdentifyFlow, CommandIsWiredWithItsRule)
{
    platform::ScriptedPrompter script;
    // Cancelling the dialog is enough here: that it was opened at all shows that the command
    // identifier leads to Identify.
    script.CancelDialog(kQueryDialog);
    platform::ScopedPrompter use(script);
    EXPECT_TRUE(router.Execute(ID_IDENTIFY));
    EXPECT_TRUE(script.Done()) << script.Report();
    // A pending wait shows as a check mark and leaves the command enabled, so the user can still
    // call it. Only the missing image disables it.
    view->m_bWaitCatalog = 1;
    platform::ui::CommandState state = router.Query(ID_IDENTIFY);
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(state.checked);
    Frame().m_bLoaded = 0;
    state = router.Query(ID_IDENTIFY);
    EXPECT_FALSE(state.enabled);
}

namespace {

// The answer of the outside module for the stars that WriteExtract(count) writes.
std::string ModuleAnswer(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        const double ra = 540 + ((i * 37) % 50 - 25) * 0.02, dec = 2990 + ((i * 53) % 50 - 25) * 0.1;
        const int h = static_cast<int>(ra / 60), m = static_cast<int>(ra - h * 60);
        const int d = static_cast<int>(dec / 60), dm = static_cast<int>(dec - d * 60);
        text += platform::Format("%02d %02d %9.6f +%02d %02d %8.5f", h, m, (ra - h * 60 - m) * 60, d, dm,
                                 (dec - d * 60 - dm) * 60);
        // The position takes 31 characters, and 21 blanks bring the line to 52, so the magnitude
        // starts in column 53. A changed width in the format above needs the opposite change here.
        text += std::string(21, ' '); // to column 53, the main magnitude
        text += platform::Format("%7.3f", 8 + (i % 40) * 0.1);
        text += "\r\n";
    }
    return text;
}

// Writes a shell script under the name the view starts. The stream is a temporary, so the file is
// closed before its permissions are set, and before anyone runs it; a program still open for
// writing cannot be executed on Linux.
void WriteProgram(const fs::path& path, const std::string& body)
{
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

} // namespace

// Ticks the external-wait timer by hand, as the view's timer would, until
// the wait ends (10 s at most); the number of ticks.
static int TickUntilWaitEnds(CorvelaView& view)
{
    int ticks = 0;
    // Gives up after 100 ticks with the flag still set, so a program that hangs cannot hang the
    // test. Callers must check m_bWaitCatalog themselves, as the returned count alone does not
    // tell success from giving up.
    while (view.m_bWaitCatalog && ticks < 100) {
        view.OnTimer(ID_TIMER_EXTERNAL_WAIT);
        ++ticks;
        if (view.m_bWaitCatalog)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ticks;
}

TEST_F(IdentifyFlow, OutsideModuleDeliversLate)
{
    view->m_properties.m_bExternalCatalogModule = 1;
    std::ofstream(folder / "answer.src", std::ios::binary) << ModuleAnswer(40);
    // The script writes to cat.tmp and renames it, so cat.txt appears complete in one step. The
    // delay of 0.4 s makes sure that the wait has begun before the answer comes.
    WriteProgram(folder / "catalog.exe", "sleep 0.4\ncp answer.src cat.tmp\nmv cat.tmp cat.txt\n");
    platform::ScriptedPrompter script;
    // The command returns as soon as the module is started. The result 1 here means a running
    // wait, as the flag, the mode and the timer checked next show.
    EXPECT_EQ(Run(script), 1);
    EXPECT_EQ(view->m_bWaitCatalog, 1);
    EXPECT_EQ(view->m_nWaitCatalogMode, 1);
    EXPECT_EQ(platform::ui::TimerPeriod(view.get(), ID_TIMER_EXTERNAL_WAIT), 1000);
    std::string request;
    ASSERT_TRUE(platform::ReadWholeFile((folder / "cat.dat").string(), request));
    EXPECT_EQ(request.size(), 75u) << "seconds of 10 and more take six characters";
    // The first 56 characters hold the field of 640 x 480 and the pointing of the header, at fixed
    // widths.
    EXPECT_EQ(request.substr(0, 56), "    640.000000     480.000000 09 02 20.000 +49 49 19.00 ");
    EXPECT_TRUE(Frame().m_CatalogStars.Ra.empty());

    // The script used by Run is no longer installed, and the timer handler runs the rest of the
    // identification. An unexpected message there has to meet the script.
    platform::ScopedPrompter use(script);
    EXPECT_GT(TickUntilWaitEnds(*view), 1) << "the answer comes late";
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(view->m_bWaitCatalog, 0);
    EXPECT_EQ(view->m_nWaitCatalogMode, 0);
    EXPECT_EQ(view->m_bTimerBusy, 0);
    EXPECT_FALSE(platform::ui::IsTimerActive(view.get(), ID_TIMER_EXTERNAL_WAIT));
    EXPECT_FALSE(fs::exists(folder / "cat.txt"));
    EXPECT_EQ(catalog::ReadCatalogExtract(catalog::CatalogExtractPath()).size(), 40u);
    EXPECT_FALSE(Frame().m_CatalogStars.Ra.empty()) << "the identification ran on the delivered extract";
    // The expected centre of 9.0 h is the middle of the delivered stars. The header's 9.0389 h
    // would miss the tolerance of 0.01, so the centre has to come from the answer itself.
    EXPECT_NEAR(view->m_properties.m_dExtractCenterRa, 9.0, 0.01);
    EXPECT_NEAR(view->m_properties.m_dExtractCenterDec, 2990 / 60.0, 0.05);
}

// An answer left from an earlier request (its import failed, or it came
// after its wait had ended) is gone before the module starts: while the
// module runs, the old answer is not taken at the second tick for this
// request's.
TEST_F(IdentifyFlow, OldModuleAnswerIsNotTakenForTheNextRequest)
{
    view->m_properties.m_bExternalCatalogModule = 1;
    // The two answers differ in length, so the 5 or 40 records of the final extract tell which one
    // was taken.
    std::ofstream(folder / "cat.txt", std::ios::binary) << ModuleAnswer(5);
    std::ofstream(folder / "answer.src", std::ios::binary) << ModuleAnswer(40);
    WriteProgram(folder / "catalog.exe",
                 "while [ ! -e go ] && [ -e catalog.exe ]; do sleep 0.05; done\ncp answer.src cat.tmp\n"
                 "mv cat.tmp cat.txt\n");
    platform::ScriptedPrompter script;
    EXPECT_EQ(Run(script), 1);
    ASSERT_EQ(view->m_bWaitCatalog, 1);
    platform::ScopedPrompter use(script);
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
    // An answer is taken at the second tick that finds it unchanged, so two ticks would be enough
    // to accept the old file if it were still there.
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
    // The state is kept in a variable and the module released before the check, so the module can
    // finish whatever the outcome.
    const bool waiting = view->m_bWaitCatalog != 0;
    std::ofstream(folder / "go") << "";
    EXPECT_TRUE(waiting) << "the module runs and has delivered nothing";
    TickUntilWaitEnds(*view);
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(view->m_bWaitCatalog, 0);
    EXPECT_EQ(catalog::ReadCatalogExtract(catalog::CatalogExtractPath()).size(), 40u);
}

TEST_F(IdentifyFlow, DownloaderDeliversLate)
{
    ExtractionRequest r = FieldRequest();
    r.Source = catalog::SourceInternet;
    r.Code = catalog::CatalogGaiaDr2;

    // Without the program: told, and nothing waits.
    {
        platform::ScriptedPrompter script;
        Confirm(script, r);
        script.AnswerMessage(platform::MessageAnswer::Ok,
                             "не удаётся запустить программу " + (folder / "rubifex.exe").string() + ".");
        EXPECT_EQ(Run(script), 1);
        EXPECT_EQ(view->m_bWaitCatalog, 0);
        EXPECT_FALSE(platform::ui::IsTimerActive(view.get(), ID_TIMER_EXTERNAL_WAIT));
    }

    WriteExtract(40);
    // Renaming hides the prepared list from the command. No extract exists until the downloader
    // script copies the list back under its real name.
    fs::rename(catalog::CatalogExtractPath(), folder / "ready.bin");
    // The script keeps its first argument in arg.txt, so the test can later check that it was
    // given the data folder.
    WriteProgram(folder / "rubifex.exe", "printf '%s' \"$1\" > arg.txt\nsleep 0.4\ncp ready.bin vyb3.bin\n");
    platform::ScriptedPrompter script;
    Confirm(script, r);
    EXPECT_EQ(Run(script), 1);
    EXPECT_EQ(view->m_bWaitCatalog, 1);
    // Mode 0 marks the wait for the downloader, which delivers the extract itself. The outside
    // module waits in mode 1, because its text must first be converted.
    EXPECT_EQ(view->m_nWaitCatalogMode, 0);
    EXPECT_EQ(platform::ui::TimerPeriod(view.get(), ID_TIMER_EXTERNAL_WAIT), 1000);
    std::string line;
    ASSERT_TRUE(platform::ReadWholeFile((folder / "strsfi.txt").string(), line));
    // The line carries the request in its own units: centre 542.33333 and 2989.31667, sizes 6 and
    // 40, and magnitudes from -100 to 12.
    EXPECT_EQ(line, "   9       542.33333      2989.31667    6.00000   40.00000 -100.00000   12.00000\r\n");

    // The minor-planet export waits on the same timer, its program still
    // running: the timer keeps running.
    QObject kortuWindow;
    // Declared after the window it points to, so it is destroyed first.
    platform::ui::ProgramWindowLink kortu(&kortuWindow, "kortu");
    view->m_bWaitKortu = 1;
    platform::ScopedPrompter use(script);
    EXPECT_GT(TickUntilWaitEnds(*view), 1) << "the window is up at the first tick";
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(view->m_bWaitCatalog, 0);
    EXPECT_EQ(view->m_bTimerBusy, 0);
    // The timer is shared, so the end of one wait may stop it only when no other wait is open. In
    // OutsideModuleDeliversLate nothing else waits and the timer does stop.
    EXPECT_TRUE(platform::ui::IsTimerActive(view.get(), ID_TIMER_EXTERNAL_WAIT));
    // This wait was opened by the test and no program will end it, so it is closed by hand.
    view->m_bWaitKortu = 0;
    std::string arg;
    ASSERT_TRUE(platform::ReadWholeFile((folder / "arg.txt").string(), arg));
    EXPECT_EQ(arg, platform::DataFolder());
    EXPECT_EQ(catalog::ReadCatalogExtract(catalog::CatalogExtractPath()).size(), 40u);
    EXPECT_FALSE(Frame().m_CatalogStars.Ra.empty()) << "the identification ran on the delivered extract";
}

// A placeholder module is not started, and the wait takes a cat.txt that
// anything else delivers; an extract that cannot be written ends the wait
// with its message.
TEST_F(IdentifyFlow, ModuleAnswerThatCannotBeConvertedEndsTheWait)
{
    view->m_properties.m_bExternalCatalogModule = 1;
    std::ofstream(folder / "catalog.exe") << "MZ";
    platform::ScriptedPrompter script;
    EXPECT_EQ(Run(script), 1);
    ASSERT_EQ(view->m_bWaitCatalog, 1);
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
    EXPECT_EQ(view->m_bWaitCatalog, 1) << "nothing delivered yet";

    // A directory under the extract's name makes every attempt to create the file fail.
    fs::create_directories(catalog::CatalogExtractPath());
    std::ofstream(folder / "cat.txt", std::ios::binary) << ModuleAnswer(5);
    // Two ticks would be enough to take the answer, so the wait that is still open after them
    // shows that the busy flag turned both away.
    view->m_bTimerBusy = 1;
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT);
    EXPECT_EQ(view->m_bWaitCatalog, 1) << "a busy timer handler is not entered";
    view->m_bTimerBusy = 0;
    // The message is added to the script only now, since Run has already checked that the script
    // was used up.
    script.AnswerMessage(platform::MessageAnswer::Ok, "vyb3.bin");
    platform::ScopedPrompter use(script);
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT); // first look
    view->OnTimer(ID_TIMER_EXTERNAL_WAIT); // unchanged: taken
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(view->m_bWaitCatalog, 0);
    EXPECT_EQ(view->m_nWaitCatalogMode, 0);
    // The flag must be cleared on the failing road as well, or later ticks would be turned away
    // for good.
    EXPECT_EQ(view->m_bTimerBusy, 0);
    EXPECT_FALSE(platform::ui::IsTimerActive(view.get(), ID_TIMER_EXTERNAL_WAIT));
    EXPECT_TRUE(fs::exists(folder / "cat.txt")) << "the answer stays for another try";
    EXPECT_TRUE(Frame().m_CatalogStars.Ra.empty());
}
