#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/SystemErrors.h"

#include <gtest/gtest.h>

#include "ScopedFolders.h"
#include "TestFiles.h"
#include "platform/FifoGuard.h"
#include "platform/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <latch>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>

#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

using testing_support::NamesIn;
using testing_support::Slurp;
using testing_support::TempFolder;

TEST(File, ModesCreateTruncateAppendAndKeep)
{
    TempFolder dir;
    const std::string p = dir / "a.txt";
    EXPECT_THROW(File(p, File::Mode::Read), FileError);
    EXPECT_THROW(File(p, File::Mode::Write), FileError);
    {
        File f(p, File::Mode::Create);
        f.Write("hello world");
    }
    {
        File f(p, File::Mode::Write); // no truncation, position 0
        f.Write("HE");
    }
    EXPECT_EQ(Slurp(p), "HEllo world");
    {
        File f(p, File::Mode::Append);
        EXPECT_EQ(f.Position(), 11);
        f.Write("!\r\n");
    }
    EXPECT_EQ(Slurp(p), "HEllo world!\r\n");
    {
        File f(dir / "new.txt", File::Mode::Append); // created when missing
        f.Write("x");
    }
    EXPECT_EQ(Slurp(dir / "new.txt"), "x");
    {
        File f(p, File::Mode::Create);
    }
    EXPECT_EQ(Slurp(p), "");
}

TEST(File, BufferedReadsFollowSeeksAndWrites)
{
    TempFolder dir;
    const std::string p = dir / "b.bin";
    std::string data(200000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    {
        File f(p, File::Mode::Create);
        f.Write(data);
    }
    File f(p, File::Mode::ReadWrite);
    EXPECT_EQ(f.Length(), 200000);
    unsigned char b = 0;
    ASSERT_TRUE(f.ReadByte(b));
    EXPECT_EQ(b, 0);
    f.Seek(150000);
    ASSERT_TRUE(f.ReadByte(b));
    EXPECT_EQ(b, static_cast<unsigned char>(150000 * 7));
    f.Seek(10);
    f.Write("ZZ");
    f.Seek(10);
    char two[2];
    ASSERT_EQ(f.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "ZZ");
    std::string big(100000, '\0');
    f.Seek(0);
    EXPECT_EQ(f.Read(big.data(), big.size()), 100000u);
    f.Seek(199999);
    EXPECT_TRUE(f.ReadByte(b));
    EXPECT_FALSE(f.ReadByte(b));
    EXPECT_EQ(f.Read(two, 2), 0u);
}

// Block reads at known offsets leave the position and the buffered reads
// alone; a file is cut to a length or grown with zeros.
TEST(File, ReadAtAndSetLength)
{
    TempFolder dir;
    const std::string p = dir / "c.bin";
    {
        File f(p, File::Mode::Create);
        f.Write("0123456789");
    }
    File f(p, File::Mode::ReadWrite);
    unsigned char b = 0;
    ASSERT_TRUE(f.ReadByte(b)); // fills the read buffer
    char block[8] = {};
    EXPECT_EQ(f.ReadAt(6, block, sizeof block), 4u); // short at the end
    EXPECT_EQ(std::string(block, 4), "6789");
    EXPECT_EQ(f.ReadAt(10, block, sizeof block), 0u);
    EXPECT_EQ(f.Position(), 1);
    ASSERT_TRUE(f.ReadByte(b));
    EXPECT_EQ(b, '1');
    EXPECT_THROW(f.ReadAt(-1, block, 1), FileError);
    f.SetLength(4);
    EXPECT_EQ(f.Length(), 4);
    EXPECT_EQ(f.ReadAt(2, block, 8), 2u);
    f.SetLength(6);
    EXPECT_EQ(f.ReadAt(0, block, 8), 6u);
    EXPECT_EQ(std::string(block, 6), std::string("0123\0\0", 6));
    f.Close();
    EXPECT_EQ(Slurp(p), std::string("0123\0\0", 6));
    EXPECT_THROW(f.SetLength(0), FileError);
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileIntact)
{
    TempFolder dir;
    const std::string p = dir / "orvela.prp";
    ReplaceFileAtomically(p, std::string("old content"));
    EXPECT_THROW(ReplaceFileAtomically(p,
                                       [](File& f) {
                                           f.Write("half");
                                           throw FileError("disc", "full");
                                       }),
                 FileError);
    EXPECT_EQ(Slurp(p), "old content");
    // No temporary is left behind.
    int count = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.Path()))
        ++count;
    EXPECT_EQ(count, 1);
    ReplaceFileAtomically(p, std::string("new"));
    EXPECT_EQ(Slurp(p), "new");
}

TEST(AtomicFile, ALinkedFileIsReplacedThroughTheLink)
{
    TempFolder dir;
    const std::string real = dir / "shared.prp";
    const std::string link = dir / "orvela.prp";
    ReplaceFileAtomically(real, std::string("old"));
    fs::create_symlink(real, link);
    ReplaceFileAtomically(link, std::string("new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(real), "new");
    EXPECT_EQ(Slurp(link), "new");
}

// A link to a file that is not there yet (a settings file linked to a drive
// not yet mounted) stays a link: the save creates the file it names where
// that file's folder is, a relative name taken from the link's own folder.
// Where the folder is not there, the save says so and the link stays as it
// was.
TEST(AtomicFile, ALinkToAFileNotThereYetStaysALink)
{
    struct Row {
        const char* what;
        // Links in "home/" and "drive/" (name, what it holds); the first is
        // the one saved.
        std::vector<std::pair<std::string, std::string>> links;
        std::string written; // where the bytes land; empty: refused
        std::string refusal; // the cause when refused ("@" stands for the root)
    };
    TempFolder dir;
    const std::string root = dir.Path().string();
    const std::vector<Row> rows = {
        {"absolute target", {{"home/orvela.prp", root + "/drive/orvela.prp"}}, "drive/orvela.prp", ""},
        {"relative target", {{"home/cat.prp", "../drive/cat.prp"}}, "drive/cat.prp", ""},
        {"chain of links",
         {{"home/head.bm", "../drive/head.link"}, {"drive/head.link", root + "/drive/sub/../head.bm"}},
         "drive/head.bm",
         ""},
        {"target folder missing",
         {{"home/mes.txt", "mes.link"}, {"home/mes.link", "../gone/mes.txt"}},
         "",
         "ссылка ведёт на @/home/../gone/mes.txt, папка @/home/../gone: " + SystemErrorText(ENOENT)},
        {"loop of links", {{"home/orvela.prp", "orvela.link"}, {"home/orvela.link", "orvela.prp"}}, "",
         SystemErrorText(ELOOP)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dir / "home");
        fs::remove_all(dir / "drive");
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "drive/sub");
        for (const auto& [name, target] : row.links)
            fs::create_symlink(target, dir / name);
        const std::string saved = dir / row.links[0].first;
        if (row.written.empty()) {
            try {
                ReplaceFileAtomically(saved, std::string("new"));
                ADD_FAILURE() << "the save said nothing";
            } catch (const FileError& error) {
                // The file the caller named, and why it cannot be written.
                EXPECT_EQ(error.Path(), saved);
                std::string cause = row.refusal;
                for (std::size_t at = cause.find('@'); at != std::string::npos; at = cause.find('@'))
                    cause.replace(at, 1, root);
                EXPECT_EQ(error.Cause(), cause);
            }
            EXPECT_FALSE(fs::exists(dir / "gone"));
        } else {
            ReplaceFileAtomically(saved, std::string("new"));
            EXPECT_EQ(Slurp(dir / row.written), "new");
            EXPECT_EQ(Slurp(saved), "new");
        }
        // Every link is as it was, and nothing else is left beside them.
        for (const auto& [name, target] : row.links) {
            const bool isLink = fs::is_symlink(fs::symlink_status(dir / name));
            EXPECT_TRUE(isLink) << name;
            if (isLink) {
                EXPECT_EQ(fs::read_symlink(dir / name).string(), target) << name;
            }
        }
        std::vector<std::string> expected = {"drive/sub"};
        for (const auto& link : row.links)
            expected.push_back(link.first);
        if (!row.written.empty())
            expected.push_back(row.written);
        std::vector<std::string> present;
        for (const char* folder : {"home", "drive"})
            for (const std::string& name : NamesIn(dir / folder))
                present.push_back(std::string(folder) + "/" + name);
        std::sort(expected.begin(), expected.end());
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, expected);
    }
}

TEST(AtomicFile, WriteRefusedByTheSystemLeavesTheOldFileIntact)
{
    TempFolder dir;
    const std::string p = dir / "orvela.log";
    ReplaceFileAtomically(p, std::string("precious"));
    // A file-size limit makes the system refuse the write (EFBIG) the way a
    // full disc would.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        ReplaceFileAtomically(p, std::string(100000, 'x'));
    } catch (const FileError& e) {
        threw = true;
        // The user's file, not the temporary, and what became of it, in the
        // program's words.
        EXPECT_EQ(e.Path(), p);
        EXPECT_EQ(e.SaveFailure(), FileError::Save::EarlierKept);
        EXPECT_EQ(e.Reason(), "файл слишком велик");
        EXPECT_EQ(e.Cause(), "файл слишком велик; прежний файл оставлен без изменений") << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(Slurp(p), "precious");
    int count = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.Path()))
        ++count;
    EXPECT_EQ(count, 1);
}

namespace {

// Whether the file system of folder takes unnamed temporaries (O_TMPFILE).
bool TakesUnnamedTemporaries(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

// A program killed while it saves (no destructor, no Commit) leaves the old
// file and nothing else; where the file system takes no unnamed temporaries,
// its named one goes with the next save of the file.
TEST(AtomicFile, ASaveKilledMidwayLeavesNoTemporary)
{
    TempFolder dir;
    const std::string p = dir / "m1.fit";
    ReplaceFileAtomically(p, std::string("old frame"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* writer = new AtomicFileWriter(p);
        writer->Write(std::string(100000, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(Slurp(p), "old frame");
    if (!TakesUnnamedTemporaries(dir.Path().string())) {
        const std::vector<std::string> left = NamesIn(dir.Path());
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[1].rfind("m1.fit.tmp", 0), 0u) << left[1];
        ReplaceFileAtomically(p, std::string("new frame"));
        EXPECT_EQ(Slurp(p), "new frame");
    }
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"m1.fit"});
}

// The named temporaries of saves killed midway are removed by the next save
// of the same file; other files' and a running save's are left alone.
TEST(AtomicFile, LeftoversOfKilledSavesGoWithTheNextSave)
{
    TempFolder dir;
    const std::string p = dir / "m1.fit";
    for (const char* name : {"m1.fit.tmpAb12Cd", "m1.fit.tmp0ZZZZ9", "m1.fit.tmpRun000", "m1.fit.tmp12", "m1.fit.tmp1234567",
                             "m2.fit.tmpAb12Cd", "m1.fit"})
        std::ofstream(dir / name) << name;
    // A save still writing holds its temporary locked.
    const int running = ::open((dir / "m1.fit.tmpRun000").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    ReplaceFileAtomically(p, std::string("new frame"));
    ::close(running);
    EXPECT_EQ(Slurp(p), "new frame");
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"m1.fit", "m1.fit.tmp12", "m1.fit.tmp1234567",
                                                             "m1.fit.tmpRun000", "m2.fit.tmpAb12Cd"}));
}

// A new file that cannot be written: the error names it, nothing is left.
TEST(AtomicFile, ANewFileRefusedLeavesNothing)
{
    TempFolder dir;
    const std::string p = dir / "O-C.txt";
    try {
        testing_support::ScopedFileSizeLimit full(1000);
        ReplaceFileAtomically(p, std::string(5000, 'x'));
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Path(), p);
        EXPECT_EQ(e.Cause().find("earlier"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(NamesIn(dir.Path()).empty());
}

// An append that does not fit leaves the file as it was before it, not
// ending in the bytes that fitted.
TEST(File, AppendWholeLeavesNoTornRecord)
{
    TempFolder dir;
    const std::string p = dir / "MpcReportOr.txt";
    std::ofstream(p, std::ios::binary) << "earlier record\r\n";
    File f(p, File::Mode::Append);
    {
        testing_support::ScopedFileSizeLimit full(40);
        AppendWhole(f, "fits\r\n");
        EXPECT_THROW(AppendWhole(f, std::string(100, 'r') + "\r\n"), FileError);
    }
    AppendWhole(f, "next\r\n");
    f.Close();
    EXPECT_EQ(Slurp(p), "earlier record\r\nfits\r\nnext\r\n");
}

// An append to a file that does not end with a line end (a line typed in an
// editor that adds none, a record another program tore) keeps every byte
// the file holds and starts on a line of its own; an empty append changes
// nothing.
TEST(File, AnAppendAfterALastLineWithoutItsEndStartsALineOfItsOwn)
{
    const std::string longTorn(200000, 't');
    const struct {
        const char* what;
        std::string before, appended, after;
    } cases[] = {
        {"CRLF lines", "a 1\r\nb 2\r\n", "c 3\r\n", "a 1\r\nb 2\r\nc 3\r\n"},
        {"LF lines", "a 1\nb 2\n", "c 3\r\n", "a 1\nb 2\nc 3\r\n"},
        {"a typed last line without its end", "a 1\r\nCOM Long. 30 00 00 E", "c 3\r\n",
         "a 1\r\nCOM Long. 30 00 00 E\r\nc 3\r\n"},
        {"torn before its \\n", "a 1\r\nb 2\r", "c 3\r\n", "a 1\r\nb 2\r\nc 3\r\n"},
        {"a long torn line", "a 1\n" + longTorn, "c 3\r\n", "a 1\n" + longTorn + "\r\nc 3\r\n"},
        {"one line without its end", "b 2", "c 3\r\n", "b 2\r\nc 3\r\n"},
        {"empty file", "", "c 3\r\n", "c 3\r\n"},
        // An editor's byte-order mark at the start is no line to end.
        {"only a byte-order mark", "\xEF\xBB\xBF", "c 3\r\n", "\xEF\xBB\xBF" "c 3\r\n"},
        {"a byte-order mark and a line without its end", "\xEF\xBB\xBF" "b 2", "c 3\r\n",
         "\xEF\xBB\xBF" "b 2\r\nc 3\r\n"},
        {"nothing appended", "a 1\r\nb 2", "", "a 1\r\nb 2"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const std::string p = dir / "fotom.txt";
        std::ofstream(p, std::ios::binary) << c.before;
        File f(p, File::Mode::Append);
        AppendWhole(f, c.appended);
        // A second append follows the first at once.
        AppendWhole(f, c.appended);
        f.Close();
        EXPECT_EQ(Slurp(p), c.after + c.appended) << c.what;
    }
}

// An append killed midway (here by the file size limit's signal, at a
// known byte) leaves a torn record. Outside a step nothing proves whose the
// bytes are: they stay, and the next append of another process starts a
// line of its own. Inside a step its record proves them, and the next
// writer takes them back first.
TEST(File, AnAppendKilledMidwayIsTakenBackOnlyWhereItsStepProvesIt)
{
    // Longer than the step's record, which holds the append's bytes and
    // which the size limit bounds too.
    std::string earlier;
    while (earlier.size() < 30000)
        earlier += "earlier record " + std::string(40, 'e') + "\r\n";
    for (const bool inStep : {false, true}) {
        SCOPED_TRACE(inStep ? "in a step" : "outside a step");
        testing_support::ScopedFolders folders;
        const std::string p = platform::ResultsFolder() + "MpcReportOr.txt";
        std::ofstream(p, std::ios::binary) << earlier;
        const std::string big = std::string(20000, 'r') + "\r\n";
        const int status = testing_support::RunKilledChild(
            [&] {
                if (inStep) {
                    ResultsStep step;
                    File f(p, File::Mode::Append);
                    AppendWholeNoted(f, big);
                } else {
                    AppendWhole(p, big);
                }
            },
            earlier.size() + 7000);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
        ASSERT_EQ(Slurp(p).size(), earlier.size() + 7000u); // torn where it was killed
        AppendWholeNoted(p, "next record\r\n");
        EXPECT_EQ(Slurp(p), inStep ? earlier + "next record\r\n"
                                   : earlier + std::string(7000, 'r') + "\r\nnext record\r\n");
    }
}

// Two handles of one file, opened before either writes (two instances of the
// program, say), append many records at once: every record lands at the end
// as it is when it is written, whole, and none is written over. Appends go
// through AppendWhole and, for a caller that writes straight to the file,
// through Write.
TEST(File, AppendsOfTwoHandlesNeverOverwriteEachOther)
{
    constexpr int kRecords = 2000;
    auto record = [](int writer, int n) {
        return std::to_string(writer) + " " + std::to_string(n) + " " + std::string(static_cast<std::size_t>(n % 37), 'x') +
               "\r\n";
    };
    for (const bool whole : {true, false}) {
        TempFolder dir;
        const std::string p = dir / "fotom.txt";
        File handles[2] = {File(p, File::Mode::Append), File(p, File::Mode::Append)};
        std::latch start(2);
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w)
            writers.emplace_back([&, w] {
                start.arrive_and_wait();
                for (int n = 0; n < kRecords; ++n) {
                    if (whole)
                        AppendWhole(handles[w], record(w, n));
                    else
                        handles[w].Write(record(w, n));
                }
            });
        for (std::thread& t : writers)
            t.join();
        std::istringstream lines(Slurp(p));
        std::vector<int> seen(2 * kRecords, 0);
        int torn = 0;
        for (std::string line; std::getline(lines, line);) {
            int w = -1, n = -1;
            std::istringstream fields(line);
            fields >> w >> n;
            if (w < 0 || w > 1 || n < 0 || n >= kRecords || line + "\n" != record(w, n)) {
                ++torn;
                continue;
            }
            ++seen[static_cast<std::size_t>(w * kRecords + n)];
        }
        EXPECT_EQ(torn, 0) << (whole ? "AppendWhole" : "Write");
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 2 * kRecords) << (whole ? "AppendWhole" : "Write");
    }
}

// An append that fails on a full disc cuts back its own bytes only: what the
// other handle appended after this one was opened stays, and the next append
// follows it.
TEST(File, AFailedAppendCutsBackOnlyItsOwnBytes)
{
    TempFolder dir;
    const std::string p = dir / "MpcReport.txt";
    File late(p, File::Mode::Append);
    File other(p, File::Mode::Append);
    std::string others;
    for (int n = 0; n < 10; ++n) {
        others += "record " + std::to_string(n) + "\r\n";
        AppendWhole(other, "record " + std::to_string(n) + "\r\n");
    }
    {
        testing_support::ScopedFileSizeLimit full(others.size() + 50);
        EXPECT_THROW(AppendWhole(late, std::string(200, 'r') + "\r\n"), FileError);
    }
    EXPECT_EQ(Slurp(p), others);
    AppendWhole(late, "late\r\n");
    EXPECT_EQ(Slurp(p), others + "late\r\n");
}

// An appender whose file was replaced (a log cut to its tail) or removed (a
// log moved into a result file) while it held the old one open appends to
// the file at the path, not to the one that left it.
TEST(File, AnAppenderFollowsTheFileAtItsPath)
{
    const struct {
        const char* change;
        void (*apply)(const std::string& path);
        const char* expected;
    } cases[] = {
        {"replaced", [](const std::string& path) { ReplaceFileAtomically(path, "tail\r\n"); }, "tail\r\nnew\r\n"},
        {"removed", [](const std::string& path) { RemoveFile(path); }, "new\r\n"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const std::string p = dir / "orvela.log";
        File log(p, File::Mode::Append);
        AppendWhole(log, "old\r\n");
        c.apply(p);
        AppendWhole(log, "new\r\n");
        log.Close();
        EXPECT_EQ(Slurp(p), c.expected) << c.change;
    }
}

// A journal takes back the appends noted while it was open, the latest
// first, each only while its file still ends where the append left it: what
// another writer appended after them, and a file put in their file's place,
// keep them, and the file is named. A journal opened inside another hands
// its appends on when it closes; appends made before it opened, or without
// noting, are not its.
TEST(File, AJournalTakesBackOnlyItsOwnAppends)
{
    const struct {
        const char* name;
        // Runs inside the journal after the first of the two noted appends to
        // each file, with the path of log a.
        void (*meanwhile)(const std::string& a);
        // Runs after them.
        void (*after)(const std::string& a);
        const char* a;   // log a at the end
        bool aKept;      // named by the taking back
    } cases[] = {
        {"nothing else", [](const std::string&) {}, [](const std::string&) {}, "old\r\nbefore\r\n", false},
        {"another's append after them", [](const std::string&) {},
         [](const std::string& a) { AppendWhole(a, "other\r\n"); }, "old\r\nbefore\r\nmine 1\r\nmine 2\r\nother\r\n", true},
        {"another's append between them", [](const std::string& a) { AppendWhole(a, "other\r\n"); },
         [](const std::string&) {}, "old\r\nbefore\r\nmine 1\r\nother\r\n", true},
        {"an append not noted after them", [](const std::string&) {},
         [](const std::string& a) {
             File file(a, File::Mode::Append);
             file.Write(std::string("plain\r\n"));
         },
         "old\r\nbefore\r\nmine 1\r\nmine 2\r\nplain\r\n", true},
        {"another's bytes in their place, of the same length", [](const std::string&) {},
         [](const std::string& a) {
             File file(a, File::Mode::ReadWrite);
             file.SetLength(file.Length() - 8);
             file.Close();
             AppendWhole(a, "othr 2\r\n");
         },
         "old\r\nbefore\r\nmine 1\r\nothr 2\r\n", true},
        {"the file replaced", [](const std::string&) {},
         [](const std::string& a) { ReplaceFileAtomically(a, std::string("old\r\nbefore\r\nmine 1\r\nmine 2\r\n")); },
         "old\r\nbefore\r\nmine 1\r\nmine 2\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string a = dir.Write("a.log", "old\r\n"), b = dir.Write("b.log", "");
        File fa(a, File::Mode::Append), fb(b, File::Mode::Append);
        AppendWholeNoted(fa, "before\r\n");
        std::vector<std::string> kept;
        {
            AppendJournal outer;
            AppendWhole(fb, "plain\r\n");
            {
                AppendJournal inner;
                AppendWholeNoted(fa, "mine 1\r\n");
                AppendWholeNoted(fb, "mine 1\r\n");
            }
            c.meanwhile(a);
            AppendWholeNoted(fa, "mine 2\r\n");
            AppendWholeNoted(fb, "mine 2\r\n");
            c.after(a);
            kept = outer.TakeBack();
            EXPECT_EQ(outer.TakeBack(), kept) << "what stays, stays noted";
        }
        EXPECT_EQ(Slurp(a), c.a);
        EXPECT_EQ(Slurp(b), "plain\r\n");
        EXPECT_EQ(kept, c.aKept ? std::vector<std::string>{a} : std::vector<std::string>{});
    }
}

// A file that cannot be opened is reported in the program's language, with
// the path as given.
TEST(File, FailuresAreWordedInTheProgramsLanguage)
{
    struct Row {
        int error;
        const char* text;
    };
    for (const Row& row : {Row{ENOENT, "нет такого файла или папки"}, Row{EACCES, "доступ запрещён"},
                           Row{ENOSPC, "нет места на диске"}, Row{ENOTDIR, "часть пути - не папка"}})
        EXPECT_EQ(platform::SystemErrorText(row.error), row.text) << row.error;

    testing_support::TempFolder dir;
    try {
        platform::File file(dir / "missing.fit", platform::File::Mode::Read);
        ADD_FAILURE() << "a missing file opened";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(std::string(error.what()), (dir / "missing.fit") + ": нет такого файла или папки");
    }
}

// Only regular files are opened: a FIFO named like a frame would keep the
// reader waiting for a writer for ever, a device would feed it without end.
// Each is refused at once, in every mode, with a cause that says what it is.
TEST(File, WhatIsNotARegularFileIsRefusedAtOnce)
{
    TempFolder dir;
    testing_support::FifoGuard fifo(dir / "frame.fit");
    const sockaddr_un address = [&dir] {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (dir / "socket").c_str());
        return a;
    }();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const std::string cause = "это не обычный файл (канал, сокет или устройство); укажите обычный файл";
    for (const std::string& path : {fifo.Path(), std::string(address.sun_path), std::string("/dev/null")}) {
        for (File::Mode mode : {File::Mode::Read, File::Mode::Write, File::Mode::ReadWrite, File::Mode::Append,
                                File::Mode::Create, File::Mode::CreateReadWrite}) {
            SCOPED_TRACE(path + ", mode " + std::to_string(static_cast<int>(mode)));
            File file;
            errno = 0;
            EXPECT_FALSE(file.TryOpen(path, mode));
            EXPECT_EQ(errno, ENXIO);
            EXPECT_FALSE(file.IsOpen());
            try {
                File opened(path, mode);
                ADD_FAILURE() << "opened";
            } catch (const FileError& error) {
                EXPECT_EQ(error.Path(), path);
                EXPECT_EQ(error.Cause(), cause);
            }
        }
        errno = 0;
        std::FILE* stream = OpenReadStream(path);
        EXPECT_EQ(stream, nullptr) << path;
        EXPECT_EQ(errno, ENXIO) << path;
        if (stream)
            std::fclose(stream);
    }
    ::close(listener);
    EXPECT_FALSE(fifo.Rescued()) << "an open waited for the FIFO's other end";

    // A regular file still opens, and reads as before.
    const std::string regular = dir.Write("regular.fit", "SIMPLE");
    std::FILE* stream = OpenReadStream(regular);
    ASSERT_NE(stream, nullptr);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), 6u);
    std::fclose(stream);
    EXPECT_EQ(std::string(bytes), "SIMPLE");
}

// A file that another program holds under a lease (a file server does) opens
// once the holder has let it go, in every mode, instead of failing at once
// with EWOULDBLOCK; open to append, it reads back as it does unleased (an
// append reads the bytes before its place through it). The holder is a child process that lets the lease go when
// told that it is broken; it lets it go by itself after a while, and the
// system breaks it after its break time, so that nothing here can hang.
TEST(File, AFileUnderALeaseOpensOnceTheHolderLetsItGo)
{
    std::ifstream enabled("/proc/sys/fs/leases-enable");
    int leases = 0;
    if (!(enabled >> leases) || leases != 1)
        GTEST_SKIP() << "file leases are off on this machine";
    TempFolder dir;
    const std::string path = dir.Write("held.fit", "SIMPLE");
    for (File::Mode mode : {File::Mode::Read, File::Mode::Write, File::Mode::ReadWrite, File::Mode::Append,
                            File::Mode::Create, File::Mode::CreateReadWrite}) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
        int taken[2];
        ASSERT_EQ(::pipe2(taken, O_CLOEXEC), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            // Only calls to the system here: the test's other threads are gone.
            sigset_t broken;
            sigemptyset(&broken);
            sigaddset(&broken, SIGUSR1);
            sigprocmask(SIG_BLOCK, &broken, nullptr);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            int error = 0;
            if (fd < 0 || ::fcntl(fd, F_SETSIG, SIGUSR1) != 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
                error = errno;
            (void)!::write(taken[1], &error, sizeof error);
            const timespec patience{20, 0};
            if (error == 0)
                sigtimedwait(&broken, nullptr, &patience);
            _exit(0);
        }
        ::close(taken[1]);
        int error = -1;
        const bool told = ::read(taken[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error);
        ::close(taken[0]);
        if (!told || error != 0) {
            ::waitpid(holder, nullptr, 0);
            GTEST_SKIP() << "no lease could be taken here: " << std::strerror(error);
        }
        File file;
        errno = 0;
        EXPECT_TRUE(file.TryOpen(path, mode)) << std::strerror(errno);
        if (mode == File::Mode::Read && file.IsOpen()) {
            char bytes[7] = {};
            EXPECT_EQ(file.Read(bytes, 6), 6u);
            EXPECT_EQ(std::string(bytes), "SIMPLE");
        }
        if (mode == File::Mode::Append && file.IsOpen()) {
            char bytes[7] = {};
            std::size_t read = 0;
            EXPECT_NO_THROW(read = file.ReadAt(0, bytes, 6));
            EXPECT_EQ(read, 6u);
            EXPECT_EQ(std::string(bytes), "SIMPLE");
        }
        ::waitpid(holder, nullptr, 0);
    }
}

// Removing what may be there: nothing there is no failure, what cannot be
// removed is (a folder of that name stands for a file of a folder that
// cannot be written, which even root cannot unlink).
TEST(File, RemoveFileIfPresentFailsOnlyWhenSomethingStays)
{
    TempFolder dir;
    std::ofstream(dir / "ans.ini") << "old answer";
    std::ofstream(dir / "plain") << "a file, no folder";
    fs::create_directories(fs::path(dir / "cat.txt") / "inside");
    struct Row {
        std::string path;
        bool fails;
    };
    const Row rows[] = {
        {dir / "ans.ini", false},        // removed
        {dir / "never-there", false},    // nothing to remove
        {dir / "absent/ans.ini", false}, // not even its folder
        {dir / "plain/ans.ini", false},  // a file where its folder would be
        {dir / "cat.txt", true},         // a folder that does not go
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        if (row.fails) {
            try {
                RemoveFileIfPresent(row.path);
                ADD_FAILURE() << "no error";
            } catch (const FileError& error) {
                EXPECT_EQ(error.Path(), row.path);
                EXPECT_FALSE(error.Cause().empty());
            }
            EXPECT_TRUE(fs::exists(row.path));
        } else {
            EXPECT_NO_THROW(RemoveFileIfPresent(row.path));
            EXPECT_FALSE(fs::exists(row.path));
        }
    }
}

// One holder at a time, whichever window or process asks: a second is told
// that it is held until the first lets it go by Release or by its end (a
// kill too); a path that cannot take a lock (a folder not there) is told
// apart, so that its work can run without; the file's bytes stay untouched.
TEST(ExclusiveUse, OneHolderUntilItLetsGoOrEnds)
{
    TempFolder dir;
    const std::string path = dir / "uge.lock";
    ExclusiveUse first, second;
    EXPECT_EQ(first.TryTake(path), ExclusiveUse::Take::Taken);
    EXPECT_EQ(first.TryTake(path), ExclusiveUse::Take::Taken) << "its own holder again";
    EXPECT_EQ(second.TryTake(path), ExclusiveUse::Take::HeldElsewhere);
    first.Release();
    EXPECT_EQ(second.TryTake(path), ExclusiveUse::Take::Taken);
    second.Release();

    int taken[2];
    ASSERT_EQ(::pipe(taken), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ExclusiveUse held;
        const char byte = held.TryTake(path) == ExclusiveUse::Take::Taken ? 'y' : 'n';
        if (::write(taken[1], &byte, 1) == 1)
            ::pause();
        ::_exit(1);
    }
    ::close(taken[1]);
    char byte = 0;
    EXPECT_EQ(::read(taken[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    EXPECT_EQ(first.TryTake(path), ExclusiveUse::Take::HeldElsewhere);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(taken[0]);
    EXPECT_EQ(first.TryTake(path), ExclusiveUse::Take::Taken);
    EXPECT_EQ(Slurp(path), "");

    EXPECT_EQ(second.TryTake(dir / "none/uge.lock"), ExclusiveUse::Take::NoLock);
    EXPECT_FALSE(second.Held());
}
