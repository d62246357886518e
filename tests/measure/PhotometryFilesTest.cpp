// The files of a photometry run: the path-and-mask text, the folder walk
// counted and listed, the library indexes over FITS files written by astropy,
// and the bytes of "CFotom.ini".
#include "MeasureTestSupport.h"
#include "TestData.h"
#include "measure/PhotometryFiles.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace measure;
using measure_test::TempFolder;
using measure_test::WriteFile;

namespace fs = std::filesystem;

namespace {

// A tree with files at several depths, a hidden folder, a folder whose name
// matches the mask, and a symbolic link back to the top.
//   A.fit b.fit c.txt link.fit -> b.fit
//   Sub0/z.fit  sub1/x.fit  sub1/deeper/y.fit  .hidden/h.fit  folder.fit/
//   loop -> .
struct Tree {
    TempFolder root;
    Tree()
    {
        const std::string r = root.Path();
        for (const char* dir : {"Sub0", "sub1/deeper", ".hidden", "folder.fit"})
            fs::create_directories(r + dir);
        for (const char* file : {"A.fit", "b.fit", "c.txt", "Sub0/z.fit", "sub1/x.fit", "sub1/deeper/y.fit",
                                 ".hidden/h.fit", "folder.fit/inner.txt"})
            WriteFile(r + file, "x");
        fs::create_symlink("b.fit", r + "link.fit");
        fs::create_directory_symlink(r, r + "loop");
    }
    std::string Path(const std::string& rel) const { return root.Path() + rel; }
};

} // namespace

TEST(PhotometryPathMaskTest, CutAtTheLastSeparator)
{
    struct Row {
        std::string text;
        bool split;
        std::string folder, mask;
    };
    const Row rows[] = {
        {"/obs/m31/*.fit", true, "/obs/m31/", "*.fit"},
        {"C:\\obs\\m31_????.fit", true, "C:\\obs\\", "m31_????.fit"},
        {"/obs/", true, "/obs/", ""},
        // Without a separator the text names no folder: nothing is listed
        // (not the root of the file system).
        {"*.fit", false, "", ""},
        {"", false, "", ""},
        // Only the first 2047 bytes count.
        {"/" + std::string(2046, 'a') + "/b.fit", true, "/", std::string(2046, 'a')},
    };
    for (const Row& row : rows) {
        std::string folder = "?", mask = "?";
        EXPECT_EQ(SplitPathMask(row.text, folder, mask), row.split) << row.text.substr(0, 40);
        EXPECT_EQ(folder, row.folder) << row.text.substr(0, 40);
        EXPECT_EQ(mask, row.mask) << row.text.substr(0, 40);
    }
}

TEST(PhotometryFileWalkTest, FilesFirstThenSubfoldersDepthFirstWithoutLinkedFolders)
{
    Tree tree;
    std::vector<std::string> files;
    BuildFileList(tree.root.Path(), "*.fit", true, files);
    // Hidden folders and the folder named like the mask are skipped; the
    // link to a file is a file; the link back to the top is not entered.
    const std::vector<std::string> expected = {tree.Path("A.fit"),      tree.Path("b.fit"),
                                               tree.Path("link.fit"),   tree.Path("Sub0/z.fit"),
                                               tree.Path("sub1/x.fit"), tree.Path("sub1/deeper/y.fit")};
    EXPECT_EQ(files, expected);

    files.clear();
    BuildFileList(tree.root.Path(), "*.fit", false, files);
    EXPECT_EQ(files, (std::vector<std::string>{tree.Path("A.fit"), tree.Path("b.fit"), tree.Path("link.fit")}));

    FileCount count;
    CountFiles(tree.root.Path(), "*.fit", true, count);
    EXPECT_EQ(count.files, 6);
    EXPECT_EQ(count.first, (std::array<std::string, 3>{"A.fit", "b.fit", "link.fit"}));
    EXPECT_EQ(count.last, (std::array<std::string, 3>{"z.fit", "x.fit", "y.fit"}));
    EXPECT_EQ(FileCountText(count.files), "6 файлов");
    EXPECT_EQ(FileCountLines(count),
              (std::vector<std::string>{"A.fit", "b.fit", "link.fit", "...", "z.fit", "x.fit", "y.fit"}));
}

TEST(PhotometryFileWalkTest, CountStopsAbove5000WhileTheRunListsEveryFile)
{
    TempFolder root;
    // 6000 files over the top folder and one subfolder.
    fs::create_directories(root.Path() + "more");
    for (int i = 0; i < 6000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%sf%05d.fit", i < 4000 ? "" : "more/", i);
        std::ofstream(root.Path() + name).put('x');
    }
    FileCount count;
    CountFiles(root.Path(), "*.fit", true, count);
    EXPECT_EQ(count.files, 5001);
    EXPECT_EQ(FileCountText(count.files), ">5000 файлов");
    EXPECT_EQ(count.first, (std::array<std::string, 3>{"f00000.fit", "f00001.fit", "f00002.fit"}));
    EXPECT_EQ(count.last, (std::array<std::string, 3>{"f04998.fit", "f04999.fit", "f05000.fit"}));
    // A count already past the limit does not walk again.
    CountFiles(root.Path(), "*.fit", true, count);
    EXPECT_EQ(count.files, 5001);

    std::vector<std::string> files;
    BuildFileList(root.Path(), "*.fit", true, files);
    ASSERT_EQ(files.size(), 6000u);
    EXPECT_EQ(files.front(), root.Path() + "f00000.fit");
    EXPECT_EQ(files[3999], root.Path() + "f03999.fit");
    EXPECT_EQ(files.back(), root.Path() + "more/f05999.fit");

    EXPECT_EQ(FileCountText(5000), "5000 файлов");
    EXPECT_EQ(FileCountText(0), "0 файлов");
    FileCount four;
    four.files = 4;
    four.first = {"a", "b", "c"};
    four.last = {"", "", "d"};
    EXPECT_EQ(FileCountLines(four), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(PhotometryLibraryIndexTest, HeaderValuesOfEveryFileAndMinusOneForADamagedHeader)
{
    const std::string folder = testing_support::TestDataPath("photometry/darks") + "/";
    std::ifstream oracle(testing_support::TestDataPath("photometry/darks.txt"));
    struct Row {
        std::string name;
        double temperature, mjd, exposure;
        int rows, cols;
    };
    std::vector<Row> expected;
    for (Row r; oracle >> r.name >> r.temperature >> r.mjd >> r.exposure >> r.rows >> r.cols;)
        expected.push_back(r);
    ASSERT_EQ(expected.size(), 4u);

    LibraryIndex index;
    // The field as Start leaves it: CR LF at its end.
    IndexLibrary(folder + "*.fit\r\n", index);
    ASSERT_EQ(index.Count(), 4); // the folder sub.fit is not a library file
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Row& e = expected[i];
        EXPECT_EQ(index.path[i], folder + e.name);
        EXPECT_DOUBLE_EQ(index.temperature[i], e.temperature) << e.name;
        // astropy's MJD of DATE-OBS; 1e-8 d is a millisecond.
        EXPECT_NEAR(index.startMjd[i], e.mjd, 1e-8) << e.name;
        EXPECT_DOUBLE_EQ(index.exposure[i], e.exposure) << e.name;
        EXPECT_EQ(index.rows[i], e.rows) << e.name;
        EXPECT_EQ(index.columns[i], e.cols) << e.name;
    }

    // One file named as the browse button leaves it; indexing again empties
    // the index first.
    IndexLibrary(folder + "dark_02.fit\n", index);
    ASSERT_EQ(index.Count(), 1);
    EXPECT_EQ(index.exposure[0], 12050);
    IndexLibrary(std::string("\r\n"), index);
    EXPECT_EQ(index.Count(), 0);
    IndexLibrary(folder + "none*.fit", index);
    EXPECT_EQ(index.Count(), 0);
}

TEST(PhotometryLibraryIndexTest, AnUnreadableFileStaysWithMinusOne)
{
    TempFolder root;
    const std::string good = testing_support::TestDataPath("photometry/darks/dark_01.fit");
    fs::copy_file(good, root.Path() + "a.fit");
    WriteFile(root.Path() + "b.fit", "SIMPLE  =                    T");
    fs::create_symlink(root.Path() + "gone", root.Path() + "c.fit"); // dangling
    LibraryIndex index;
    IndexLibrary(root.Path() + "*.fit", index);
    ASSERT_EQ(index.Count(), 3);
    EXPECT_GT(index.startMjd[0], 60000);
    EXPECT_EQ(index.startMjd[1], -1.0);
    EXPECT_EQ(index.startMjd[2], -1.0);
    EXPECT_EQ(index.path[2], root.Path() + "c.fit");
}

TEST(PhotometryLineEndsTest, UpToTwoTrailingCrOrLfRemoved)
{
    const std::pair<const char*, const char*> rows[] = {
        {"a\r\n", "a"}, {"a\n\r", "a"}, {"a\r\n\r\n", "a\r\n"}, {"a", "a"}, {"\n", ""}, {"a\nb", "a\nb"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(WithoutLineEnds(in), out) << in;
}

TEST(PhotometryIniTest, TwoLinesReadByTheirRule)
{
    struct Row {
        std::string bytes, dark, flat;
    };
    const Row rows[] = {
        {"/d/*.fit\r\n/f/flat.fit\r\n", "/d/*.fit", "/f/flat.fit"},
        {"\r\n\r\n", "", ""},
        {"", "", ""},
        // LF bytes are dropped from both lines.
        {"d\n\r\nf\n\r\n", "d", "f"},
        // No CR: the whole text is the first line.
        {"dark only\n", "dark only", ""},
        // The second line never reaches into the last two bytes.
        {"d\r\nflat", "d", "fl"},
        {"d\r\nf", "d", ""},
        // Lines after the second are ignored.
        {"d\r\nf\r\nmore\r\n", "d", "f"},
    };
    for (const Row& row : rows) {
        const LibraryFields fields = ParsePhotometryIni(row.bytes);
        EXPECT_EQ(fields.dark, row.dark) << row.bytes;
        EXPECT_EQ(fields.flat, row.flat) << row.bytes;
    }
}

TEST(PhotometryIniTest, MissingFileCreatedAsTwoEmptyLinesAndSavedAsTheFieldsStand)
{
    TempFolder data;
    const LibraryFields none = LoadPhotometryIni(data.Path());
    EXPECT_EQ(none.dark, "");
    EXPECT_EQ(none.flat, "");
    EXPECT_EQ(measure_test::ReadFile(data.Path() + "CFotom.ini"), "\r\n\r\n");

    SavePhotometryIni(data.Path(), "/lib/dark/*.fit\r\n", "/lib/flat/v.fit\r\n");
    EXPECT_EQ(measure_test::ReadFile(data.Path() + "CFotom.ini"), "/lib/dark/*.fit\r\n/lib/flat/v.fit\r\n");
    const LibraryFields back = LoadPhotometryIni(data.Path());
    EXPECT_EQ(back.dark, "/lib/dark/*.fit");
    EXPECT_EQ(back.flat, "/lib/flat/v.fit");
}
