#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/SystemErrors.h"

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "platform/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <vector>

#include <fcntl.h>

#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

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
        // The user's file, not the temporary, and what became of it.
        EXPECT_EQ(e.Path(), p);
        EXPECT_NE(e.Cause().find("the earlier file was kept"), std::string::npos) << e.what();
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

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
