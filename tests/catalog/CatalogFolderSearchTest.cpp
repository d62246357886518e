#include "catalog/CatalogExtractor.h"

#include "platform/ProgressTracker.h"

#include "FakeDrives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace catalog;
namespace fs = std::filesystem;

namespace {

// Exposes the walk over given roots, with a clock that a test drives.
class Searcher : public CCatalogExtractor {
public:
    std::int64_t now = 1000;
    std::int64_t tick = 0;  // seconds added at every reading of the clock
    int clockReads = 0;
    Searcher() : CCatalogExtractor(nullptr)
    {
        m_secondsClock = [this] {
            ++clockReads;
            const std::int64_t t = now;
            now += tick;
            return t;
        };
    }
    struct Result {
        std::vector<std::string> first, second;
    };
    Result Run(const std::vector<std::string>& roots, const std::vector<CatalogMarker>& first,
               const std::vector<CatalogMarker>& second = {})
    {
        Result r;
        SearchRoots(roots, first, second, r.first, r.second);
        return r;
    }
};

} // namespace

TEST(CatalogFolderSearch, MarkerOfTheRightSizeOnlyAndFolderWithoutTrailingSlash)
{
    TempTree t;
    t.File("other/zone1275.acc", 2879);   // wrong size: ignored
    t.File("usno/ZONE1275.ACC", 2880);    // names compare without regard to case
    t.Folder("zone1275.acc.d/zone1275.acc"); // a folder named like the marker is no marker
    Searcher s;
    auto r = s.Run({t.root.string() + "/"}, {{"zone1275.acc", 2880}});
    ASSERT_EQ(r.first.size(), 1u);
    EXPECT_EQ(r.first[0], t / "usno");
    EXPECT_TRUE(r.second.empty());

    // A size of 0 or less accepts any size; a marker in the root itself gives
    // the root's path, never an empty text.
    TempTree u;
    u.File("cat.idx", 7);
    for (std::int64_t size : {0, -1}) {
        auto any = s.Run({u.root.string()}, {{"cat.idx", size}});
        EXPECT_EQ(any.first[0], u.root.string()) << size;
    }
}

TEST(CatalogFolderSearch, NothingFoundAndNoRootsGiveEmptyResults)
{
    TempTree t;
    t.File("a/b/z001", 10);
    Searcher s;
    auto r = s.Run({t.root.string()}, {{"z001", 16068}, {"z380", 13189566}}, {{"ucac2.dat", 0}});
    EXPECT_EQ(r.first, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(r.second, (std::vector<std::string>{""}));
    const int reads = s.clockReads;
    auto none = s.Run({}, {{"z001", 16068}});
    EXPECT_EQ(none.first, (std::vector<std::string>{""}));
    EXPECT_EQ(s.clockReads, reads + 1); // the start time only: no folder visited
}

// Every first-list marker found on the first root ends the search: the second
// root is never looked at, and the second list stays incomplete.
TEST(CatalogFolderSearch, CompleteFirstListStopsBeforeTheNextRoot)
{
    TempTree c, d;
    c.File("ucac2/u2/z002", 117480);
    c.File("disc2/z107", 9343004);
    c.File("disc3/z183", 7405420);
    d.File("compact/ucac2.dat", 704659538);
    d.File("more/z002", 117480);
    Searcher s;
    auto r = s.Run({c.root.string(), d.root.string()}, {{"z002", 117480}, {"z107", 9343004}, {"z183", 7405420}},
                   {{"ucac2.dat", 704659538}});
    EXPECT_EQ(r.first, (std::vector<std::string>{c / "ucac2/u2", c / "disc2", c / "disc3"}));
    EXPECT_EQ(r.second, (std::vector<std::string>{""}));
}

// A complete second list stops the search too, keeping the partial first list.
TEST(CatalogFolderSearch, CompleteSecondListStopsWithPartialFirstList)
{
    TempTree c, d;
    c.File("a/z002", 117480);
    c.File("b/ucac2.dat", 704659538);
    d.File("z107", 9343004);
    Searcher s;
    auto r = s.Run({c.root.string(), d.root.string()}, {{"z002", 117480}, {"z107", 9343004}, {"z183", 7405420}},
                   {{"ucac2.dat", 704659538}});
    EXPECT_EQ(r.first, (std::vector<std::string>{c / "a", "", ""}));
    EXPECT_EQ(r.second, (std::vector<std::string>{c / "b"}));

    // An empty second list never completes: the walk goes on to the next root.
    auto onlyFirst = s.Run({c.root.string(), d.root.string()}, {{"z002", 117480}, {"z107", 9343004}});
    EXPECT_EQ(onlyFirst.first, (std::vector<std::string>{c / "a", d.root.string()}));
}

// Every entry of a listing counts, dots and files included: 100 near the
// root, 15 in folders deeper than two levels.
TEST(CatalogFolderSearch, EntryLimitsPerFolder)
{
    const struct {
        int depth;      // depth of the listed folder
        int files;      // files listed before the sub-folder
        bool visited;   // whether the sub-folder (and its marker) is reached
    } cases[] = {
        {0, 97, true},  // ".", "..", 97 files: the sub-folder is entry 100
        {0, 98, false}, // entry 101
        {2, 97, true},
        {2, 98, false},
        {3, 12, true},  // entry 15
        {3, 13, false}, // entry 16
        {5, 12, true},
        {5, 13, false},
    };
    for (const auto& c : cases) {
        TempTree t;
        std::string folder;
        for (int i = 0; i < c.depth; ++i)
            folder += "d" + std::to_string(i) + "/";
        for (int i = 0; i < c.files; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "a%03d", i);
            t.File(folder + name, 1);
        }
        t.File(folder + "sub/marker.bin", 5);
        Searcher s;
        auto r = s.Run({t.root.string()}, {{"marker.bin", 5}});
        EXPECT_EQ(r.first[0], c.visited ? t / (folder + "sub") : "") << "depth " << c.depth << ", " << c.files
                                                                     << " files";
    }
}

// Folders seven levels below a root are tested but not listed.
TEST(CatalogFolderSearch, DepthLimit)
{
    TempTree t;
    t.File("1/2/3/4/5/6/7/seven.dat", 3);
    t.File("1/2/3/4/5/6/7/8/eight.dat", 3);
    Searcher s;
    auto r = s.Run({t.root.string()}, {{"seven.dat", 3}, {"eight.dat", 3}});
    EXPECT_EQ(r.first[0], t / "1/2/3/4/5/6/7");
    EXPECT_EQ(r.first[1], "");
}

// About 10 s of the clock in whole seconds: folders met after that are not
// visited, and the next root is not started.
TEST(CatalogFolderSearch, TimeLimitAndProgress)
{
    TempTree t, u;
    for (int i = 0; i < 30; ++i)
        t.Folder("f" + std::to_string(100 + i));
    t.File("f104/early.dat", 1);
    t.File("f125/late.dat", 1);
    u.File("next.dat", 1);
    platform::ScriptedProgressFace face;
    Searcher s;
    s.tick = 1; // every folder visit costs a second
    auto r = s.Run({t.root.string(), u.root.string()}, {{"early.dat", 1}, {"late.dat", 1}, {"next.dat", 1}});
    EXPECT_EQ(r.first[0], t / "f104");
    EXPECT_EQ(r.first[1], "");
    EXPECT_EQ(r.first[2], "");
    EXPECT_EQ(face.Trackers(), 1);
    EXPECT_GE(face.Steps(), 8); // one step per second of the walk
    EXPECT_LE(face.Steps(), 11);

    // The same tree with a still clock is searched completely.
    Searcher still;
    auto all = still.Run({t.root.string(), u.root.string()}, {{"early.dat", 1}, {"late.dat", 1}, {"next.dat", 1}});
    EXPECT_EQ(all.first, (std::vector<std::string>{t / "f104", t / "f125", u.root.string()}));
}

// Linked folders are not entered: a link back up the tree would repeat the
// walk until the time runs out, and a link out of the file system leads to
// folders that are not its own.
TEST(CatalogFolderSearch, DoesNotFollowLinkedFolders)
{
    TempTree t, outside;
    t.Folder("a");
    fs::create_directory_symlink(t.root / "a", t.root / "a" / "again");
    t.File("b/found.dat", 2);
    outside.File("cat/away.dat", 2);
    fs::create_directory_symlink(outside.root / "cat", t.root / "c");
    Searcher s;
    s.tick = 1;
    auto r = s.Run({t.root.string()}, {{"found.dat", 2}, {"away.dat", 2}});
    EXPECT_EQ(r.first[0], t / "b");
    EXPECT_EQ(r.first[1], "");
}

// The walk covers the fixed file systems of the mount table, in its order,
// and no optical, network or pseudo file system; a mount point is stored as
// its path without the trailing '/'.
TEST(CatalogFolderSearch, WalksTheFixedFileSystemsOfTheMountTable)
{
    TempTree fixed, optical, network, pseudo;
    fixed.File("tycho/tyc2.dat.00", 26289000);
    optical.File("catalog.dat", 528301904);
    network.File("catalog.dat", 528301904);
    pseudo.File("catalog.dat", 528301904);
    FakeDrives drives({{optical.root.string(), "iso9660"},
                       {network.root.string(), "nfs4"},
                       {pseudo.root.string(), "tmpfs"},
                       {fixed.root.string(), "ext4"}});
    Searcher s;
    std::vector<std::string> first, second;
    s.FindCatalogFolder({{"catalog.dat", 528301904}}, {{"tyc2.dat.00", 26289000}}, first, second);
    EXPECT_EQ(first, (std::vector<std::string>{""}));
    EXPECT_EQ(second, (std::vector<std::string>{fixed / "tycho"}));

    TempTree rootMarker;
    rootMarker.File("zone1275.acc", 2880);
    FakeDrives rootDrive({{rootMarker.root.string(), "xfs"}});
    s.FindCatalogFolder({{"zone1275.acc", 2880}}, {}, first, second);
    EXPECT_EQ(first, (std::vector<std::string>{rootMarker.root.string()}));
    EXPECT_TRUE(second.empty());
}
