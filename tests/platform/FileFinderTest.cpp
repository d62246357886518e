/*
 * Checks wildcard matching, folder listing, case-insensitive path lookup and file times against
 * real entries that the tests make in temporary folders. Expected listings are written out in
 * order, so a change of sorting fails just as a missing entry does. The path tests compare whole
 * result strings, including the parts that must stay as the caller wrote them. Some tests change
 * the current folder or TZ, which belong to the whole process, so they cannot run beside other
 * tests in threads of one process.
 */
#include "platform/FileFinder.h"
#include "platform/FileTimes.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testing_support::TempFolder;

namespace {

std::vector<std::string> Names(const std::vector<FoundFile>& files)
{
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.name);
    return out;
}

// Sets access and modification time alike. The ASSERT inside returns from this helper only: the
// calling test is marked failed but goes on.
void SetTimes(const std::string& path, std::int64_t seconds, long nanos = 0)
{
    timespec ts[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

// Declare it after the TempFolder it enters: locals are destroyed in reverse order, so the process
// is back in its old folder before the TempFolder's destructor runs.
struct Cwd {
    std::string old;
    explicit Cwd(const std::string& to)
    {
        char buf[4096];
        old = ::getcwd(buf, sizeof buf);
        EXPECT_EQ(::chdir(to.c_str()), 0);
    }
    ~Cwd() { EXPECT_EQ(::chdir(old.c_str()), 0); }
};

} // namespace

TEST(Wildcard, WindowsMeaning)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"m31.fit", "*.*", true},        {"README", "*.*", true},
        {".", "*.*", true},              {"..", "*.*", true},
        {"m31.FIT", "*.fit", true},      {"M31.fits", "*.fit", false},
        {"M31.fit", "m31.fit", true},    {"a.fit.bak", "*.fit", false},
        {"Q1234", "Q????", true},        {"q1234", "Q????", true},
        {"Q123", "Q????", false},        {"Q12345", "Q????", false},
        {"12345678", "????????", true},  {"m31_001.cmp", "m31_0??.cmp", true},
        {"m31_001.cmp", "*_*1.c?p", true}, {"abc", "a*b*c", true},
        {"abxc", "a*b*c", true},         {"acb", "a*b*c", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
        {"test", "test.*", true},        {"test.txt", "test.*", true},
        {"tester", "test.*", false},     {"x", "", false},
        {"ОРВЕЛА.ПРП", "орвела.*", true}, {"Ёлка.fit", "ё???.FIT", true},
        {"ъ", "?", true},                // one character, two bytes
        {"Straße.txt", "STRASSE.TXT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesWildcard(c.name, c.mask), c.match) << c.name << " vs " << c.mask;
}

TEST(FileFinder, StableCaseInsensitiveOrderDotsAndAttributes)
{
    TempFolder dir("finder");
    for (const char* name : {"b.fit", "A.fit", "a.FIT", "C.cmp", "_x.fit", "ё.fit", "Я.fit", ".hidden"})
        dir.Write(name);
    dir.MakeFolder("sub.fit");
    const std::string ro = dir.Write("ro.fit");
    ::chmod(ro.c_str(), 0444);

    const auto all = ListFiles(dir.Folder() + "*.*");
    // The order shows that names are compared in lower case: "_" (0x5F) comes before "a" (0x61)
    // but would follow "A" (0x41), and "я" (U+044F) comes before "ё" (U+0451), while the capitals
    // stand the other way round. "A.fit" and "a.FIT" are equal without case, so their bytes
    // decide.
    EXPECT_EQ(Names(all), (std::vector<std::string>{".", "..", ".hidden", "_x.fit", "A.fit", "a.FIT",
                                                    "b.fit", "C.cmp", "ro.fit", "sub.fit", "Я.fit",
                                                    "ё.fit"}))
        << "case-insensitive order, ties by bytes, dots first";

    // Backslashes in the folder part, mask case ignored.
    std::string backslashed = dir.Folder();
    for (char& ch : backslashed)
        if (ch == '/')
            ch = '\\';
    // The leading separator stays a slash, so the pattern still begins as an absolute path; the
    // others, the one before the mask included, are backslashes.
    backslashed = "/" + backslashed.substr(1);
    EXPECT_EQ(Names(ListFiles(backslashed + "*.fit")),
              (std::vector<std::string>{"_x.fit", "A.fit", "a.FIT", "b.fit", "ro.fit", "sub.fit", "Я.fit",
                                        "ё.fit"}));

    FileFinder finder;
    ASSERT_TRUE(finder.FindFile(dir.Folder() + "*.*"));
    EXPECT_EQ(finder.GetRoot(), dir.Folder());
    std::vector<std::string> seen;
    bool more = true;
    // FindNextFile loads an entry and tells whether another follows it. The last entry therefore
    // comes with false and must still be read, which is why the body uses the entry before the
    // loop tests the result.
    while (more) {
        more = finder.FindNextFile();
        seen.push_back(finder.GetFileName());
        const std::string n = finder.GetFileName();
        EXPECT_EQ(finder.GetFilePath(), dir.Folder() + n);
        EXPECT_EQ(finder.IsDots(), n == "." || n == "..") << n;
        EXPECT_EQ(finder.IsDirectory(), n == "." || n == ".." || n == "sub.fit") << n;
        // The read-only and the hidden file match as well: those marks do not take a file out of
        // this mask.
        EXPECT_EQ(finder.MatchesMask(kAttributeNormal | kAttributeArchive), !finder.IsDirectory()) << n;
        EXPECT_EQ(finder.IsHidden(), n == ".hidden") << n;
        EXPECT_EQ(finder.IsReadOnly(), n == "ro.fit") << n;
    }
    EXPECT_EQ(seen.size(), all.size());
    EXPECT_FALSE(finder.FindNextFile()); // past the end stays there
    finder.Close();

    // The finder has just walked a full listing; a search that finds nothing must not leave the
    // last name of the earlier one behind.
    EXPECT_FALSE(finder.FindFile(dir.Folder() + "*.none"));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_EQ(finder.GetFileName(), "");
    EXPECT_FALSE(finder.FindFile(dir.Folder() + "missing/*.*"));
}

TEST(FileFinder, LinkedFoldersAreMarkedSoThatWalksNeedNotEnterThem)
{
    TempFolder dir("finder-links");
    dir.MakeFolder("real");
    dir.Write("file.fit");
    // The link names the folder that holds it, so a walk that entered it would meet the same
    // entries again under loop/loop and so on.
    ASSERT_EQ(::symlink(".", (dir.Folder() + "loop").c_str()), 0);
    ASSERT_EQ(::symlink("file.fit", (dir.Folder() + "link.fit").c_str()), 0);
    for (const FoundFile& f : ListFiles(dir.Folder() + "*.*")) {
        // Only a folder reached through a link carries the mark; "." and
        // ".." never do, and a link to a file is a plain file.
        EXPECT_EQ((f.attributes & kAttributeReparsePoint) != 0, f.name == "loop") << f.name;
        // A linked folder carries the directory mark too, so a walk that tests this mark alone
        // would enter it.
        EXPECT_EQ((f.attributes & kAttributeDirectory) != 0, f.name == "loop" || f.name == "real" || f.name == "." ||
                                                                 f.name == "..")
            << f.name;
    }
}

TEST(FileFinder, RelativePatternsUseTheCurrentFolderAndGiveFullPaths)
{
    TempFolder dir("finder-rel");
    dir.MakeFolder("Q1234");
    dir.MakeFolder("q0001");
    dir.MakeFolder("Q123");
    dir.Write("Q9999"); // a file also matches; callers test IsDirectory
    dir.Write("Q1234/a.cmp", "12345");
    Cwd cwd(dir.Folder());
    // "q0001" comes first because 0 sorts before 1 once case is ignored; by bytes, the capital Q
    // names would lead. "Q123" is one character short.
    EXPECT_EQ(Names(ListFiles("Q????")), (std::vector<std::string>{"q0001", "Q1234", "Q9999"}));
    const auto inner = ListFiles("Q1234\\*.cmp");
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].path, dir.Folder() + "Q1234/a.cmp");
    EXPECT_EQ(inner[0].length, 5);
}

TEST(FileFinder, TimesOfEntriesPickTheNewestStrictly)
{
    TempFolder dir("finder-time");
    const std::string a = dir.Write("a.cmp");
    const std::string b = dir.Write("b.cmp");
    const std::string c = dir.Write("c.cmp");
    SetTimes(a, 1000000000, 5);
    SetTimes(b, 1000000000, 7); // later by nanoseconds only
    SetTimes(c, 1000000000, 7);
    const auto files = ListFiles(dir.Folder() + "*.cmp");
    ASSERT_EQ(files.size(), 3u);
    const FoundFile* newest = nullptr;
    // The listing is in name order, so a is taken first, b replaces it (7 ns against 5), and c,
    // equal to b, does not. With >= the answer would be c.
    for (const auto& f : files)
        if (!newest || f.lastWrite > newest->lastWrite)
            newest = &f;
    EXPECT_EQ(newest->name, "b.cmp");
    EXPECT_EQ(files[0].lastWrite, (FileTime{1000000000, 5}));
}

TEST(FindNoCase, FixedNamesFoundWhateverTheirCase)
{
    TempFolder dir("nocase");
    dir.Write("orvela.prp");
    dir.Write("MpcOrb.dat");
    dir.Write("Both.txt");
    dir.Write("both.txt");
    dir.Write("prf/Series1.prf");
    struct Case {
        const char* name;
        // An exact name wins over a case variant: "both.txt" finds itself though "Both.txt" is
        // there. With no exact match, "BOTH.TXT" gives "Both.txt", the first of the two by bytes.
        const char* found; // empty: none
    } cases[] = {
        {"ORVELA.PRP", "orvela.prp"}, {"orvela.prp", "orvela.prp"}, {"MPCORB.DAT", "MpcOrb.dat"},
        {"both.txt", "both.txt"},     {"BOTH.TXT", "Both.txt"},     {"missing.dat", ""},
        {"PRF", "prf"},
    };
    for (const auto& c : cases) {
        const std::string want = *c.found ? dir.Folder() + c.found : std::string();
        EXPECT_EQ(FindNoCase(dir.Folder(), c.name), want) << c.name;
    }
    std::string noSlash = dir.Folder();
    noSlash.pop_back();
    EXPECT_EQ(FindNoCase(noSlash, "ORVELA.PRP"), dir.Folder() + "orvela.prp");

    EXPECT_EQ(ResolveNoCase(dir.Folder() + "PRF\\SERIES1.PRF"), dir.Folder() + "prf/Series1.prf");
    // An existing folder gets its real case, while a part that is not there stays as written, so
    // the result can name a file yet to be created.
    EXPECT_EQ(ResolveNoCase(dir.Folder() + "PRF/new.prf"), dir.Folder() + "prf/new.prf");
    EXPECT_EQ(ResolveNoCase(dir.Folder() + "NEW/x.prf"), dir.Folder() + "NEW/x.prf");
    Cwd cwd(dir.Folder());
    EXPECT_EQ(ResolveNoCase("Prf/series1.PRF"), "prf/Series1.prf");

    // Where the path is written right up to some part, what follows is found
    // as the part-by-part search finds it: existing paths, case variants at
    // every depth, missing parts, ".", "..", doubled and trailing separators.
    dir.Write("Deep/Er/File.dat");
    // A plain model to compare with: it looks up each part in the folder resolved so far and keeps
    // the part as written when nothing is found.
    const auto partByPart = [](const std::string& p) {
        std::string out = !p.empty() && p[0] == '/' ? "/" : "";
        // The bound is inclusive so that a trailing separator yields one last empty part; that
        // part adds nothing, and the slash before it is already in out.
        for (std::size_t start = out.size(); start <= p.size();) {
            std::size_t end = p.find('/', start);
            if (end == std::string::npos)
                end = p.size();
            const std::string part = p.substr(start, end - start);
            if (!part.empty()) {
                const std::string found =
                    part == "." || part == ".." ? std::string() : FindNoCase(out.empty() ? "./" : out, part);
                // Only the name after the last slash is taken, since out already holds the folder;
                // this also drops the "./" used to search for a relative path's first part.
                out += found.empty() ? part : found.substr(found.find_last_of('/') + 1);
            }
            // Runs for empty parts as well, so "Deep//er" keeps both slashes.
            if (end < p.size())
                out += '/';
            start = end + 1;
        }
        return out;
    };
    for (const std::string tail :
         {"Deep/Er/File.dat", "deep/er/file.DAT", "Deep/ER/missing", "DEEP/Er/File.dat/", "Deep//er/./File.dat",
          "deep/../PRF/series1.prf", "Deep/Er/", "nowhere/ER/file.dat", "deep/nowhere/../Er", ".", "",
          "Deep/Er/File.dat/x"}) {
        // The bare tail resolves against the current folder, which cwd has set to the same folder.
        for (const std::string& path : {dir.Folder() + tail, tail}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(ResolveNoCase(path), partByPart(path));
        }
    }
    // The loop shows only that two ways agree; this fixed result would catch both going wrong
    // together.
    EXPECT_EQ(ResolveNoCase(dir.Folder() + "deep/er/file.DAT"), dir.Folder() + "Deep/Er/File.dat");
}

TEST(FileTimes, LocalTimeAndCreationTime)
{
    TempFolder dir("times");
    const std::string f = dir.Write("x.txt");
    const std::int64_t before = std::time(nullptr);
    // 2001-09-09 01:46:40 UTC
    SetTimes(f, 1000000000);

    const char* oldTz = std::getenv("TZ");
    // Copied because setenv may overwrite the text getenv points to. Later oldTz serves only to
    // tell an unset TZ from an empty one, which mean different zones.
    const std::string savedTz = oldTz ? oldTz : "";
    struct Case {
        const char* tz;
        int year, month, day, hour, minute;
    } cases[] = {
        {"UTC0", 2001, 9, 9, 1, 46},
        {"MSK-3", 2001, 9, 9, 4, 46},
        {"EST5", 2001, 9, 8, 20, 46},
    };
    for (const auto& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        FileTime t;
        ASSERT_TRUE(ModificationTime(f, t));
        const LocalTime lt = ToLocalTime(t);
        EXPECT_EQ(lt.year, c.year) << c.tz;
        EXPECT_EQ(lt.month, c.month) << c.tz;
        EXPECT_EQ(lt.day, c.day) << c.tz;
        EXPECT_EQ(lt.hour, c.hour) << c.tz;
        EXPECT_EQ(lt.minute, c.minute) << c.tz;
        EXPECT_EQ(lt.second, 40) << c.tz;
    }
    if (oldTz)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    // Creation is the birth time (just now, unchanged by setting the
    // modification time) or, where the file system keeps none, the
    // modification time.
    FileTime created;
    ASSERT_TRUE(CreationTime(f, created));
    struct statx st {};
    ASSERT_EQ(::statx(AT_FDCWD, f.c_str(), 0, STATX_BTIME, &st), 0);
    // The kernel sets this bit only when the file system supplied a birth time, so it picks the
    // result to expect.
    if (st.stx_mask & STATX_BTIME) {
        // The file was written before the clock was read, so its birth may fall in an earlier
        // second; the two seconds allow for that.
        EXPECT_GE(created.seconds, before - 2);
        EXPECT_LE(created.seconds, std::time(nullptr) + 2);
    } else {
        EXPECT_EQ(created, (FileTime{1000000000, 0}));
    }

    FileTime none;
    EXPECT_FALSE(ModificationTime(dir / "missing", none));
    EXPECT_FALSE(CreationTime(dir / "missing", none));
}
