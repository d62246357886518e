// The identification workflow without a window, as automatic processing
// calls it: what it decides from the job, the settings and the prompter's
// answers, and what it leaves the caller to do.
#include "catalog/IdentifyFrame.h"

#include "settings/Properties.h"
#include "catalog/CatalogPrompts.h"
#include "catalog/CatalogStarRecord.h"
#include "catalog/IdentifyRequest.h"
#include "frame/ImageFrame.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using catalog::IdentifyFrameJob;
using catalog::IdentifyNext;

namespace {

// Gives a test its own data folder for as long as the object lives. The process id and the
// object's address go into the name, so test programs running at once, or two of these objects
// alive together, do not share a folder.
struct Folders {
    fs::path path;
    // Member initialisers run before the constructor's body, so this holds the previous folder
    // before SetDataFolder replaces it.
    std::string oldData = platform::DataFolder();
    Folders()
    {
        path = fs::temp_directory_path() / ("orvela-idflow-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
        platform::SetDataFolder(path.string() + "/");
    }
    ~Folders()
    {
        // Put back before the temporary folder is removed, so the data folder setting does not
        // name a folder that is gone.
        platform::SetDataFolder(oldData);
        fs::remove_all(path);
    }
};

// A loaded 64 x 64 frame of a flat sky.
void LoadFlat(CImageFrame& frame)
{
    // ASSERT_TRUE returns without a value on failure, which is why this helper is void and fills a
    // frame passed in. A failure leaves only this function, with m_bLoaded not yet set.
    ASSERT_TRUE(frame.AllocatePixels(-64, 64, 64));
    // Every pixel has the same value, so no star stands out. The case that reaches detection
    // counts on this to end unidentified.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            frame.m_ppDoubleRows[r][c] = 100;
    // Set by hand because no image file is read. Without it IdentifyFrame has nothing to do and
    // returns 1 at once, as the unloaded case below shows.
    frame.m_bLoaded = 1;
}

// A job whose callbacks fail the test when called. A case that expects an extraction or a notice
// has to replace the callback, so an unexpected call shows up in all the others.
IdentifyFrameJob Job()
{
    IdentifyFrameJob job;
    job.extract = [](const catalog::ExtractionRequest&, bool, int& stars) {
        // ADD_FAILURE records the failure and goes on, so the lambda can still set stars and
        // return a value. A fatal FAIL() would not compile in a function returning int.
        ADD_FAILURE() << "no extraction expected";
        stars = 0;
        return 1;
    };
    job.showNotice = [](const std::string& text) { ADD_FAILURE() << "notice " << text; };
    return job;
}

} // namespace

TEST(IdentifyFrame, AFrameOfNoScaleIsAnsweredNotAskedAboutInRemoteMode)
{
    // Neither scales, nor focal length and pixel size, nor a plate: the
    // field cannot be sized. At the workstation the user hears it and the
    // query dialog follows; a remote request gets its answer, no box.
    Folders folders;
    CProperties settings;
    settings.m_bExternalCatalogModule = 0;
    // Scales and focal length are both zero, which closes both ways of working out the field size.
    settings.m_dScaleX = settings.m_dScaleY = 0;
    settings.m_dFocalLength = 0;
    CImageFrame frame;
    LoadFlat(frame);
    {
        SCOPED_TRACE("remote");
        // The script holds no answers, so the checks on Done and Asked together show that the flow
        // put up neither message nor dialog.
        platform::ScriptedPrompter script; // nothing may be shown
        IdentifyFrameJob job = Job();
        job.remote = true;
        job.remoteRequest.Code = catalog::CatalogTycho2;
        job.remoteRequest.Source = catalog::SourceHardDisc;
        EXPECT_EQ(catalog::IdentifyFrame(settings, frame, script, job), -2);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_TRUE(script.Asked().empty());
        EXPECT_EQ(job.remoteError, -4);
        // identified stays at -1 when the flow ends before detection. A detection that finds
        // nothing gives 0 instead, as in the local request below.
        EXPECT_EQ(job.identified, -1);
        EXPECT_FALSE(job.reachedDetection);
    }
    {
        SCOPED_TRACE("at the workstation");
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok, identify::kNoFieldScaleMessage);
        script.AnswerDialog<catalog::CatalogQueryPrompt>(catalog::CatalogQueryPrompt::kDialogName,
                                                         [](catalog::CatalogQueryPrompt& p) {
                                                             // The unknown width reaches the dialog as NaN, not
                                                             // as 0. NaN is unequal even to itself, so EXPECT_EQ
                                                             // could not check it.
                                                             EXPECT_TRUE(std::isnan(p.fieldWidth));
                                                             // Returning false cancels the dialog, and that gives
                                                             // the -1 below, where the remote request got -2.
                                                             return false;
                                                         });
        IdentifyFrameJob job = Job();
        EXPECT_EQ(catalog::IdentifyFrame(settings, frame, script, job), -1);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(job.remoteError, 0);
    }
}

// The cases share the settings and the script, so each one that scripts answers checks Done before
// the next adds its own. Every case builds a new job, because IdentifyFrame leaves its results
// there.
TEST(IdentifyFrame, DecidesWithoutAWindow)
{
    Folders folders;
    CProperties settings;
    settings.m_bExternalCatalogModule = 0;
    // A known scale: the field offered to the query dialog can be sized.
    settings.m_dScaleX = settings.m_dScaleY = 2.0;
    platform::ScriptedPrompter script;
    {
        SCOPED_TRACE("an unloaded frame: nothing to do");
        CImageFrame frame;
        IdentifyFrameJob job = Job();
        // The return value 1 does not tell the outcomes apart: the Internet request and the
        // finished detection return it too. The caller has to look at next and reachedDetection.
        EXPECT_EQ(catalog::IdentifyFrame(settings, frame, script, job), 1);
        EXPECT_EQ(job.next, IdentifyNext::Nothing);
        EXPECT_FALSE(job.reachedDetection);
    }
    CImageFrame frame;
    LoadFlat(frame);
    {
        SCOPED_TRACE("no extract asked for and none there; a remote request is answered -3");
        for (bool remote : {false, true}) {
            IdentifyFrameJob job = Job();
            // With askCatalog off the query dialog is skipped, and the new data folder holds no
            // extract to fall back on. Both runs return -2; only remoteError depends on remote.
            job.askCatalog = false;
            job.remote = remote;
            EXPECT_EQ(catalog::IdentifyFrame(settings, frame, script, job), -2);
            EXPECT_EQ(job.remoteError, remote ? -3 : 0);
            EXPECT_EQ(job.identified, -1);
        }
    }
    {
        SCOPED_TRACE("the query dialog cancelled");
        IdentifyFrameJob job = Job();
        script.AnswerDialog<catalog::CatalogQueryPrompt>(catalog::CatalogQueryPrompt::kDialogName,
                                                         [](catalog::CatalogQueryPrompt&) { return false; });
        EXPECT_EQ(catalog::IdentifyFrame(settings, frame, script, job), -1);
        EXPECT_TRUE(script.Done()) << script.Report();
    }
    {
        SCOPED_TRACE("an Internet request: the caller starts the downloader");
        IdentifyFrameJob job = Job();
        catalog::ExtractionRequest asked;
        asked.Code = catalog::CatalogTycho2;
        asked.Source = catalog::SourceInternet;
        // An arbitrary value that is looked for in job.request afterwards, to show that the
        // dialog's request is handed on to the caller who starts the downloader.
        asked.RaCenter = 123;
        script.AnswerDialog<catalog::CatalogQueryPrompt>(catalog::CatalogQueryPrompt::kDialogName,
                                                         [&](catalog::CatalogQueryPrompt& p) {
                                                             p.request = asked;
                                                             return true;
                                                         });
        EXPECT_EQ(catalog::IdentifyFrame(settings, frame, script, job), 1);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(job.next, IdentifyNext::StartDownloader);
        EXPECT_EQ(job.request.RaCenter, 123);
        EXPECT_FALSE(job.reachedDetection);
    }
    {
        SCOPED_TRACE("a local request: extracted, the notice of too few stars, then detection");
        IdentifyFrameJob job = Job();
        catalog::ExtractionRequest asked;
        asked.Code = catalog::CatalogTycho2;
        asked.Source = catalog::SourceHardDisc;
        // The centre is stored in the settings divided by 60: 600 / 60 = 10 for RaCenter and 1800
        // / 60 = 30 for DecCenter, as checked below.
        asked.RaCenter = 600;
        asked.DecCenter = 1800;
        script.AnswerDialog<catalog::CatalogQueryPrompt>(catalog::CatalogQueryPrompt::kDialogName,
                                                         [&](catalog::CatalogQueryPrompt& p) {
                                                             p.request = asked;
                                                             return true;
                                                         });
        // Nothing on the flat frame: the prompter hears that the field is
        // not identified.
        script.AnswerMessage(platform::MessageAnswer::Ok, "Звездное поле не отождествлено.");
        int extractions = 0;
        // Stands in for the catalogue reader: it writes one default record to the extract path and
        // reports one star. That count appears in the notice as "1 stars found."
        job.extract = [&](const catalog::ExtractionRequest& r, bool scanDrives, int& stars) {
            ++extractions;
            EXPECT_EQ(r.RaCenter, 600);
            EXPECT_FALSE(scanDrives);
            platform::File file(catalog::CatalogExtractPath(), platform::File::Mode::Create);
            catalog::CatalogStarRecord record;
            catalog::WriteCatalogStarRecord(file, record);
            stars = 1;
            return 1;
        };
        std::string notice;
        job.showNotice = [&](const std::string& text) { notice = text; };
        // The result is 1 although the field is not identified; that outcome shows only in
        // identified, which is 0.
        EXPECT_EQ(catalog::IdentifyFrame(settings, frame, script, job), 1);
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_EQ(extractions, 1);
        EXPECT_EQ(notice, "1 stars found.");
        EXPECT_EQ(settings.m_dExtractCenterRa, 10);
        EXPECT_EQ(settings.m_dExtractCenterDec, 30);
        EXPECT_TRUE(job.reachedDetection);
        EXPECT_EQ(job.identified, 0);
    }
}

// An old extract that cannot be removed (a folder of its name: not even root
// removes it) would be identified against as the new field's when the
// downloader or a catalogue without a reader writes none: nothing is
// started or extracted, the file is named, a remote request hears -3.
TEST(IdentifyFrame, OldExtractThatStaysEndsTheFlow)
{
    Folders folders;
    CProperties settings;
    settings.m_bExternalCatalogModule = 0;
    settings.m_dScaleX = settings.m_dScaleY = 2.0;
    CImageFrame frame;
    LoadFlat(frame);
    // The folder inside keeps the one at the extract path from being empty, since a plain remove
    // call can delete an empty folder.
    fs::create_directories(fs::path(catalog::CatalogExtractPath()) / "inside");
    struct Row {
        const char* what;
        bool remote;
        int source;
    };
    // The rows cover both ways a request arrives, from the dialog and in remoteRequest, and both
    // sources. Each would otherwise go on, to the downloader or to an extraction.
    for (const Row& row : {Row{"Internet request at the workstation", false, catalog::SourceInternet},
                           Row{"remote request from the hard disc", true, catalog::SourceHardDisc}}) {
        SCOPED_TRACE(row.what);
        catalog::ExtractionRequest asked;
        asked.Code = catalog::CatalogTycho2;
        asked.Source = row.source;
        platform::ScriptedPrompter script;
        // The extract callback from Job stays in place, so an extraction attempted in the hard
        // disc row fails the test.
        IdentifyFrameJob job = Job();
        job.remote = row.remote;
        if (row.remote) {
            job.remoteRequest = asked;
        } else {
            script.AnswerDialog<catalog::CatalogQueryPrompt>(catalog::CatalogQueryPrompt::kDialogName,
                                                             [&](catalog::CatalogQueryPrompt& p) {
                                                                 p.request = asked;
                                                                 return true;
                                                             });
        }
        script.AnswerMessage(platform::MessageAnswer::Ok, catalog::CatalogExtractPath() + ": ");
        EXPECT_EQ(catalog::IdentifyFrame(settings, frame, script, job), -2);
        EXPECT_TRUE(script.Done()) << script.Report();
        // The same kind of Internet request gave StartDownloader and 1 in the test above; here the
        // old extract stops it first.
        EXPECT_EQ(job.next, IdentifyNext::Nothing);
        EXPECT_EQ(job.remoteError, row.remote ? -3 : 0);
        EXPECT_FALSE(job.reachedDetection);
    }
}
