// The request file of a remote identification and the answers that end a
// request early: the keys as another program writes them, the folders the
// file is looked for in, and the bytes of every error answer.
#include "catalog/RemoteRequest.h"

#include "tests/ScopedFolders.h"
#include "tests/frame/FitsFixtures.h"

#include "frame/ImageFrame.h"
#include "platform/ScriptedPrompter.h"
#include "settings/Properties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using catalog::ParseRemoteRequest;
using catalog::RemoteReadResult;
using catalog::RemoteRequestText;

namespace {

// The request of the usual requester: every key, CR LF lines.
const char* const kFullRequest = "File=\"C:\\images\\m67.fit\"\r\n"
                                 "NameOfWindow=\"Requester answers\"\r\n"
                                 "Catalog=1\r\n"
                                 "RACenter=8.855\r\n"
                                 "DCCenter=11.8\r\n"
                                 "RASize=4.5\r\n"
                                 "DCSize=60\r\n"
                                 "MMin=-1.5\r\n"
                                 "MMax=14.25\r\n"
                                 "SourceOfCat=2\r\n";

// One row of the parse table: a request text and what each key must give. Numbers whose key is
// missing or unreadable are expected as 0, an absent source as 1.
struct ParseCase {
    const char* what;
    std::string text;
    std::string image;
    bool hasWindow;
    std::string window;
    int catalogIndex;
    // Compared with EXPECT_EQ, so the parser must give the very double the compiler makes of the
    // same literal; a last-bit difference fails the row.
    double ra, dec, raSize, decSize, magMin, magMax;
    int source;
    // Tells whether the required keys are present, not whether their values can be read: "RASize="
    // and "DCSize 7" both give 0 in a row that still counts as complete.
    bool complete;
};

// Parses the text of one row and checks all fields with EXPECT rather than ASSERT, so one wrong
// key does not hide the others. The trace names the row in a failure.
void ExpectParsed(const ParseCase& c)
{
    SCOPED_TRACE(c.what);
    const RemoteRequestText r = ParseRemoteRequest(c.text);
    EXPECT_EQ(r.imagePath, c.image);
    EXPECT_EQ(r.hasAnswerWindow, c.hasWindow);
    EXPECT_EQ(r.answerWindow, c.window);
    // Read as an integer that ends at the first character that is no digit: "3.9" gives 3.
    EXPECT_EQ(r.request.CatalogIndex, c.catalogIndex);
    EXPECT_EQ(r.request.RaCentre, c.ra);
    EXPECT_EQ(r.request.DecCentre, c.dec);
    EXPECT_EQ(r.request.RaSize, c.raSize);
    EXPECT_EQ(r.request.DecSize, c.decSize);
    EXPECT_EQ(r.request.MagMin, c.magMin);
    EXPECT_EQ(r.request.MagMax, c.magMax);
    // Held to 1 or 2 by the parser: 0 gives 1, 3 gives 2, and a missing key gives 1.
    EXPECT_EQ(r.request.Source, c.source);
    EXPECT_EQ(r.complete, c.complete);
}

// Folders of their own and a drive map whose H: is a folder of its own.
class RemoteRequestFiles : public ::testing::Test {
protected:
    // Points ORVELA_REGISTRY at an ini file under the test's own root, whose [Drives] section maps
    // H: to Drive(). The variable belongs to the whole process, so its former value is kept for
    // TearDown.
    void SetUp() override
    {
        fs::create_directories(Drive());
        // The value is copied into a string because the pointer from getenv may no longer hold
        // after setenv. The flag keeps a variable set to an empty text apart from one not set at
        // all.
        if (const char* r = std::getenv("ORVELA_REGISTRY")) {
            hadRegistry = true;
            oldRegistry = r;
        }
        const fs::path ini = folders.Root() / "registry.ini";
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before the variable names it.
        std::ofstream(ini) << "[Drives]\nH=" << Drive().string() << "\n";
        ::setenv("ORVELA_REGISTRY", ini.c_str(), 1);
    }
    // Puts the environment back as SetUp found it; a variable that was not set must be unset
    // again, not left empty, or later tests of the process would see it.
    void TearDown() override
    {
        if (hadRegistry)
            ::setenv("ORVELA_REGISTRY", oldRegistry.c_str(), 1);
        else
            ::unsetenv("ORVELA_REGISTRY");
    }
    fs::path Drive() const { return folders.Root() / "drive"; }
    // A dated 4 x 3 FITS image at path.
    static void WriteImage(const fs::path& path)
    {
        // The date matters: the reads of these images run with a script that has no answer ready
        // for a question about a missing one.
        std::string bytes = fits_fixtures::Header(
            {fits_fixtures::Primary(16, 4, 3), fits_fixtures::TextCard("DATE-OBS", "2024-03-05T20:00:00")});
        // The 4 x 3 pixels of 16 bits take 24 bytes; FITS data fill whole blocks of 2880, so one
        // block of zeros holds them and the padding.
        bytes.append(2880, '\0');
        fits_fixtures::WriteFile(path.string(), bytes);
    }
    // A request for image, the rest of the keys as the usual requester's.
    static std::string RequestFor(const std::string& image)
    {
        std::string text = kFullRequest;
        // 17 is the length of C:\images\m67.fit with single backslashes, as the string holds it.
        // Only the path is replaced, so the quotes around it stay; a change of the path in
        // kFullRequest must be made here too.
        text.replace(text.find("C:\\images\\m67.fit"), 17, image);
        return text;
    }
    // Runs one remote read into a new frame with an empty prompter script, for outcomes that come
    // without a message; a test that expects a message sets up its own script. The full result is
    // copied out only when out is given.
    RemoteReadResult Read(catalog::RemoteRequestRead* out = nullptr)
    {
        platform::ScriptedPrompter nothingShown;
        platform::ScopedPrompter use(nothingShown);
        // A new frame for each read, so IsLoaded() afterwards speaks of this read and not of an
        // earlier one. It is a member so that the tests can look at it after the call.
        frame = std::make_unique<CImageFrame>();
        const catalog::RemoteRequestRead read = catalog::ReadRemoteRequest(*frame, &settings, request);
        EXPECT_TRUE(nothingShown.Done()) << nothingShown.Report();
        if (out)
            *out = read;
        return read.result;
    }

    // Declared first, so it is built before the other members and destroyed after them; its root
    // exists throughout SetUp, the test and TearDown.
    testing_support::ScopedFolders folders;
    bool hadRegistry = false;
    std::string oldRegistry;
    CProperties settings;
    // Empty until the first read creates it.
    std::unique_ptr<CImageFrame> frame;
    // Not reset between reads, unlike the frame; check its values right after the read that should
    // have filled it.
    catalog::RemoteRequest request;
};

} // namespace

// The rows vary line ends (CR LF, LF, CR alone), key order, quoting and number forms. A '/' ends a
// value outside quotes, so "14.25/faint" gives 14.25, but belongs to the text inside them, as in
// "a/b". Reals take a sign and an exponent: "-2.5e1" gives -25 and "+1.25E1" gives 12.5.
TEST(RemoteRequestText, KeysAsRequestersWriteThem)
{
    const ParseCase cases[] = {
        {"every key in order", kFullRequest, "C:\\images\\m67.fit", true, "Requester answers", 1, 8.855, 11.8, 4.5,
         60, -1.5, 14.25, 2, true},
        {"any order, blanks after '=', comments after '/', LF lines, last line unended",
         "SourceOfCat=   1 // disc\nMMax= 14.25/faint\nMMin =-1.5\nDCSize=  60 // arcmin\nRASize=4.5\n"
         "DCCenter=\t11.8\nRACenter=8.855 // hours\nCatalog= 5 // UCAC4\nNameOfWindow=\"W\"\nFile=\"a.fit\"",
         "a.fit", true, "W", 5, 8.855, 11.8, 4.5, 60, -1.5, 14.25, 1, true},
        {"a number at the end of the file without a line end",
         "File=\"a\"\nCatalog=0\nRACenter=1\nDCCenter=-2.5e1\nRASize=3\nDCSize=4\nMMin=5\nSourceOfCat=1\nMMax=+1.25E1",
         "a", false, "", 0, 1, -25, 3, 4, 5, 12.5, 1, true},
        {"integers read as atoi, reals as atof, no number 0",
         "File=\"a\"\rCatalog=3.9\rRACenter=12h\rDCCenter=abc\rRASize=\rDCSize 7\rMMin=.5\rMMax=-.\rSourceOfCat=2.9",
         "a", false, "", 3, 12, 0, 0, 0, 0.5, 0, 2, true},
        {"forward slashes keep the path, a comment after the quotes stays out",
         "File=\"/home/obs/2024/m67.fit\" // the image\nNameOfWindow=\"a/b\"/x\nCatalog=1\nRACenter=1\n"
         "DCCenter=1\nRASize=1\nDCSize=1\nMMin=1\nMMax=1\nSourceOfCat=1\n",
         "/home/obs/2024/m67.fit", true, "a/b", 1, 1, 1, 1, 1, 1, 1, 1, true},
        {"drive path with forward slashes", "File=\"C:/data/img.fit\"\nCatalog=1\nRACenter=1\nDCCenter=1\nRASize=1\n"
         "DCSize=1\nMMin=1\nMMax=1\nSourceOfCat=1\n",
         "C:/data/img.fit", false, "", 1, 1, 1, 1, 1, 1, 1, 1, true},
        {"File without two quotes is empty but present",
         "File=C:\\a.fit\nNameOfWindow=\"open\nCatalog=1\nRACenter=1\nDCCenter=1\nRASize=1\nDCSize=1\nMMin=1\n"
         "MMax=1\nSourceOfCat=1\n",
         "", true, "", 1, 1, 1, 1, 1, 1, 1, 1, true},
        {"SourceOfCat 0 becomes 1",
         "File=\"a\"\nCatalog=1\nRACenter=1\nDCCenter=1\nRASize=1\nDCSize=1\nMMin=1\nMMax=1\nSourceOfCat=0\n", "a",
         false, "", 1, 1, 1, 1, 1, 1, 1, 1, true},
        {"SourceOfCat 3 becomes 2",
         "File=\"a\"\nCatalog=1\nRACenter=1\nDCCenter=1\nRASize=1\nDCSize=1\nMMin=1\nMMax=1\nSourceOfCat=3\n", "a",
         false, "", 1, 1, 1, 1, 1, 1, 1, 2, true},
        {"SourceOfCat missing: incomplete, every other key still read",
         "File=\"a\"\nCatalog=4\nRACenter=1\nDCCenter=2\nRASize=3\nDCSize=4\nMMin=5\nMMax=6\n", "a", false, "", 4, 1,
         2, 3, 4, 5, 6, 1, false},
        {"File missing: incomplete",
         "Catalog=1\nRACenter=1\nDCCenter=1\nRASize=1\nDCSize=1\nMMin=1\nMMax=1\nSourceOfCat=1\n", "", false, "", 1,
         1, 1, 1, 1, 1, 1, 1, false},
        {"empty text", "", "", false, "", 0, 0, 0, 0, 0, 0, 0, 1, false},
    };
    for (const ParseCase& c : cases)
        ExpectParsed(c);
}

// Pairs each code with the exact bytes of its answer, blanks and CR LF included. The codes -21 and
// -24 share one text; -1, 0 and 1 have no error answer and give an empty string.
TEST(RemoteRequestText, ErrorAnswerBytes)
{
    const std::pair<int, const char*> cases[] = {
        {-2, "Error=    -2\r\nErrorText=\"Unknown format of image\"\r\n"},
        {-3, "Error=    -3\r\nErrorText=\"Catalog\"\r\n"},
        {-4, "Error=    -4\r\nErrorText=\"Invalid data\"\r\n"},
        {-21, "Error=    -21\r\nErrorText=\"Unknown error\"\r\n"},
        {-24, "Error=    -24\r\nErrorText=\"Unknown error\"\r\n"},
        {-1, ""},
        {0, ""},
        {1, ""},
    };
    for (const auto& [code, bytes] : cases)
        EXPECT_EQ(catalog::RemoteErrorAnswer(code), bytes) << code;
}

// The steps build on each other: request files written earlier stay in place, so each later
// success shows which folder is looked in first.
TEST_F(RemoteRequestFiles, FolderOrderAndOutcomes)
{
    WriteImage(folders.Root() / "data" / "m67.fit");
    const std::string image = (folders.Root() / "data" / "m67.fit").string();
    // This file exists but is no image, which must give answer -2; a request for a file that does
    // not exist ends as NoRequest instead.
    fits_fixtures::WriteFile((folders.Root() / "data" / "junk.fit").string(), "no image at all");

    // No request anywhere: no answer.
    EXPECT_EQ(Read(), RemoteReadResult::NoRequest);
    EXPECT_FALSE(folders.Exists("data/ans.ini"));

    // The ResultsFolder's request, then the ProgramFolder's, then the DataFolder's wins.
    folders.Write("results/inq.ini", RequestFor("nowhere.fit"));
    EXPECT_EQ(Read(), RemoteReadResult::NoRequest);
    // The request in results still names nowhere.fit, so a loaded image proves that program is
    // looked in before it.
    folders.Write("program/inq.ini", RequestFor(image));
    catalog::RemoteRequestRead read;
    EXPECT_EQ(Read(&read), RemoteReadResult::Loaded);
    EXPECT_TRUE(frame->IsLoaded());
    EXPECT_EQ(frame->m_nCols, 4);
    EXPECT_EQ(read.imagePath, image);
    EXPECT_EQ(read.answerWindow, "Requester answers");
    EXPECT_EQ(request.CatalogIndex, 1);
    EXPECT_EQ(request.RaCentre, 8.855);
    EXPECT_EQ(request.Source, 2);
    // A loaded request leaves no answer file at this stage; only the error outcomes below write
    // one.
    EXPECT_FALSE(folders.Exists("data/ans.ini"));

    // The name is in capitals here, so the lookup must ignore case. The request in program still
    // names a good image; the answer -2 therefore shows that the DataFolder comes first.
    folders.Write("data/INQ.INI", RequestFor((folders.Root() / "data" / "junk.fit").string()));
    EXPECT_EQ(Read(&read), RemoteReadResult::Answered);
    EXPECT_EQ(folders.Read("data/ans.ini"), "Error=    -2\r\nErrorText=\"Unknown format of image\"\r\n");
    EXPECT_FALSE(frame->IsLoaded());

    // A required key missing: -4, and the window is still named.
    std::string incomplete = RequestFor(image);
    // SourceOfCat is the last key of the request, so cutting from there to the end removes that
    // key alone.
    incomplete.erase(incomplete.find("SourceOfCat"));
    folders.Write("data/INQ.INI", incomplete);
    EXPECT_EQ(Read(&read), RemoteReadResult::Answered);
    EXPECT_EQ(folders.Read("data/ans.ini"), "Error=    -4\r\nErrorText=\"Invalid data\"\r\n");
    EXPECT_TRUE(read.hasAnswerWindow);
    EXPECT_EQ(read.answerWindow, "Requester answers");
    EXPECT_FALSE(frame->IsLoaded());

    // A request too large for any requester is invalid data, not read.
    std::string huge = RequestFor(image);
    // One byte over the limit, and the filling is blanks after a complete request for a good
    // image, so the size alone can cause the -4.
    huge.resize(static_cast<std::size_t>(catalog::kMaxRequestFileBytes) + 1, ' ');
    folders.Write("data/INQ.INI", huge);
    EXPECT_EQ(Read(), RemoteReadResult::Answered);
    EXPECT_EQ(folders.Read("data/ans.ini"), "Error=    -4\r\nErrorText=\"Invalid data\"\r\n");
}

// A drive letter goes through the drive map; an unmapped one names no file.
TEST_F(RemoteRequestFiles, DriveLettersAreMapped)
{
    fs::create_directories(Drive() / "img");
    WriteImage(Drive() / "img" / "m67.fit");
    catalog::RemoteRequestRead read;
    // The request has a small h while the map has H, so the letter must match in either case; the
    // backslashes must become separators of the mapped path.
    folders.Write("data/inq.ini", RequestFor("h:\\img\\m67.fit"));
    EXPECT_EQ(Read(&read), RemoteReadResult::Loaded);
    EXPECT_EQ(read.imagePath, (Drive() / "img" / "m67.fit").string());
    folders.Write("data/inq.ini", RequestFor("Q:\\img\\m67.fit"));
    EXPECT_EQ(Read(), RemoteReadResult::NoRequest);
    EXPECT_FALSE(folders.Exists("data/ans.ini"));
}

// An earlier request's answers are gone before a new request is read, so a
// request that ends without an answer leaves nothing to be mistaken for one.
TEST_F(RemoteRequestFiles, EarlierAnswersAreRemoved)
{
    // Answers may lie in two places, the DataFolder and CmnFls on the mapped H: drive, and both
    // must be cleared.
    fs::create_directories(Drive() / "CmnFls");
    // A null pointer stands for no request file at all. It has to come first, since the other case
    // writes data/inq.ini.
    const char* const cases[] = {nullptr, "absent.fit"};
    for (const char* image : cases) {
        SCOPED_TRACE(image ? image : "no request");
        folders.Write("data/ans.ini", "Error=    -1\r\n");
        std::ofstream(Drive() / "CmnFls" / "ans.ini") << "Error=    1\r\n";
        if (image)
            folders.Write("data/inq.ini", RequestFor(image));
        EXPECT_EQ(Read(), RemoteReadResult::NoRequest);
        EXPECT_FALSE(folders.Exists("data/ans.ini"));
        EXPECT_FALSE(fs::exists(Drive() / "CmnFls" / "ans.ini"));
    }
}

TEST_F(RemoteRequestFiles, ErrorAnswersReplaceTheDataFolderAnswer)
{
    // Longer than the new answer, so anything left over from the old file would show in the
    // comparison.
    folders.Write("data/ans.ini", std::string(500, 'x'));
    catalog::WriteRemoteErrorAnswer(-21);
    EXPECT_EQ(folders.Read("data/ans.ini"), "Error=    -21\r\nErrorText=\"Unknown error\"\r\n");
    catalog::WriteRemoteErrorAnswer(7); // no such answer: the file stays
    EXPECT_EQ(folders.Read("data/ans.ini"), "Error=    -21\r\nErrorText=\"Unknown error\"\r\n");
}

// An answer that cannot be removed or written leaves the request unanswered,
// with the file's error shown: an earlier answer that stays would be read as
// this request's, and a requester must not look for one that is not there.
// A folder of the answer's name stays even for root; a DataFolder that is
// gone takes no answer.
TEST_F(RemoteRequestFiles, AnswersThatStayOrCannotBeWrittenLeaveTheRequestUnanswered)
{
    // The image is good, so in the rows with a whole request only the blocked answer file can keep
    // it from being loaded.
    WriteImage(folders.Root() / "data" / "m67.fit");
    const std::string image = (folders.Root() / "data" / "m67.fit").string();
    std::string incomplete = RequestFor(image);
    incomplete.erase(incomplete.find("SourceOfCat"));
    struct Row {
        const char* what;
        fs::path blocked;       // made a folder; empty: none
        const char* request;    // program/inq.ini: "whole" or "incomplete"
        bool dataFolderGone;
        fs::path named;         // the file in the message
    };
    const Row rows[] = {
        {"an earlier answer in the DataFolder stays", folders.Root() / "data" / "ans.ini", "whole", false,
         folders.Root() / "data" / "ans.ini"},
        {"an earlier identified field's answer stays", Drive() / "CmnFls" / "ans.ini", "whole", false,
         Drive() / "CmnFls" / "ans.ini"},
        {"the error answer cannot be written", {}, "incomplete", true, folders.Root() / "gone" / "ans.ini"},
    };
    // Kept so that each row can put the DataFolder back after the last one moves it.
    const std::string data = platform::DataFolder();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The folder is given a child because a plain remove deletes an empty folder but fails on
        // one that holds something.
        if (!row.blocked.empty())
            fs::create_directories(row.blocked / "inside");
        // Written to program and not to data, so the request is still found when the DataFolder is
        // moved away.
        folders.Write("program/inq.ini", std::string(row.request) == "whole" ? RequestFor(image) : incomplete);
        // Nothing creates this folder, so the -4 answer to the incomplete request has nowhere to
        // go.
        if (row.dataFolderGone)
            platform::SetDataFolder((folders.Root() / "gone").string());
        platform::ScriptedPrompter script;
        // Only the path and the colon are given, since the error text after them depends on the
        // system.
        script.AnswerMessage(platform::MessageAnswer::Ok, row.named.string() + ": ");
        frame = std::make_unique<CImageFrame>();
        {
            platform::ScopedPrompter use(script);
            EXPECT_EQ(catalog::ReadRemoteRequest(*frame, &settings, request).result, RemoteReadResult::Unanswered);
        }
        EXPECT_TRUE(script.Done()) << script.Report();
        EXPECT_FALSE(frame->IsLoaded());
        // The folder must go before the next row, or the first row's block would also stop the
        // second, which is to fail on the CmnFls answer.
        if (!row.blocked.empty())
            fs::remove_all(row.blocked);
        platform::SetDataFolder(data);
    }
}
